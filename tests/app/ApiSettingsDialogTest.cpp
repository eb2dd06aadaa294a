#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "AppFixture.h"
#include "EventLatency.h"
#include "StandInSystemd.h"
#include "app/ApiSettingsDialog.h"
#include "common/platform/ProfileFile.h"
#include "common/platform/ServiceControl.h"

namespace nrv::test {
namespace {

// Gives an empty array when the file cannot be opened, so a caller can poll a file that does not
// exist yet; a missing and an empty file look the same here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The dialog shown without its modal loop, with a stand-in systemd on a
// private bus.
class ApiDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(systemd.address().isEmpty()) << systemd.error().toStdString();
        setServiceBusAddress(systemd.address());
    }
    void TearDown() override {
        dialog.reset();
        setServiceBusAddress({});
    }
    // Returns at once, since show() starts no loop of its own. Whatever the dialog is to find in
    // its folder must therefore be written before this call.
    void open() {
        dialog = std::make_unique<ApiSettingsDialog>(dir.path());
        dialog->show();
    }
    template <typename T>
    T* child(const char* name) const {
        // The check is EXPECT because gtest's ASSERT forms work only in functions returning void.
        // The name in the message tells which widget was missing.
        T* found = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // What the API Service menu enables when it opens.
    QStringList enabledEntries() {
        QMenu* menu = child<QMenu>("pumnuAPI");
        // Emitting the signal by hand makes the dialog refresh the entries without popping the
        // menu up. The names come back in menu order, so a comparison checks the order as well.
        emit menu->aboutToShow();
        QStringList on;
        for (QAction* a : menu->actions())
            if (a->isEnabled()) on << a->objectName();
        return on;
    }
    QString ini() const { return dir.filePath(QStringLiteral("norvaneapi.ini")); }
    // The state questions are answered on the event loop.
    bool statusBecomes(const char* text, int ms = 3000) {
        // qWaitFor runs the event loop between its looks at the label, so timers and bus replies
        // get through while it waits. It returns false when ms have passed without the text
        // appearing.
        return QTest::qWaitFor(
            [&] { return child<QLabel>("lblStatus")->text() == QLatin1String(text); }, ms);
    }

    QTemporaryDir dir;
    StandInSystemd systemd;
    ScriptedPrompts prompts;
    std::unique_ptr<ApiSettingsDialog> dialog;
};

// Takes one service through three states, missing, started and stopped, and checks label and menu
// in each. The menu is read after the label has changed, because the answer about the state comes
// later than the question.
TEST_F(ApiDialog, MenuOffersOnlyInstallWhileTheServiceIsMissing) {
    open();
    dialog->updateStatus();
    EXPECT_TRUE(statusBecomes("Service Status: Not Installed"));
    EXPECT_EQ(enabledEntries(), QStringList{QStringLiteral("mnuInstall")});

    // A unit added with default settings counts as started, so from here on Stop is offered and
    // Start is not.
    systemd.addUnit(QStringLiteral("nrvapisvc"));
    dialog->updateStatus();
    EXPECT_TRUE(statusBecomes("Service Status: Started"));
    EXPECT_EQ(enabledEntries(),
              (QStringList{QStringLiteral("mnuStop"), QStringLiteral("mnuRestart"),
                           QStringLiteral("mnuUninstall")}));
    // The status timer keeps the label current while the dialog is open.
    child<QAction>("mnuStop")->trigger();
    // No updateStatus() is called after the Stop, so the test waits for the label to change
    // without asking for it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return child<QLabel>("lblStatus")->text() == QLatin1String("Service Status: Stopped");
        },
        3000));
    EXPECT_EQ(enabledEntries(),
              (QStringList{QStringLiteral("mnuStart"), QStringLiteral("mnuRestart"),
                           QStringLiteral("mnuUninstall")}));
}

// Covers a command systemd refuses, whose reason must reach the user word for word, and then a
// restart that succeeds.
TEST_F(ApiDialog, ARefusedStartIsShownAndRestartShowsTheStates) {
    StandInSystemd::Unit locked;
    locked.refusal = QStringLiteral("Interactive authentication required.");
    systemd.addUnit(QStringLiteral("nrvapisvc"), locked);
    open();
    // The menu is not opened first: for a started unit that would disable Start, and Qt ignores
    // trigger() on a disabled action.
    child<QAction>("mnuStart")->trigger();
    // Fatal, since the next lines index the first prompt and an empty list has none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.shown.size() == 1; }, 3000));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Interactive authentication required."));
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);

    // Adding the same name again puts a unit without a refusal in the place of the locked one.
    systemd.addUnit(QStringLiteral("nrvapisvc"));
    child<QAction>("mnuRestart")->trigger();
    // Read without waiting: trigger() comes back with the stop already shown, and the start
    // follows on the event loop until the unit is active again.
    EXPECT_EQ(child<QLabel>("lblStatus")->text(), QStringLiteral("Service Status: Stopped"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return systemd.activeState(QStringLiteral("nrvapisvc")) == QLatin1String("active"); },
        3000));
    // Still the one message from the refused start; the restart added none.
    EXPECT_EQ(prompts.shown.size(), 1);
}

