/*
 * Checks that Wine's registry text is read and looked up correctly, mostly from samples held in
 * string literals. The tests parse a text, fetch a key and then a value under it, and compare the
 * decoded content; stringValue joins both lookups where the 32-bit view matters. The rest go
 * through temporary files and the environment variable that decides where system.reg is sought.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "legacy/WineRegistry.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// Returns different marker texts for a missing key and a missing value, so a comparison tells
// which of the two lookups came up empty.
QString stringValue(const WineRegistry& reg, const char* key, const char* name, bool view32) {
    const auto* k = view32 ? reg.key32(QLatin1String(key)) : reg.key(QLatin1String(key));
    if (!k) return QStringLiteral("<no key>");
    const auto v = WineRegistry::value(*k, QLatin1String(name));
    return v ? v->text : QStringLiteral("<no value>");
}

}  // namespace

TEST(WineRegistry, ThirtyTwoBitViewOfEachPrefixKind) {
    const QByteArray body =
        "[Software\\\\Wow6432Node\\\\Calverin Limited\\\\Norvane] 1700000000\n"
        "\"DefaultDatabase\"=\"wow:C:\\\\A.FDB\"\n\n"
        "[Software\\\\Calverin Limited\\\\Norvane] 1700000000\n"
        "\"DefaultDatabase\"=\"native:C:\\\\B.FDB\"\n";
    const WineRegistry win64 = WineRegistry::parse("WINE REGISTRY Version 2\n#arch=win64\n" + body);
    const WineRegistry win32 = WineRegistry::parse("WINE REGISTRY Version 2\n#arch=win32\n" + body);
    const char* key = "\\Software\\Calverin Limited\\Norvane\\";
    EXPECT_TRUE(win64.is64Bit());
    EXPECT_EQ(stringValue(win64, key, "defaultdatabase", true), "wow:C:\\A.FDB");
    EXPECT_EQ(stringValue(win64, key, "DefaultDatabase", false), "native:C:\\B.FDB");
    EXPECT_FALSE(win32.is64Bit());
    // The body still holds a Wow6432Node key here, yet the 32-bit view of a win32 prefix must read
    // the plain one.
    EXPECT_EQ(stringValue(win32, key, "DefaultDatabase", true), "native:C:\\B.FDB");
    EXPECT_EQ(stringValue(win32, "software\\CALVERIN LIMITED\\norvane", "x", true), "<no value>");
    // Only bracketed headers make keys: this path occurs just as the parent of a listed one, so it
    // is not found.
    EXPECT_EQ(stringValue(win32, "Software\\Calverin Limited", "x", true), "<no key>");
}

TEST(WineRegistry, ValuesAndEscapesAsWineWritesThem) {
    const WineRegistry reg = WineRegistry::parse(
        "WINE REGISTRY Version 2\r\n;; All keys relative to \\\\Machine\r\n\r\n"
        "[Software\\\\K\\[x\\]] 1\r\n"
        "#time=1d9\r\n"
        "@=\"the default\"\r\n"
        "\"Quote \\\"q\\\"\"=\"tab\\tnl\\n\\x00e9\\x20ac\\101\\\\end\"\r\n"
        "\"Expand\"=str(2):\"%SystemRoot%\\\\x\"\r\n"
        "\"Number\"=dword:0000002a\r\n"
        "\"Bytes\"=hex:01,02,\\\r\n  ff\r\n"
        "\"Broken\"=\"no end\r\n"
        "\"Odd\"=something else\r\n"
        "\"After\"=\"still read\"\r\n");
    const auto* k = reg.key(QStringLiteral("Software\\K[x]"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(WineRegistry::value(*k, {})->text, "the default");
    // \x takes hex digits while a bare backslash number is octal, so \101 is 64 + 1 = 65, the
    // letter A. The name differs in case from the one in the text and must still match.
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("quote \"Q\""))->text,
              QStringLiteral("tab\tnl\n\u00e9\u20acA\\end"));
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("Expand"))->kind,
              WineRegistry::ValueKind::ExpandString);
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("Expand"))->text, "%SystemRoot%\\x");
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("Number"))->dword, 42u);
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("Bytes"))->bytes, QByteArray("\x01\x02\xff"));
    EXPECT_FALSE(WineRegistry::value(*k, QStringLiteral("Broken")));
    EXPECT_FALSE(WineRegistry::value(*k, QStringLiteral("Odd")));
    // Comes after two entries that cannot be read, so a bad line must cost only itself.
    EXPECT_EQ(WineRegistry::value(*k, QStringLiteral("After"))->text, "still read");
}

TEST(WineRegistry, MissingOrForeignFileHasNoKeys) {
    QTemporaryDir dir;
    EXPECT_EQ(WineRegistry::readFile(dir.filePath(QStringLiteral("none.reg"))).keyCount(), 0);
    const QString regedit = dir.filePath(QStringLiteral("export.reg"));
    ASSERT_TRUE(writeAll(regedit, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\K]\n\"A\"=\"1\"\n"));
    // The export has a bracketed key and a quoted value too, so 0 shows that a foreign file is
    // refused as a whole.
    EXPECT_EQ(WineRegistry::readFile(regedit).keyCount(), 0);
}

TEST(WineRegistry, PrefixFromTheEnvironment) {
    {
        ScopedEnv prefix("WINEPREFIX", "/srv/prefix");
        EXPECT_EQ(WineRegistry::systemFilePath(), "/srv/prefix/system.reg");
    }
    ScopedEnv noPrefix("WINEPREFIX", std::nullopt);
    EXPECT_TRUE(WineRegistry::systemFilePath().endsWith(QLatin1String("/.wine/system.reg")));
}
