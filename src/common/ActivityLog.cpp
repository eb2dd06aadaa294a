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
NullActivityLog g_null;
ActivityLog* g_log = &g_null;
}  // namespace

ActivityLog& activityLog() {
    return *g_log;
}
void setActivityLog(ActivityLog* log) {
    g_log = log ? log : &g_null;
}

}  // namespace nrv
