#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "MemTable.h"
#include "common/AtomicFile.h"
#include "common/Error.h"

namespace nrv {

// A document that cannot be read: bad syntax, a root that is not an object,
// a blob that is not hexadecimal, and so on.
class FormatError : public Error {
public:
    using Error::Error;
};

// ---- document format ------------------------------------------------------------
// The table (structure and all rows, whatever its filter) as one compact
// document, UTF-8, without a byte-order mark.
QByteArray writeTableDocument(const MemTable& table);
// Replaces the table's fields and rows with those of the document (an
// optional byte-order mark and whitespace between tokens are accepted). The
// table is left open. Throws FormatError.
void readTableDocument(QByteArrayView document, MemTable& table);

// ---- container --------------------------------------------------------------------
// The container table: one row per stored table, "TableName" (AnsiString 50)
// and "TableData" (Blob holding the table's document).
class ConfigContainer {
public:
    ConfigContainer();

    MemTable& table() { return table_; }
    const MemTable& table() const { return table_; }

    // Empties and opens the container table.
    void clear();
    // Clears the container and loads it from the file. The stored tables
    // under checkedKeys (the members the caller is going to load) are read
    // through first, so that a damaged one is reported before anything is
    // taken in; rows under any other key are carried as they are, whatever
    // their data holds, because other programs store there. Throws
    // FormatError (naming the file and the reason) or Error when the file
    // cannot be read.
    void readFile(const QString& path, const QStringList& checkedKeys = {});
    // Writes the whole container, preceded by the UTF-8 byte-order mark,
    // atomically. Throws Error.
    void writeFile(const QString& path, const AtomicWriteOptions& options = {}) const;

    // What readFile and writeFile do without the file: load the container
    // from a document (all or nothing: on FormatError the container keeps
    // what it held), and the bytes writeFile puts into the file.
    void readDocument(QByteArrayView document, const QStringList& checkedKeys = {});
    QByteArray toFileBytes() const;

    // The file that saveTableToContainer writes when asked to.
    QString filePath;

private:
    MemTable table_;
};

// Loads the table stored under tableName (exact, case-sensitive key). False
// when there is no such row or its data is empty; the table is then left as
// it was. Throws FormatError for stored data that cannot be read.
bool loadTableFromContainer(MemTable& ds, const QString& tableName, ConfigContainer& config);

struct TableStore {
    // Writes the container to its file as well.
    bool toFile = true;
    // Posts a pending row first; the loss-of-focus store leaves an edit in
    // progress alone and stores the posted values.
    bool postPending = true;
};

// Stores the table into the container under tableName and, with toFile,
// writes the container to config.filePath. The modified marker is cleared
// only once the store has reached the file (or the container, without
// toFile); a failed write throws and leaves the marker set so the next
// store tries again. A table without rows is stored too.
void saveTableToContainer(MemTable& ds, const QString& tableName, ConfigContainer& config,
                          TableStore how = {});

}  // namespace nrv
