#pragma once

#include <QString>
#include <functional>

namespace nrv {

// The progress handlers of the three database services: each output line of
// a backup, restore or validation goes to the activity log as a new line.
// The main window's activity log processes pending events when a line is
// appended, so the log repaints while the service runs.
void IBBackupProgress(const QString& message);
void IBRestoreProgress(const QString& message);
void FBValidateProgress(const QString& message);

// Called while a service or an Analyze pass is waiting (at least every
// 50 ms), to keep the window painted; returning false cancels the operation.
// The default processes pending events and never cancels. The window may
// install its own (the progress window's Esc); nullptr restores the default.
using ServiceIdleHandler = std::function<bool()>;
void setServiceIdleHandler(ServiceIdleHandler handler);
// Runs the handler in force.
bool serviceIdle();

}  // namespace nrv
