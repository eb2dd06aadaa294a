/*
 * Checks that loading the API service's ini file into a one-record form and saving it back writes
 * the user's edits, adds missing settings and leaves the other bytes alone. The usual path is:
 * write() puts literal bytes in a temporary directory, loaded() builds an ApiSettings from them,
 * the test changes form fields and calls saveIni(), and the result is examined as raw bytes or
 * through ProfileFile. State passes between these steps through the file on disk, so a second
 * loaded() shows what was really saved. The closing test needs no file and maps service status
 * texts to the menu entries they allow.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ScopedEnv.h"
#include "apiservice/ApiSettings.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/platform/ProfileFile.h"

namespace nrv {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory of its
// own and no ini file until it calls write().
class ApiSettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // ApiSettings is given just the directory, so this name must be the one it opens there.
    QString ini() const { return dir.filePath(QStringLiteral("norvaneapi.ini")); }
    // Replaces the whole file. The open mode has no Text flag, so line ends reach the disk exactly
    // as given, which the byte comparisons depend on. A failed ASSERT leaves this helper but not
    // the calling test.
    void write(const QByteArray& text) const {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same here.
    QByteArray read() const {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Makes a new object on each call, so values still held by an earlier form cannot hide a
    // failed save.
    std::unique_ptr<ApiSettings> loaded() const {
        auto s = std::make_unique<ApiSettings>(dir.path());
        s->loadIni();
        return s;
    }
    static QVariant v(ApiSettings& s, const QString& field) { return s.form().value(field); }
    static QVariant v(ApiSettings& s, const char* field) { return v(s, QLatin1String(field)); }
};

TEST_F(ApiSettingsFile, MissingKeysTakeTheirDefaultsOnlyWhenTheSectionExists) {
    // The section is there but holds no keys: this is the case in which the defaults apply.
    write("[Settings]\n");
    auto s = loaded();
    EXPECT_EQ(s->form().recordCount(), 1);
    EXPECT_EQ(v(*s, api::kPort).toInt(), 93);
    EXPECT_EQ(v(*s, api::kHttpsPort).toInt(), 443);
    // The default directory is the ini file's own, in the platform's separators and with one at
    // the end.
    EXPECT_EQ(v(*s, api::kStaticFileDirectory).toString(),
              QDir::toNativeSeparators(dir.path()) + QDir::separator());
    EXPECT_EQ(v(*s, api::kDbUser).toString(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(v(*s, api::kDbPass).toString(), Settings(dir.path()).defaultDbPassword());
    EXPECT_FALSE(v(*s, api::kUseHttps).toBool());

    // Without the section every setting stays empty; OK writes empty texts
    // and leaves the ports nobody typed as absent as they were.
    write("; nothing here\n");
    // This time the form is loaded from a file holding just a comment, so the fields are null
    // rather than 0, false or a default.
    s = loaded();
    for (const char* f : {api::kPort, api::kHttpsPort, api::kDbUser, api::kDbPass,
                          api::kStaticFileDirectory, api::kUseHttps})
        EXPECT_TRUE(s->form().isNull(QLatin1String(f))) << f;
    s->saveIni();
    const ProfileFile out = ProfileFile::load(ini());
    // A null port must not be saved as 0 or as its default: the key stays out of the file.
    EXPECT_FALSE(out.value(QStringLiteral("Settings"), QStringLiteral("Port")).has_value());
    EXPECT_FALSE(out.value(QStringLiteral("Settings"), QStringLiteral("HttpsPort")).has_value());
    EXPECT_EQ(out.value(QStringLiteral("Settings"), QStringLiteral("UseHttps")),
              QStringLiteral("0"));
    // value() returns an optional, and one without a value does not equal QString(). The check
    // therefore also proves that the key was written, with empty text.
    EXPECT_EQ(out.value(QStringLiteral("Settings"), QStringLiteral("StaticFileDirectory")),
              QString());
    EXPECT_TRUE(read().startsWith("; nothing here\n"));

    // A port typed is written; one left blank keeps the file's value.
    write("[Settings]\nHttpsPort=8443\n");
    s = loaded();
    s->form().setValue(QLatin1String(api::kPort), 8080);
    // A null QVariant is what a blanked port field holds. Saving skips it, so 8443 survives while
    // the other port becomes 8080.
    s->form().setValue(QLatin1String(api::kHttpsPort), QVariant());
    s->saveIni();
    const ProfileFile typed = ProfileFile::load(ini());
    EXPECT_EQ(typed.value(QStringLiteral("Settings"), QStringLiteral("Port")),
              QStringLiteral("8080"));
    EXPECT_EQ(typed.value(QStringLiteral("Settings"), QStringLiteral("HttpsPort")),
              QStringLiteral("8443"));
}

TEST_F(ApiSettingsFile, UseHttpsReadsAnyNonZeroIntegerAsTrue) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"1", true}, {"2", true}, {"0x1", true}, {"0", false}, {"yes", false}};
    // The number decides, not the word: "2" and "0x1" are on, while "yes" is no integer and counts
    // as off. The port goes through hexadecimal too: 0x50 is 5 * 16 = 80.
    for (const auto& c : cases) {
        write(QByteArray("[Settings]\nUseHttps=") + c.text + "\nPort=0x50\n");
        auto s = loaded();
        EXPECT_EQ(v(*s, api::kUseHttps).toBool(), c.on) << c.text;
        EXPECT_EQ(v(*s, api::kPort).toInt(), 80) << c.text;
    }
}

TEST_F(ApiSettingsFile, ConfigurationsAfterAGapAreShownAndKept) {
    // Section 1 is missing on purpose: loading must go on past it to section 2 instead of stopping
    // at the first gap.
    write(
        "[Settings]\nPort=100\n"
        "[Configuration_0]\nActive=1\nZentro=0\nDatabase=/db/zero.fdb\n"
        "[Configuration_2]\nActive=1\nZentro=1\nDatabase=/db/two.fdb\n");
    auto s = loaded();
    EXPECT_EQ(v(*s, api::filenameField(0)).toString(), QStringLiteral("/db/zero.fdb"));
    EXPECT_TRUE(v(*s, api::activeField(0)).toBool());
    // Null, not empty text, tells a configuration without a section from one whose path is blank.
    EXPECT_TRUE(v(*s, api::filenameField(1)).isNull());
    EXPECT_EQ(v(*s, api::filenameField(2)).toString(), QStringLiteral("/db/two.fdb"));
    EXPECT_TRUE(v(*s, api::zentroField(2)).toBool());

    // Configuration 1 stays empty and is not written; 2 is written as shown.
    s->form().setValue(api::filenameField(0), QStringLiteral("/db/new.fdb"));
    s->saveIni();
    const ProfileFile out = ProfileFile::load(ini());
    EXPECT_EQ(out.value(QStringLiteral("Configuration_0"), QStringLiteral("Database")),
              QStringLiteral("/db/new.fdb"));
    EXPECT_FALSE(out.hasSection(QStringLiteral("Configuration_1")));
    // The three lines are matched as one run, so the order of the keys and their spelling are
    // checked along with the values.
    EXPECT_TRUE(read().contains("[Configuration_2]\nActive=1\nZentro=1\nDatabase=/db/two.fdb\n"));

    // Filling 1 and 2 writes both; the next opening shows all three.
    s->form().setValue(api::filenameField(1), QStringLiteral("/db/one.fdb"));
    s->form().setValue(api::zentroField(1), true);
    s->form().setValue(api::filenameField(2), QStringLiteral("/db/two-b.fdb"));
    s->saveIni();
    s = loaded();
    EXPECT_EQ(v(*s, api::filenameField(1)).toString(), QStringLiteral("/db/one.fdb"));
    EXPECT_TRUE(v(*s, api::zentroField(1)).toBool());
    // Activeness was never set for configuration 1, so filling in a path alone saves it as
    // inactive.
    EXPECT_FALSE(v(*s, api::activeField(1)).toBool());
    EXPECT_EQ(v(*s, api::filenameField(2)).toString(), QStringLiteral("/db/two-b.fdb"));
}

TEST_F(ApiSettingsFile, AClearedConfigurationIsWrittenAsInactive) {
    write("[Configuration_0]\nActive=1\nZentro=1\nDatabase=/db/zero.fdb\n");
    auto s = loaded();
    // A path of blanks counts as cleared. The form's active and Zentro fields still hold true from
    // loading, yet both must be saved as 0 because no database is left for them to describe.
    s->form().setValue(api::filenameField(0), QStringLiteral("  "));
    s->saveIni();
    EXPECT_TRUE(read().startsWith("[Configuration_0]\nActive=0\nZentro=0\nDatabase=\n"));
    s = loaded();
    EXPECT_FALSE(v(*s, api::activeField(0)).toBool());
    EXPECT_EQ(v(*s, api::filenameField(0)).toString(), QString());
}

TEST_F(ApiSettingsFile, CommentsUnknownKeysAndSectionsAreKept) {
    // Section and key are in lower case here, unlike the names the dialog writes. They must match
    // regardless of case and keep their spelling, or the save would add a second Port beside the
    // old one.
    write("; API service\r\n[settings]\r\nport=1\r\nCustom=keep\r\n\r\n[Logging]\r\nLevel=3\r\n");
    auto s = loaded();
    EXPECT_EQ(v(*s, api::kPort).toInt(), 1);
    s->form().setValue(QLatin1String(api::kPort), 2);
    s->saveIni();
    const QByteArray out = read();
    EXPECT_TRUE(out.startsWith("; API service\r\n[settings]\r\nport=2\r\nCustom=keep\r\n"));
    EXPECT_TRUE(out.contains("\r\n[Logging]\r\nLevel=3\r\n"));
    // The username was absent, so it came from the default on loading. Saving adds it with the CR
    // LF line ends the file already uses.
    EXPECT_TRUE(out.contains("DBUsername=SYSDBA\r\n"));
}

TEST_F(ApiSettingsFile, ALineBreakInAValueWritesNothing) {
    write("[Settings]\nPort=5\n");
    const QByteArray before = read();
    auto s = loaded();
    // Written out as it stands, this text would end the OverrideIP line early and its second half
    // would read back as a section header.
    s->form().setValue(QLatin1String(api::kOverrideIp),
                       QStringLiteral("10.0.0.1\n[Configuration_0]"));
    EXPECT_THROW(s->saveIni(), Error);
    // The comparison covers the whole file: the error must come before anything is written, not
    // halfway through.
    EXPECT_EQ(read(), before);
}

TEST_F(ApiSettingsFile, PathsLongerThan255CharactersAreRefused) {
    auto s = loaded();
    // The slash plus 254 letters gives exactly 255 characters, the longest path accepted; one more
    // letter makes 256.
    const QString ok = QLatin1Char('/') + QString(254, QLatin1Char('a'));
    const QString tooLong = ok + QLatin1Char('b');
    EXPECT_TRUE(s->setPath(api::filenameField(3), ok));
    EXPECT_EQ(v(*s, api::filenameField(3)).toString(), ok);
    EXPECT_FALSE(s->setPath(api::filenameField(3), tooLong));
    // A refused path leaves the field as it was, neither cut to 255 characters nor cleared.
    EXPECT_EQ(v(*s, api::filenameField(3)).toString(), ok);
}

// Files as the API service's own tools leave them: literal bytes in each
// encoding the Windows profile functions read. Every fixture holds every key
// the dialog writes, so an unchanged save has nothing to add.
QByteArray settingsBlock(const QByteArray& dbUser, const QByteArray& dir, const QByteArray& eol) {
    // Both values go in as raw bytes, so a caller can pass them with quotes around them or in any
    // single-byte encoding or UTF-8.
    return "[Settings]" + eol + "Port=93" + eol + "DBUsername=" + dbUser + eol +
           "DBPassword=masterkey" + eol + "UseHttps=0" + eol + "HttpsPort=443" + eol +
           "SSLCert=" + eol + "SSLKey=" + eol + "StaticFileDirectory=" + dir + eol +
           "OverrideIP=" + eol + "OverrideIPRemote=" + eol;
}

// UTF-16LE as Notepad saves "Unicode": each byte of Latin-1 text followed by
// a zero byte, after the mark FF FE.
QByteArray widen(const QByteArray& latin1) {
    QByteArray out;
    // Correct for Latin-1 alone, where the byte equals the code point. The euro is 0x80 in
    // Windows-1252 but U+20AC in Unicode, so its wide form has to be spelled out as AC 20.
    for (char c : latin1) out.append(c).append('\0');
    return out;
}

TEST_F(ApiSettingsFile, TheFileKeepsTheEncodingItWasWrittenIn) {
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the "e" of "es" is one.
    const QByteArray dir1252 =
        "C:\\Norvane\\Donn\xE9"
        "es\\Web\\";
    const QByteArray config1252 =
        "[Configuration_0]\r\nActive=1\r\nZentro=0\r\n"
        "Database=C:\\Norvane\\Donn\xE9"
        "es\\MAIN.FDB\r\n";
    const QByteArray dirUtf8 =
        "C:\\Norvane\\Donn\xC3\xA9"
        "es\\Web\\";
    struct Case {
        const char* name;
        QByteArray file;
        QByteArray dir;  // the bytes of StaticFileDirectory's value
        bool wide;       // UTF-16LE: the typed value's ASCII is widened too
        // The bytes each typed character must become in this file. The wide ones are built with a
        // length of 2, since the zero in E9 00 would otherwise end the text after one byte.
        QByteArray eAcute, euro;
        QByteArray omega;  // empty: the encoding cannot hold it
    };
    // In the quoted case dir leaves out the quotes, so an edit has to keep them around the new
    // value. The last case puts accented bytes in [Journal], which must come through every save.
    const Case cases[] = {
        {"Windows-1252 with accents",
         "; Norvane API service\r\n" + settingsBlock("SYSDBA", dir1252, "\r\n") + "\r\n" +
             config1252,
         dir1252,
         false,
         "\xE9",
         "\x80",
         {}},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF; Norvane API \xE2\x80\x93 service\r\n" +
             settingsBlock("SYSDBA", dirUtf8, "\r\n") +
             "[Configuration_0]\r\nActive=1\r\nZentro=0\r\nDatabase=C:\\Norvane\\Donn\xC3\xA9"
             "es\\MAIN.FDB\r\n",
         dirUtf8, false, "\xC3\xA9", "\xE2\x82\xAC", "\xCE\xA9"},
        {"UTF-16LE with its mark",
         "\xFF\xFE" + widen("; Norvane API service\r\n" + settingsBlock("SYSDBA", dir1252, "\r\n") +
                            config1252),
         widen(dir1252), true, QByteArray("\xE9\x00", 2), QByteArray("\xAC\x20", 2),
         QByteArray("\xA9\x03", 2)},
        {"quoted values",
         settingsBlock("\"SYSDBA\"", "\"" + dir1252 + "\"", "\r\n") + config1252,
         dir1252,
         false,
         "\xE9",
         "\x80",
         {}},
        {"a section the dialog does not load",
         settingsBlock("SYSDBA", dir1252, "\n") +
             "[Configuration_0]\nActive=1\nZentro=0\nDatabase=/srv/main.fdb\n"
             "[Configuration_2]\nActive=1\nDatabase=C:\\Ann\xE9"
             "e\\B.FDB\n[Journal]\nDossier=C:\\Donn\xE9"
             "es\\Journal \x80\n",
         dir1252,
         false,
         "\xE9",
         "\x80",
         {}},
    };
    // Builds the expected value in the file's encoding. The character's bytes are already encoded,
    // so just the ASCII around them is widened.
    const auto typed = [](const Case& c, const QByteArray& ch) {
        const QByteArray head = "C:\\Norvane\\Caf";
        return c.wide ? widen(head) + ch + widen("\\") : head + ch + "\\";
    };
    const QString dirText = QStringLiteral("C:\\Norvane\\Données\\Web\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this match, the replacement that builds the expected bytes would silently change
        // nothing.
        ASSERT_TRUE(c.file.contains(c.dir));
        write(c.file);
        auto s = loaded();
        EXPECT_EQ(v(*s, api::kStaticFileDirectory).toString(), dirText);
        EXPECT_EQ(v(*s, api::kDbUser).toString(), QStringLiteral("SYSDBA"));
        s->saveIni();
        EXPECT_EQ(read(), c.file) << "an unchanged save changed the file";

        const struct {
            const char* typed;
            QByteArray bytes;
        } edits[] = {{"é", c.eAcute}, {"€", c.euro}, {"Ω", c.omega}};
        for (const auto& e : edits) {
            SCOPED_TRACE(e.typed);
            // The previous edit's save changed the file, so each edit starts again from the
            // original bytes.
            write(c.file);
            s = loaded();
            s->form().setValue(QLatin1String(api::kStaticFileDirectory),
                               QStringLiteral("C:\\Norvane\\Caf") + QString::fromUtf8(e.typed) +
                                   QStringLiteral("\\"));
            if (e.bytes.isEmpty()) {
                // A try block instead of EXPECT_THROW, because the message is checked too: it must
                // name the key whose value does not fit. Windows-1252 has no omega.
                try {
                    s->saveIni();
                    ADD_FAILURE() << "a value the file's encoding cannot hold was saved";
                } catch (const Error& err) {
                    EXPECT_TRUE(err.message().contains(QLatin1String("StaticFileDirectory")))
                        << err.message().toStdString();
                }
                EXPECT_EQ(read(), c.file);
                continue;
            }
            s->saveIni();
            QByteArray expected = c.file;
            // Replaces every match, but the directory ends in "Web\" and the Database paths do
            // not, so one value changes.
            expected.replace(c.dir, typed(c, e.bytes));
            // Hexadecimal makes a failure readable for bytes that do not print.
            EXPECT_EQ(read().toHex(' '), expected.toHex(' '));
        }
    }
    // A new file is Windows-1252, as the service reads a file without a mark.
    QFile::remove(ini());
    auto fresh = loaded();
    fresh->form().setValue(QLatin1String(api::kStaticFileDirectory),
                           QStringLiteral("C:\\Données €\\"));
    fresh->saveIni();
    EXPECT_TRUE(
        read().contains("StaticFileDirectory=C:\\Donn\xE9"
                        "es \x80\\\r\n"))
        << read().toStdString();
}

TEST_F(ApiSettingsFile, AFileWithoutAMarkIsInTheWindowsSidesCodePage) {
    // The variable is given no value so that the code page under test comes from
    // norvaneconfig.ini, written next.
    test::ScopedEnv fromIni("NORVANE_LEGACY_CODEPAGE", std::nullopt);
    {
        // The enclosing block ends the QFile's life, which flushes and closes the file before
        // loaded() needs it.
        QFile f(dir.filePath(QStringLiteral("norvaneconfig.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Settings]\r\nLegacyCodePage=windows-1250\r\n");
    }
    // As the service's tools write it on a Polish Windows: "ą" is 0xB9, "ó"
    // 0xF3 and "ł" 0xB3 (in windows-1252 they would read "¹", "ó", "³").
    const QByteArray dir1250 = "C:\\Norvane\\Wi\xB9zania\\";
    const QByteArray file = "; us\xB3uga API\r\n" + settingsBlock("SYSDBA", dir1250, "\r\n") +
                            "[Configuration_0]\r\nActive=1\r\nZentro=0\r\n"
                            "Database=C:\\Dane\\Sp\xF3\xB3ka.FDB\r\n";
    write(file);
    auto s = loaded();
    EXPECT_EQ(v(*s, api::kStaticFileDirectory).toString(),
              QStringLiteral("C:\\Norvane\\Wiązania\\"));
    EXPECT_EQ(v(*s, api::filenameField(0)).toString(), QStringLiteral("C:\\Dane\\Spółka.FDB"));
    // Saving before any edit shows that decoding and encoding use the same code page: a mismatch
    // would alter B9, F3 or B3.
    s->saveIni();
    EXPECT_EQ(read().toHex(' '), file.toHex(' '));

    // What the user types is written in the same code page: "Łódź".
    s->form().setValue(QLatin1String(api::kStaticFileDirectory), QStringLiteral("C:\\Łódź\\"));
    s->saveIni();
    QByteArray expected = file;
    // In windows-1250 "Łódź" is A3 F3 64 9F. The literal is split before the "d", which would
    // otherwise be read as part of the hex escape.
    expected.replace(dir1250, QByteArray("C:\\\xA3\xF3"
                                         "d\x9F\\"));
    EXPECT_EQ(read().toHex(' '), expected.toHex(' '));

    // A file with a byte-order mark keeps its encoding.
    const QByteArray marked =
        "\xEF\xBB\xBF" + settingsBlock("SYSDBA", "C:\\Wi\xC4\x85zania\\", "\r\n");
    // LegacyCodePage still says windows-1250, but the mark takes precedence: C4 85 must read as
    // the one letter "ą", not as two characters.
    write(marked);
    s = loaded();
    EXPECT_EQ(v(*s, api::kStaticFileDirectory).toString(), QStringLiteral("C:\\Wiązania\\"));
    s->saveIni();
    EXPECT_EQ(read(), marked);
}

TEST(ApiServiceMenu, OffersWhatTheServiceStateAllows) {
    // When the service is not installed the status text has no say: even "Started" leaves install
    // as the one entry on offer.
    const auto m = api::menuState(false, QStringLiteral("Service Status: Started"));
    EXPECT_TRUE(m.install);
    EXPECT_FALSE(m.start || m.stop || m.restart || m.uninstall);
    const auto started = api::menuState(true, QStringLiteral("service status: started"));
    EXPECT_FALSE(started.start || started.install);
    EXPECT_TRUE(started.stop && started.restart && started.uninstall);
    const auto stopped = api::menuState(true, QStringLiteral("Service Status: Stopped"));
    EXPECT_FALSE(stopped.stop);
    EXPECT_TRUE(stopped.start);
    // A state that is neither started nor stopped rules nothing out, so both start and stop stay
    // available.
    const auto other = api::menuState(true, QStringLiteral("Service Status: Stop Pending"));
    EXPECT_TRUE(other.start && other.stop);
    // With no answer it is unknown whether the service is installed, so neither install nor
    // uninstall is offered, while the three control entries remain.
    const auto unknown = api::menuStateWithoutAnswer();
    EXPECT_FALSE(unknown.install || unknown.uninstall);
    EXPECT_TRUE(unknown.start && unknown.stop && unknown.restart);
    // A null status stands for a service that is not installed; other text is put after the
    // "Service Status: " prefix, the form menuState is given above.
    EXPECT_EQ(api::statusLabelText(QString()), QStringLiteral("Service Status: Not Installed"));
    EXPECT_EQ(api::statusLabelText(QStringLiteral("Started")),
              QStringLiteral("Service Status: Started"));
}

}  // namespace
}  // namespace nrv
