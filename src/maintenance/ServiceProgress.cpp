/*
 * Passes service output lines to the activity log and holds one replaceable idle handler for the
 * whole process.
 */
#include "ServiceProgress.h"

#include <QCoreApplication>

#include "common/ActivityLog.h"

namespace nrv {

namespace {
ServiceIdleHandler& idleHandler() {
    static ServiceIdleHandler handler;
    return handler;
}
}  // namespace

void backupProgressLine(const QString& message) {
    activityLog().append(message);
}
void restoreProgressLine(const QString& message) {
    activityLog().append(message);
}
void validateProgressLine(const QString& message) {
    activityLog().append(message);
}

void setServiceIdleHandler(ServiceIdleHandler handler) {
    idleHandler() = std::move(handler);
}

bool serviceIdle() {
    // An empty std::function tests false, so installing nullptr leads to the event processing
    // below.
    if (idleHandler()) return idleHandler()();
    QCoreApplication::processEvents();
    return true;
}

}  // namespace nrv
