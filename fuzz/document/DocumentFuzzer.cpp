// Reads the input as a table document and as a configuration container.
// Besides crashes it checks that the reader's two modes agree, that what it
// accepts is written back to a document it reads the same way, and that a
// container it accepts never fails later when a table is loaded from it.
#include <QByteArrayView>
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
    ConfigContainer c;
    try {
        c.readDocument(doc);
    } catch (const FormatError&) {
        return;
    }
    const MemTable& rows = c.table();
    for (int r = 0; r < rows.allRecordCount(); ++r) {
        MemTable t;
        try {
            LoadFDMemdataFromStream(t, rows.cell(r, QStringLiteral("TableName")).toString(), c);
        } catch (const FormatError&) {
            abort();  // every stored table was checked when the container was read
        }
    }
    (void)c.toFileBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView doc(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tableDocument(doc);
    container(doc);
    return 0;
}
