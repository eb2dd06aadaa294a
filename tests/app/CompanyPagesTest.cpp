/*
 * Tests the company pages of the main window: adding, deleting, setting the default, closing, and
 * the buttons and menus that follow the active page. A test writes a configuration file, starts
 * the window on it, and works it with keys, clicks and actions. The local and the remote page show
 * one shared company table through a filter, so a page change alters which rows are counted and
 * which one is current. Results are read from that table, from the labels and grids, and from the
 * file read back.
 */
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "WinePrefixFixture.h"
#include "app/CompanyGrid.h"
#include "app/PropertyGrid.h"
#include "app/QtPrompts.h"
#include "common/RunContext.h"

using namespace nrv;
using namespace nrv::test;

using CompanyPages = AppFixture;

namespace {
// A separator is listed as "-", so a comparison checks the grouping of the menu as well as its
// entries and their order.
QStringList visibleEntries(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

// An overrides table as the list stores it, with one override set.
void storeOneOverride(MemTable& ov) {
    // The fields must be defined before the table is opened, and the row counts as stored only
    // after post().
    ov.setFieldDefs(ClientConfig::overridesLayout());
    ov.open();
    ov.append();
    ov.setValue("OverrideDescription", "Alternate application path");
    ov.setValue("OverrideValue", "/opt/norvane");
    ov.post();
}
}  // namespace

// Adds one company on each page. The local one takes over the alternate database user, the remote
// one does not.
TEST_F(CompanyPages, AddCreatesTheKindOfTheActivePageAndCopiesTheAlternateUserLocally) {
    MemTable fb;
    fb.setFieldDefs(ClientConfig::firebirdLayout());
    fb.open();
    fb.append();
    fb.setValue("UseAlternate", true);
    fb.setValue("DBUser", "SYSDBA");
    fb.setValue("DBPass", "secret");
    fb.post();
    auto rows = companies({});
    writeConfig({{"COMPANIES", rows.get()}, {"FIREBIRD", &fb}});
    start();
    EXPECT_TRUE(win->isPageShown(Page::Firebird));
    MemTable& c = win->config().companies();
    using Tester = QAbstractItemModelTester;
    // In fatal mode a model tester aborts the run at the first inconsistent signal or index. The
    // three stay attached until the test ends, so the edits below are watched too.
    const auto fatal = Tester::FailureReportingMode::Fatal;
    Tester t1(child<MemTableModel>("dsCompaniesLoc"), fatal),
        t2(child<MemTableModel>("dsCompaniesRem"), fatal),
        t3(child<PropertyGrid>("DBViewFirebird")->propertyModel(), fatal);

    QTest::keyClick(win.get(), Qt::Key_Insert);
    // The new row is still being edited, which is why Save and Cancel are enabled and Delete is
    // not until Ctrl+S posts it.
    ASSERT_EQ(c.state(), MemTable::State::Insert);
    EXPECT_FALSE(c.asBool("RemoteDatabase"));
    EXPECT_EQ(c.asString("DBUser"), "SYSDBA");
    EXPECT_EQ(c.asString("DBPass"), "secret");
    EXPECT_TRUE(child<QAction>("acSave")->isEnabled());
    EXPECT_TRUE(child<QAction>("acCancel")->isEnabled());
    EXPECT_FALSE(child<QAction>("acDelete")->isEnabled());
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(c.state(), MemTable::State::Browse);
    EXPECT_TRUE(child<QAction>("acDelete")->isEnabled());

    win->setActivePage(Page::CompaniesRemote);
    // recordCount() covers the rows that pass the page's filter; the local company just saved is
    // not among them.
    EXPECT_EQ(c.recordCount(), 0);
    child<QPushButton>("btnDBAdd")->click();
    c.setValue("CompanyName", "Remote One");
    child<QPushButton>("btnDBSave")->click();
    EXPECT_EQ(c.recordCount(), 1);  // stays visible on the remote page
    EXPECT_TRUE(c.asBool("RemoteDatabase"));
    // Null, not empty: nothing was copied from the alternate user.
    EXPECT_TRUE(c.isNull("DBUser"));
    EXPECT_EQ(child<MemTableModel>("dsCompaniesRem")->rowCount(), 1);

    // The Firebird page's property grid edits the alternate user in place.
    auto* pm = child<PropertyGrid>("DBViewFirebird")->propertyModel();
    // Row 1 of the property grid is the DBUser field and column 1 its value. Setting it must reach
    // the table behind the grid, as the next checks show.
    EXPECT_EQ(pm->index(1, 1).data().toString(), "SYSDBA");
    EXPECT_TRUE(pm->setData(pm->index(1, 1), "ALTUSER"));
    EXPECT_EQ(win->config().alternateUser().asString("DBUser"), "ALTUSER");
    EXPECT_TRUE(win->config().alternateUser().isModified());
}

// Moves the default from A to B, presses the button again on B, and then moves it to the remote R.
// Both pages carry the same header text.
TEST_F(CompanyPages, SetDefaultMovesTheMarkAndUpdatesBothHeaders) {
    auto rows = companies({{"A", false, true}, {"B", false, false}, {"R", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    EXPECT_EQ(child<QLabel>("lblLocDefault")->text(), "Default Company: A [local]");
    MemTable& c = win->config().companies();
    c.moveTo(1);
    child<QPushButton>("btnSet")->click();
    EXPECT_FALSE(c.cell(0, "Default").toBool());
    EXPECT_TRUE(c.cell(1, "Default").toBool());
    EXPECT_EQ(child<QLabel>("lblLocDefault")->text(), "Default Company: B [local]");
    EXPECT_EQ(child<QLabel>("lblRemDefault")->text(), "Default Company: B [local]");
    // Clearing the old mark means visiting other rows, so the position must be put back on B
    // afterwards.
    EXPECT_EQ(c.recNo(), 1);
    // Pressed on the default itself: it stays default.
    child<QPushButton>("btnSet")->click();
    EXPECT_TRUE(c.cell(1, "Default").toBool());
    win->setActivePage(Page::CompaniesRemote);
    // The remote filter leaves R alone, so the first record is R.
    c.first();
    child<QPushButton>("btnRemDefault")->click();
    EXPECT_EQ(child<QLabel>("lblLocDefault")->text(), "Default Company: R [Remote]");
    // Stored at once, as a Save would.
    EXPECT_FALSE(c.isModified());
    // The table read back from the file has no filter, so R is row 2 there, after A and B.
    EXPECT_TRUE(stored("COMPANIES")->cell(2, "Default").toBool());
}

// The header names the default company the list holds now, whatever
// changed it; Set Default leaves exactly one company marked.
TEST_F(CompanyPages, TheHeaderFollowsTheDefaultCompanyAndOnlyOneStaysMarked) {
    // The file starts with two marks; the header names the first of them, A.
    auto rows = companies({{"A", false, true}, {"B", false, true}, {"C", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* header = child<QLabel>("lblLocDefault");
    MemTable& c = win->config().companies();
    ASSERT_EQ(header->text(), "Default Company: A [local]");

    // Renamed in the grid.
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // F2 opens the cell's editor, which then holds the focus. The cast confirms that, so the
    // typing goes into the cell and not into the grid.
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "Alpha");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    child<QAction>("acSave")->trigger();
    EXPECT_EQ(header->text(), "Default Company: Alpha [local]");

    // Set Default on C clears both earlier marks.
    c.moveTo(2);
    child<QPushButton>("btnSet")->click();
    QStringList marked;
    // Counts with allRecordCount(), so a mark on a row hidden by the filter would be found as
    // well.
    for (int r = 0; r < c.allRecordCount(); ++r)
        if (c.cell(r, "Default").toBool()) marked << c.cell(r, "CompanyName").toString();
    EXPECT_EQ(marked, QStringList{"C"});
    EXPECT_EQ(header->text(), "Default Company: C [local]");

    // Deleted: the header no longer names it.
    prompts->answerYes();
    QTest::keyClick(win.get(), Qt::Key_Delete);
    // C was the current row, so the Delete key took it, and with it the only mark that was left.
    ASSERT_EQ(c.allRecordCount(), 2);
    EXPECT_EQ(header->text(), "Default Company: ");
    EXPECT_EQ(child<QLabel>("lblRemDefault")->text(), "Default Company: ");
}

// Closing looks at the companies shown under the present filter. If there is just one, it becomes
// the default without a question; with two and no default, the window stays open.
TEST_F(CompanyPages, CloseRequiresADefaultUnlessExactlyOneIsShown) {
    auto rows = companies({{"A", false, false}, {"B", false, false}, {"R", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    // Remote filter kept while another page is shown.
    win->setActivePage(Page::CompaniesRemote);
    win->setActivePage(Page::Versions);
    // One of three, although Versions is active: the remote filter stays when a page without
    // companies is shown.
    EXPECT_EQ(win->config().companies().recordCount(), 1);
    ASSERT_TRUE(closeWindow());  // the one remote company becomes default
    auto back = stored("COMPANIES");
    EXPECT_TRUE(back->cell(2, "Default").toBool());
    // Ends the first window before the file is written again. start() alone would build the new
    // window while the old one still existed.
    win.reset();

    auto two = companies({{"A", false, false}, {"B", false, false}});
    writeConfig({{"COMPANIES", two.get()}});
    start();
    EXPECT_FALSE(closeWindow());
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "Please set a Default Company");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Information);
}

TEST_F(CompanyPages, PageChangesShowTheRightButtonsAndMenus) {
    start();
    // For each page, whether the four controls are shown and what the action menu lists, in order.
    struct Case {
        Page page;
        bool load, tools, dbButtons, action;
        QStringList entries;
    };
    const QStringList local = {"mnuValidate",  "mnuBackup", "mnuCopy",
                               "CreateBankDB", "-",         "mnuRestore"};
    // The remote page has the local entries plus a separator and mnuAdminTools; the two update
    // pages have the download alone, and Import has nothing.
    const QList<Case> cases = {
        {Page::CompaniesRemote, true, false, true, true, local + QStringList{"-", "mnuAdminTools"}},
        {Page::CompaniesLocal, false, false, true, true, local},
        {Page::Versions, false, false, false, true, {"mnuDownload"}},
        {Page::UtilityUpdates, false, false, false, true, {"mnuDownload"}},
        {Page::Import, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        win->setActivePage(c.page);
        const std::string name = pageObjectName(c.page).toStdString();
        // isVisibleTo() asks whether the widget would show if the window did, so the result does
        // not depend on the window being on screen.
        EXPECT_EQ(child<QPushButton>("btnLoad")->isVisibleTo(win.get()), c.load) << name;
        EXPECT_EQ(child<QPushButton>("btnTools")->isVisibleTo(win.get()), c.tools) << name;
        EXPECT_EQ(child<QWidget>("pnlDBButtons")->isVisibleTo(win.get()), c.dbButtons) << name;
        EXPECT_EQ(child<QPushButton>("btnAction")->isVisibleTo(win.get()), c.action) << name;
        EXPECT_EQ(visibleEntries(child<QMenu>("pumnuAction")), c.entries) << name;
    }
    // With no update list fetched, nothing can be downloaded.
    win->setActivePage(Page::UtilityUpdates);
    // Compares addresses: it must be the very list of the page, not an equal one.
    EXPECT_EQ(&win->activeUpdateList(), &child<UpdatesPage>("tsUtilityUpdates")->list());
    emit child<QMenu>("pumnuAction")->aboutToShow();
    // In a menu text a single & marks the shortcut letter and && stands for one visible ampersand.
    EXPECT_EQ(child<QAction>("mnuDownload")->text(), "&Download && Install");
    EXPECT_FALSE(child<QAction>("mnuDownload")->isEnabled());
}

// The overrides stored in the list show on their page from the start,
// typed over in the grid like the other pages' rows.
TEST_F(CompanyPages, StoredOverridesShowFromTheStart) {
    MemTable ov;
    storeOneOverride(ov);
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}, {"OVERRIDES", &ov}});
    start();
    ASSERT_TRUE(win->isPageShown(Page::Overrides));
    win->setActivePage(Page::Overrides);
    auto* grid = child<QAbstractItemView>("DBViewOverrides");
    // Fatal, because the next checks read row 0.
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "Alternate application path");
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "/opt/norvane");
}

TEST_F(CompanyPages, RecordKeysDoNothingOnPagesThatDoNotShowTheCompanies) {
    StandInServer content;  // the update pages fetch their lists when shown
    // The address must be in the environment before start(), and the server has to exist before
    // its address can be asked for.
    ScopedEnv cloudHost("NORVANE_CLOUDHOST", content.baseUrl().toUtf8());
    MemTable ov;
    storeOneOverride(ov);
    MemTable fb;
    fb.setFieldDefs(ClientConfig::firebirdLayout());
    fb.open();
    fb.append();
    fb.setValue("DBUser", "ALTUSER");
    fb.post();
    auto rows = companies({{"A", false, true}, {"B", false, false}, {"R", true, false}});
    writeConfig({{"COMPANIES", rows.get()}, {"OVERRIDES", &ov}, {"FIREBIRD", &fb}});
    start();
    const QByteArray fileBefore = readAll(cfgPath());
    MemTable& c = win->config().companies();
    // Two snapshots are kept, the file's bytes and the table written out as a document, so a
    // change in memory shows even if it was never saved.
    const QByteArray tableBefore = writeTableDocument(c);

    const QList<Page> otherPages = {Page::Versions, Page::UtilityUpdates, Page::Import,
                                    Page::Firebird, Page::Overrides};
    // The order matters. Insert and Ctrl+S would add a company and store it, Delete would remove
    // one, and after Escape the last two keys try again.
    const QList<QKeyCombination> keys = {Qt::Key_Insert, Qt::CTRL | Qt::Key_S, Qt::Key_Delete,
                                         Qt::Key_Escape, Qt::Key_Insert,       Qt::Key_Delete};
    // Both company pages take a turn, because the last one shown decides the filter and the
    // current row that a stray key would act on.
    for (Page lastCompanyPage : {Page::CompaniesLocal, Page::CompaniesRemote}) {
        for (Page page : otherPages) {
            const std::string name = pageObjectName(page).toStdString();
            win->setActivePage(lastCompanyPage);
            c.last();  // the row a Delete would take
            win->setActivePage(page);
            ASSERT_EQ(win->activePage(), page) << name;
            for (const char* action : {"acAdd", "acSave", "acCancel", "acDelete"})
                EXPECT_FALSE(child<QAction>(action)->isEnabled()) << name << " " << action;
            // The keyboard is back in the window after the page's fetch.
            ASSERT_TRUE(QTest::qWaitForWindowActive(win.get(), 2000)) << name;
            for (const QKeyCombination& key : keys) {
                prompts->answerYes();  // whatever were asked, the user would say Yes
                // Keys go to the focused widget as real ones would; with no focus at all they go
                // to the window.
                QWidget* target =
                    QApplication::focusWidget() ? QApplication::focusWidget() : win.get();
                QTest::keyClick(target, key.key(), key.keyboardModifiers());
            }
            EXPECT_EQ(c.state(), MemTable::State::Browse) << name;
            EXPECT_EQ(writeTableDocument(c), tableBefore) << name;
            EXPECT_EQ(readAll(cfgPath()), fileBefore) << name;
            // Counts questions for which no answer was queued; zero means none slipped past the
            // script.
            EXPECT_EQ(prompts->unanswered, 0) << name;
            EXPECT_FALSE(prompts->texts().join(' ').contains("delete")) << name;
            // As no question is expected, the six queued answers stay unused. Over two company
            // pages and five other pages that would be 60, and a stray Yes would confirm the
            // deletion tested further down.
            prompts->answers.clear();
        }
    }

    // On a company page the keys work again, and the question says which
    // company goes.
    win->setActivePage(Page::CompaniesLocal);
    EXPECT_TRUE(child<QAction>("acDelete")->isEnabled());
    // Moves to B, so the name in the question can be told from that of the default company A.
    ASSERT_TRUE(c.locate(QStringLiteral("CompanyName"), QStringLiteral("B")));
    prompts->shown.clear();
    prompts->answerNo();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get(), 2000));
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "Are you sure you wish to delete the company \"B\"?");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Confirmation);
    // The answer was No, so all three companies remain, the remote one included.
    EXPECT_EQ(c.allRecordCount(), 3);
}

