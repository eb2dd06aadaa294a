#pragma once

#include <QString>

namespace nrv {

struct ContentSession;

// What one report layout load did.
struct ReportDataResult {
    // Every System report of the data set was written and committed.
    bool success = false;
    // The content server sent a data set for the database's version.
    bool downloaded = false;
    // The progress text as the load collects it, each step after a CR: the
    // connect result, then "Loaded Report Data" or the error that stopped
    // the load.
    QString text;
    // The message that stopped the load; the database's reports and layouts
    // were then left exactly as they were.
    QString error;
    // The database version as sent to the content server.
    QString versionText;
    int records = 0;  // in the data set
    int skipped = 0;  // not of the level System
    // What the committed load wrote (all 0 when it was rolled back).
    int inserted = 0;
    int updated = 0;
    int layoutsDeleted = 0;
    int layoutsAdded = 0;
    int layoutsUpdated = 0;
};

inline constexpr char kReportDataLoaded[] = "Loaded Report Data";

// The database version as the report request carries it: the shortest form
// that reads back as the same number, with "." before the decimals and no
// group separators (7 gives "7", 7.5 gives "7.5"). The content server
// publishes a report set under that text, so it must not follow the
// desktop's language: the same database gets the same reports everywhere.
QString reportVersionText(double version);

// Replaces the System reports and their layouts in databaseFile with the set
// the content server publishes for the database's version. The connection
// goes to the server of the preceding connect (the base-data load's).
//
// Records of another level than "System" (exactly so written) are skipped;
// a report that exists is updated, a new one inserted. Deleting the old
// System layouts and writing every record is one transaction: committed when
// every record went through, rolled back on any error, whose message then
// ends the result text. The shared connection stays open.
//
// Throws nrv::Error when the database cannot be opened (with the "Failed to
// open new database:" text) and FbError when its version cannot be read.
ReportDataResult loadReportData(ContentSession& session, const QString& databaseFile);

}  // namespace nrv
