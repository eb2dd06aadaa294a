#include "SchemaUpgrade.h"

namespace nrv {

SchemaUpgrade::SchemaUpgrade(MemTable& ds) : ds_(ds) {
    clone_.copyStructureFrom(ds_);
    clone_.open();
    // appendRowsFrom walks every row, so the filter needs no switching.
    clone_.appendRowsFrom(ds_);
}

void SchemaUpgrade::addField(const QString& fieldName, FieldType type, int size) {
    if (ds_.hasField(fieldName)) return;
    FieldDef def(fieldName, type, isTextType(type) ? size : 0);
    ds_.addFieldDef(def);  // closes the table
}

void SchemaUpgrade::finish() {
    if (ds_.isActive()) {
        clone_.close();
        return;
    }
    const int marker = ds_.modifiedMarker();
    ds_.open();
    ds_.appendRowsFrom(clone_);
    ds_.setModifiedMarker(marker);
    clone_.close();
}

}  // namespace nrv
