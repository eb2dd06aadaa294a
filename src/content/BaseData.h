#pragma once

#include <QString>

namespace nrv {

struct ContentSession;

// What one base-data load did.
struct BaseDataResult {
    // The script ran to its end and the installation values were copied.
    // Statements of the script may still have failed (failedStatements).
    bool success = false;
    // Empty when the load ran to its end, otherwise why it did not start:
    // the "Failed to open new database:" text or "Base data was not
    // downloaded".
    QString text;
    int lines = 0;
    int statements = 0;        // sent to the server
    int failedStatements = 0;  // refused by it; the load went on after each
    QString firstFailure;      // the server's message for the first of them

    // The text to show the user: text, or when statements failed their count
    // and the first message; empty when everything went through.
    QString summary() const;
};

inline constexpr char kBaseDataNotDownloaded[] = "Base data was not downloaded";

// Fills the new database DatabaseFile from the base-data script of the
// content server, each statement committed on its own, then copies PATCHNO
// (DATABASEINFO) and COMPANYNAME (SYSTEMMASTER) from SourceFile. Both files
// are reached at Host (the source company's ComputerName; blank for the
// embedded engine).
//
// Shows the progress bar "Loading Base Data..." (one step a line of the
// script, moved to the current line at the first and last line and every
// 25 ms between) and then the waiting form "Finalizing Settings" through the
// load progress seam. On return, however
// it ends, the progress window is closed and the shared connection too.
//
// Throws nrv::Error (FbError for the server's) when the copy of the
// installation values fails: the source or the new database cannot be
// opened again (with the "Failed to open new database:" text), or either
// lacks DATABASEINFO or SYSTEMMASTER.
BaseDataResult loadBaseData(ContentSession& session, const QString& Host,
                            const QString& DatabaseFile, const QString& SourceFile);

}  // namespace nrv
