#include "SchemaUpgrade.h"

namespace nrv {

void startAddFields(MemTable& ds, MemTable& clone) {
    clone.close();
    clone.copyStructureFrom(ds);
    clone.open();
    // appendRowsFrom walks every row, so the filter needs no switching.
    clone.appendRowsFrom(ds);
}

void addField(MemTable& ds, const QString& fieldName, FieldType type, int size) {
    if (ds.hasField(fieldName)) return;
    FieldDef def(fieldName, type, isTextType(type) ? size : 0);
    ds.addFieldDef(def);  // closes the table
}

void finishAddFields(MemTable& ds, MemTable& clone) {
    if (ds.isActive()) {
        clone.close();
        return;
    }
    const int marker = ds.modifiedMarker();
    ds.open();
    ds.appendRowsFrom(clone);
    ds.setModifiedMarker(marker);
    clone.close();
}

}  // namespace nrv