// Presses OK twice on the same dialog, first without the service and then with it. The settings
// are saved in the first case too, although the user declines the install.
TEST_F(ApiDialog, OkSavesThenOffersTheRestartOrTheInstall) {
    open();
    child<QTabWidget>("pcAPISettings")->setCurrentIndex(1);
    QTest::keyClicks(child<QLineEdit>("edtFilename_0"), QStringLiteral("/srv/db/a.fdb"));
    child<QCheckBox>("chkActive_0")->click();
    // The answer is queued before the click, because the question is asked and answered while
    // click() is still running.
    prompts.answerNo();
    child<QPushButton>("btnOK")->click();
    ASSERT_EQ(prompts.texts(),
              QStringList{QStringLiteral(
                  "API Service is not installed, would you like to install it now?")});
    EXPECT_TRUE(dialog->isVisible());  // not installed: the dialog stays
    // Loaded afresh from disk, so this checks what was written and not what the dialog holds.
    const ProfileFile saved = ProfileFile::load(ini());
    EXPECT_EQ(saved.value(QStringLiteral("Configuration_0"), QStringLiteral("Database")),
              QStringLiteral("/srv/db/a.fdb"));
    EXPECT_EQ(saved.value(QStringLiteral("Configuration_0"), QStringLiteral("Active")),
              QStringLiteral("1"));

    // Now that the unit exists, the same button leads to the restart question, and the dialog
    // closes as accepted.
    systemd.addUnit(QStringLiteral("nrvapisvc"));
    prompts.answerYes();
    child<QPushButton>("btnOK")->click();
    EXPECT_EQ(prompts.texts().last(),
              QStringLiteral("You must re-start service after making changes, would you like to "
                             "re-start now?"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The restart's stop and start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return systemd.calls().size() == 2; }, 3000));
}

// A systemd that takes every question and never answers: the dialog keeps
// painting and answering throughout, says so in plain words instead of "Not
// Installed", offers no Install, and Re-Start ends at its bound.
TEST_F(ApiDialog, AHungSystemdNeverFreezesTheDialog) {
    systemd.addUnit(QStringLiteral("nrvapisvc"));
    systemd.setAnswering(false);
    open();
    // From the first status question on; showing the dialog is not measured.
    EventLatency latency;
    // The status timer keeps ticking; the first question times out.
    EXPECT_TRUE(statusBecomes("Service Status: Not Responding", kServiceQueryTimeoutMs + 3000));
    // The condition is never true, so this runs the event loop for a full second and lets further
    // status ticks count towards the worst gap.
    runUntil([] { return false; }, 1000);
    RecordProperty("worst_event_gap_ms_status", static_cast<int>(latency.worstMs()));
    EXPECT_LT(latency.worstMs(), test::kAnswersWithinMs);
    // Without an answer nobody knows whether the service is installed, so both Install and
    // Uninstall are left out while the three commands stay.
    EXPECT_EQ(enabledEntries(), (QStringList{QStringLiteral("mnuStart"), QStringLiteral("mnuStop"),
                                             QStringLiteral("mnuRestart")}));

    QElapsedTimer clock;
    clock.start();
    // Starts the measurement afresh, so the worst gap reported below belongs to the restart and
    // not to the status questions before it.
    latency.reset();
    // trigger() returns when the restart has given up, so the clock read right after it covers the
    // whole attempt. Events must still be handled in between, which the latency check below
    // proves.
    child<QAction>("mnuRestart")->trigger();
    RecordProperty("restart_ms", static_cast<int>(clock.elapsed()));
    // Ends at its bound, far short of a restart that waits for ever.
    EXPECT_LT(clock.elapsed(), 30000);
    RecordProperty("worst_event_gap_ms_restart", static_cast<int>(latency.worstMs()));
    EXPECT_LT(latency.worstMs(), test::kAnswersWithinMs);
    EXPECT_EQ(child<QLabel>("lblStatus")->text(), QStringLiteral("Service Status: Not Responding"));

    // OK saves, and says why the service is left alone.
    child<QPushButton>("btnOK")->click();
    // The list covers the whole test, so a count of one also shows that neither the timed-out
    // status nor the restart brought up a message.
    ASSERT_EQ(prompts.shown.size(), 1) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Warning);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("does not answer")));
    EXPECT_TRUE(QFile::exists(ini()));
    // Unlike a failed save, a silent service does not keep the dialog open.
    EXPECT_FALSE(dialog->isVisible());
}

