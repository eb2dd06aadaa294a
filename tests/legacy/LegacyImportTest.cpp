/*
 * Runs the import of old settings files against a temporary program folder and checks what lands
 * in the ClientConfig tables. A test writes multico.dat, compdef.dat, override.ini or system.reg
 * into that folder, starts an import through the fixture or directly, and compares the tables
 * flattened to text. The company list comes from multico.dat and the registry, the alternate user
 * from compdef.dat with its password deciphered by a library in the folder, the overrides from
 * override.ini. An import chosen by the user fails on a missing company list, while the one at
 * first start takes missing files as empty.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "LegacyFiles.h"
#include "ScopedEnv.h"
#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "common/Error.h"
#include "config/ClientConfig.h"
#include "legacy/Decipher.h"
#include "legacy/LegacyImport.h"

using namespace nrv;
using namespace nrv::test;
using Layout = LegacyTable::Layout;

namespace {

const QString kNoCipher = QString::fromLatin1(Decipher::kMissingText);

// One temporary folder serves as the program folder, the source of the old files and the place of
// system.reg. The config lives as long as the test, so a second import in the same test meets the
// tables the first one left.
class LegacyImportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    ClientConfig config;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // invalid folder.
        ASSERT_TRUE(dir.isValid());
        config.setAppPath(dir.path() + QLatin1Char('/'));
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& bytes) const {
        // A failed write marks the test as failed but returns from this helper alone; the test
        // itself goes on.
        ASSERT_TRUE(writeAll(path(name), bytes));
    }
    // A test that skips this call has no system.reg unless it writes one itself, and then gets no
    // default company.
    void writeRegistry(const QString& defaultDatabase) const {
        write("system.reg", wineSystemReg(defaultDatabase));
    }
    // The stand-in decipher library put into the program folder.
    void installCipher(const char* built = NRV_CRYPT_STANDIN) const {
        // QFile::copy does not overwrite, so a second call in the same test would fail.
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(built), path(Decipher::kLibraryName)));
    }

    // Decipher and importer are new for each call and gone afterwards; what an import did is read
    // from config and prompts.
    void import(const LegacyImport::Choices& choices) {
        Decipher decipher(dir.path());
        LegacyImport(config, decipher, path("system.reg")).importChosen(choices);
    }
    void importAtFirstStart() {
        Decipher decipher(dir.path());
        LegacyImport(config, decipher, path("system.reg")).importAtFirstStart();
    }

    // Every company row as "name|colour|computer|path|remote|default|user|pass".
    QStringList companies() const {
        const MemTable& t = config.companies();
        QStringList out;
        for (int r = 0; r < t.allRecordCount(); ++r) {
            // A null colour is spelled out so that it differs from 0: the default company has a
            // null colour, while a company whose file row has none arrives with 0.
            const auto c = [&](const char* f) { return t.cell(r, QLatin1String(f)); };
            out << QStringList{c("CompanyName").toString(),
                               c("CompanyColour").isNull() ? QStringLiteral("null")
                                                           : c("CompanyColour").toString(),
                               c("ComputerName").toString(),
                               c("DatabasePath").toString(),
                               c("RemoteDatabase").toBool() ? QStringLiteral("remote")
                                                            : QStringLiteral("local"),
                               c("Default").toBool() ? QStringLiteral("default") : QString(),
                               c("DBUser").toString(),
                               c("DBPass").toString()}
                       .join(QLatin1Char('|'));
        }
        return out;
    }
    // Rows stay in table order, and tests pick them by index: 0 is the application path, 1 the
    // report path, 2 the client library, 3 the database file.
    QStringList overrides() const {
        const MemTable& t = config.overrides();
        QStringList out;
        for (int r = 0; r < t.allRecordCount(); ++r)
            out << t.cell(r, QStringLiteral("OverrideName")).toString() + QLatin1Char('=') +
                       t.cell(r, QStringLiteral("OverrideValue")).toString();
        return out;
    }
    // Rows are joined with semicolons, so an unwanted second row would show up in the compared
    // text. A flag that was never set reads as empty, not as false.
    QString firebird() const {
        const MemTable& t = config.alternateUser();
        QStringList out;
        for (int r = 0; r < t.allRecordCount(); ++r)
            out << QStringList{t.cell(r, QStringLiteral("SingleUser")).toString(),
                               t.cell(r, QStringLiteral("UseAlternate")).toString(),
                               t.cell(r, QStringLiteral("DBUser")).toString(),
                               t.cell(r, QStringLiteral("DBPass")).toString()}
                       .join(QLatin1Char('|'));
        return out.join(QLatin1Char(';'));
    }
};

// The arguments follow the order companies, alternate user, overrides; only(false, true, false)
// imports the alternate user alone.
LegacyImport::Choices only(bool companies, bool firebird, bool overrides) {
    LegacyImport::Choices c;
    c.companies = companies;
    c.firebird = firebird;
    c.overrides = overrides;
    return c;
}

// Adds the stream layout as a parameter to the common fixture, so TEST_P bodies can use dir,
// config and the helpers as TEST_F bodies do.
class CompanyListLayouts : public LegacyImportTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(CompanyListLayouts, SortsAfterRegistryDefaultAndSplitsRemoteAddresses) {
    write("multico.dat", LegacyTable::companies(GetParam())
                             .add({QStringLiteral("Beta"), 5, QStringLiteral("fbserver"),
                                   QStringLiteral("C:\\Data\\BETA.FDB")})
                             .add({QStringLiteral("Alpha"), QVariant(), QString(),
                                   QStringLiteral("https://server:8080/db/acme.fdb")})
                             .add({QStringLiteral("Caf\u00e9 \u20ac"), 7,
                                   QStringLiteral("https://host:1"), QStringLiteral("C:\\x")})
                             .bytes());
    writeRegistry(QStringLiteral("server1:C:\\Data\\MAIN.FDB"));
    // An older company that the import replaces.
    config.companies().open();
    // Must be gone afterwards: the expected list below has no Old row.
    config.companies().append();
    config.companies().setValue(QStringLiteral("CompanyName"), QStringLiteral("Old"));
    config.companies().post();

    // Built here and not through import(), because the importer's own company list is read after
    // the run.
    Decipher decipher(dir.path());
    LegacyImport importer(config, decipher, path("system.reg"));
    importer.importChosen(only(true, false, false));

    EXPECT_EQ(companies(), (QStringList{
                               "Default|null|server1|C:\\Data\\MAIN.FDB|local|default||",
                               "Alpha|0|https://server:8080|/db/acme.fdb|remote|||",
                               "Beta|5|fbserver|C:\\Data\\BETA.FDB|local|||",
                               // A computer name given stays as it is, remote or not.
                               QStringLiteral("Caf\u00e9 \u20ac|7|https://host:1|C:\\x|remote|||"),
                           }));
    EXPECT_EQ(config.companies().modifiedMarker(), MemTable::kModified);
    // The scratch list keeps the sorted file.
    EXPECT_EQ(importer.companyList().allRecordCount(), 3);
    // Three rows here against four in the config: the default company from the registry is not
    // part of this list, so row 0 is Alpha.
    EXPECT_EQ(importer.companyList().cell(0, QStringLiteral("CompanyName")).toString(), "Alpha");
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// The same expectations hold for each of the three layouts, so the layout of the file must not
// change the result.
INSTANTIATE_TEST_SUITE_P(EveryStreamVersion, CompanyListLayouts,
                         ::testing::Values(Layout::NoHeader, Layout::Version150,
                                           Layout::Version191));

TEST_F(LegacyImportTest, NoRegistryKeyNoDefaultCompanyAndBlankValueStillGivesOne) {
    // No system.reg exists yet, so the first import has just the file's company to give.
    write("multico.dat", LegacyTable::companies(Layout::Version191)
                             .add({QStringLiteral("Alpha"), 1, QStringLiteral("fbserver"),
                                   QStringLiteral("D:\\A.FDB")})
                             .bytes());
    import(only(true, false, false));
    EXPECT_EQ(companies(), QStringList{"Alpha|1|fbserver|D:\\A.FDB|local|||"});

    // The key without the value: the default company with nothing in it.
    write("system.reg",
          "WINE REGISTRY Version 2\n#arch=win64\n"
          "[Software\\\\Wow6432Node\\\\Calverin Limited\\\\Norvane] 1\n");
    import(only(true, false, false));
    // Alpha stands here once although it was imported twice, since the second import replaces the
    // rows of the first. The default company is added even with an empty computer and path, and
    // still carries the default flag.
    EXPECT_EQ(companies(), (QStringList{"Default|null|||local|default||",
                                        "Alpha|1|fbserver|D:\\A.FDB|local|||"}));
}

TEST_F(LegacyImportTest, AlternateUserIsDecipheredAndGivenToEveryImportedCompany) {
    // Needed before the import, as the stored password ENC:terces becomes secret only with the
    // library in the program folder.
    installCipher();
    write("compdef.dat",
          LegacyTable::defaults(Layout::Version150)
              .add({true, true, QStringLiteral("ALTUSER"), QStringLiteral("ENC:terces")})
              .add({false, false, QStringLiteral("second"), QString()})
              .bytes());
    write("multico.dat", LegacyTable::companies(Layout::NoHeader)
                             .add({QStringLiteral("Alpha"), 1, QStringLiteral("fbserver"),
                                   QStringLiteral("D:\\A.FDB")})
                             .bytes());
    writeRegistry(QStringLiteral("C:\\Data\\MAIN.FDB"));
    // A spy records signals from its creation on, so it has to exist before the import runs.
    QSignalSpy firebirdPage(&config, &ClientConfig::firebirdPageWanted);

    import(only(true, true, false));

    // The file has two rows and one arrives: the first. The second would appear after a semicolon.
    EXPECT_EQ(firebird(), "true|true|ALTUSER|secret");
    // The default company comes from the registry and not from the file, yet it gets the user and
    // password too.
    EXPECT_EQ(companies(),
              (QStringList{"Default|null||C:\\Data\\MAIN.FDB|local|default|ALTUSER|secret",
                           "Alpha|1|fbserver|D:\\A.FDB|local||ALTUSER|secret"}));
    // Fatal, because the next line reads the first recorded signal and there must be one.
    ASSERT_EQ(firebirdPage.count(), 1);
    EXPECT_TRUE(firebirdPage.at(0).at(0).toBool());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LegacyImportTest, DecipherFailuresAreSaidAndLeaveThePasswordEmpty) {
    struct Case {
        const char* name;
        const char* library;  // nullptr: none in the program folder
        const char* stored;
        QString message;  // empty: nothing is said
    };
    // A missing library and a refused text are each reported with their own message; a library
    // that loads but lacks the export gives an empty password without a word.
    const QList<Case> cases = {
        {"no library", nullptr, "ENC:terces", kNoCipher},
        {"library without the export", NRV_CRYPT_NOEXPORT, "ENC:terces", QString()},
        {"the library refuses the text", NRV_CRYPT_STANDIN, "garbled",
         QString::fromLatin1(Decipher::kFailedText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A program folder each: a library once loaded from a path stays
        // loaded, so the next one must come from another.
        QTemporaryDir programDir;
        config.setAppPath(programDir.path() + QLatin1Char('/'));
        if (c.library) {
            ASSERT_TRUE(QFile::copy(QString::fromLatin1(c.library),
                                    programDir.filePath(QLatin1String(Decipher::kLibraryName))));
        }
        ASSERT_TRUE(writeAll(
            programDir.filePath(QStringLiteral("compdef.dat")),
            LegacyTable::defaults(Layout::Version191)
                .add({false, true, QStringLiteral("ALTUSER"), QString::fromLatin1(c.stored)})
                .bytes()));
        // The prompts are shared by the cases; without clearing, the message of the first would be
        // counted in the later ones.
        prompts.shown.clear();
        Decipher decipher(programDir.path());
        // The registry path still points into the fixture's folder, where no file exists; that
        // does not matter here, as companies are not chosen.
        LegacyImport(config, decipher, path("system.reg")).importChosen(only(false, true, false));
        // A failed decipher costs the password alone: the flags and the user name are imported in
        // all three cases.
        EXPECT_EQ(firebird(), "false|true|ALTUSER|");
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.texts().join('\n').toStdString();
            // The checks below are for cases that expect exactly one message.
            continue;
        }
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    }
}

TEST_F(LegacyImportTest, OverridesFromTheIniOnlyWhatItHolds) {
    // Section and key names match in any case, and the blanks and quotes around the value are
    // dropped. Neither Application line counts: one stands in another section, the other in a
    // repeat of a section already seen, so the application path stays empty.
    write("override.ini",
          "; written by hand\r\n[directories]\r\n  reports = \"\\\\srv\\Reports\" \r\n"
          "[Other]\r\nApplication=C:\\Wrong\r\n[DIRECTORIES]\r\nApplication=C:\\Late\r\n");
    QSignalSpy overridesPage(&config, &ClientConfig::overridesPageWanted);
    import(only(false, false, true));
    EXPECT_EQ(overrides(), (QStringList{"AlternateAppPath=", "AlternateReportPath=\\\\srv\\Reports",
                                        "AlternateClientDll=", "AlternateDatabaseFile="}));
    // Row 1 is the report path, the one override this ini sets.
    EXPECT_EQ(config.overrides().cell(1, QStringLiteral("OverrideDescription")).toString(),
              "Alternate Report File Path");
    ASSERT_EQ(overridesPage.count(), 1);
    EXPECT_TRUE(overridesPage.at(0).at(0).toBool());
}

TEST_F(LegacyImportTest, FilesWithoutAMarkAreInTheWindowsSidesCodePage) {
    // With no value from the environment, the code page is taken from the LegacyCodePage line in
    // norvaneconfig.ini.
    ScopedEnv fromIni("NORVANE_LEGACY_CODEPAGE", std::nullopt);
    write("norvaneconfig.ini", "[Settings]\r\nLegacyCodePage=windows-1250\r\n");
    // As a Polish Windows wrote them: "ą" is 0xB9, "ó" 0xF3, "ł" 0xB3 (in
    // windows-1252 they would read "¹", "ó", "³"). The table writer puts
    // each character below 256 down as that byte.
    write("override.ini", "[DIRECTORIES]\r\nReports=C:\\Raporty\\Wi\xB9zania\r\n");
    // A hex escape in a C++ string runs on over every hex digit after it. Here a k follows \xB3
    // and ends it; an a in that place would be read as part of the number, so such a text would
    // have to be split into two literals.
    write("multico.dat", LegacyTable::companies(Layout::Version191)
                             .add({QString::fromLatin1("Sp\xF3\xB3ka"), 1, QString(),
                                   QString::fromLatin1("C:\\Dane\\Sp\xF3\xB3ka.FDB")})
                             .bytes());
    import(only(true, false, true));
    // Byte 0xB9 has become ą, which shows that the ini is read in the configured code page as well
    // as the company list.
    EXPECT_EQ(overrides()[1], QStringLiteral("AlternateReportPath=C:\\Raporty\\Wiązania"));
    EXPECT_EQ(companies().last(), QStringLiteral("Spółka|1||C:\\Dane\\Spółka.FDB|local|||"));
}

TEST_F(LegacyImportTest, OnlyOverridesLeavesCompaniesAndAlternateUserAlone) {
    // Both tables get a row of their own first, so that an import touching them would be noticed.
    config.companies().open();
    config.companies().append();
    config.companies().setValue(QStringLiteral("CompanyName"), QStringLiteral("Kept"));
    config.companies().post();
    config.alternateUser().open();
    config.alternateUser().append();
    config.alternateUser().setValue(QStringLiteral("DBUser"), QStringLiteral("keptuser"));
    config.alternateUser().post();
    // Both files are present and well formed; they are left out because they were not chosen, not
    // because they cannot be read.
    write("multico.dat", LegacyTable::companies(Layout::Version191)
                             .add({QStringLiteral("New"), 1, QString(), QString()})
                             .bytes());
    write("compdef.dat", LegacyTable::defaults(Layout::Version191).bytes());
    write("override.ini", "[DATABASE]\nClientDll=/opt/fb/libfbclient.so\n");

    import(only(false, false, true));

    EXPECT_EQ(companies(), QStringList{"Kept|null|||local|||"});
    // The flags are empty since the row above set nothing but the user; an imported row would read
    // false or true there.
    EXPECT_EQ(firebird(), "||keptuser|");
    EXPECT_EQ(overrides()[2], "AlternateClientDll=/opt/fb/libfbclient.so");
}

TEST_F(LegacyImportTest, BadOrMissingChosenFileChangesNothing) {
    QByteArray tooLongName = LegacyTable::companies(Layout::Version191).bytes();
    // The first descriptor's name length, past what any stream may hold.
    tooLongName[11 + 4 + 4 + 2] = char(0x00);
    tooLongName[11 + 4 + 4 + 2 + 1] = char(0x01);
    struct Case {
        const char* name;
        const char* file;  // what the company list holds; nullptr: no file
        const char* error;
    };
    // The pointer into tooLongName stays valid because the array is not changed after this.
    const QList<Case> cases = {
        {"malformed company list", tooLongName.constData(), "Invalid stream format"},
        {"company list gone", nullptr, "was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case relies on close and open to empty the list. The second case would otherwise
        // end with two Kept rows and fail.
        config.companies().close();
        config.companies().open();
        config.companies().append();
        config.companies().setValue(QStringLiteral("CompanyName"), QStringLiteral("Kept"));
        config.companies().post();
        // Closed before the import, so that an open table afterwards would show that the import
        // had reached it.
        config.overrides().close();
        config.alternateUser().close();
        QFile::remove(path("multico.dat"));
        // The array is written and not c.file, since the data holds a zero byte and a plain C
        // string would end there.
        if (c.file) write("multico.dat", tooLongName);
        // The other two files are good. Had they been applied before the company list was found
        // bad, the checks at the end would see their tables open.
        write("compdef.dat", LegacyTable::defaults(Layout::Version191)
                                 .add({true, true, QStringLiteral("NEWUSER"), QString()})
                                 .bytes());
        write("override.ini", "[DIRECTORIES]\nReports=R\n");

        try {
            import(only(true, true, true));
            // Not fatal, so the checks on the tables and the next case still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.error))) << e.message().toStdString();
        }
        EXPECT_EQ(companies(), QStringList{"Kept|null|||local|||"});
        EXPECT_FALSE(config.alternateUser().isActive());
        EXPECT_FALSE(config.overrides().isActive());
    }
}

TEST_F(LegacyImportTest, FirstStartTakesMissingFilesAsEmptyAndNoAlternateUser) {
    // Neither compdef.dat, override.ini nor system.reg is there: the alternate user becomes one
    // row with both flags false, the overrides four empty rows, and no default company is added.
    write("multico.dat", LegacyTable::companies(Layout::Version191)
                             .add({QStringLiteral("Alpha"), 3, QString(), QStringLiteral("A.FDB")})
                             .bytes());
    importAtFirstStart();
    EXPECT_EQ(companies(), QStringList{"Alpha|3||A.FDB|local|||"});
    EXPECT_EQ(firebird(), "false|false||");
    EXPECT_EQ(overrides(), (QStringList{"AlternateAppPath=", "AlternateReportPath=",
                                        "AlternateClientDll=", "AlternateDatabaseFile="}));

    // With an alternate user in use, the first start still does not give it
    // to the companies.
    installCipher();
    write("compdef.dat",
          LegacyTable::defaults(Layout::NoHeader)
              .add({false, true, QStringLiteral("ALTUSER"), QStringLiteral("ENC:ssap")})
              .bytes());
    importAtFirstStart();
    // The user and password columns stay empty here, while importChosen with companies and
    // alternate user both chosen would have filled them.
    EXPECT_EQ(companies(), QStringList{"Alpha|3||A.FDB|local|||"});
    // The alternate user itself is imported and deciphered, ENC:ssap giving pass.
    EXPECT_EQ(firebird(), "false|true|ALTUSER|pass");
}

}  // namespace
