/*
 * Wraps the table operations in null and state checks: post and cancel act only on an open table
 * being edited, and delete waits for a Yes.
 */
#include "DatasetOps.h"

#include "common/Prompts.h"

namespace nrv {

void dsPost(MemTable* ds) {
    if (ds && ds->isActive() && ds->isEditing()) ds->post();
}

void dsCancel(MemTable* ds) {
    if (ds && ds->isActive() && ds->isEditing()) ds->cancel();
}

void dsAppend(MemTable* ds) {
    if (!ds || !ds->isActive()) return;
    dsPost(ds);
    ds->append();
}

void dsDelete(MemTable* ds) {
    dsDelete(ds, QLatin1String(kDeleteQuestion));
}

void dsDelete(MemTable* ds, const QString& question) {
    if (!ds || !ds->isActive()) return;
    if (!ds->hasCurrentRow() || ds->displayRowCount() == 0) return;
    if (!prompts().askYesNo(question, MsgKind::Confirmation)) return;
    ds->deleteCurrent();
}

// A null table counts as unmodified; a closed one still answers by its marker.
bool dsModified(const MemTable* ds) {
    return ds && ds->modifiedMarker() == MemTable::kModified;
}

}  // namespace nrv
