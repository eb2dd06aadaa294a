#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>

#include "common/Error.h"
#include "common/ProfileFile.h"

namespace nrv {
namespace {

ProfileFile parse(const char* text) {
    return ProfileFile::parse(QByteArray(text));
}

TEST(ProfileFile, ReadsNamesWithoutRegardToCaseFirstMatchWinsValuesTrimmed) {
    const ProfileFile f = parse(
        "; leading comment\r\n"
        "orphan=before any section\r\n"
        "[Settings]\r\n"
        "  port =  93  \r\n"
        "PORT=94\r\n"
        "Empty=\r\n"
        "[settings]\r\n"
        "Other=second section of the same name\r\n");
    EXPECT_TRUE(f.hasSection(QStringLiteral("SETTINGS")));
    EXPECT_FALSE(f.hasSection(QStringLiteral("Missing")));
    EXPECT_EQ(f.value(QStringLiteral("Settings"), QStringLiteral("Port")), QStringLiteral("93"));
    EXPECT_EQ(f.value(QStringLiteral("Settings"), QStringLiteral("Empty")), QString());
    // Only the first section of a name is read, as Windows does.
    EXPECT_FALSE(f.value(QStringLiteral("Settings"), QStringLiteral("Other")));
    EXPECT_FALSE(f.value(QStringLiteral("Settings"), QStringLiteral("orphan")));
    EXPECT_EQ(f.readString(QStringLiteral("Settings"), QStringLiteral("Nope"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST(ProfileFile, IntegersAreDecimalOrHexAndAnythingElseIsTheDefault) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"1", 1},
        {"2", 2},
        {"0x1", 1},
        {"0X1f", 31},
        {"0", 0},
        {"-5", -5},
        {" 7 ", 7},
        {"abc", -99},
        {"", -99},
        {"12abc", -99},
        {"0x", -99},
        {"99999999999", -99},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT_MIN},
        {"1.5", -99},
    };
    for (const auto& c : cases) {
        const ProfileFile f = ProfileFile::parse(QByteArray("[S]\nK=") + c.text + QByteArray("\n"));
        EXPECT_EQ(f.readInteger(QStringLiteral("S"), QStringLiteral("K"), -99), c.expected)
            << c.text;
    }
    const ProfileFile f = parse("[S]\nA=0x1\nB=text\nC=0\n");
    EXPECT_TRUE(f.readBool(QStringLiteral("S"), QStringLiteral("A"), false));
    EXPECT_FALSE(f.readBool(QStringLiteral("S"), QStringLiteral("B"), false));
    EXPECT_FALSE(f.readBool(QStringLiteral("S"), QStringLiteral("C"), true));
}

TEST(ProfileFile, ChangesKeepEverythingElseByteForByte) {
    const QByteArray before =
        "; keep me\r\n"
        "[Settings]\r\n"
        "Port = 93\r\n"
        "Unknown=stays\r\n"
        "\r\n"
        "; between\r\n"
        "[Extra]\r\n"
        "a=b\r\n";
    ProfileFile f = ProfileFile::parse(before);
    EXPECT_EQ(f.toBytes(), before);
    f.setValue(QStringLiteral("SETTINGS"), QStringLiteral("port"), QStringLiteral("8080"));
    f.setValue(QStringLiteral("Settings"), QStringLiteral("New"), QStringLiteral("v"));
    f.setValue(QStringLiteral("Configuration_0"), QStringLiteral("Active"), QStringLiteral("1"));
    EXPECT_EQ(f.toBytes(), QByteArray("; keep me\r\n"
                                      "[Settings]\r\n"
                                      "Port =8080\r\n"
                                      "Unknown=stays\r\n"
                                      "New=v\r\n"
                                      "\r\n"
                                      "; between\r\n"
                                      "[Extra]\r\n"
                                      "a=b\r\n"
                                      "\r\n"
                                      "[Configuration_0]\r\n"
                                      "Active=1\r\n"));
    // Unix line ends stay Unix line ends.
    ProfileFile u = parse("[S]\nk=v\n");
    u.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(u.toBytes(), QByteArray("[S]\nk=w\n"));
}

TEST(ProfileFile, ReadsUtf8AndFallsBackToWindows1252) {
    const ProfileFile utf8 = ProfileFile::parse("\xEF\xBB\xBF[S]\nk=Gr\xC3\xBC\xC3\x9F\n");
    EXPECT_EQ(utf8.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("Grüß"));
    EXPECT_TRUE(utf8.toBytes().startsWith("\xEF\xBB\xBF"));
    const ProfileFile cp1252 = ProfileFile::parse("[S]\nk=Gr\xFC\xDF \x80\n");
    EXPECT_EQ(cp1252.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("Grüß €"));
}

TEST(ProfileFile, ValuesThatWouldChangeTheStructureAreRefused) {
    ProfileFile f = parse("[S]\nk=v\n");
    const QByteArray before = f.toBytes();
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const QString& bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb"), nul})
        EXPECT_THROW(f.setValue(QStringLiteral("S"), QStringLiteral("k"), bad), Error);
    EXPECT_THROW(f.setValue(QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v")),
                 Error);
    EXPECT_THROW(f.setValue(QStringLiteral("S"), QStringLiteral("k=j"), QStringLiteral("v")),
                 Error);
    EXPECT_THROW(f.setValue(QStringLiteral("S"), QStringLiteral("[x"), QStringLiteral("v")), Error);
    EXPECT_EQ(f.toBytes(), before);
}

TEST(ProfileFile, SaveReplacesTheWholeFileOrNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    EXPECT_FALSE(ProfileFile::load(path).hasSection(QStringLiteral("S")));  // missing: empty
    ProfileFile f;
    f.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    f.save(path);
    EXPECT_EQ(ProfileFile::load(path).value(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("v"));

    // A write that fails names the file and leaves what is there.
    f.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    const QString intoFile = path + QStringLiteral("/b.ini");  // a file is no folder
    try {
        f.save(intoFile);
        FAIL() << "saved below a file";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ") + intoFile))
            << e.message().toStdString();
    }
    EXPECT_EQ(ProfileFile::load(path).value(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("v"));
}

}  // namespace
}  // namespace nrv
