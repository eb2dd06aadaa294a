// Editing companies the way a user does: typing into cells, the path editor
// with its browser, Save with an editor still open, closing with a row not
// yet saved, and keyboard page navigation.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "AppFixture.h"
#include "KeyTyping.h"
#include "app/CompanyGrid.h"

using namespace nrv;
using namespace nrv::test;

using Editing = AppFixture;

namespace {

// Looks the column up by field name, so the tests do not depend on the column order. The row
// counts from zero.
QModelIndex cellOf(MemTableModel* model, int row, const char* field) {
    return model->index(row, model->columnOfField(QLatin1String(field)));
}

}  // namespace

// Three rounds of editing run on the same cell of the single company, and each starts from the
// value the one before left: first the stored path, then the picked one, then the typed one.
TEST_F(Editing, PathEditorStartsWithTheStoredPathAndWritesBackWhatIsTypedOrPicked) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    auto* model = child<MemTableModel>("dsCompaniesLoc");
    MemTable& c = win->config().companies();
    // A copy taken before any editing, so the later comparison is with the original path. The name
    // hides the stored() helper inside this test. The assertion on the next line pins the path
    // that the fixture derives from the company name "Sales".
    const QString stored = c.asString("DatabasePath");
    ASSERT_EQ(stored, "/data/Sales.fdb");

    // Open and confirm without a change: the path stays.
    grid->setFocus();
    grid->setCurrentIndex(cellOf(model, 0, "DatabasePath"));
    QTest::keyClick(grid, Qt::Key_F2);
    // The line edit belongs to the open editor, so it is looked up again after every F2. A pointer
    // kept from an earlier round may refer to an editor that has been deleted.
    auto* text = grid->findChild<QLineEdit*>("edtPathText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), stored);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(c.asString("DatabasePath"), stored);

    // F3 inside the open editor browses from the folder of the cell's text;
    // the pick lands in the cell.
    const QString picked = dir.path() + "/SALES2.FDB";
    QTest::keyClick(grid, Qt::Key_F2);
    text = grid->findChild<QLineEdit*>("edtPathText");
    ASSERT_NE(text, nullptr);
    // The text names a file in an "archive" folder that this test does not create. The dialog is
    // therefore expected to start one level up, in dir.path().
    text->setText(dir.path() + "/archive/old.fdb");
    // The answer has to be set before the key is sent, because keyClick returns after F3 has been
    // handled and the dialog is counted right after it.
    prompts->chooseFile(picked);
    QTest::keyClick(text, Qt::Key_F3);
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].initialDir, dir.path());
    // The pick alone must enable Save, before Return has confirmed the editor.
    EXPECT_TRUE(child<QAction>("acSave")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    child<QAction>("acSave")->trigger();
    EXPECT_EQ(c.asString("DatabasePath"), picked);
    // The delegate closes the editor Return left on the event queue.
    QCoreApplication::processEvents();

    // Typed text is written back.
    grid->setCurrentIndex(cellOf(model, 0, "DatabasePath"));
    QTest::keyClick(grid, Qt::Key_F2);
    text = grid->findChild<QLineEdit*>("edtPathText");
    ASSERT_NE(text, nullptr);
    // Selecting first makes the typed characters replace the path already in the editor instead of
    // being added to it.
    text->selectAll();
    typeText("/srv/x.fdb");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    child<QAction>("acSave")->trigger();
    EXPECT_EQ(c.asString("DatabasePath"), "/srv/x.fdb");
}

TEST_F(Editing, TypingEnablesSaveAndCtrlSSavesWhatTheOpenEditorHolds) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    auto* model = child<MemTableModel>("dsCompaniesLoc");
    grid->setFocus();
    grid->setCurrentIndex(cellOf(model, 0, "CompanyName"));
    // Baseline for the checks below: moving to a cell is not a change, so Save is still disabled.
    EXPECT_FALSE(child<QAction>("acSave")->isEnabled());
    typeText("Northwind");  // the first key opens the editor
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_TRUE(child<QAction>("acSave")->isEnabled());
    EXPECT_TRUE(child<QAction>("acCancel")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnDBSave")->isEnabled());
    // The shortcut goes to the open editor itself, with no Return before it. Saving thus has to
    // fetch the uncommitted text from the editor, or "Northwind" would be lost.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    MemTable& c = win->config().companies();
    // Back in Browse state, the table has no edit pending.
    EXPECT_EQ(c.state(), MemTable::State::Browse);
    EXPECT_EQ(c.asString("CompanyName"), "Northwind");
    EXPECT_FALSE(child<QAction>("acSave")->isEnabled());
}

