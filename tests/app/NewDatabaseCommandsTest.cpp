// "Copy Selected Database" and "Create Blank Database from Selected Database
// Structure" through the window, on databases of the embedded engine, with
// the stand-in content server serving base data and reports.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>

#include "../content/ClientSchema.h"
#include "../content/ReportStream.h"
#include "AppFixture.h"
#include "FbFixture.h"
#include "ScopedEnv.h"
#include "StandInOpener.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "WinePrefixFixture.h"
#include "common/platform/WinePath.h"
#include "config/CompanyFields.h"

using namespace nrv;
using namespace nrv::test;

namespace {

const char kExistsRefusal[] =
    "The database file you have specified already exists, please choose a different filename or "
    "path";
const char kCopyQuestion[] =
    "Would you like to add a new company record after copying this database?";
const char kCreateQuestion[] = "Would you like to add a new company record for the new database?";

// The base-data script: the installation row and company name the loader
// then overwrites from the source, and a base-data table of its own.
const char kBaseData[] =
    "INSERT INTO DATABASEINFO (DBVERSION, PATCHNO) VALUES (7, 0);\n"
    "INSERT INTO SYSTEMMASTER (COMPANYNAME) VALUES ('Template');\n"
    "INSERT INTO TAXCODES VALUES ('GST', 15);\n"
    "INSERT INTO TAXCODES VALUES ('EXEMPT', 0);\n";

QByteArray reportSet() {
    ReportStream s({{"OUTPUTNAME", 1, 60},
                    {"OUTPUTLEVEL", 1, 10},
                    {"OUTPUTTYPE", 3, 4},
                    {"LAYOUTID", 1, 36},
                    {"DESCRIPTION", 1, 20},
                    {"LAYOUTSTORAGE", 13, 0}});
    s.add({"Invoice", "System", 0, QVariant(), "Tax invoice", QByteArray("<layout/>")});
    s.add({"Own Invoice", "User", 0, QVariant(), "Not ours", QByteArray("<user/>")});
    return s.bytes();
}

QString text(const SqlResult& r, int row = 0, int col = 0) {
    return r.rows.size() > row ? r.rows[row][col].toString() : QStringLiteral("<no row>");
}

SqlResult query(const QString& database, const QString& sql) {
    FbAttachment att;
    att.attach(database, kUser, kPassword);
    return att.execute(sql);
}

class NewDatabaseCommands : public AppFixture {
protected:
    DbFolder folder;
    StandInServer server;
    ScopedEnv cloudHost_{"NORVANE_CLOUDHOST", server.baseUrl().toUtf8()};
    QTemporaryDir content;

    QString source() const { return folder.path("SALES.FDB"); }

    void SetUp() override {
        ASSERT_TRUE(writeAll(content.filePath("templatedata.sql"), kBaseData));
        ASSERT_TRUE(writeAll(content.filePath("reportupdate.bin"), reportSet()));
        server.loadContentFixtures(content.path());
    }

    // The client's database with its installation values, one report of the
    // user's own and a table of base data.
    static void createSource(const QString& path) {
        FbAttachment att;
        att.createDatabase(path, kUser, kPassword);
        createClientSchema(att);
        att.executeText(QStringLiteral("CREATE TABLE TAXCODES (CODE VARCHAR(10), RATE INTEGER)"));
        att.executeText(QStringLiteral("INSERT INTO TAXCODES VALUES ('OWN', 9)"));
        att.executeText(
            QStringLiteral("INSERT INTO DATABASEINFO (DBVERSION, PATCHNO) VALUES (7, 42)"));
        att.executeText(QStringLiteral("INSERT INTO SYSTEMMASTER VALUES ('Calverin Trading')"));
        att.executeText(QStringLiteral(
            "INSERT INTO OUTPUTMASTER (OUTPUTNAME, OUTPUTLEVEL) VALUES ('Statement', 'User')"));
    }

    // One local company on databasePath, reached through a ComputerName of
    // blanks only (this computer), selected on the local page.
    void startWithCompany(const QString& databasePath, QStringList args = {}) {
        auto rows = companies({});
        rows->append();
        rows->setValue("CompanyName", "Sales");
        rows->setValue("RemoteDatabase", false);
        rows->setValue("Default", true);
        rows->setValue("ComputerName", "  ");
        rows->setValue("DatabasePath", databasePath);
        rows->post();
        writeConfig({{"COMPANIES", rows.get()}});
        start(std::move(args));
        win->config().companies().first();
    }

