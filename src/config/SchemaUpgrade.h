#pragma once

#include <QString>

#include "FieldDef.h"
#include "MemTable.h"

namespace nrv {

// Brings a stored table that lacks fields added by later versions up to the
// current layout, keeping every row:
//   StartAddFields(ds, clone); AddField(ds, ...) per field; FinishAddFields(ds, clone);
// The clone holds a copy of the rows while the table is recreated.
void StartAddFields(MemTable& ds, MemTable& clone);
// Adds the field unless the table has one of that name (case ignored). Adding
// a field closes the table.
void AddField(MemTable& ds, const QString& fieldName, FieldType type, int size);
// Recreates a table that was closed by AddField and appends the rows of the
// clone by field name; the new fields stay null. A table still open (nothing
// added) is left alone.
void FinishAddFields(MemTable& ds, MemTable& clone);

}  // namespace nrv
