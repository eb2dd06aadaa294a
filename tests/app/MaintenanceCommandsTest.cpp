#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "FbFixture.h"
#include "FbServer.h"
#include "TempDir.h"
#include "WinePrefixFixture.h"
#include "app/CompanyGrid.h"
#include "config/CompanyFields.h"
#include "firebird/FbAttachment.h"
#include "maintenance/RunFiles.h"
#include "widgets/ProgressWindow.h"

using namespace nrv;
using namespace nrv::test;

class MaintenanceCommands : public AppFixture {
protected:
    DbFolder folder;

    // The window started on one company of this computer, the default and
    // the current row.
    void startOnCompany(const char* name, const QString& databasePath) {
        auto rows = companies({});
        rows->append();
        rows->setValue("CompanyName", name);
        rows->setValue("Default", true);
        rows->setValue("DatabasePath", databasePath);
        rows->post();
        writeConfig({{"COMPANIES", rows.get()}});
        start();
        win->config().companies().first();
    }
    // The same on the company "Sales" of a sample database in folder, which
    // it returns.
    QString startOnSampleCompany() {
        const QString db = folder.path("SALES.FDB");
        createSampleDatabase(db);
        startOnCompany("Sales", db);
        return db;
    }
};

TEST_F(MaintenanceCommands, BackupAndRestoreALocalCompanyThroughTheWindow) {
    const QString db = startOnSampleCompany();

    // Backup: the save dialog proposes the database's name in its folder.
    const QString fbk = folder.path("SALES.fbk");
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].fileName, "SALES");
    EXPECT_EQ(prompts->dialogs[0].defaultExt, "fbk");
    EXPECT_TRUE(QFile::exists(fbk));
    EXPECT_EQ(child<ActivityLogPanel>("pnlLog")->kind(), LogKind::Backup);
    EXPECT_TRUE(child<QWidget>("pnlLog")->isVisibleTo(win.get()));
    const QStringList lines = child<QPlainTextEdit>("memlog")->toPlainText().split('\n');
    EXPECT_EQ(lines.last(), "Backup created: SALES.fbk");
    EXPECT_TRUE(prompts->shown.isEmpty());
    // The choice to verify is offered, unticked.
    EXPECT_EQ(prompts->checkTexts, QStringList{"&Verify the backup"});

    // Restore onto an existing file is refused before anything runs.
    prompts->chooseFile(fbk);
    prompts->chooseFile(db);
    child<QAction>("mnuRestore")->trigger();
    EXPECT_EQ(prompts->texts().last(),
              "The database file you have specified already exists, please choose a different "
              "filename or path");
    EXPECT_EQ(child<ActivityLogPanel>("pnlLog")->kind(), LogKind::Backup);

    // Restore to a new file gives the same rows.
    const QString copy = folder.path("SALES2.FDB");
    prompts->chooseFile(fbk);
    prompts->chooseFile(copy);
    child<QAction>("mnuRestore")->trigger();
    EXPECT_EQ(child<ActivityLogPanel>("pnlLog")->kind(), LogKind::Restore);
    EXPECT_EQ(child<QPlainTextEdit>("memlog")->toPlainText().split('\n').last(),
              "Database has been restored: SALES.fbk into " + copy);
    EXPECT_EQ(countRows(copy, "CUSTOMERS"), countRows(db, "CUSTOMERS"));

    // "Save Log" suggests the restore log's name in the database's folder.
    const QString saved = folder.path("Restore_Log.txt");
    prompts->chooseFile(saved);
    child<QPushButton>("btnSaveLog")->click();
    EXPECT_EQ(prompts->dialogs.last().fileName, "Restore_Log.txt");
    EXPECT_EQ(QDir::cleanPath(prompts->dialogs.last().initialDir),
              QDir::cleanPath(folder.path("")));
    EXPECT_TRUE(QString::fromUtf8(readAll(saved)).contains("Database has been restored"));
}

