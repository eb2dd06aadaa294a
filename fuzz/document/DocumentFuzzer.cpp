// Reads the input as a table document and as a configuration container.
// Besides crashes it checks that the reader's two modes agree, that what it
// accepts is written back to a document it reads the same way, and that a
// container it accepts never fails later when one of the members checked
// with it is loaded.
#include <QByteArrayView>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "config/Container.h"
#include "config/DocumentReader.h"
#include "config/MemTable.h"

using namespace nrv;

namespace {

QString readError(QByteArrayView doc, document::ReadMode mode) {
    try {
        (void)document::readDocument(doc, mode);
    } catch (const FormatError& e) {
        return e.message().isEmpty() ? QStringLiteral("?") : e.message();
    }
    return {};
}

void tableDocument(QByteArrayView doc) {
    const QString built = readError(doc, document::ReadMode::Build);
    if (built != readError(doc, document::ReadMode::Validate)) abort();
    if (!built.isEmpty()) return;

    MemTable t;
    readTableDocument(doc, t);
    const QByteArray once = writeTableDocument(t);
    MemTable again;
    try {
        readTableDocument(once, again);
    } catch (const FormatError&) {
        abort();  // the writer produced something the reader refuses
    }
    if (writeTableDocument(again) != once) abort();
}

void container(QByteArrayView doc) {
    const QStringList checked = {QStringLiteral("COMPANIES"), QStringLiteral("GENERAL")};
    ConfigContainer c;
    try {
        c.readDocument(doc, checked);
    } catch (const FormatError&) {
        return;
    }
    const MemTable& rows = c.table();
    for (int r = 0; r < rows.allRecordCount(); ++r) {
        const QString key = rows.cell(r, QStringLiteral("TableName")).toString();
        MemTable t;
        try {
            loadTableFromContainer(t, key, c);
        } catch (const FormatError&) {
            // The checked members were read through with the container; the
            // others may hold anything.
            if (checked.contains(key)) abort();
        }
    }
    // What is written back reads as the same container.
    const QByteArray once = c.toFileBytes();
    ConfigContainer again;
    try {
        again.readDocument(once, checked);
    } catch (const FormatError&) {
        abort();
    }
    if (again.toFileBytes() != once) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView doc(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tableDocument(doc);
    container(doc);
    return 0;
}
