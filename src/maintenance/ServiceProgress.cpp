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

void IBBackupProgress(const QString& message) {
    activityLog().append(message);
}
void IBRestoreProgress(const QString& message) {
    activityLog().append(message);
}
void FBValidateProgress(const QString& message) {
    activityLog().append(message);
}

void setServiceIdleHandler(ServiceIdleHandler handler) {
    idleHandler() = std::move(handler);
}

bool serviceIdle() {
    if (idleHandler()) return idleHandler()();
    QCoreApplication::processEvents();
    return true;
}

}  // namespace nrv