// "Verify the backup" ticked: the backup is restored into a temporary copy,
// validated and counted, the log says so with the figures, and no copy is
// left in the folder.
TEST_F(MaintenanceCommands, BackupVerifiedWhenAsked) {
    startOnSampleCompany();

    prompts->chooseFile(folder.path("SALES.fbk"));
    prompts->checks.push_back(true);
    child<QAction>("mnuBackup")->trigger();
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->texts().join('\n').toStdString();
    const QStringList lines = child<QPlainTextEdit>("memlog")->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "Backup created: SALES.fbk");
    EXPECT_EQ(lines.last(),
              "Backup verified: SALES.fbk (restored into a temporary copy, full validation "
              "without errors, 2 tables with 40 rows, each as many as the backup reported)");
    EXPECT_EQ(QDir(folder.path("")).entryList({"*verify*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_EQ(progressWindow(), nullptr);
}

// A backup named ".zst" is compressed, as the nightly job's are, verified,
// and read back by zstd itself; the save dialog offers the type.
TEST_F(MaintenanceCommands, ABackupNamedZstIsCompressed) {
    startOnSampleCompany();
    const QString zst = folder.path("SALES-gui.fbk.zst");
    prompts->chooseFile(zst);
    prompts->checks.push_back(true);
    child<QAction>("mnuBackup")->trigger();
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->texts().join('\n').toStdString();
    ASSERT_FALSE(prompts->dialogs.isEmpty());
    EXPECT_TRUE(prompts->dialogs.last().filter.contains("Compressed Firebird backup|*.fbk.zst"));
    const QString log = child<QPlainTextEdit>("memlog")->toPlainText();
    EXPECT_TRUE(log.contains("Backup created: SALES-gui.fbk.zst")) << log.toStdString();
    EXPECT_TRUE(log.contains("Backup verified: SALES-gui.fbk.zst")) << log.toStdString();
    EXPECT_EQ(QProcess::execute("zstd", {"-q", "-t", zst}), 0);
}

TEST_F(MaintenanceCommands, TheWindowsSidesDriveLetterPathWorksThroughTheWinePrefix) {
    WinePrefixFixture wine;
    const QString db = wine.onDriveC("NORVANE/Data/main.fdb");
    createSampleDatabase(db);
    const QString stored = "C:\\Norvane\\DATA\\MAIN.FDB";
    startOnCompany("Main", stored);
    MemTable& t = win->config().companies();

    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("btnLoad")->click();
    });
    child<QAction>("mnuValidate")->trigger();
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->texts().join('\n').toStdString();
    EXPECT_EQ(child<QPlainTextEdit>("memlog")->toPlainText().split('\n').last(),
              "Validation Complete: main.fdb");

    // The backup is proposed beside the database, in the folder Wine maps.
    const QString fbk = QFileInfo(db).path() + "/main.fbk";
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(QDir(prompts->dialogs[0].initialDir).canonicalPath(), QFileInfo(db).canonicalPath());
    EXPECT_EQ(prompts->dialogs[0].fileName, "main");
    EXPECT_TRUE(QFile::exists(fbk));
    EXPECT_EQ(child<QPlainTextEdit>("memlog")->toPlainText().split('\n').last(),
              "Backup created: main.fbk");
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->texts().join('\n').toStdString();
    EXPECT_EQ(t.value(field::DatabasePath).toString(), stored);

    // A drive the prefix does not map is named with the prefix; nothing runs.
    t.edit();
    t.setValue(field::DatabasePath, "D:\\Data\\MAIN.FDB");
    t.post();
    child<QAction>("mnuBackup")->trigger();
    EXPECT_EQ(prompts->dialogs.size(), 1);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(prompts->shown[0].text.contains("D:\\Data\\MAIN.FDB") &&
                prompts->shown[0].text.contains(wine.prefix()))
        << prompts->shown[0].text.toStdString();
}

TEST_F(MaintenanceCommands, FailedBackupIsNotReportedAsSuccess) {
    startOnCompany("Gone", folder.path("MISSING.FDB"));
    prompts->chooseFile(folder.path("MISSING.fbk"));
    child<QAction>("mnuBackup")->trigger();
    const QString log = child<QPlainTextEdit>("memlog")->toPlainText();
    EXPECT_FALSE(log.contains("Backup created")) << log.toStdString();
    ASSERT_FALSE(prompts->shown.isEmpty());
    EXPECT_EQ(prompts->shown.last().kind, MsgKind::Error);
    EXPECT_FALSE(prompts->shown.last().text.isEmpty());
    // The server's message is the last thing in the log and the error box.
    EXPECT_TRUE(log.endsWith(prompts->shown.last().text)) << log.toStdString();
    EXPECT_TRUE(child<QWidget>("pnlLog")->isVisibleTo(win.get()));
    EXPECT_FALSE(prompts->shown.last().text.contains(kPassword));
}

