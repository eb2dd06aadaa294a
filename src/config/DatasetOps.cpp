#include "DatasetOps.h"

#include "common/Prompts.h"

namespace nrv {

void DSPost(MemTable* ds) {
    if (ds && ds->isActive() && ds->isEditing()) ds->post();
}

void DSCancel(MemTable* ds) {
    if (ds && ds->isActive() && ds->isEditing()) ds->cancel();
}

void DSAppend(MemTable* ds) {
    if (!ds || !ds->isActive()) return;
    DSPost(ds);
    ds->append();
}

void DSDelete(MemTable* ds) {
    if (!ds || !ds->isActive()) return;
    if (!ds->hasCurrentRow() || ds->displayRowCount() == 0) return;
    if (!prompts().askYesNo(QLatin1String(kDeleteQuestion), MsgKind::Confirmation)) return;
    ds->deleteCurrent();
}

bool DSModified(const MemTable* ds) {
    return ds && ds->modifiedMarker() == MemTable::kModified;
}

}  // namespace nrv