TEST_F(Editing, ACompanyNotYetSavedIsKeptAtClose) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(win->config().companies().state(), MemTable::State::Insert);
    // The record being inserted is already a row of the grid, and recNo() gives its position, so
    // the name goes into the new row and not into "Sales".
    grid->setCurrentIndex(cellOf(child<MemTableModel>("dsCompaniesLoc"),
                                 win->config().companies().recNo(), "CompanyName"));
    typeText("Added");  // still in its editor when the window closes
    ASSERT_TRUE(closeWindow());
    auto back = stored("COMPANIES");
    // "Sales" is record 0 and the inserted company record 1. The new one must also be stored as
    // local, since it was added in the local grid.
    ASSERT_EQ(back->allRecordCount(), 2);
    EXPECT_EQ(back->cell(1, "CompanyName").toString(), "Added");
    EXPECT_FALSE(back->cell(1, "RemoteDatabase").toBool());
}

TEST_F(Editing, PageKeysSkipHiddenPages) {
    start();
    auto* tabs = child<QTabWidget>("pcMaster");
    win->setActivePage(Page::CompaniesRemote);
    // One key press and the page that must be active after it. Each step starts from the page the
    // previous one reached, so the order of the list matters.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Page expected;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Starting at CompaniesRemote, the steps go forward to Import, wrap round to CompaniesLocal,
    // wrap back to Import and return page by page to CompaniesRemote. The btnLoad check after the
    // loop relies on ending there. Shift+Tab is sent as Key_Backtab, which is how Qt reports it.
    const QList<Step> steps = {
        {Qt::Key_Tab, ctrl, Page::Versions},        {Qt::Key_PageDown, ctrl, Page::UtilityUpdates},
        {Qt::Key_Tab, ctrl, Page::Import},          {Qt::Key_Tab, ctrl, Page::CompaniesLocal},
        {Qt::Key_Backtab, ctrlShift, Page::Import}, {Qt::Key_PageUp, ctrl, Page::UtilityUpdates},
        {Qt::Key_PageUp, ctrl, Page::Versions},     {Qt::Key_PageUp, ctrl, Page::CompaniesRemote},
    };
    for (const Step& s : steps) {
        // The keyboard is back in the window after each page's fetch.
        EXPECT_TRUE(QTest::qWaitForWindowActive(win.get(), 2000));
        // focusWidget() is null when no widget has the focus; the key then goes to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : win.get();
        QTest::keyClick(target, s.key, s.mods);
        EXPECT_EQ(win->activePage(), s.expected) << pageObjectName(s.expected).toStdString();
        EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex()));
    }
    // The rules of the page shown ran: the remote page offers Load.
    EXPECT_TRUE(child<QPushButton>("btnLoad")->isVisibleTo(win.get()));
}

TEST_F(Editing, ColumnCaptionsAreNeverClipped) {
    start();
    for (const char* name : {"DBViewCompaniesLoc", "DBViewCompaniesRem"}) {
        auto* grid = child<CompanyGrid>(name);
        QHeaderView* header = grid->horizontalHeader();
        for (int col = 0; col < grid->model()->columnCount(); ++col) {
            // A hidden column reports a width of 0 and would fail the comparison with its size
            // hint.
            if (grid->isColumnHidden(col)) continue;
            const QString caption = grid->model()->headerData(col, Qt::Horizontal).toString();
            EXPECT_GE(grid->columnWidth(col), header->sectionSizeHint(col))
                << name << " " << caption.toStdString();
        }
    }
}

TEST_F(Editing, UnbuiltButtonsSaySo) {
    start();
    win->setActivePage(Page::CompaniesLocal);
    child<QAction>("BaseData1")->trigger();
    child<QAction>("mnuMetadata")->trigger();
    // Comparing the whole list checks the order too, and that no other prompt appeared.
    EXPECT_EQ(prompts->texts(), (QStringList{"\"Base Data\" is not available in this version.",
                                             "\"Metadata\" is not available in this version."}));
}

// The "..." button of the path editor is reached with Tab and says F3 does
// the same; the column's caption says so too.
TEST_F(Editing, ThePathBrowserIsReachedByTabAndItsKeyIsShown) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    auto* model = child<MemTableModel>("dsCompaniesLoc");
    const int col = model->columnOfField(QStringLiteral("DatabasePath"));
    EXPECT_TRUE(model->headerData(col, Qt::Horizontal, Qt::ToolTipRole).toString().contains("F3"));
    grid->setFocus();
    grid->setCurrentIndex(model->index(0, col));
    QTest::keyClick(grid, Qt::Key_F2);
    auto* text = grid->findChild<QLineEdit*>("edtPathText");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->hasFocus());
    // Tab must move within the editor here. If it committed and closed the editor, as Tab does in
    // an ordinary cell, the button could not be reached by keyboard.
    QTest::keyClick(text, Qt::Key_Tab);
    auto* button = grid->findChild<QToolButton*>("btnBrowsePath");
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_TRUE(button->toolTip().contains("F3"));
    const QString picked = dir.path() + "/PICKED.FDB";
    prompts->chooseFile(picked);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(prompts->dialogs.size(), 1);
    // Shift+Tab goes back to the path, which now holds the pick.
    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    // Comparing with the pointer found earlier shows that browsing kept the same editor open and
    // did not replace it.
    ASSERT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(text->text(), picked);
    QTest::keyClick(text, Qt::Key_Return);
    child<QAction>("acSave")->trigger();
    EXPECT_EQ(win->config().companies().asString("DatabasePath"), picked);
}