TEST_F(MaintenanceCommands, AWindowBackupIsPrivateAndReplacesAFileOnlyWhenComplete) {
    const QString db = folder.path("SALES.FDB");
    createSampleDatabase(db);
    auto rows = companies({});
    for (const auto& [name, path] : {std::pair{"Sales", db}, {"Gone", folder.path("GONE.FDB")}}) {
        rows->append();
        rows->setValue("CompanyName", name);
        rows->setValue("RemoteDatabase", false);
        rows->setValue("DatabasePath", path);
        rows->post();
    }
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    const QString fbk = folder.path("SALES.fbk");
    ASSERT_TRUE(writeAll(fbk, "last week's backup"));
    ASSERT_TRUE(QFile::setPermissions(
        fbk, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto leftovers = [&] {
        return QDir(folder.path(".")).entryList({".*.nrv-*"}, QDir::Files | QDir::Hidden);
    };
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;

    // A backup that fails leaves the file it was to replace as it was.
    ASSERT_TRUE(win->config().companies().locate("CompanyName", "Gone"));
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    EXPECT_EQ(readAll(fbk), "last week's backup");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // One that succeeds takes its place, readable by its owner only.
    ASSERT_TRUE(win->config().companies().locate("CompanyName", "Sales"));
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    const QString log = child<QPlainTextEdit>("memlog")->toPlainText();
    EXPECT_TRUE(log.endsWith("Backup created: SALES.fbk")) << log.toStdString();
    EXPECT_GT(QFileInfo(fbk).size(), 1000);
    EXPECT_EQ(QFile::permissions(fbk) & others, QFile::Permissions()) << fbk.toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    // And it is a backup that restores.
    const QString restored = folder.path("RESTORED.FDB");
    prompts->chooseFile(fbk);
    prompts->chooseFile(restored);
    child<QAction>("mnuRestore")->trigger();
    EXPECT_EQ(countRows(restored, "CUSTOMERS"), countRows(db, "CUSTOMERS"));
}

// A database another run works on (a nightly backup without the window):
// the window's commands on it say so, in the same words, and touch nothing.
TEST_F(MaintenanceCommands, ADatabaseAnotherRunWorksOnIsLeftAlone) {
    const QString db = startOnSampleCompany();
    const DatabaseLock::Taken held = DatabaseLock::take({}, db, db, true);
    ASSERT_TRUE(held.lock);

    const QString fbk = folder.path("SALES.fbk");
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    ASSERT_FALSE(prompts->shown.isEmpty());
    EXPECT_EQ(prompts->shown.last().kind, MsgKind::Error);
    EXPECT_EQ(prompts->shown.last().text,
              QStringLiteral("Another run is working on %1 (process %2)").arg(db).arg(getpid()));
    EXPECT_FALSE(QFileInfo::exists(fbk));
}

TEST_F(MaintenanceCommands, CommandsDoNothingWithoutACompany) {
    start();
    child<QAction>("mnuBackup")->trigger();
    child<QAction>("mnuValidate")->trigger();
    child<QAction>("mnuRestore")->trigger();
    EXPECT_TRUE(prompts->dialogs.isEmpty());
    EXPECT_TRUE(prompts->shown.isEmpty());
}

TEST_F(MaintenanceCommands, OneOperationAtATime) {
    startOnSampleCompany();
    MemTable& c = win->config().companies();
    const QString fbk = folder.path("SALES.fbk");
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    ASSERT_TRUE(QFile::exists(fbk));

    // While the restore runs: a click on Add is posted, a second command
    // and a close are asked for.
    auto* memlog = child<QPlainTextEdit>("memlog");
    auto* add = child<QPushButton>("btnDBAdd");
    int ticks = 0;
    QList<MemTable::State> statesDuringRun;
    bool progressOwned = false;
    bool closedDuringRun = true;
    QTimer during;
    during.setInterval(1);
    QObject::connect(&during, &QTimer::timeout, win.get(), [&] {
        if (!win->busy()) return;
        if (++ticks == 1) {
            const QPoint centre = add->rect().center();
            QCoreApplication::postEvent(
                add, new QMouseEvent(QEvent::MouseButtonPress, centre, add->mapToGlobal(centre),
                                     Qt::LeftButton, Qt::LeftButton, {}));
            QCoreApplication::postEvent(
                add, new QMouseEvent(QEvent::MouseButtonRelease, centre, add->mapToGlobal(centre),
                                     Qt::LeftButton, Qt::NoButton, {}));
            child<QAction>("mnuRestore")->trigger();
            closedDuringRun = win->close();
        } else {
            statesDuringRun << c.state();
            const ProgressWindow* w = progressWindow();
            progressOwned = progressOwned || (w && w->parentWidget() == win.get() && w->isModal());
        }
    });
    during.start();
    prompts->chooseFile(fbk);
    prompts->chooseFile(folder.path("SALES2.FDB"));
    child<QAction>("mnuRestore")->trigger();

    during.stop();
    EXPECT_GT(ticks, 2);
    EXPECT_FALSE(closedDuringRun);
    EXPECT_TRUE(progressOwned);
    EXPECT_EQ(prompts->dialogs.size(), 3);  // the second restore never asked for files
    for (MemTable::State s : statesDuringRun) EXPECT_EQ(s, MemTable::State::Browse);
    EXPECT_EQ(memlog->toPlainText().split('\n').last(),
              "Database has been restored: SALES.fbk into " + folder.path("SALES2.FDB"));
    // The close asked for during the run happens once the result is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, 3000));
    EXPECT_EQ(memlog->toPlainText().split('\n').last(),
              "Database has been restored: SALES.fbk into " + folder.path("SALES2.FDB"));
}

// A database that a Firebird server holds cannot be opened by the engine of
// this program at the same time; the user is told so in plain words, with
// the engine's own text below.
TEST_F(MaintenanceCommands, ADatabaseHeldByAServerIsSaidToBeInUse) {
    const FbServer server;
    NRV_REQUIRE_FB_SERVER(server, "to hold the database");
    const QString db = folder.path("HELD.FDB");
    createSampleDatabase(db, server.host + ":", server.password);
    FbAttachment held;
    held.attach(server.host + ":" + db, kUser, server.password);

    startOnCompany("Held", db);  // no computer name: this program's own engine
    prompts->chooseFile(folder.path("HELD.fbk"));
    child<QAction>("mnuBackup")->trigger();
    ASSERT_FALSE(prompts->shown.isEmpty());
    const QString shown = prompts->shown.last().text;
    EXPECT_EQ(prompts->shown.last().kind, MsgKind::Error);
    EXPECT_TRUE(shown.startsWith("The database is in use by another program or server"))
        << shown.toStdString();
    const qsizetype engine = shown.indexOf("Database already opened with engine instance");
    EXPECT_GT(engine, shown.indexOf("\n\n")) << shown.toStdString();
    EXPECT_FALSE(QFile::exists(folder.path("HELD.fbk")));
}

// The Windows client cannot tell BIG.fdb from BIG.FDB: restore neither
// proposes nor accepts a name that differs from an existing file only in case.
TEST_F(MaintenanceCommands, RestoreTreatsNamesThatDifferOnlyInCaseAsTheSame) {
    const QString db = folder.path("BIG.FDB");
    ASSERT_TRUE(writeAll(db, "a database of the client"));
    ASSERT_TRUE(writeAll(folder.path("BIG_1.fdb"), "an earlier restore"));
    startOnCompany("Big", db);

    for (const char* chosen : {"big.fdb", "Big_1.FDB"}) {
        prompts->dialogs.clear();
        prompts->shown.clear();
        prompts->chooseFile(folder.path("BIG.fbk"));
        prompts->chooseFile(folder.path(chosen));
        child<QAction>("mnuRestore")->trigger();
        ASSERT_EQ(prompts->dialogs.size(), 2);
        EXPECT_EQ(prompts->dialogs[1].fileName, "BIG_2.fdb");
        EXPECT_EQ(prompts->texts(),
                  QStringList{"The database file you have specified already exists, please "
                              "choose a different filename or path"})
            << chosen;
        EXPECT_FALSE(QFile::exists(folder.path(chosen))) << chosen;
    }
    EXPECT_EQ(readAll(db), "a database of the client");
}

// The row a command acts on is always in sight, the dialogs name its
// company, and afterwards the keyboard is back on that row.
TEST_F(MaintenanceCommands, TheRowACommandActsOnIsShownNamedAndKeepsTheKeyboard) {
    const QString db = folder.path("SALES.FDB");
    createSampleDatabase(db);
    auto rows = companies({{"Sales", false, true}, {"Stock", false, false}});
    rows->first();
    rows->edit();
    rows->setValue("DatabasePath", db);
    rows->post();
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    // At start the first row is the current one, and shown so.
    ASSERT_EQ(grid->currentIndex().row(), 0);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(win->config().companies().recNo(), 0);

    prompts->chooseFile(folder.path("SALES.fbk"));
    child<QAction>("mnuBackup")->trigger();
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].title, "Backup Database to File - Sales");
    QCoreApplication::processEvents();
    ASSERT_EQ(win->focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(win->config().companies().asString("CompanyName"), "Stock");

    // The validation options say which company on their first line;
    // cancelling them keeps the log of the backup, not yet saved.
    win->config().companies().first();
    const QString backupLog = child<QPlainTextEdit>("memlog")->toPlainText();
    ASSERT_FALSE(backupLog.isEmpty());
    QString firstLine;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        if (auto* label = dialog->findChild<QLabel*>("lblCompany")) firstLine = label->text();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    child<QAction>("mnuValidate")->trigger();
    EXPECT_TRUE(firstLine.contains("Sales")) << firstLine.toStdString();
    EXPECT_EQ(child<QPlainTextEdit>("memlog")->toPlainText(), backupLog);
    EXPECT_EQ(child<ActivityLogPanel>("pnlLog")->kind(), LogKind::Backup);
    EXPECT_EQ(win->focusWidget(), grid);  // the window's focus, once it is active again
}

// A company command is offered only while the list in front has a company.
TEST_F(MaintenanceCommands, CommandsAreOfferedOnlyWithACompanyInTheList) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    const char* const entries[] = {"mnuValidate", "mnuBackup", "mnuCopy", "CreateBankDB",
                                   "mnuRestore"};
    for (const char* e : entries) EXPECT_TRUE(child<QAction>(e)->isEnabled()) << e;
    win->setActivePage(Page::CompaniesRemote);
    for (const char* e : entries) EXPECT_FALSE(child<QAction>(e)->isEnabled()) << e;
    EXPECT_FALSE(child<QAction>("mnuAdminTools")->isEnabled());
    // A remote company added: the commands come back.
    child<QAction>("acAdd")->trigger();
    win->config().companies().setValue("CompanyName", "Far");
    child<QAction>("acSave")->trigger();
    EXPECT_TRUE(child<QAction>("mnuAdminTools")->isEnabled());
    EXPECT_TRUE(child<QAction>("mnuValidate")->isEnabled());
}

