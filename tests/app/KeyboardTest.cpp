// The window driven with the keyboard, as a user without a mouse drives it:
// typing after Add, Enter in a field, Tab out of a grid, mnemonics, and what
// cells and their editors show and accept.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "AppFixture.h"
#include "KeyTyping.h"
#include "TempDir.h"
#include "app/ApiSettingsDialog.h"
#include "app/ConfigPassDialog.h"
#include "app/DataGrid.h"
#include "app/ValidateOptionsDialog.h"
#include "server/ServerConfig.h"

#include <algorithm>

using namespace nrv;
using namespace nrv::test;

using Keyboard = AppFixture;

TEST_F(Keyboard, AddLeavesTheFocusInTheNewRowReadyForTyping) {
    start();
    struct Case {
        Page page;
        const char* grid;
        MemTable* table;
        const char* field;
    };
    const Case cases[] = {
        {Page::CompaniesLocal, "DBViewCompaniesLoc", &win->config().companies(), "CompanyName"},
        {Page::CompaniesRemote, "DBViewCompaniesRem", &win->config().companies(), "CompanyName"},
        {Page::DbConfig, "DBViewDBConfig", &win->server().configurations(), "DatabaseDescription"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        win->setPageShown(c.page, true);
        win->setActivePage(c.page);
        const int before = c.table->allRecordCount();
        QTest::mouseClick(child<QPushButton>("btnDBAdd"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(child<DataGrid>(c.grid)->isAncestorOf(focus));
        // The blank would press a button that kept the focus.
        typeText("Acme Ltd");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        child<QAction>("acSave")->trigger();
        ASSERT_EQ(c.table->allRecordCount(), before + 1);
        EXPECT_EQ(c.table->cell(before, QLatin1String(c.field)).toString(), "Acme Ltd");
    }
}

TEST_F(Keyboard, ATypedImportPathCountsAndEnterInAFieldNeverCloses) {
    QTemporaryDir elsewhere;
    const QString list = elsewhere.filePath("old.dat");
    ASSERT_TRUE(writeAll(list, "not read before the import"));
    start();
    win->setActivePage(Page::Import);
    auto* field = child<QLineEdit>("edtImportFile");
    auto* companiesBox = child<QCheckBox>("chbxCompanies");
    ASSERT_FALSE(companiesBox->isEnabled());  // no multico.dat in the program folder

    field->setFocus();
    field->selectAll();
    typeText(list);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(win->isVisible());
    EXPECT_TRUE(companiesBox->isEnabled());

    // A path that names nothing: the box goes off again, on leaving the field too.
    field->selectAll();
    typeText(list + "x");
    child<QPushButton>("btnOK")->setFocus();
    EXPECT_FALSE(companiesBox->isEnabled());
    EXPECT_TRUE(win->isVisible());
}

TEST_F(Keyboard, TabLeavesAGridAndCtrlTabStillTurnsThePage) {
    auto rows = companies({{"Sales", false, true}, {"Stock", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    auto* grid = child<DataGrid>("DBViewCompaniesLoc");
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        ASSERT_TRUE(grid->hasFocus());
        QTest::keyClick(grid, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && focus != grid && !grid->isAncestorOf(focus)) << key;
    }
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(win->activePage(), Page::CompaniesRemote);
}

namespace {

// The key press a shortcut stands for. X delivers Shift+Tab as Backtab, and
// Qt matches a Backtab press against the Tab form with Shift as well as the
// Backtab forms with and without Shift: all of them are one press.
QKeyCombination pressOf(QKeyCombination k) {
    if (k.key() == Qt::Key_Backtab)
        return QKeyCombination(k.keyboardModifiers() | Qt::ShiftModifier, Qt::Key_Tab);
    return k;
}

}  // namespace

// Two shortcuts for one key press make Qt call the press "ambiguous" and do
// nothing at all, even when both belong to the same action.
TEST_F(Keyboard, NoKeyPressIsNamedByTwoShortcuts) {
    start();
    QHash<int, QString> taken;
    for (QAction* a : win->findChildren<QAction*>()) {
        for (const QKeySequence& seq : a->shortcuts()) {
            if (seq.count() != 1) continue;
            const int press = pressOf(seq[0]).toCombined();
            const QString name = a->objectName() + u' ' + seq.toString();
            EXPECT_FALSE(taken.contains(press))
                << name.toStdString() << " and " << taken.value(press).toStdString();
            taken.insert(press, name);
        }
    }
    // Ctrl+Shift+Tab as X sends it still turns the page back.
    win->setActivePage(Page::CompaniesRemote);
    QTest::keyClick(win.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(win->activePage(), Page::CompaniesLocal);
}

namespace {

// The mnemonic letter of a caption, or 0 when it has none.
QChar mnemonicOf(const QString& caption) {
    const QKeySequence key = QKeySequence::mnemonic(caption);
    return key.isEmpty() ? QChar() : QChar(key[0].key()).toUpper();
}

bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Every captioned button or box of top that can be seen now has a mnemonic,
// and no two share one.
void expectDistinctMnemonics(QWidget* top, const QString& where) {
    QHash<QChar, QString> taken;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(top) || !hasLetter(b->text())) continue;
        const QChar m = mnemonicOf(b->text());
        EXPECT_FALSE(m.isNull()) << where.toStdString() << ": " << b->text().toStdString();
        if (m.isNull()) continue;
        EXPECT_FALSE(taken.contains(m)) << where.toStdString() << ": " << b->text().toStdString()
                                        << " and " << taken.value(m).toStdString();
        taken.insert(m, b->text());
    }
}

void expectDistinctMnemonics(QMenu* menu) {
    QHash<QChar, QString> taken;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a->objectName() == "mnuStatus") continue;  // a status line
        const QChar m = mnemonicOf(a->text());
        EXPECT_FALSE(m.isNull()) << a->text().toStdString();
        EXPECT_FALSE(taken.contains(m))
            << a->text().toStdString() << " and " << taken.value(m).toStdString();
        taken.insert(m, a->text());
    }
}

}  // namespace

TEST_F(Keyboard, MnemonicsExistAndNeverCollide) {
    start();
    win->setPageShown(Page::DbServer, true);
    win->setPageShown(Page::DbConfig, true);
    win->setPageShown(Page::Firebird, true);
    win->setPageShown(Page::Overrides, true);
    child<QWidget>("pnlLog")->show();
    for (Page page : kAllPages) {
        win->setActivePage(page);
        expectDistinctMnemonics(win.get(), pageObjectName(page));
    }
    for (const char* menu : {"pumnuAction", "pumnuTools"}) {
        SCOPED_TRACE(menu);
        expectDistinctMnemonics(child<QMenu>(menu));
    }
    ValidateOptionsDialog validate;
    expectDistinctMnemonics(&validate, "frmOptions");
    ConfigPassDialog password;
    expectDistinctMnemonics(&password, "frmConfigPass");
    ApiSettingsDialog api(dir.path());
    expectDistinctMnemonics(&api, "API settings");
    expectDistinctMnemonics(api.findChild<QMenu*>("pumnuAPI"));
}

TEST_F(Keyboard, CheckBoxCellsShowTheBoxAloneAndEditorsTakeNoMoreThanTheField) {
    auto rows = companies({{"Sales", false, true}});
    MemTable firebird;
    firebird.setFieldDefs(ClientConfig::firebirdLayout());
    firebird.open();
    firebird.append();
    firebird.setValue("DBUser", "ALT");
    firebird.post();
    writeConfig({{"COMPANIES", rows.get()}, {"FIREBIRD", &firebird}});
    start();

    auto* fbGrid = child<DataGrid>("DBViewFirebird");
    const QModelIndex useAlternate = fbGrid->model()->index(0, 1);
    EXPECT_EQ(useAlternate.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(useAlternate.data(Qt::DisplayRole).toString().isEmpty())
        << useAlternate.data(Qt::DisplayRole).toString().toStdString();

    // The editors of a company name and of the alternate user take 50 characters.
    const QString sixty(60, QLatin1Char('n'));
    auto* grid = child<DataGrid>("DBViewCompaniesLoc");
    win->setPageShown(Page::Firebird, true);
    for (auto [page, view, cell] :
         {std::tuple{Page::CompaniesLocal, grid, grid->model()->index(0, 0)},
          std::tuple{Page::Firebird, fbGrid, fbGrid->model()->index(1, 1)}}) {
        win->setActivePage(page);
        view->setFocus();
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), 50);
        editor->selectAll();
        QTest::keyClicks(editor, sixty);
        EXPECT_EQ(editor->text().size(), 50);
        QTest::keyClick(editor, Qt::Key_Escape);
    }

    // A longer value that reaches the table another way is cut, and a blank
    // the cut leaves at the end is not kept.
    MemTable& c = win->config().companies();
    c.first();
    c.edit();
    c.setValue("CompanyName", QString(49, QLatin1Char('x')) + "  and more");
    c.post();
    EXPECT_EQ(c.asString("CompanyName"), QString(49, QLatin1Char('x')));
}