// A save that fails must stop before the service is considered: the dialog stays for another try
// and nothing is asked.
TEST_F(ApiDialog, AFileThatCannotBeWrittenKeepsTheDialogOpenWithoutQuestions) {
    // The ini file links into a folder that is not there.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone/norvaneapi.ini")), ini()));
    // Opened after the link is made, so the dialog meets the broken link from the start.
    open();
    child<QPushButton>("btnOK")->click();
    // No unit was added, so a successful save would have led to the install question. One prompt
    // in all means that the write error ended the matter.
    ASSERT_EQ(prompts.shown.size(), 1) << prompts.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("Unable to write to ") + ini()));
    EXPECT_TRUE(dialog->isVisible());
    // The save must not create the missing folder to make the link work.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone"))));
}

TEST_F(ApiDialog, SettingsGridShowsCaptionsAndMasksOnlyThePassword) {
    {
        // The inner block closes the file, which flushes it, before the dialog reads it.
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Settings]\nDBPassword=secret\n");
    }
    open();
    auto* grid = child<QTableView>("VGAPISettings");
    // Walks all rows of the model but keeps the captions of those not hidden, so the list is what
    // a user sees from top to bottom.
    QStringList shownRows;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (!grid->isRowHidden(r)) shownRows << grid->model()->index(r, 0).data().toString();
    EXPECT_EQ(shownRows,
              (QStringList{"Service Port", "Use https", "https Port", "Static File Directory",
                           "Alternate DB Username", "Alternate DB Password",
                           "Override Local IP Address", "Override Remote IP Address"}));
    // A model row, not a position on screen. The password is sixth in the list above, index 5, so
    // two hidden rows come before it; the next check catches a shift in the layout.
    const int row = 7;
    ASSERT_EQ(grid->model()->index(row, 0).data().toString(),
              QStringLiteral("Alternate DB Password"));
    QAbstractItemDelegate* d = grid->itemDelegateForIndex(grid->model()->index(row, 1));
    // displayText() belongs to QStyledItemDelegate and not to the abstract base, hence the cast.
    auto* styled = qobject_cast<QStyledItemDelegate*>(d);
    ASSERT_NE(styled, nullptr);
    // One star for each character: the six letters of "secret" give six stars.
    EXPECT_EQ(styled->displayText(QStringLiteral("secret"), QLocale()), QStringLiteral("******"));
}

