/*
 * Checks that settings are looked up afresh on each call, in a fixed order: the environment
 * variable first, then the ini file, then a built-in value where there is one. Each settings test
 * builds one Settings object on an empty temporary folder and then changes the environment or
 * writes the ini file under it, so a value cached at construction would show up as a failure. Bad
 * values have to raise an Error that names the setting at fault. The last test leaves Settings
 * aside and checks the CodePage conversions on their own, byte by byte.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "LauncherFixtures.h"
#include "common/Error.h"
#include "common/Settings.h"

using namespace nrv;
using namespace nrv::test;

// Program downloads are run once fetched: their server is reached over
// https, or over http only on this computer itself.
TEST(Settings, ContentServerAddressMustBeHttpsUnlessLoopback) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://content.norvane.com", true},
        {"HTTPS://mirror.example:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.4.5.6", true},
        {"http://localhost:8080", true},
        {"http://LOCALHOST", true},
        {"http://[::1]:8080", true},
        {"http://content.norvane.com", false},
        {"http://10.0.0.5:8080", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::ffff:10.0.0.1]", false},
        // Other spellings of a loopback address are one.
        {"http://0x7f.0.0.1", true},
        {"http://127.1:8080", true},
        {"http://0x0a.0.0.1", false},
        {"ftp://content.norvane.com", false},
        {"file:///srv/mirror", false},
        {"content.norvane.com", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A folder each: QSettings keeps what it read of a file and may miss
        // a rewrite of the same size within the same instant.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Settings settings(dir.path());
        const QString ini = dir.filePath("norvaneconfig.ini");
        // The check returns the reason for a refusal as text, so an empty result means the address
        // is accepted. It is tested directly here and again below through cloudHost(), which has
        // to agree with it.
        EXPECT_EQ(contentServerAddressProblem(QString::fromLatin1(c.address)).isEmpty(),
                  c.accepted);
        // From the environment, then from the ini file: a refusal names the
        // setting to change and where it was read.
        const auto expectTaken = [&](const QString& setting, const QString& where) {
            if (c.accepted) {
                EXPECT_EQ(settings.cloudHost(), QString::fromLatin1(c.address));
                return;
            }
            try {
                settings.cloudHost();
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains(setting)) << e.what();
                EXPECT_TRUE(e.message().contains(where)) << e.what();
            }
        };
        {
            // No ini file exists in the folder yet, so in this block the address can only come
            // from the environment.
            ScopedEnv host("NORVANE_CLOUDHOST", QByteArray(c.address));
            expectTaken(QStringLiteral("NORVANE_CLOUDHOST"), QString::fromLatin1(c.address));
        }
        // With the variable still set, the file would not be consulted, so it is cleared before
        // the second pass.
        ScopedEnv noHost("NORVANE_CLOUDHOST", std::nullopt);
        ASSERT_TRUE(writeAll(ini, QByteArray("[Settings]\nCloudHost=") + c.address + "\n"));
        expectTaken(QStringLiteral("CloudHost"), ini);
    }
}

TEST(Settings, SharedDocsFolderFromEnvironmentIniOrBuiltIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Settings settings(dir.path());
    ScopedEnv none("NORVANE_SHARED_DOCS", std::nullopt);
    EXPECT_EQ(settings.sharedDocsDirectory(), "/var/lib/norvane");
    ASSERT_TRUE(writeAll(dir.filePath("norvaneconfig.ini"),
                         "[Settings]\nSharedDocsDirectory=/srv/shared\n"));
    EXPECT_EQ(settings.sharedDocsDirectory(), "/srv/shared");
    // The ini file still says /srv/shared at this point; the result below shows that the
    // environment wins over it.
    ScopedEnv env("NORVANE_SHARED_DOCS", QByteArray("/data/public"));
    EXPECT_EQ(settings.sharedDocsDirectory(), "/data/public");
}

TEST(Settings, LegacyCodePageFromEnvironmentIniOrBuiltIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Settings settings(dir.path());
    ScopedEnv none("NORVANE_LEGACY_CODEPAGE", std::nullopt);
    EXPECT_EQ(settings.legacyCodePage().firebirdName(), "WIN1252");
    // In windows-1252 "ö" is 0xF6, the en dash 0x96 and the euro sign 0x80. The last two differ
    // from Latin-1, where 0x80 to 0x9F are control characters.
    EXPECT_EQ(settings.legacyCodePage().encode(QStringLiteral("Söhne – 5 €")),
              QByteArray("S\xF6hne \x96 5 \x80"));
    // A character the code page lacks makes the whole conversion fail with nullopt; no "?" is put
    // in its place.
    EXPECT_EQ(settings.legacyCodePage().encode(QStringLiteral("Ω")), std::nullopt);
    // The short spelling "cp1250" is accepted and still yields the database's own name for the
    // page, WIN1250.
    ASSERT_TRUE(writeAll(dir.filePath("norvaneconfig.ini"), "[Settings]\nLegacyCodePage=cp1250\n"));
    EXPECT_EQ(settings.legacyCodePage().firebirdName(), "WIN1250");
    ScopedEnv env("NORVANE_LEGACY_CODEPAGE", QByteArray("utf-8"));
    try {
        (void)settings.legacyCodePage();
        // Reached only when nothing was thrown. The valid cp1250 in the ini file must not serve as
        // a fallback for a bad value in the environment.
        ADD_FAILURE() << "utf-8 taken for a Windows code page";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains("NORVANE_LEGACY_CODEPAGE")) << e.message().toStdString();
    }
}

TEST(CodePage, EveryByteReadsAsOneCharacterAndWritesBackAsItself) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    for (const char* name : {"windows-1250", "windows-1251", "windows-1252", "windows-1253"}) {
        SCOPED_TRACE(name);
        const CodePage page = CodePage::named(QLatin1String(name));
        const QString text = page.decode(all);
        // These pages leave some byte values unassigned, 0x81 in windows-1252 for one. Such bytes
        // must still decode to one distinct character each, or the size or the way back to the
        // same bytes would fail.
        ASSERT_EQ(text.size(), 256);
        EXPECT_EQ(page.encode(text), all);
    }
    const CodePage cp1250 = CodePage::named(QStringLiteral("windows-1250"));
    // The literal is split before the "d" because a hex escape takes every hex digit that follows,
    // so "\xF3d" would be read as one oversized value. Here 0xB9 is "ą", 0xA3 "Ł", 0xF3 "ó" and
    // 0x9F "ź".
    EXPECT_EQ(cp1250.decode("Wi\xB9zania \xA3\xF3"
                            "d\x9F"),
              QStringLiteral("Wiązania Łódź"));
    EXPECT_EQ(cp1250.encode(QStringLiteral("Spółka")), QByteArray("Sp\xF3\xB3ka"));
    // "¹" is 0xB9 in windows-1252 but has no byte in windows-1250.
    EXPECT_EQ(cp1250.encode(QStringLiteral("¹")), std::nullopt);
}