    // One company of the remote database service, with this database id,
    // selected on the remote page.
    void startWithRemoteCompany(const QString& databaseId) {
        auto rows = companies({});
        rows->append();
        rows->setValue("CompanyName", "Remote");
        rows->setValue("RemoteDatabase", true);
        rows->setValue("Default", true);
        rows->setValue("ComputerName", "http://127.0.0.1:8080");
        rows->setValue("DatabasePath", databaseId);
        rows->post();
        writeConfig({{"COMPANIES", rows.get()}});
        start();
        win->setActivePage(Page::CompaniesRemote);
        win->config().companies().first();
    }

    QStringList logLines() const {
        return child<QPlainTextEdit>("memlog")->toPlainText().split(u'\n');
    }
};

}  // namespace

TEST_F(NewDatabaseCommands, CopyAddsTheNewCompanyOpenForEditingAndLeavesAStaleBackupAlone) {
    createSource(source());
    // A backup of another database under the name temporary files always
    // had: restoring it would give the copy someone else's data.
    const QString stale = folder.path("nrvtemp.fbk");
    ASSERT_TRUE(writeAll(stale, "not our backup"));
    startWithCompany(source());

    const QString copy = folder.path("SALES_copy.fdb");
    prompts->answerYes();
    prompts->chooseFile(copy);
    child<QAction>("mnuCopy")->trigger();

    ASSERT_EQ(prompts->dialogs.size(), 1);
    const FileDialogOptions& d = prompts->dialogs[0];
    EXPECT_EQ(d.title, "Database filename - Sales");  // names the company copied
    EXPECT_EQ(d.fileName, "SALES_copy.fdb");
    EXPECT_EQ(d.defaultExt, "fdb");
    EXPECT_EQ(d.filter, "Firebird Database Files|*.fdb|All File|*.*");
    // No "Replace?" for a file the command then refuses.
    EXPECT_FALSE(d.overwritePrompt);
    EXPECT_EQ(QDir::cleanPath(d.initialDir), QDir::cleanPath(folder.path("")));
    ASSERT_EQ(prompts->shown.size(), 1) << prompts->texts().join(" / ").toStdString();
    EXPECT_EQ(prompts->shown[0].text, kCopyQuestion);
    EXPECT_EQ(prompts->shown[0].buttons, MsgButtons::YesNo);

    // A full copy of the source, made from a backup of this run.
    EXPECT_EQ(text(query(copy, "SELECT PATCHNO FROM DATABASEINFO")), "42");
    EXPECT_EQ(text(query(copy, "SELECT OUTPUTNAME FROM OUTPUTMASTER")), "Statement");
    EXPECT_EQ(text(query(copy, "SELECT CODE FROM TAXCODES")), "OWN");
    EXPECT_EQ(readAll(stale), "not our backup");
    EXPECT_EQ(temporaryFiles(folder.path("")), QStringList{"nrvtemp.fbk"});

    // The new record waits for its name, with the source's server.
    MemTable& c = win->config().companies();
    EXPECT_EQ(c.state(), MemTable::State::Insert);
    EXPECT_EQ(c.asString(field::DatabasePath), copy);
    EXPECT_EQ(c.asString(field::ComputerName), "  ");
    EXPECT_FALSE(c.asBool(field::RemoteDatabase));
    // The user names it and saves it with the page's Save.
    auto* save = child<QPushButton>("btnDBSave");
    EXPECT_TRUE(save->isEnabled());
    c.setValue(field::CompanyName, QStringLiteral("Sales Copy"));
    save->click();
    EXPECT_EQ(c.state(), MemTable::State::Browse);
    EXPECT_EQ(c.recordCount(), 2);

    // Both steps' results are in the log, which is a restore log now.
    auto* panel = child<ActivityLogPanel>("pnlLog");
    EXPECT_TRUE(panel->isVisibleTo(win.get()));
    EXPECT_EQ(panel->kind(), LogKind::Restore);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(" / ").toStdString();
    EXPECT_TRUE(lines[0].endsWith(" has been read for the copy")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("nrvtemp")) << lines[0].toStdString();
    // The restore's line names the new database, not the temporary backup.
    EXPECT_EQ(lines[1], "Database has been restored: " + copy);
}