// By keyboard alone: Tab reaches the values, typing goes into them, Enter
// goes on to the next setting (not to OK), Ctrl+Tab turns the pages, and a
// port nobody typed is not written as 0.
TEST_F(ApiDialog, TheKeyboardEditsTheValuesAndTurnsThePages) {
    {
        // Configuration_1 is left out to make the gap, and there is no Settings section, so the
        // ports start without a stored value.
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "[Configuration_0]\nActive=1\nDatabase=/db/zero.fdb\n"
            "[Configuration_2]\nActive=1\nZentro=1\nDatabase=/db/two.fdb\n");
    }
    open();
    dialog->activateWindow();
    // Keyboard focus needs an active window; without one QApplication::focusWidget() is null and
    // the key clicks below have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // A configuration after a gap is shown like the others.
    EXPECT_EQ(child<QLineEdit>("edtFilename_2")->text(), "/db/two.fdb");
    EXPECT_TRUE(child<QCheckBox>("chkZentro_2")->isChecked());

    auto* pages = child<QTabWidget>("pcAPISettings");
    auto* grid = child<QTableView>("VGAPISettings");
    // The tab bar is the starting point, so that a single Tab has to land on the first value.
    pages->tabBar()->setFocus();
    QTest::keyClick(pages->tabBar(), Qt::Key_Tab);
    // The value's editor, or the grid on it: typing goes into the value.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == grid || grid->isAncestorOf(focus));
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 1));  // the port's value
    // The focus is looked up again for each digit, because the first one may open an editor that
    // takes the focus from the grid.
    for (QChar ch : QStringLiteral("8080"))
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Lets queued work finish, so that the value and the move to the next row are in place before
    // they are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(grid->model()->index(0, 1).data().toInt(), 8080);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 1));
    // Down and Tab stay in the value column.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(2, 1));
    QTest::keyClick(grid, Qt::Key_Tab);
    // The row is not fixed here, as hidden rows may be passed over; what counts is the value
    // column and a row that is visible.
    EXPECT_EQ(grid->currentIndex().column(), 1);
    EXPECT_FALSE(grid->isRowHidden(grid->currentIndex().row()));

    // Sent to the grid itself, which has to let Ctrl+Tab through to the pages although it uses
    // plain Tab for its own moves.
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), 1);
    // Qt reports Tab with Shift as Key_Backtab, so the way back is sent in that form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages->currentIndex(), 0);

    child<QPushButton>("btnOK")->click();
    const ProfileFile saved = ProfileFile::load(ini());
    EXPECT_EQ(saved.value(QStringLiteral("Settings"), QStringLiteral("Port")),
              QStringLiteral("8080"));
    // An untouched port must be absent from the file, not stored as 0 or as an empty text.
    EXPECT_FALSE(saved.value(QStringLiteral("Settings"), QStringLiteral("HttpsPort")).has_value());
    // The configuration behind the gap keeps its number through the save and is not moved up to 1.
    EXPECT_EQ(saved.value(QStringLiteral("Configuration_2"), QStringLiteral("Database")),
              QStringLiteral("/db/two.fdb"));
}

// Tries both sides of the limit, 255 characters accepted and 256 refused, in two pickers with
// different messages.
TEST_F(ApiDialog, DatabasePickerTakesPathsOfAtMost255Characters) {
    open();
    // One slash, 250 letters and the four characters of ".fdb" make 255.
    const QString ok = QLatin1Char('/') + QString(250, QLatin1Char('d')) + QStringLiteral(".fdb");
    ASSERT_EQ(ok.size(), 255);
    prompts.chooseFile(ok);
    child<QToolButton>("btnFilename_2")->click();
    EXPECT_EQ(child<QLineEdit>("edtFilename_2")->text(), ok);
    EXPECT_EQ(prompts.dialogs.last().filter,
              QStringLiteral("Firebird Database File (*.fdb)|*.fdb|All Files (*.*)|*.*"));

    prompts.chooseFile(QLatin1Char('/') + ok);  // 256
    child<QToolButton>("btnFilename_2")->click();
    // The picker starts in the folder of the path already in the field, and that path has its one
    // slash at the front.
    EXPECT_EQ(prompts.dialogs.last().initialDir, QStringLiteral("/"));
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral(
                  "The database path is too long, please move the file to another directory")});
    // A refused path leaves the earlier one in the field.
    EXPECT_EQ(child<QLineEdit>("edtFilename_2")->text(), ok);

    prompts.chooseFile(QLatin1Char('/') + ok);
    // Called directly instead of through a button. It refuses the same 256 characters, but its
    // message speaks of "the path" and not of the database path.
    dialog->pickKey();
    EXPECT_EQ(prompts.texts().last(),
              QStringLiteral("The path is too long, please move the file to another directory"));
}

