#include "UpdateLists.h"

#include "common/Version.h"
#include "config/MemTable.h"

namespace nrv {

QList<FieldDef> updateListLayout() {
    FieldDef required(QStringLiteral("RequiredDBVersion"), FieldType::Int32);
    required.caption = QStringLiteral("Required DB Version");
    return {
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
        {QStringLiteral("exename"), FieldType::AnsiString, 25},
        {QStringLiteral("currentversion"), FieldType::AnsiString, 25},
        {QStringLiteral("cloudversion"), FieldType::AnsiString, 25},
        required,
        {QStringLiteral("Description"), FieldType::AnsiString, 500},
    };
}

void initUpdateList(MemTable& table) {
    table.setFieldDefs(updateListLayout());
    table.useStoredTableRules();
}

DownloadEntryState downloadEntryState(const MemTable& list) {
    QString current, cloud;
    if (list.isActive() && list.hasCurrentRow()) {
        current = list.asString(QStringLiteral("currentversion"));
        cloud = list.asString(QStringLiteral("cloudversion"));
    }
    DownloadEntryState s;
    s.caption = current.trimmed().isEmpty() ? QStringLiteral("Download && Install")
                                            : QStringLiteral("Download && Update");
    s.enabled = IsNewerVersion(current, cloud);
    return s;
}

}  // namespace nrv
