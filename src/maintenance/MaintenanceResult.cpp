/*
 * Passes a result's text to the context's log or error prompt; the context must have both set, as
 * neither is checked.
 */
#include "MaintenanceResult.h"

#include "common/RunContext.h"

namespace nrv {

void logResult(const RunContext& context, const MaintenanceResult& result) {
    if (!result.text.isEmpty()) context.log->append(result.text);
}

void reportFailure(const RunContext& context, const MaintenanceResult& result) {
    if (result.ok || result.warned || result.cancelled) return;
    context.prompts->error(result.text);
}

}  // namespace nrv
