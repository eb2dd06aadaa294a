// libFuzzer target for the reader of the version resource of program files:
// whatever the bytes, it must return without reading outside them.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "common/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QString version = nrv::readFileVersion(buffer);
    // A version is four numbers of at most five digits.
    if (version.size() > 4 * 5 + 3) __builtin_trap();
    return 0;
}
