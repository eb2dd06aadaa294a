// Feeds arbitrary bytes to the service output reader as a sequence of
// answers: the first byte of each chunk gives the chunk's length.
#include <cstddef>
#include <cstdint>

#include "firebird/ServiceOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nrv::ServiceOutputReader reader;
    size_t i = 0;
    while (i < size) {
        const size_t len = data[i++];
        const size_t n = len < size - i ? len : size - i;
        const bool more = reader.take(
            QByteArrayView(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n)));
        i += n;
        (void)reader.takeLines();
        if (!more) break;
    }
    reader.finish();
    (void)reader.takeLines();
    return 0;
}
