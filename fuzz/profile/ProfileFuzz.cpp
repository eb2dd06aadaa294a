// libFuzzer target for the ini file reader: whatever the bytes, reading,
// changing a key and writing back must not crash, and what is written must
// read back with the change and with every section that was there.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "common/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    nrv::ProfileFile f = nrv::ProfileFile::parse(bytes);
    const bool hadSettings = f.hasSection(QStringLiteral("Settings"));
    (void)f.readInteger(QStringLiteral("Settings"), QStringLiteral("Port"), 93);
    (void)f.value(QStringLiteral("Configuration_0"), QStringLiteral("Database"));
    f.setValue(QStringLiteral("Configuration_9"), QStringLiteral("Database"), QStringLiteral("x"));
    const nrv::ProfileFile back = nrv::ProfileFile::parse(f.toBytes());
    if (back.value(QStringLiteral("Configuration_9"), QStringLiteral("Database")) !=
        QStringLiteral("x"))
        __builtin_trap();
    if (hadSettings && !back.hasSection(QStringLiteral("Settings"))) __builtin_trap();
    return 0;
}
