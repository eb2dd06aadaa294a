#pragma once

#include <QString>

namespace nrv {

// What an activity log holds; the kind chooses the suggested file name when
// the log is saved. The numbers are those the program has always used.
enum class LogKind { None = 0, Validation = 1, Backup = 2, Restore = 3 };

// The activity log that database services write their output lines to;
// a run is given its log in its RunContext.
class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    virtual void begin(LogKind kind) = 0;
    virtual void append(const QString& line) = 0;
    // Changes what the log holds without clearing it: a command made of a
    // backup and a restore keeps the lines of both.
    virtual void setKind(LogKind kind) = 0;
    virtual void end() = 0;
};

// Takes every line and keeps none.
ActivityLog& nullActivityLog();

}  // namespace nrv
