#pragma once

#include <QString>

namespace nrv {

struct ContentSession;
struct RunContext;

// What one base-data load did.
struct BaseDataResult {
    // Every line of the script went to the server in a statement and the
    // installation values were copied. Statements of the script may still
    // have failed (failedStatements).
    bool success = false;
    // Empty when the load ran to its end, otherwise why it did not start:
    // the "Failed to open new database:" text or "Base data was not
    // downloaded".
    QString text;
    int lines = 0;
    int statements = 0;        // sent to the server
    int failedStatements = 0;  // refused by it; the load went on after each
    QString firstFailure;      // the server's message for the first of them
    // Lines that were never sent and the line where it went wrong (a SET TERM
    // line that left a terminator no later line holds, or a statement without
    // its terminator at the end); empty when every line was sent.
    QString unsent;
    // The user stopped the load (Esc); text says at which line. Nothing after
    // it ran, and the installation values were not copied.
    bool cancelled = false;

    // The text to show the user: text, or what was never sent and, when
    // statements failed, their count and the first message; empty when
    // everything went through.
    QString summary() const;
};

inline constexpr char kBaseDataNotDownloaded[] = "Base data was not downloaded";

// Fills the new database databaseFile from the base-data script of the
// content server, each statement committed on its own, then copies PATCHNO
// (DATABASEINFO) and COMPANYNAME (SYSTEMMASTER) from sourceFile. Both files
// are reached at host (the source company's ComputerName; blank for the
// embedded engine).
//
// Shows the progress bar "Loading Base Data..." (one step a line of the
// script, moved to the current line at the first and last line and every
// 25 ms between, and while a statement runs; Esc cancels the load, the
// running statement included) and then the waiting form "Finalizing Settings" through the
// context's progress; a failed download is shown through its prompts. On
// return, however it ends, the progress is closed and the shared connection
// too.
//
// Throws nrv::Error (FbError for the server's) when the copy of the
// installation values fails: the source or the new database cannot be
// opened again (with the "Failed to open new database:" text), or either
// lacks DATABASEINFO or SYSTEMMASTER.
BaseDataResult loadBaseData(const RunContext& context, ContentSession& session, const QString& host,
                            const QString& databaseFile, const QString& sourceFile);

}  // namespace nrv
