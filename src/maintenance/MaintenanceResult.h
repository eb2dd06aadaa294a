#pragma once

#include <QList>
#include <QString>

namespace nrv {

struct RunContext;

// A table's rows as a backup or restore reported them.
struct TableCount {
    QString table;
    qint64 rows = 0;
};

// How a backup, restore or validation ended, so that a failure never looks
// like success.
struct MaintenanceResult {
    // "Backup created: …", "Database has been restored: …", "Validation
    // Complete: …", or the server's error message. Empty when nothing ran (a
    // validation mode that is none of the four).
    QString text;
    bool ok = true;
    // The user cancelled an Analyze pass (service requests run to their end).
    bool cancelled = false;
    // A warning of its own was shown already (exclusive access); no error box
    // is to follow.
    bool warned = false;
    // Not ok, but no verdict on what was checked: the check could not run
    // (no room for its scratch copy, stopped, the engine unavailable). A
    // backup whose verification is inconclusive is kept, unmarked.
    bool inconclusive = false;
    // The rows of every table the backup or restore reported, in its order
    // (its verbose output); empty when it reported none.
    QList<TableCount> tableCounts;
};

// Adds the result text as the last line of the activity log; nothing when
// there is no text.
void logResult(const RunContext& context, const MaintenanceResult& result);

// Shows the error box with the server's message when the operation failed,
// unless its own warning was shown already or the user cancelled.
void reportFailure(const RunContext& context, const MaintenanceResult& result);

}  // namespace nrv
