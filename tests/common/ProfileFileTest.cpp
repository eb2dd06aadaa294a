/*
 * Pins down how an INI file is parsed from bytes, read by section and key, changed in memory and
 * written back. Most tests parse a short text, call value or setValue and compare toBytes with the
 * exact bytes expected, because lines that were not changed must come back as they were. A refused
 * setValue throws Error and must leave the bytes alone, so those tests compare a copy taken before
 * the calls. The last test goes through load and save on disk.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>

#include "common/Error.h"
#include "common/platform/ProfileFile.h"

namespace nrv {
namespace {

// The length is taken up to the first NUL, so this helper suits plain text; UTF-16 input has to be
// passed to ProfileFile::parse with its length.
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
    // Both "port" and "PORT" match "Port"; the earlier line wins, and "  93  " loses its blanks.
    EXPECT_EQ(f.value(QStringLiteral("Settings"), QStringLiteral("Port")), QStringLiteral("93"));
    // A key with nothing after the "=" has a value, an empty one. That differs from the unset
    // result the next two lookups expect.
    EXPECT_EQ(f.value(QStringLiteral("Settings"), QStringLiteral("Empty")), QString());
    // Only the first section of a name is read, as Windows does.
    EXPECT_FALSE(f.value(QStringLiteral("Settings"), QStringLiteral("Other")));
    // A line ahead of the first header belongs to no section.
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
    // The default of -99 is the result of no valid text in the table, so getting it shows that the
    // text was rejected. The whole text must be a number: "12abc" is not read as 12, nor "0x" as
    // 0. Hex covers all 32 bits, so 0xFFFFFFFF wraps to -1, while a decimal beyond the int range,
    // such as 99999999999, is rejected.
    for (const auto& c : cases) {
        const ProfileFile f = ProfileFile::parse(QByteArray("[S]\nK=") + c.text + QByteArray("\n"));
        EXPECT_EQ(f.readInteger(QStringLiteral("S"), QStringLiteral("K"), -99), c.expected)
            << c.text;
    }
    const ProfileFile f = parse("[S]\nA=0x1\nB=text\nC=0\n");
    EXPECT_TRUE(f.readBool(QStringLiteral("S"), QStringLiteral("A"), false));
    EXPECT_FALSE(f.readBool(QStringLiteral("S"), QStringLiteral("B"), false));
    // A stored 0 is a value and wins over the default of true; "text" in B is no number and falls
    // back to its default.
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
    // Parsing alone must lose nothing, or the comparison after the changes below would prove
    // little.
    EXPECT_EQ(f.toBytes(), before);
    // Just the text after the "=" is replaced. "Port = 93" becomes "Port =8080": the spelling of
    // the key and the blank before the "=" stay, the blank after it goes.
    f.setValue(QStringLiteral("SETTINGS"), QStringLiteral("port"), QStringLiteral("8080"));
    // A new key goes behind the last filled line ahead of the blank one, so the "; between"
    // comment stays next to [Extra].
    f.setValue(QStringLiteral("Settings"), QStringLiteral("New"), QStringLiteral("v"));
    // A section that does not exist yet is added at the end, with a blank line ahead of it.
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

TEST(ProfileFile, ReadsTheEncodingTheMarkNamesAndGivesEveryByteBack) {
    using Enc = ProfileFile::Encoding;
    // The UTF-16 rows give their length because their bytes contain NULs: 2 for the mark and 20
    // for ten characters make 22. The odd row has 2 + 14 + 1 = 17, and its last byte is half a
    // character.
    const struct {
        const char* name;
        QByteArray bytes;
        Enc encoding;
        QString value;
    } cases[] = {
        {"no mark: Windows-1252", "[S]\r\nk=Gr\xFC\xDF \x80\r\n", Enc::Ansi,
         QStringLiteral("Grüß €")},
        // The service reads UTF-8 without a mark as ANSI text, and so do we.
        {"UTF-8 without a mark", "[S]\nk=\xC3\xBC\n", Enc::Ansi, QStringLiteral("Ã¼")},
        {"UTF-8 mark", "\xEF\xBB\xBF[S]\nk=Gr\xC3\xBC\xC3\x9F\n", Enc::Utf8,
         QStringLiteral("Grüß")},
        {"UTF-8 mark, broken sequence kept", "\xEF\xBB\xBF[S]\nk=a\xC3\n; \xFF\n", Enc::Utf8,
         QStringLiteral("a\uFFFD")},
        {"UTF-16LE mark", QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xA9\x03\r\0\n\0", 22),
         Enc::Utf16Le, QStringLiteral("Ω")},
        {"UTF-16LE with an odd last byte", QByteArray("\xFF\xFE[\0S\0]\0\n\0k\0=\0x\0\x01", 17),
         Enc::Utf16Le, QStringLiteral("x")},
        {"double quotes", "[S]\nk = \"  a b \" \n", Enc::Ansi, QStringLiteral("  a b ")},
        {"single quotes", "[S]\nk='x'\n", Enc::Ansi, QStringLiteral("x")},
        {"unmatched quotes stay", "[S]\nk=\"x'\n", Enc::Ansi, QStringLiteral("\"x'")},
        {"a lone quote stays", "[S]\nk=\"\n", Enc::Ansi, QStringLiteral("\"")},
        {"a carriage return inside a line", "[S]\r\nk=a\rb\r\n", Enc::Ansi, QStringLiteral("a\rb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile f = ProfileFile::parse(c.bytes);
        EXPECT_EQ(f.encoding(), c.encoding);
        EXPECT_EQ(f.value(QStringLiteral("S"), QStringLiteral("k")), c.value);
        // Decoding may lose information, as when a lone \xC3 is read as U+FFFD, so the original
        // bytes have to be kept beside the text.
        EXPECT_EQ(f.toBytes(), c.bytes);
        // Writing the value that is there already changes no byte.
        f.setValue(QStringLiteral("S"), QStringLiteral("K"), c.value);
        // A plain rewrite would show here: U+FFFD takes three bytes in UTF-8 where the file has
        // the single \xC3, and the blanks around a quoted value would go.
        EXPECT_EQ(f.toBytes(), c.bytes);
    }
}

TEST(ProfileFile, AValueTheEncodingCannotHoldIsRefusedAndChangesNothing) {
    ProfileFile f = parse("[S]\r\nk=v\r\n");
    // The euro sign and the curly quotes lie outside Latin-1 but exist in Windows-1252, as the
    // bytes 80, 91 and 92.
    f.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("€ ‘x’"));
    EXPECT_EQ(f.toBytes(), QByteArray("[S]\r\nk=\x80 \x91x\x92\r\n"));
    const QByteArray before = f.toBytes();
    // One key exists and the other would need a new line; both ways must check the value before
    // they touch the file.
    for (const QString& key : {QStringLiteral("k"), QStringLiteral("New")}) {
        try {
            f.setValue(QStringLiteral("S"), key, QStringLiteral("Ω"));
            // ADD_FAILURE lets the loop go on to the second key, where FAIL would leave the test.
            ADD_FAILURE() << "Ω written into a Windows-1252 file";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(key)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(f.toBytes(), before);
    // A new file is Windows-1252 with Windows line ends.
    ProfileFile fresh;
    // The new section opens an empty file, so no blank line is put ahead of its header.
    fresh.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("é"));
    EXPECT_EQ(fresh.toBytes(), QByteArray("[S]\r\nk=\xE9\r\n"));
    // A quoted value stays quoted; a file without a last line end gets one
    // before a line is added after it.
    ProfileFile quoted = parse("[S]\nk=\"a\"");
    quoted.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("b"));
    quoted.setValue(QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("c"));
    EXPECT_EQ(quoted.toBytes(), QByteArray("[S]\nk=\"b\"\nn=c\n"));
}

TEST(ProfileFile, ValuesThatWouldChangeTheStructureAreRefused) {
    ProfileFile f = parse("[S]\nk=v\n");
    const QByteArray before = f.toBytes();
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // A line end inside a value would leave "b" as a line of its own when the file is read again.
    for (const QString& bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb"), nul})
        EXPECT_THROW(f.setValue(QStringLiteral("S"), QStringLiteral("k"), bad), Error);
    // The "]" would close the header early, and the section would read back as "S".
    EXPECT_THROW(f.setValue(QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v")),
                 Error);
    // Written out, this would be "k=j=v", which reads back as key "k" with the value "j=v".
    EXPECT_THROW(f.setValue(QStringLiteral("S"), QStringLiteral("k=j"), QStringLiteral("v")),
                 Error);
    // A line that begins with "[" would be taken for a section header.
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
    // With a regular file as its parent the path cannot be created, whatever rights the test runs
    // with.
    const QString intoFile = path + QStringLiteral("/b.ini");  // a file is no folder
    try {
        f.save(intoFile);
        FAIL() << "saved below a file";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ") + intoFile))
            << e.message().toStdString();
    }
    // The object already holds "w", so "v" can come just from the file of the earlier save.
    EXPECT_EQ(ProfileFile::load(path).value(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("v"));
}

}  // namespace
}  // namespace nrv
