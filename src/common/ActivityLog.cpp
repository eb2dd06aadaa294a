/*
 * Supplies one log that does nothing, built on first use and shared by all callers, as it holds no
 * state.
 */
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
}  // namespace

ActivityLog& nullActivityLog() {
    static NullActivityLog null;
    return null;
}

}  // namespace nrv