// A backup cut short, restored from the window: the error box names the file
// and says it is incomplete, the log keeps the engine's words, and no partial
// database is left; the window takes the next command.
TEST_F(MaintenanceCommands, RestoringACutBackupFailsAndLeavesNoDatabase) {
    const QString db = folder.path("BIG.FDB");
    createRowsDatabase(db, 30000);
    startOnCompany("Big", db);
    const QString fbk = folder.path("BIG.fbk");
    prompts->chooseFile(fbk);
    child<QAction>("mnuBackup")->trigger();
    const QByteArray whole = readAll(fbk);
    ASSERT_GT(whole.size(), 100000);
    const QString cut = folder.path("cut.fbk");
    ASSERT_TRUE(writeAll(cut, whole.left(whole.size() / 2)));

    const QString target = folder.path("CUT.FDB");
    prompts->chooseFile(cut);
    prompts->chooseFile(target);
    child<QAction>("mnuRestore")->trigger();
    ASSERT_FALSE(prompts->shown.isEmpty());
    EXPECT_EQ(prompts->shown.last().kind, MsgKind::Error);
    EXPECT_TRUE(
        prompts->shown.last().text.startsWith("The backup file cut.fbk is incomplete or damaged: "))
        << prompts->shown.last().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    QStringList left =
        QDir(folder.path("")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"BIG.FDB", "BIG.fbk", "cut.fbk"}));

    prompts->chooseFile(fbk);
    prompts->chooseFile(target);
    child<QAction>("mnuRestore")->trigger();
    EXPECT_EQ(countRows(target, "A"), 30000);
}
