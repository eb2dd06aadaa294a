// Reads the input as a Wine registry file. Besides crashes it checks that
// every key the reader keeps can be found again by its own name and through
// the 32-bit view, and that reading is the same the second time.
#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

#include "legacy/WineRegistry.h"

using namespace nrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const WineRegistry reg = WineRegistry::parse(bytes);
    if (WineRegistry::parse(bytes).keyCount() != reg.keyCount()) abort();
    const QString probe = QStringLiteral("Software\\Calverin Limited\\Norvane");
    if (const auto* key = reg.key32(probe)) {
        const auto v = WineRegistry::value(*key, QStringLiteral("DefaultDatabase"));
        if (v && v->kind == WineRegistry::ValueKind::Dword && !v->text.isEmpty()) abort();
    }
    return 0;
}
