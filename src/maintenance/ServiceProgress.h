#pragma once

#include <QString>
#include <functional>

namespace nrv {

// The progress handlers of the three database services: each output line of
// a backup, restore or validation goes to the activity log as a new line.
// The main window's activity log processes pending events when a line is
// appended, so the log repaints while the service runs.
void backupProgressLine(const QString& message);
void restoreProgressLine(const QString& message);
void validateProgressLine(const QString& message);

// Called while a service request runs (at least every 50 ms) and after each
// index of an Analyze pass, to keep the window painted. Returning false
// cancels an Analyze pass before its next index; a service request cannot be
// stopped once started (see FbService) and always runs to its end. The
// default processes pending events and never cancels. The window may install
// its own (the progress window's updateProgress); nullptr restores the
// default.
using ServiceIdleHandler = std::function<bool()>;
void setServiceIdleHandler(ServiceIdleHandler handler);
// Runs the handler in force.
bool serviceIdle();

}  // namespace nrv