// Tries the install without a script first, then writes both scripts and checks that each one is
// run.
TEST_F(ApiDialog, InstallAndUninstallStartTheScriptsBesideTheProgram) {
    open();
    child<QAction>("mnuInstall")->trigger();
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral("File not found, make sure the file path is correct.")});

    // The scripts are started as programs, without a shell in between: the
    // marker proves this one ran, with no argument given to it.
    const QString marker = dir.filePath(QStringLiteral("ran"));
    for (const char* script : {"InstallAPI.sh", "UnInstallAPI.sh"}) {
        QFile f(dir.filePath(QLatin1String(script)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each script appends its own name and $#, the number of its arguments. Appending matters,
        // as both write to the same marker and neither may wipe out the other's line.
        f.write(QStringLiteral("#!/bin/sh\necho \"%1 $#\" >> '%2'\n")
                    .arg(QLatin1String(script), marker)
                    .toUtf8());
        // The text must be on disk before the start, and Linux refuses to run a file that is still
        // open for writing.
        f.close();
        // Without the execute permission the system would not start the file as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    child<QAction>("mnuInstall")->trigger();
    child<QAction>("mnuUninstall")->trigger();
    // Both scripts run on their own once triggered, so their lines may come in either order; the
    // test waits for two line ends and then looks for the texts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(marker).count('\n') == 2; }, 5000));
    const QByteArray ran = readAll(marker);
    EXPECT_TRUE(ran.contains("InstallAPI.sh 0\n")) << ran.constData();
    EXPECT_TRUE(ran.contains("UnInstallAPI.sh 0\n")) << ran.constData();
    // The one message is the earlier "File not found"; the two starts that worked show none.
    EXPECT_EQ(prompts.shown.size(), 1);
}

// Adds nothing to the fixture, but gives these tests a suite name of their own.
class ApiSettingsAtStart : public AppFixture {};

// Started with configindex=4, the program shows the API dialog alone. After Cancel the window goes
// away and the configuration file is byte for byte the same.
TEST_F(ApiSettingsAtStart, ModeFourShowsTheDialogAndEndsWithoutTouchingTheConfiguration) {
    auto rows = companies({{"A", false, false}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    const QByteArray before = readAll(cfgPath());
    QString seen;
    // Queued before start(), whose event loop is where it fires. It waits for the modal dialog and
    // presses Cancel, as nobody else would end it.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 3000));
        QWidget* modal = QApplication::activeModalWidget();
        seen = modal->objectName();
        modal->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    // The second argument skips the wait for the configuration to load, which this mode is not
    // expected to do.
    start({"configindex=4"}, false);
    EXPECT_EQ(seen, QStringLiteral("frmAPISettings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, 3000));
    // Keeps events running a little longer, so that a late write would still show in the
    // comparison.
    QTest::qWait(700);
    EXPECT_EQ(readAll(cfgPath()), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("norvaneapi.ini"))));  // Cancel writes nothing
}

// Shows the two pages in turn and expects the service entries to be visible on DbServer and hidden
// on DbConfig.
TEST_F(ApiSettingsAtStart, ServiceEntriesShowOnlyOnTheServerSettingsPage) {
    start();
    QMenu* tools = child<QMenu>("pumnuTools");
    const QStringList entries{"mnuStatus", "mnuStartService", "mnuStopService",
                              "mnuReStartService"};
    for (Page page : {Page::DbServer, Page::DbConfig}) {
        // The page is made available first, as either may be hidden at the start.
        win->setPageShown(page, true);
        win->setActivePage(page);
        emit tools->aboutToShow();
        for (const QString& e : entries)
            EXPECT_EQ(tools->findChild<QAction*>(e)->isVisible(), page == Page::DbServer)
                << pageObjectName(page).toStdString() << " " << e.toStdString();
    }
    EXPECT_FALSE(child<QAction>("mnuStatus")->isEnabled());
    // Checked while DbConfig, the last page of the loop, is active.
    EXPECT_FALSE(child<QTimer>("TimerServiceStatus")->isActive());
}

// Runs the main window's own service entries through a restart, a status tick and a refused stop.
TEST_F(ApiSettingsAtStart, ToolsMenuRestartsTheDatabaseServiceAndShowsRefusals) {
    StandInSystemd systemd;
    ASSERT_FALSE(systemd.address().isEmpty()) << systemd.error().toStdString();
    setServiceBusAddress(systemd.address());
    systemd.addUnit(QStringLiteral("norvaneremotedbsvc"));
    start();
    child<QAction>("mnuReStartService")->trigger();
    // The command's own text has no parentheses and shows the stop half of the restart, just as
    // the dialog does.
    EXPECT_EQ(child<QAction>("mnuStatus")->text(), QStringLiteral("Service Status: Stopped"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return systemd.activeState(QStringLiteral("norvaneremotedbsvc")) ==
                   QLatin1String("active");
        },
        3000));

    // The status timer's own format, in parentheses.
    QMetaObject::invokeMethod(child<QTimer>("TimerServiceStatus"), "timeout");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return child<QAction>("mnuStatus")->text() ==
                   QLatin1String("Service Status: (Started)");
        },
        3000));
    EXPECT_FALSE(child<QAction>("mnuStartService")->isEnabled());

    StandInSystemd::Unit locked;
    locked.refusal = QStringLiteral("Access denied");
    systemd.addUnit(QStringLiteral("norvaneremotedbsvc"), locked);
    // Stop is the command that is refused this time; the reason arrives through the event loop and
    // is shown unchanged.
    child<QAction>("mnuStopService")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts->texts().isEmpty(); }, 3000));
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Access denied")});
    setServiceBusAddress({});
}

}  // namespace
}  // namespace nrv::test