// A company of the Windows side, its database reached through a Wine prefix
// laid out as wineboot leaves it: the new record must name the new file so
// that the Windows client can open it.
TEST_F(NewDatabaseCommands, ANewDatabaseOfAWindowsSideCompanyIsRecordedInItsDriveForm) {
    WinePrefixFixture wine;
    const QString onDisk = wine.onDriveC("Norvane/Data/main.fdb");
    createSource(onDisk);
    startWithCompany("C:\\Norvane\\DATA\\MAIN.FDB");
    MemTable& c = win->config().companies();
    const QString dataFolder = QFileInfo(onDisk).path();
    ASSERT_TRUE(QDir().mkpath(dataFolder + "/New"));
    const QString outside = QFileInfo(folder.path("")).canonicalFilePath();
    const QString zLink = wine.prefix() + "/dosdevices/z:";
    const struct {
        const char* name;
        const char* action;
        QString chosen;
        bool zDrive;  // Z: maps the whole file system, as wineboot makes it
        QString recorded;
        bool warned;
    } cases[] = {
        {"copy beside the source", "mnuCopy", dataFolder + "/copy.fdb", false,
         "C:\\Norvane\\DATA\\copy.fdb", false},
        {"blank database in a sub-folder, drive C nearer than Z:", "CreateBankDB",
         dataFolder + "/New/blank.fdb", true, "C:\\Norvane\\DATA\\New\\blank.fdb", false},
        {"outside drive C, through Z:", "mnuCopy", outside + "/z.fdb", true,
         "Z:" + QString(outside + "/z.fdb").replace('/', '\\'), false},
        {"outside every drive", "mnuCopy", outside + "/lost.fdb", false, outside + "/lost.fdb",
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QFile::remove(zLink);
        if (k.zDrive) {
            ASSERT_EQ(::symlink("/", QFile::encodeName(zLink).constData()), 0);
        }
        const qsizetype shownBefore = prompts->shown.size();
        const qsizetype dialogsBefore = prompts->dialogs.size();
        prompts->answerYes();
        prompts->chooseFile(k.chosen);
        child<QAction>(k.action)->trigger();

        // The dialog starts in the folder the source's drive maps to.
        ASSERT_EQ(prompts->dialogs.size(), dialogsBefore + 1);
        EXPECT_EQ(QDir(prompts->dialogs.last().initialDir).canonicalPath(),
                  QFileInfo(onDisk).canonicalPath());
        EXPECT_TRUE(QFile::exists(k.chosen));
        ASSERT_EQ(c.state(), MemTable::State::Insert);
        EXPECT_EQ(c.asString(field::DatabasePath), k.recorded);
        // The record names the file just made.
        EXPECT_EQ(QFileInfo(resolveWindowsPath(k.recorded).path).canonicalFilePath(),
                  QFileInfo(k.chosen).canonicalFilePath());
        bool warned = false;
        for (qsizetype i = shownBefore; i < prompts->shown.size(); ++i)
            warned =
                warned ||
                (prompts->shown[i].kind == MsgKind::Warning &&
                 prompts->shown[i].text.startsWith("The Windows side cannot open " + k.chosen));
        EXPECT_EQ(warned, k.warned) << prompts->texts().join(" / ").toStdString();
        c.cancel();
        c.first();
    }

    // Save Log starts in that folder too, not in a "C:\..." this computer
    // does not have.
    prompts->chooseFile(dataFolder + "/Backup_Log.txt");
    child<QPushButton>("btnSaveLog")->click();
    EXPECT_EQ(QDir(prompts->dialogs.last().initialDir).canonicalPath(),
              QFileInfo(onDisk).canonicalPath());
    EXPECT_TRUE(QFile::exists(dataFolder + "/Backup_Log.txt"));
}

TEST_F(NewDatabaseCommands, CopyWithoutARecordSaysWhereTheCopyIs) {
    createSource(source());
    startWithCompany(source());
    const int before = win->config().companies().allRecordCount();
    const QString copy = folder.path("Other Name.fdb");
    prompts->answerNo();
    prompts->chooseFile(copy);
    child<QAction>("mnuCopy")->trigger();

    EXPECT_EQ(prompts->shown.last().text, "Database has been copied to \r" + copy);
    EXPECT_EQ(prompts->shown.last().kind, MsgKind::Information);
    EXPECT_EQ(text(query(copy, "SELECT COMPANYNAME FROM SYSTEMMASTER")), "Calverin Trading");
    EXPECT_EQ(win->config().companies().state(), MemTable::State::Browse);
    EXPECT_EQ(win->config().companies().allRecordCount(), before);
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
}

TEST_F(NewDatabaseCommands, CreateFillsTheStructureWithBaseDataAndSystemReports) {
    createSource(source());
    startWithCompany(source(), {QStringLiteral("debug=true")});
    const QString blank = folder.path("NEWCO.FDB");
    prompts->answerNo();
    prompts->chooseFile(blank);
    child<QAction>("CreateBankDB")->trigger();

    ASSERT_EQ(prompts->shown.size(), 2) << prompts->texts().join(" / ").toStdString();
    EXPECT_EQ(prompts->shown[0].text, kCreateQuestion);
    EXPECT_EQ(prompts->shown[1].kind, MsgKind::Information);
    const QStringList message = prompts->shown[1].text.split(u'\r');
    ASSERT_EQ(message.size(), 2);
    EXPECT_EQ(message[0], "Database has been created ");
    EXPECT_EQ(message[1], blank);
    EXPECT_EQ(prompts->dialogs[0].fileName, "SALES_copy.fdb");

    // The structure without the source's rows, then the base data, the
    // source's installation values and the System reports.
    EXPECT_EQ(text(query(blank,
                         "SELECT LIST(CODE) FROM (SELECT CODE FROM TAXCODES ORDER BY "
                         "CODE)")),
              "EXEMPT,GST");
    EXPECT_EQ(text(query(blank, "SELECT PATCHNO FROM DATABASEINFO")), "42");
    EXPECT_EQ(text(query(blank, "SELECT COMPANYNAME FROM SYSTEMMASTER")), "Calverin Trading");
    const SqlResult reports =
        query(blank, "SELECT OUTPUTNAME, OUTPUTLEVEL, DESCRIPTION, LAYOUTID FROM OUTPUTMASTER");
    ASSERT_EQ(reports.rows.size(), 1);
    EXPECT_EQ(text(reports, 0, 0), "Invoice");
    EXPECT_EQ(text(reports, 0, 1), "System");
    EXPECT_EQ(text(reports, 0, 2), "Tax invoice");
    const SqlResult layout =
        query(blank, "SELECT LAYOUTID, LAYOUTSTORAGE, LAYOUTDESCRIPTION FROM OUTPUTMASTERLAYOUTS");
    ASSERT_EQ(layout.rows.size(), 1);
    EXPECT_EQ(text(layout, 0, 0), text(reports, 0, 3));
    EXPECT_EQ(layout.rows[0][1].toByteArray(), "<layout/>");
    EXPECT_EQ(text(layout, 0, 2), "Invoice [System]");
    EXPECT_EQ(server.lastRequest().target, "/reportupdate?majorversion=7");
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    EXPECT_EQ(win->config().companies().state(), MemTable::State::Browse);

    // The log shows every step; the debug log the collected texts.
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(" / ").toStdString();
    EXPECT_EQ(lines[2], "Loaded Base Data");
    EXPECT_EQ(lines[3], "Loaded Report Data");
    ASSERT_TRUE(win->debugLog().has_value());
    const QStringList debug = *win->debugLog();
    ASSERT_FALSE(debug.isEmpty());
    EXPECT_TRUE(debug.first().startsWith("Creating Database\r")) << debug.first().toStdString();
    EXPECT_TRUE(debug.last().endsWith("Loaded Report Data")) << debug.last().toStdString();
}

namespace {

// A blank database whose loads do not all go through, with Yes to a record:
// the one word after the question says what went wrong and whether the
// record came, and nothing claims what failed.
struct PartlyFailedCreate {
    const char* name;
    // Spoils the source or the content server before the window starts.
    std::function<void(StandInServer& server, const QTemporaryDir& content, const QString& source)>
        spoil;
    MsgKind kind;
    QStringList says;
    bool namesTheNewFile;
    bool recordAdded;
    bool baseDataIn;          // the base data and the source's values went in
    const char* lastLogLine;  // where the log's end is fixed
    const char* neverLogged;  // a claim the log must not make
};

const PartlyFailedCreate kPartlyFailedCreates[] = {
    {.name = "NoReportsForTheVersion",
     .spoil =
         [](StandInServer& server, const QTemporaryDir&, const QString&) {
             server.setReply("/reportupdate", StandInReply(404, "nothing for this version"));
         },
     .kind = MsgKind::Warning,
     .says = {"Report data was not downloaded"},
     .namesTheNewFile = false,
     .recordAdded = true,
     .baseDataIn = true,
     .lastLogLine = "Report data was not downloaded",
     .neverLogged = nullptr},
    {.name = "BaseDataLinesNeverSent",
     .spoil =
         [](StandInServer& server, const QTemporaryDir& content, const QString&) {
             ASSERT_TRUE(
                 writeAll(content.filePath("templatedata.sql"),
                          QByteArray(kBaseData) + "INSERT INTO TAXCODES\nVALUES ('LOST', 1)\n"));
             server.loadContentFixtures(content.path());
         },
     .kind = MsgKind::Warning,
     .says = {"Base data lines 5 to 6 were never sent", "A company record for it was added"},
     .namesTheNewFile = true,
     .recordAdded = true,
     .baseDataIn = false,
     .lastLogLine = nullptr,
     .neverLogged = "Loaded Base Data"},
    {.name = "TheLoadBreaksOff",
     // The source loses the table the base-data load copies from.
     .spoil =
         [](StandInServer&, const QTemporaryDir&, const QString& source) {
             FbAttachment att;
             att.attach(source, kUser, kPassword);
             att.executeText(QStringLiteral("DROP TABLE SYSTEMMASTER"));
         },
     .kind = MsgKind::Error,
     .says = {"SYSTEMMASTER", "The new database file exists.", "No company record was added."},
     .namesTheNewFile = true,
     .recordAdded = false,
     .baseDataIn = false,
     .lastLogLine = nullptr,
     .neverLogged = nullptr},
};

void PrintTo(const PartlyFailedCreate& k, std::ostream* os) {
    *os << k.name;
}

class CreateThatPartlyFails : public NewDatabaseCommands,
                              public ::testing::WithParamInterface<PartlyFailedCreate> {};

}  // namespace

TEST_P(CreateThatPartlyFails, SaysWhatFailedAndWhetherARecordCame) {
    const PartlyFailedCreate& k = GetParam();
    createSource(source());
    k.spoil(server, content, source());
    ASSERT_FALSE(HasFatalFailure());
    startWithCompany(source());
    const int before = win->config().companies().allRecordCount();
    const QString blank = folder.path("NEWCO.FDB");
    prompts->answerYes();
    prompts->chooseFile(blank);
    child<QAction>("CreateBankDB")->trigger();

    ASSERT_EQ(prompts->shown.size(), 2) << prompts->texts().join(" / ").toStdString();
    const QString said = prompts->shown[1].text;
    EXPECT_EQ(prompts->shown[1].kind, k.kind);
    for (const QString& part : k.says) EXPECT_TRUE(said.contains(part)) << said.toStdString();
    if (k.namesTheNewFile) {
        EXPECT_TRUE(said.contains(blank)) << said.toStdString();
    }
    EXPECT_TRUE(QFile::exists(blank));
    if (k.baseDataIn) {
        EXPECT_EQ(text(query(blank, "SELECT PATCHNO FROM DATABASEINFO")), "42");
    }
    MemTable& c = win->config().companies();
    if (k.recordAdded) {
        // The record waits for its name.
        EXPECT_EQ(c.state(), MemTable::State::Insert);
        EXPECT_EQ(c.asString(field::DatabasePath), blank);
    } else {
        EXPECT_EQ(c.allRecordCount(), before);
    }
    const QStringList log = logLines();
    if (k.lastLogLine) {
        EXPECT_EQ(log.last(), k.lastLogLine);
    }
    if (k.neverLogged) {
        EXPECT_FALSE(log.contains(k.neverLogged)) << log.join(" / ").toStdString();
    }
    EXPECT_TRUE(child<QWidget>("pnlLog")->isVisibleTo(win.get()));
}

INSTANTIATE_TEST_SUITE_P(NewDatabaseCommands, CreateThatPartlyFails,
                         ::testing::ValuesIn(kPartlyFailedCreates),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(NewDatabaseCommands, AnExistingTargetIsRefusedBeforeAnythingRuns) {
    createSource(source());
    const QString taken = folder.path("TAKEN.FDB");
    ASSERT_TRUE(writeAll(taken, "someone's database"));
    // The name either command would propose is taken too: the next free one is.
    ASSERT_TRUE(writeAll(folder.path("sales_COPY.fdb"), "an earlier copy"));
    startWithCompany(source());
    for (const char* action : {"mnuCopy", "CreateBankDB"}) {
        prompts->shown.clear();
        prompts->dialogs.clear();
        prompts->answerYes();
        prompts->chooseFile(taken);
        child<QAction>(action)->trigger();
        ASSERT_EQ(prompts->dialogs.size(), 1) << action;
        EXPECT_EQ(prompts->dialogs[0].fileName, "SALES_copy_1.fdb") << action;
        EXPECT_FALSE(prompts->dialogs[0].overwritePrompt) << action;
        ASSERT_EQ(prompts->shown.size(), 2) << action;
        EXPECT_EQ(prompts->shown[1].text, kExistsRefusal) << action;
        EXPECT_EQ(prompts->shown[1].kind, MsgKind::Information) << action;
        EXPECT_EQ(readAll(taken), "someone's database") << action;
        EXPECT_EQ(win->config().companies().state(), MemTable::State::Browse) << action;
        EXPECT_FALSE(child<QWidget>("pnlLog")->isVisibleTo(win.get())) << action;
    }
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NewDatabaseCommands, AFailedBackupEndsEitherCommandWithTheServersMessage) {
    // Not a database: the server cannot read it.
    const QString broken = folder.path("BROKEN.FDB");
    ASSERT_TRUE(writeAll(broken, QByteArray(8192, 'x')));
    startWithCompany(broken);
    const int before = win->config().companies().allRecordCount();
    for (const char* action : {"mnuCopy", "CreateBankDB"}) {
        prompts->shown.clear();
        const QString target = folder.path(QStringLiteral("NEW_%1.FDB").arg(action));
        prompts->answerYes();
        prompts->chooseFile(target);
        child<QAction>(action)->trigger();

        ASSERT_EQ(prompts->shown.size(), 2) << action << prompts->texts().join(" / ").toStdString();
        const QString error = prompts->shown[1].text;
        EXPECT_EQ(prompts->shown[1].kind, MsgKind::Error) << action;
        EXPECT_FALSE(error.isEmpty()) << action;
        EXPECT_FALSE(error.contains(kPassword)) << action;
        // The server's message, over several lines, ends the log.
        const QString log = child<QPlainTextEdit>("memlog")->toPlainText();
        EXPECT_TRUE(log.endsWith(QString(error).replace(u'\r', u'\n'))) << action;
        EXPECT_TRUE(child<QWidget>("pnlLog")->isVisibleTo(win.get())) << action;
        EXPECT_FALSE(QFile::exists(target)) << action;
        EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty()) << action;
        EXPECT_EQ(win->config().companies().state(), MemTable::State::Browse) << action;
        EXPECT_EQ(win->config().companies().allRecordCount(), before) << action;
    }
    // The loads never ran.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NewDatabaseCommands, ARemoteCompanyIsHandedToTheRemoteServiceUnasked) {
    StandInOpener opener;
    ASSERT_TRUE(opener.ready());
    startWithRemoteCompany("7&x");
    child<QAction>("mnuCopy")->trigger();
    child<QAction>("CreateBankDB")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.recorded().count(u'\n') == 2; }, 5000));
    // Each address goes to its own opener; they may finish in either order.
    QStringList sent = opener.recorded().split(u'\n', Qt::SkipEmptyParts);
    sent.sort();
    EXPECT_EQ(sent,
              QStringList({"http://127.0.0.1:8080/api?cmd=admintools&action=copy&dbid=7&x",
                           "http://127.0.0.1:8080/api?cmd=admintools&action=create&dbid=7&x"}));
    EXPECT_TRUE(prompts->shown.isEmpty());
    EXPECT_TRUE(prompts->dialogs.isEmpty());
}

TEST_F(NewDatabaseCommands, WithoutABrowserTheHandOffNamesTheAddress) {
    QTemporaryDir bin;  // a PATH on which no opener is found
    ScopedEnv path("PATH", QFile::encodeName(bin.path()));
    startWithRemoteCompany("7");
    child<QAction>("mnuAdminTools")->trigger();
    child<QAction>("mnuBackup")->trigger();
    ASSERT_EQ(prompts->shown.size(), 2) << prompts->texts().join(" / ").toStdString();
    for (const auto& [shown, address] :
         {std::pair{prompts->shown[0], QString("http://127.0.0.1:8080/api?cmd=admintools")},
          std::pair{prompts->shown[1],
                    QString("http://127.0.0.1:8080/api?cmd=admintools&action=backup&dbid=7")}}) {
        EXPECT_EQ(shown.kind, MsgKind::Error);
        EXPECT_TRUE(shown.text.startsWith("There is no application associated"))
            << shown.text.toStdString();
        EXPECT_TRUE(shown.text.endsWith("\n" + address)) << shown.text.toStdString();
    }
}
