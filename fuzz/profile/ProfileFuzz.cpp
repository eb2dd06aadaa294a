// libFuzzer target for the ini file reader and writer: whatever the bytes,
// reading and writing back must not crash and must give every byte back,
// and a change must read back with every section that was there.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "common/platform/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    nrv::ProfileFile f = nrv::ProfileFile::parse(bytes);
    if (f.toBytes() != bytes) __builtin_trap();
    const bool hadSettings = f.hasSection(QStringLiteral("Settings"));
    (void)f.readInteger(QStringLiteral("Settings"), QStringLiteral("Port"), 93);
    const auto database = f.value(QStringLiteral("Configuration_0"), QStringLiteral("Database"));
    // Writing what is there already changes nothing.
    if (database) {
        f.setValue(QStringLiteral("Configuration_0"), QStringLiteral("Database"), *database);
        if (f.toBytes() != bytes) __builtin_trap();
    }
    f.setValue(QStringLiteral("Configuration_9"), QStringLiteral("Database"),
               QStringLiteral("C:\\Données \u20AC"));
    const nrv::ProfileFile back = nrv::ProfileFile::parse(f.toBytes());
    if (back.encoding() != f.encoding()) __builtin_trap();
    if (back.value(QStringLiteral("Configuration_9"), QStringLiteral("Database")) !=
        QStringLiteral("C:\\Données \u20AC"))
        __builtin_trap();
    if (hadSettings && !back.hasSection(QStringLiteral("Settings"))) __builtin_trap();
    return 0;
}
