#pragma once

#include <QString>

#include "FieldDef.h"
#include "MemTable.h"

namespace nrv {

// Brings a stored table that lacks fields added by later versions up to the
// current layout, keeping every row:
//   startAddFields(ds, clone); addField(ds, ...) per field; finishAddFields(ds, clone);
// The clone holds a copy of the rows while the table is recreated.
void startAddFields(MemTable& ds, MemTable& clone);
// Adds the field unless the table has one of that name (case ignored). Adding
// a field closes the table.
void addField(MemTable& ds, const QString& fieldName, FieldType type, int size);
// Recreates a table that was closed by addField and appends the rows of the
// clone by field name; the new fields stay null. A table still open (nothing
// added) is left alone.
void finishAddFields(MemTable& ds, MemTable& clone);

}  // namespace nrv
