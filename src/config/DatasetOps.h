#pragma once

#include "MemTable.h"

namespace nrv {

// The small dataset operations the window's actions and the rest of the
// program use on every table. Each does nothing on a closed table.

// Posts a pending edit or insert.
void dsPost(MemTable* ds);
// Cancels a pending edit or insert.
void dsCancel(MemTable* ds);
// Posts a pending row, then starts a new one.
void dsAppend(MemTable* ds);
// Asks "Are you sure you wish to delete this Record?" (or the question given,
// which names what is deleted) and deletes the current row on Yes. Asks
// nothing when there is no row.
void dsDelete(MemTable* ds);
void dsDelete(MemTable* ds, const QString& question);
// Whether the table's modified marker says it has posted changes to store.
bool dsModified(const MemTable* ds);

inline constexpr const char* kDeleteQuestion = "Are you sure you wish to delete this Record?";

}  // namespace nrv
