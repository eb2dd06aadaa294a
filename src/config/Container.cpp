#include "Container.h"

#include <QFile>
#include <QFileInfo>

#include "DocumentReader.h"
#include "DocumentWriter.h"
#include "common/AtomicFile.h"

namespace nrv {

namespace {

const QString kTableName = QStringLiteral("TableName");
const QString kTableData = QStringLiteral("TableData");

// The configuration file of a large installation is a few megabytes; a file
// far beyond that is not one, and reading it whole would only exhaust memory.
constexpr qint64 kMaxContainerFileSize = qint64(256) * 1024 * 1024;

void loadParsed(document::ParsedTable&& parsed, MemTable& table) {
    table.setFieldDefs(std::move(parsed.fields));
    table.open();
    table.beginBulkLoad();
    for (auto& row : parsed.rows) table.appendLoadedRow(std::move(row));
    table.endBulkLoad();
}

int exactFieldIndex(const QList<FieldDef>& fields, const QString& name) {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

// Container row whose key equals tableName exactly (keys are case-sensitive).
int findRow(const MemTable& config, const QString& tableName) {
    const int nameIdx = exactFieldIndex(config.fieldDefs(), kTableName);
    if (nameIdx < 0 || !config.isActive()) return -1;
    for (int r = 0; r < config.allRecordCount(); ++r) {
        const QVariant& key = config.rowValues(r)[nameIdx];
        if (key.isValid() && key.toString() == tableName) return r;
    }
    return -1;
}

QString fileContext(const ConfigContainer& config) {
    return config.filePath.isEmpty()
               ? QString()
               : QStringLiteral("Cannot read the configuration file \"%1\": ").arg(config.filePath);
}

}  // namespace

// ---- document format ------------------------------------------------------------

QByteArray writeTableDocument(const MemTable& table) {
    return document::writeDocument(table, false);
}

void readTableDocument(QByteArrayView document, MemTable& table) {
    // Parsed whole before the table is touched: a document that fails leaves
    // the table as it was.
    loadParsed(document::readDocument(document, document::ReadMode::Build), table);
}

// ---- container --------------------------------------------------------------------

ConfigContainer::ConfigContainer() : table_(QStringLiteral("tblConfig_")) {
    table_.setFieldDefs(
        {FieldDef(kTableName, FieldType::AnsiString, 50), FieldDef(kTableData, FieldType::Blob)});
    table_.open();
}

void ConfigContainer::clear() {
    table_.close();
    table_.open();
}

void ConfigContainer::readDocument(QByteArrayView document, const QStringList& checkedKeys) {
    document::ParsedTable parsed = document::readDocument(document, document::ReadMode::Build);
    const int nameIdx = exactFieldIndex(parsed.fields, kTableName);
    const int dataIdx = exactFieldIndex(parsed.fields, kTableData);
    if (nameIdx < 0 || dataIdx < 0 || !isBinaryType(parsed.fields[dataIdx].type))
        throw FormatError(QStringLiteral("the document is not a configuration container"));
    // The members the caller loads are checked now, so that a damaged one is
    // reported with the file before any table has been loaded from it. The
    // others are not ours to judge: the client and its peers keep their own
    // data in the same file, and it goes back out byte for byte.
    for (const auto& row : std::as_const(parsed.rows)) {
        if (!checkedKeys.contains(row[nameIdx].toString(), Qt::CaseSensitive)) continue;
        const QByteArray data = row[dataIdx].toByteArray();
        if (data.isEmpty()) continue;
        try {
            document::readDocument(data, document::ReadMode::Validate);
        } catch (const FormatError& e) {
            throw FormatError(QStringLiteral("stored table \"%1\": %2")
                                  .arg(row[nameIdx].toString(), e.message()));
        }
    }
    loadParsed(std::move(parsed), table_);
}

QByteArray ConfigContainer::toFileBytes() const {
    return document::writeDocument(table_, true);
}

void ConfigContainer::readFile(const QString& path, const QStringList& checkedKeys) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the configuration file \"%1\": %2")
                        .arg(path, f.errorString()));
    if (f.size() > kMaxContainerFileSize)
        throw FormatError(
            QStringLiteral("Cannot read the configuration file \"%1\": the file is too large")
                .arg(path));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read the configuration file \"%1\": %2")
                        .arg(path, f.errorString()));
    try {
        readDocument(bytes, checkedKeys);
    } catch (const FormatError& e) {
        throw FormatError(
            QStringLiteral("Cannot read the configuration file \"%1\": %2").arg(path, e.message()));
    }
}

void ConfigContainer::writeFile(const QString& path, const AtomicWriteOptions& options) const {
    if (path.isEmpty()) throw Error(QStringLiteral("No configuration file to write to"));
    writeFileAtomically(path, toFileBytes(), options);
}

// ---- stored tables ------------------------------------------------------------------

bool loadTableFromContainer(MemTable& ds, const QString& tableName, ConfigContainer& config) {
    const MemTable& c = config.table();
    const int r = findRow(c, tableName);
    if (r < 0) return false;
    const QByteArray data = c.cell(r, kTableData).toByteArray();
    if (data.isEmpty()) return false;
    try {
        readTableDocument(data, ds);
    } catch (const FormatError& e) {
        throw FormatError(QStringLiteral("%1stored table \"%2\": %3")
                              .arg(fileContext(config), tableName, e.message()));
    }
    return true;
}

void saveTableToContainer(MemTable& ds, const QString& tableName, ConfigContainer& config,
                          TableStore how) {
    if (!ds.isActive())
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset")
                        .arg(ds.tableName()));
    if (how.postPending) ds.postIfEditing();
    // A table without rows is stored as well: leaving the previous copy in
    // place would bring a deleted last row back at the next start.
    const QByteArray doc = writeTableDocument(ds);

    MemTable& c = config.table();
    if (!c.isActive()) c.open();
    c.postIfEditing();
    const int r = findRow(c, tableName);
    if (r >= 0) {
        c.postRowValue(r, kTableData, doc);
    } else {
        c.append();
        c.setValue(kTableName, tableName);
        c.setValue(kTableData, doc);
        c.post();
    }

    if (how.toFile) {
        try {
            // The company list may live in a folder its administrators
            // share; an exported file is written as any other.
            AtomicWriteOptions options;
            options.shareInGroupFolder = true;
            config.writeFile(config.filePath, options);
        } catch (...) {
            // The change has not reached the file: keep the table marked so
            // that the next store (a second close, the next loss of focus)
            // writes it, even when the change was a delete that never posted.
            ds.setModifiedMarker(MemTable::kModified);
            throw;
        }
    }
    ds.setModifiedMarker(0);
}

}  // namespace nrv