TEST_F(CompanyPages, EnterOnTheDeleteQuestionKeepsTheCompany) {
    auto rows = companies({{"A", false, true}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    const QByteArray before = readAll(cfgPath());
    MemTable& c = win->config().companies();
    ASSERT_TRUE(c.locate(QStringLiteral("CompanyName"), QStringLiteral("B")));
    // The window's own message boxes, answered with the keyboard.
    QtPrompts real(win.get());
    // The scripted prompts answer without a window, so the real ones are put in for this one
    // question.
    defaultRunContext().prompts = &real;
    const EnterAnswer answer = answerWithEnter([&] { QTest::keyClick(win.get(), Qt::Key_Delete); });
    // Put back before the real prompts go out of scope, or the run context would keep a pointer to
    // a dead object.
    defaultRunContext().prompts = prompts.get();
    EXPECT_EQ(answer.asked, "Are you sure you wish to delete the company \"B\"?");
    // No must be the default button, since Enter presses that one.
    EXPECT_TRUE(answer.noIsDefault);
    EXPECT_EQ(c.allRecordCount(), 2);
    EXPECT_EQ(readAll(cfgPath()), before);
}

TEST_F(CompanyPages, LongValuesAreCutAndMasksAndBrowserBehave) {
    start();
    MemTable& c = win->config().companies();
    child<QAction>("acAdd")->trigger();
    c.setValue("CompanyName", QString(300, 'x'));
    c.setValue("DBPass", "pw");
    child<QAction>("acSave")->trigger();
    // The field holds 50 characters, so the 300 given are cut to its length when stored.
    EXPECT_EQ(c.asString("CompanyName").size(), 50);
    // Columns are looked up by field name, so the test does not depend on the order of the fields.
    const int passCol = child<MemTableModel>("dsCompaniesLoc")->columnOfField("DBPass");
    const QModelIndex passIdx = child<MemTableModel>("dsCompaniesLoc")->index(0, passCol);
    auto* delegate = child<CompanyGrid>("DBViewCompaniesLoc")->itemDelegateForColumn(passCol);
    ASSERT_NE(delegate, nullptr);
    // One star for each character, two for "pw".
    EXPECT_EQ(static_cast<PasswordDelegate*>(delegate)->displayText(passIdx.data(), {}), "**");
    EXPECT_TRUE(
        child<CompanyGrid>("DBViewCompaniesLoc")
            ->isColumnHidden(child<MemTableModel>("dsCompaniesLoc")->columnOfField("RecID")));
    // The same column has a different caption on each page, although both models show one table.
    EXPECT_EQ(child<MemTableModel>("dsCompaniesLoc")->headerData(2, Qt::Horizontal).toString(),
              "Computer Name/Port");
    EXPECT_EQ(child<MemTableModel>("dsCompaniesRem")->headerData(2, Qt::Horizontal).toString(),
              "Host Name:Port");

    // The browser starts in a folder that exists.
    EXPECT_EQ(CompanyGrid::browseStartFolder("", win->appPath()), win->appPath());
    // Neither "nope" nor "deeper" exists, so the search climbs until it reaches the temporary
    // folder.
    EXPECT_EQ(CompanyGrid::browseStartFolder(dir.path() + "/nope/deeper/x.fdb", win->appPath()),
              dir.path());
    {
        // The Windows side's path starts in the folder Wine maps it to.
        WinePrefixFixture wine;
        // Taking the path of a file named x gives the folder that holds it.
        const QString data = QFileInfo(wine.onDriveC("NORVANE/Data/x")).path();
        // The Windows path differs from the folder in letter case, as in DATA and Data, and must
        // still find it. Both sides are made canonical, so links on the way do not matter.
        EXPECT_EQ(
            QDir(CompanyGrid::browseStartFolder("C:\\Norvane\\DATA\\MAIN.FDB", win->appPath()))
                .canonicalPath(),
            QDir(data).canonicalPath());
        // No drive R: is set up here, so the program's own folder is used instead.
        EXPECT_EQ(CompanyGrid::browseStartFolder("R:\\Data\\MAIN.FDB", win->appPath()),
                  win->appPath());
    }
    const int pathCol = child<MemTableModel>("dsCompaniesLoc")->columnOfField("DatabasePath");
    child<CompanyGrid>("DBViewCompaniesLoc")->setFocus();
    // F3 acts on the current cell, which therefore has to be in the path column.
    child<CompanyGrid>("DBViewCompaniesLoc")
        ->setCurrentIndex(child<MemTableModel>("dsCompaniesLoc")->index(0, pathCol));
    prompts->chooseFile(dir.path() + "/SALES.FDB");
    QTest::keyClick(child<CompanyGrid>("DBViewCompaniesLoc"), Qt::Key_F3);
    ASSERT_EQ(prompts->dialogs.size(), 1);
    // The new company has no path yet, so browsing starts in the program folder.
    EXPECT_EQ(prompts->dialogs[0].initialDir, win->appPath());
    EXPECT_TRUE(prompts->dialogs[0].filter.isEmpty());
    EXPECT_EQ(c.asString("DatabasePath"), dir.path() + "/SALES.FDB");
}

TEST_F(CompanyPages, ColourIsStoredWithRedInTheLowestByte) {
    // Red fills bits 0 to 7, green 8 to 15 and blue 16 to 23. In 0x00A5FF the FF is red 255, A5 is
    // green 165 and 00 is blue 0.
    EXPECT_EQ(colourToInt(QColor(255, 0, 0)), 0x0000FF);
    EXPECT_EQ(colourToInt(QColor(0, 0, 255)), 0xFF0000);
    EXPECT_EQ(intToColour(0x00A5FF), QColor(255, 165, 0));  // orange
}

// The selected company stays selected: at start it is the default one, and
// pages turned between selecting and commanding change nothing; the command
// acts on the row the user sees.
TEST_F(CompanyPages, TheSelectedCompanyStaysWhilePagesTurn) {
    // The default stands second, so selecting it at the start cannot be mistaken for simply being
    // on the first row.
    auto rows = companies({{"Alpha", false, false},
                           {"Beta Builders", false, true},
                           {"Gamma", false, false},
                           {"Remote One", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    MemTable& c = win->config().companies();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    EXPECT_EQ(c.asString("CompanyName"), "Beta Builders");
    EXPECT_EQ(grid->currentIndex().row(), 1);

    // Choosing a cell in the grid also moves the table's current record, which the command reads.
    grid->setCurrentIndex(grid->model()->index(2, 0));
    ASSERT_EQ(c.asString("CompanyName"), "Gamma");
    auto* tabs = child<QTabWidget>("pcMaster");
    // The way round passes the remote page, whose filter hides Gamma, so the selection has to be
    // found again on return.
    for (int i = 1; i < tabs->count(); ++i) tabs->setCurrentIndex(i);
    tabs->setCurrentIndex(0);
    // Lets work queued by the page changes run, in case it would still move the selection.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.asString("CompanyName"), "Gamma");
    EXPECT_EQ(grid->currentIndex().row(), 2);
    prompts->answerNo();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(prompts->shown.size(), 1);
    // The question names Gamma, which proves that the command acts on the row marked in the grid.
    EXPECT_EQ(prompts->shown[0].text, "Are you sure you wish to delete the company \"Gamma\"?");
}
