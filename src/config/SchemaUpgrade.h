#pragma once

#include <QString>

#include "FieldDef.h"
#include "MemTable.h"

namespace nrv {

// Brings a stored table that lacks fields added by later versions up to the
// current layout, keeping every row:
//   SchemaUpgrade upgrade(ds); upgrade.addField(...) per field; upgrade.finish();
// The upgrade keeps a copy of the rows while the table is recreated.
class SchemaUpgrade {
public:
    // Takes the copy of the table's rows.
    explicit SchemaUpgrade(MemTable& ds);
    SchemaUpgrade(const SchemaUpgrade&) = delete;
    SchemaUpgrade& operator=(const SchemaUpgrade&) = delete;

    // Adds the field unless the table has one of that name (case ignored).
    // Adding a field closes the table.
    void addField(const QString& fieldName, FieldType type, int size);
    // Recreates a table that was closed by addField and appends the copied
    // rows by field name; the new fields stay null. A table still open
    // (nothing added) is left alone.
    void finish();

private:
    MemTable& ds_;
    MemTable clone_{QStringLiteral("cloneds")};
};

}  // namespace nrv
