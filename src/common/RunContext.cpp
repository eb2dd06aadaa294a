/*
 * Forwards a run's idle calls and reports to what its context points to, and keeps the default
 * context that prompts() draws on.
 */
#include "RunContext.h"

#include <QCoreApplication>

namespace nrv {

bool RunContext::serviceIdle() const {
    if (idle) return idle();
    QCoreApplication::processEvents();
    return true;
}

void RunContext::report(const ProgressReport& report) const {
    if (step.isEmpty()) return progress->measure(report);
    ProgressReport named = report;
    named.operation = step;
    named.finished = false;
    progress->measure(named);
}

RunContext RunContext::named(const QString& stepName) const {
    // The copy points to the same prompts, log and progress, so it must not outlive them.
    RunContext c = *this;
    c.step = stepName;
    return c;
}

namespace {

RunContext& silentContext() {
    static RunContext silent;
    return silent;
}

RunContext* g_default = nullptr;

}  // namespace

RunContext& defaultRunContext() {
    return g_default ? *g_default : silentContext();
}

void installDefaultRunContext(RunContext* context) {
    // Only the pointer is kept, so the owner has to install nullptr before its context is
    // destroyed.
    g_default = context;
}

Prompts& prompts() {
    return *defaultRunContext().prompts;
}

}  // namespace nrv
