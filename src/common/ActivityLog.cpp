#include "ActivityLog.h"

namespace nrv {

namespace {
class NullActivityLog final : public ActivityLog {
public:
    void begin(LogKind) override {}
    void append(const QString&) override {}
    void setKind(LogKind) override {}
    void end() override {}
};
NullActivityLog nullLog;
ActivityLog* currentLog = &nullLog;
}  // namespace

ActivityLog& activityLog() {
    return *currentLog;
}
void setActivityLog(ActivityLog* log) {
    currentLog = log ? log : &nullLog;
}

}  // namespace nrv
