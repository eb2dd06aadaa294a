// Feeds arbitrary bytes to the table stream reader, once into a table with
// fields of its own (the legacy import's case) and once into a table without
// (the report download's case). Only the reader's own Error may escape.
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

#include "common/Error.h"
#include "config/MemTable.h"
#include "config/TableStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    nrv::MemTable withFields;
    withFields.setFieldDefs({{QStringLiteral("CompanyName"), nrv::FieldType::AnsiString, 50},
                             {QStringLiteral("CompanyColour"), nrv::FieldType::Int32},
                             {QStringLiteral("DBPass"), nrv::FieldType::AnsiString, 100},
                             {QStringLiteral("SingleUser"), nrv::FieldType::Boolean},
                             {QStringLiteral("LayoutStorage"), nrv::FieldType::Blob}});
    withFields.open();
    nrv::MemTable fieldless;
    for (nrv::MemTable* table : {&withFields, &fieldless}) {
        try {
            nrv::readTableStream(bytes, *table);
        } catch (const nrv::Error&) {
            // Rejected streams are an expected outcome.
        }
    }
    return 0;
}
