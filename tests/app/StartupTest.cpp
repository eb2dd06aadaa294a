/*
 * Starts the main window with different parameters, files and fonts, and checks which pages show,
 * when the configuration loads, what the user is asked and what ends up on disk. A test puts its
 * files in place first and then calls start; with false as the second argument control comes back
 * before the timer's load, and canSave turning true marks the end of that load. Messages are
 * collected in prompts->shown, and closeWindow runs the store at close, so file checks come after
 * it. Loops drop the old window with win.reset or TearDown before the next start.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "AppFixture.h"
#include "TempDir.h"
#include "app/CompanyGrid.h"

using namespace nrv;
using namespace nrv::test;

using Startup = AppFixture;

TEST_F(Startup, NoArgumentsShowsLocalCompaniesAndLoadsAfterTheTimer) {
    start({}, false);
    EXPECT_EQ(win->activePage(), Page::CompaniesLocal);
    EXPECT_FALSE(win->isPageShown(Page::DbServer));
    EXPECT_FALSE(win->isPageShown(Page::DbConfig));
    // isVisibleTo asks whether the panel would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(child<QWidget>("pnlDBButtons")->isVisibleTo(win.get()));
    EXPECT_FALSE(win->config().canSave());  // not before the timer fires
    EXPECT_TRUE(child<QTimer>("ShowTimer")->isActive());
    // The fixed waits further down (700, 800 and 1200 ms) are chosen against this interval: each
    // outlasts it, so a load that should not happen would have had time to. Raising the interval
    // means raising them too.
    EXPECT_EQ(child<QTimer>("ShowTimer")->interval(), 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->config().canSave(); }, 5000));
    EXPECT_TRUE(win->config().companies().isActive());
    EXPECT_EQ(win->windowTitle(), "Norvane Client Configuration");
    EXPECT_TRUE(win->appPath().endsWith('/'));
    EXPECT_EQ(win->appPath(), dir.path() + "/");
    EXPECT_TRUE(prompts->shown.isEmpty());
}

TEST_F(Startup, DebugLogOnlyForLowerCaseTrue) {
    // The value is compared with its case: "TRUE" gives no log, "true" gives one.
    for (const auto& [value, expectLog] : {std::pair{"TRUE", false}, std::pair{"true", true}}) {
        // Clears what an earlier round may have left, so a file found after the close belongs to
        // this round.
        QFile::remove(path("debuglog.txt"));
        start({QStringLiteral("debug=%1").arg(QLatin1String(value))});
        EXPECT_EQ(win->debugLog().has_value(), expectLog) << value;
        ASSERT_TRUE(closeWindow());
        EXPECT_EQ(QFile::exists(path("debuglog.txt")), expectLog) << value;
        if (expectLog) {
            EXPECT_TRUE(readAll(path("debuglog.txt")).isEmpty());
        }
        win.reset();
    }
}

TEST_F(Startup, ConfigIndexModes) {
    struct Case {
        QString value;
        QList<Page> hidden;
        bool dbButtons;
    };
    // A number outside the modes, such as 7, starts like 0 with nothing hidden. Each row lists
    // what must be hidden; a page missing from it is not thereby claimed to be shown. Mode 4 has
    // its own test because there the window closes by itself.
    const QList<Case> cases = {
        {"7", {}, true},
        {"0", {}, true},
        {"1", {Page::Firebird, Page::Overrides, Page::Import}, true},
        {"2", {Page::CompaniesLocal, Page::CompaniesRemote, Page::Overrides, Page::Import}, false},
        {"5",
         {Page::CompaniesLocal, Page::CompaniesRemote, Page::Firebird, Page::Overrides,
          Page::Import},
         false},
    };
    for (const Case& c : cases) {
        start({"configindex=" + c.value}, false);
        for (Page page : c.hidden) EXPECT_FALSE(win->isPageShown(page)) << c.value.toStdString();
        EXPECT_EQ(child<QWidget>("pnlDBButtons")->isVisibleTo(win.get()), c.dbButtons)
            << c.value.toStdString();
        EXPECT_TRUE(win->isPageShown(Page::Versions));
        EXPECT_TRUE(win->isPageShown(Page::UtilityUpdates));
        if (c.hidden.isEmpty()) {
            EXPECT_TRUE(win->isPageShown(Page::CompaniesLocal));
        }
        // With the company and Firebird pages all hidden, the start page has to fall through to
        // one that is still shown.
        if (c.value == "5") {
            EXPECT_EQ(win->activePage(), Page::Versions);
        }
        // Hiding pages does not hold back the load: each mode in the table must still reach a
        // configuration that can be stored.
        ASSERT_TRUE(QTest::qWaitFor([&] { return win->config().canSave(); }, 5000));
        // Called by hand to end this round's window. GoogleTest calls it again after the test
        // body, so TearDown has to stand being run twice in a row.
        TearDown();
    }
}

TEST_F(Startup, ConfigIndexThatIsNotANumberStopsStartUpAndStoresNothing) {
    // The two flags after the name are remote and default, so this is a local company that is the
    // default.
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    const QByteArray before = readAll(cfgPath());
    start({"configindex=abc"}, false);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text,
              "The start-up parameter \"configindex\" must be a number from 1 to 5: 'abc' is not "
              "a valid integer value");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_FALSE(child<QTimer>("ShowTimer")->isActive());
    // Longer than the 600 ms timer, so a load started in spite of the error would show up in the
    // next check.
    QTest::qWait(800);
    EXPECT_FALSE(win->config().canSave());
    // Nothing loaded: nothing to add to or delete from.
    for (const char* button : {"btnDBAdd", "btnDBSave", "btnDBCancel", "btnDBDelete"})
        EXPECT_FALSE(child<QPushButton>(button)->isEnabled()) << button;
    // The action can also be reached without the button, so it must be dead as well, not just the
    // button greyed.
    child<QAction>("acAdd")->trigger();
    EXPECT_FALSE(win->config().companies().isEditing());
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(readAll(cfgPath()), before);
}

TEST_F(Startup, NoFilesStartsEmptyAndStoresTheGeneralRowAtClose) {
    start();
    EXPECT_EQ(win->config().companies().allRecordCount(), 0);
    // Starting and loading create no file; the first one is written by the close below.
    EXPECT_FALSE(QFile::exists(cfgPath()));
    ASSERT_TRUE(closeWindow());
    auto general = stored("GENERAL");
    ASSERT_TRUE(general->isActive());
    ASSERT_EQ(general->allRecordCount(), 1);
    EXPECT_FALSE(general->cell(0, "SelectCompany").toBool());
}

// The first start says what to do first while the list is empty, and the
// hint goes as soon as a row exists.
TEST_F(Startup, AnEmptyListSaysWhatToDoFirst) {
    start();
    auto* hint = child<QLabel>("lblNoCompanies");
    // isHidden looks at the label's own flag, so the result is the same whichever page is on top.
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(),
              "No companies yet: Add (Alt+A) creates one; the Import page takes them from the "
              "previous generation");
    // The new row is not posted yet, but it already counts as a row for the hint; cancelling takes
    // it away and the hint returns.
    child<QAction>("acAdd")->trigger();
    EXPECT_TRUE(hint->isHidden());
    child<QAction>("acCancel")->trigger();
    EXPECT_FALSE(hint->isHidden());
}

TEST_F(Startup, LegacyFileAsksToImportAndNoLeavesEmptyTables) {
    // The content is no real data: the presence of the file is enough to bring up the question.
    ASSERT_TRUE(writeAll(path("multico.dat"), "legacy"));
    start({}, false);
    // The answer must be ready before the wait below, because the question comes up during the
    // load, while that wait runs the event loop.
    prompts->answerNo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->config().canSave(); }, 5000));
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "Would you like to import existing settings?");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Information);
    EXPECT_EQ(prompts->shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(win->config().companies().allRecordCount(), 0);
    EXPECT_TRUE(win->config().generalSettings().isActive());
}

TEST_F(Startup, UnreadableFilesAreReportedAndLeftByteForByte) {
    auto rows = companies({{"A", false, true}});
    ConfigContainer goodContainer;
    // Builds a file that is sound on the outside, with a COMPANIES row whose data cannot be read,
    // so the error has to be found one level further in.
    goodContainer.clear();
    goodContainer.table().append();
    goodContainer.table().setValue("TableName", "COMPANIES");
    goodContainer.table().setValue("TableData", QByteArray("not a document"));
    goodContainer.table().post();
    goodContainer.writeFile(cfgPath());
    const QByteArray badMember = readAll(cfgPath());

    // The binary case needs its explicit length: it begins with a zero byte, and without the 12
    // the array would end there and be empty.
    const QList<QByteArray> files = {
        "{\"FDBS\":",                            // truncated
        "[1,2,3]",                               // root not an object
        QByteArray("\x00\xff\xfe garbage", 12),  // binary
        badMember,                               // TableData that is not a document
    };
    for (const QByteArray& content : files) {
        ASSERT_TRUE(writeAll(cfgPath(), content));
        start({}, false);
        // Waits for the message instead of canSave, which stays false after a failed load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts->shown.isEmpty(); }, 5000));
        EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
        EXPECT_TRUE(prompts->shown[0].text.contains("nrvconfig.cfg"))
            << prompts->shown[0].text.toStdString();
        EXPECT_FALSE(win->config().canSave());
        // Losing the focus and closing are two separate ways to a store; both must leave the
        // file's bytes alone.
        win->storeOnDeactivate();
        ASSERT_TRUE(closeWindow());
        EXPECT_EQ(readAll(cfgPath()), content);
        TearDown();
    }
}

// With the Firebird page alone (mode 2) and no alternate user stored, the
// user can still enter one, and it is kept.
TEST_F(Startup, ModeTwoTakesAnAlternateUserWhenNoneIsStored) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start({"configindex=2"});
    ASSERT_EQ(win->activePage(), Page::Firebird);
    auto* grid = child<QTableView>("DBViewFirebird");
    grid->setFocus();
    // Row 1, column 1 is the value cell of the user name. The grid lists the fields of a single
    // record downwards, which is why the value is found below in record 0 under DBUser.
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 opens the cell editor and gives it the focus, so the focus widget is the line edit to
    // type into.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
    QTest::keyClicks(editor, "ALTUSER");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on the event queue
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "ALTUSER");
    ASSERT_TRUE(closeWindow());
    // The local variable hides the fixture's method of the same name, even within its own
    // initialiser, hence the this->.
    const auto stored = this->stored("FIREBIRD");
    ASSERT_EQ(stored->allRecordCount(), 1);
    EXPECT_EQ(stored->cell(0, "DBUser").toString(), "ALTUSER");
}

TEST_F(Startup, EnterClosesTheWindowOnlyOnTheCloseButton) {
    start();
    QWidget* tabs = child<QTabWidget>("pcMaster")->tabBar();
    // Enter wherever the focus may be left: none of them ends the program.
    for (QWidget* w : std::initializer_list<QWidget*>{child<CompanyGrid>("DBViewCompaniesLoc"),
                                                      child<QCheckBox>("chbxSelectCompanyLoc"),
                                                      tabs, child<QPushButton>("btnSet")}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        // The keypad's Enter is a different key code from Return, so both are tried on each
        // widget.
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(win->isVisible()) << w->objectName().toStdString();
    }
    // Comes last because it closes the window the loop above needs open.
    child<QPushButton>("btnOK")->setFocus();
    QTest::keyClick(child<QPushButton>("btnOK"), Qt::Key_Return);
    EXPECT_FALSE(win->isVisible());
}

TEST_F(Startup, ModeFourNeitherLoadsNorStoresHoweverLongTheDialogStaysOpen) {
    // Neither company is the default, so an ordinary close would be refused; the empty prompt list
    // below shows that mode 4 skips that check.
    auto rows = companies({{"A", false, false}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    const QByteArray before = readAll(cfgPath());
    bool dialogRan = false;
    // Has to be set before start, which shows the window and runs the dialog.
    beforeShow = [&](MainWindow& w) {
        w.setApiSettingsDialog([&] {
            dialogRan = true;
            // qWait keeps the event loop running, so a 600 ms timer left active would fire while
            // the dialog is still open.
            QTest::qWait(1200);  // the user takes longer than the start-up timer
        });
    };
    start({"configindex=4"}, false);
    EXPECT_TRUE(dialogRan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, 3000));
    EXPECT_FALSE(win->config().canSave());
    EXPECT_FALSE(win->config().companies().isActive());
    EXPECT_TRUE(prompts->shown.isEmpty());  // no import question, no default-company refusal
    EXPECT_EQ(readAll(cfgPath()), before);

    // Without a configuration file none is created either.
    TearDown();
    QFile::remove(cfgPath());
    start({"configindex=4"}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, 3000));
    QTest::qWait(700);
    EXPECT_FALSE(QFile::exists(cfgPath()));
}

TEST_F(Startup, ModesWithoutCompanyPagesKeepTheLocalFilterAndNeverBlockTheClose) {
    for (const char* mode : {"configindex=2", "configindex=3", "configindex=5"}) {
        // Two remote companies and one local, none of them the default: the state in which a close
        // could ask for a default company on a page the user cannot reach.
        auto rows = companies({{"R1", true, false}, {"R2", true, false}, {"L", false, false}});
        writeConfig({{"COMPANIES", rows.get()}});
        start({mode});
        EXPECT_FALSE(win->isPageShown(Page::CompaniesLocal)) << mode;
        EXPECT_NE(win->config().companies().filterText(), ClientConfig::kRemoteFilter) << mode;
        EXPECT_TRUE(closeWindow()) << mode;
        EXPECT_FALSE(prompts->texts().contains("Please set a Default Company")) << mode;
        TearDown();
    }
}

TEST_F(Startup, TheWindowFollowsTheDesktopsFont) {
    // The same window under a small and a large desktop font: the font is
    // the desktop's, and the panels and columns grow with it.
    const QFont desktop = QApplication::font();
    struct Seen {
        int pointSize, buttons, log, firstColumn;
    };
    QList<Seen> seen;
    for (int points : {8, 16}) {
        QFont f = desktop;
        f.setPointSize(points);
        // Set before start, so that the window is built and measured under this font.
        QApplication::setFont(f);
        start({}, false);
        seen.append({win->font().pointSize(), child<QWidget>("pnlButtons")->width(),
                     child<QWidget>("pnlLog")->height(),
                     child<CompanyGrid>("DBViewCompaniesLoc")->columnWidth(0)});
        ASSERT_TRUE(closeWindow());
        win.reset();
    }
    QApplication::setFont(desktop);
    EXPECT_EQ(seen[0].pointSize, 8);
    EXPECT_EQ(seen[1].pointSize, 16);
    // The font doubles from 8 to 16 points, but the sizes need only grow by more than half, which
    // leaves room for rounding and fixed margins: a panel 100 pixels wide must become wider than
    // 150.
    EXPECT_GT(seen[1].buttons, seen[0].buttons * 3 / 2);
    EXPECT_GT(seen[1].log, seen[0].log * 3 / 2);
    EXPECT_GT(seen[1].firstColumn, seen[0].firstColumn * 3 / 2);
}
