#pragma once

#include <QString>

namespace nrv {

// The activity log that database services write their output lines to.
// Kinds: 1 validation, 2 backup, 3 restore (they choose the suggested file
// name when the log is saved).
class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    virtual void begin(int kind) = 0;
    virtual void append(const QString& line) = 0;
    virtual void end() = 0;
};

// Never null; until a log is installed, lines go nowhere.
ActivityLog& activityLog();
void setActivityLog(ActivityLog* log);

}  // namespace nrv
