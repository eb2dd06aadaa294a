#include "MaintenanceResult.h"

#include "common/ActivityLog.h"
#include "common/Prompts.h"

namespace nrv {

void logResult(const MaintenanceResult& result) {
    if (!result.text.isEmpty()) activityLog().append(result.text);
}

void reportFailure(const MaintenanceResult& result) {
    if (result.ok || result.warned || result.cancelled) return;
    prompts().error(result.text);
}

}  // namespace nrv