// Whichever way the focus leaves the path editor, what was typed stays: Enter,
// Tab to its button and Tab out of the grid, a click on another widget, or a
// page switch.
TEST_F(Editing, EveryWayOutOfThePathEditorKeepsWhatWasTyped) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    auto* model = child<MemTableModel>("dsCompaniesLoc");
    auto* tabs = child<QTabWidget>("pcMaster");
    // A name for the failure trace and the action that takes the focus out of the open editor.
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    // The click is represented by giving the tab bar the focus with the mouse reason. An ASSERT
    // inside one of these lambdas returns from the lambda alone, so the loop body carries on after
    // it fails.
    const Way ways[] = {
        {"Enter", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Tab to the button, Tab out of the grid",
         [] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget()->objectName(), "btnBrowsePath");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"a click elsewhere", [tabs] { tabs->tabBar()->setFocus(Qt::MouseFocusReason); }},
        {"a page switch and back",
         [tabs] {
             // Index 0 has to be the page with the local grid, as the next round needs it shown
             // again.
             tabs->setCurrentIndex(1);
             tabs->setCurrentIndex(0);
         }},
    };
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        grid->setFocus();
        grid->setCurrentIndex(cellOf(model, 0, "DatabasePath"));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* text = grid->findChild<QLineEdit*>("edtPathText");
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->hasFocus());
        text->selectAll();
        // Each round types its own path, WAY1 to WAY4, so a value left by the previous round
        // cannot pass the check.
        const QString typed = QStringLiteral("/srv/data/WAY%1.FDB").arg(++n);
        typeText(typed);
        way.leave();
        QCoreApplication::processEvents();
        // processEvents() does not by itself deliver the deletions requested with deleteLater()
        // here, so they are sent explicitly. Otherwise findChild could still find an editor that
        // is already closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The editor is closed, not left open to be thrown away later.
        EXPECT_EQ(grid->findChild<QLineEdit*>("edtPathText"), nullptr);
        // Saving comes after the editor has gone, so the path must have reached the table when the
        // focus left.
        child<QAction>("acSave")->trigger();
        EXPECT_EQ(win->config().companies().asString("DatabasePath"), typed);
    }
}

// A company without a database shows it: its empty path cell says "no
// database" in the placeholder's colour; a path shows as itself.
TEST_F(Editing, ACompanyWithoutADatabaseSaysSoInItsPathCell) {
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    child<QAction>("acAdd")->trigger();
    // No cell is selected first: adding must leave the keyboard ready for the name of the new
    // company. Its path is left empty for the check below.
    typeText("Pending Co");
    child<QAction>("acSave")->trigger();
    auto* grid = child<CompanyGrid>("DBViewCompaniesLoc");
    auto* model = child<MemTableModel>("dsCompaniesLoc");
    const int col = model->columnOfField(QStringLiteral("DatabasePath"));
    auto* delegate = qobject_cast<PathDelegate*>(grid->itemDelegateForColumn(col));
    ASSERT_NE(delegate, nullptr);
    struct Row {
        int row;
        QString text;
        bool placeholder;
    };
    // Row 0 is "Sales" with its path, row 1 the company just added.
    for (const Row& r : {Row{0, "/data/Sales.fdb", false}, Row{1, "no database", true}}) {
        QStyleOptionViewItem option;
        // Takes the palette from the viewport, so the colours compared below are those of the
        // grid.
        option.initFrom(grid->viewport());
        // Asks the delegate directly for the text and colours it would paint, which avoids
        // comparing pixels. PathDelegate has to keep this method public for that.
        delegate->initStyleOption(&option, model->index(r.row, col));
        EXPECT_EQ(option.text, r.text);
        // The text brush must equal the placeholder brush for row 1 and differ from it for row 0,
        // so the test also needs a palette in which the two are different.
        EXPECT_EQ(option.palette.brush(QPalette::Active, QPalette::Text) ==
                      option.palette.brush(QPalette::Active, QPalette::PlaceholderText),
                  r.placeholder)
            << r.row;
    }
}
