// Stored passwords read through every channel other than the screen: the
// accessibility interface a screen reader (or any process on the session's
// accessibility bus) walks, tool tips, a copy from the cell, the debug log.
// Only the editor the user opens holds the clear text, in a password field.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "StandInSystemd.h"
#include "TempDir.h"
#include "app/ApiSettingsDialog.h"
#include "common/platform/ServiceControl.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"

using namespace nrv;
using namespace nrv::test;

namespace sf = nrv::serverfield;

namespace {

const QStringList kSecrets = {"CompanySecret1", "FirebirdSecret2", "ServerSecret3", "AdminSecret4",
                              "ClientSecret5",  "ConfigSecret6",   "ApiSecret7"};

// Every text the accessibility interface gives for this object and all
// below it.
void collectAccessibleTexts(QAccessibleInterface* iface, QStringList& out, int depth = 0) {
    if (!iface || depth > 40) return;
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                QAccessible::Help, QAccessible::Accelerator})
        out << iface->text(t);
    if (QAccessibleValueInterface* v = iface->valueInterface()) out << v->currentValue().toString();
    if (QAccessibleTextInterface* t = iface->textInterface())
        out << t->text(0, t->characterCount());
    for (int i = 0; i < iface->childCount(); ++i)
        collectAccessibleTexts(iface->child(i), out, depth + 1);
}

// Every role a view, a tool tip or a copy reads, for each cell of the view.
void collectModelTexts(const QAbstractItemModel* m, QStringList& out) {
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::StatusTipRole),
                             int(Qt::WhatsThisRole), int(Qt::AccessibleTextRole),
                             int(Qt::AccessibleDescriptionRole)})
                out << m->index(r, c).data(role).toString();
}

// The stored passwords found in these texts, named for the failure message.
std::string leaked(const QStringList& texts) {
    QStringList found;
    for (const QString& secret : kSecrets)
        for (const QString& t : texts)
            if (t.contains(secret)) {
                found << secret;
                break;
            }
    return found.join(QStringLiteral(", ")).toStdString();
}

class MaskedPasswords : public AppFixture {
protected:
    StandInSystemd systemd;
    // The server settings take the administrator password from here.
    ScopedEnv iscPassword_{"ISC_PASSWORD", "ServerSecret3"};

    void SetUp() override { setServiceBusAddress(systemd.address()); }
    void TearDown() override {
        AppFixture::TearDown();
        setServiceBusAddress({});
    }

    // Each password cell of a view: opened for editing, it shows the clear
    // text in a password field that the accessibility interface reads
    // masked; a copy from the cell gives no password.
    void checkCells(QAbstractItemView* view) {
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex idx = m->index(r, c);
                const QString clear = idx.data(Qt::EditRole).toString();
                if (!kSecrets.contains(clear)) continue;
                view->setFocus();
                view->setCurrentIndex(idx);
                QGuiApplication::clipboard()->clear();
                QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
                EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(clear))
                    << clear.toStdString();

                // F2 opens the editor (a property grid has opened it already).
                if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                    QTest::keyClick(view, Qt::Key_F2);
                auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                ASSERT_NE(editor, nullptr) << clear.toStdString();
                EXPECT_EQ(editor->echoMode(), QLineEdit::Password) << clear.toStdString();
                EXPECT_EQ(editor->text(), clear);
                QStringList texts;
                collectAccessibleTexts(QAccessible::queryAccessibleInterface(editor), texts);
                EXPECT_EQ(leaked(texts), "") << clear.toStdString();
                QTest::keyClick(editor, Qt::Key_Escape);
            }
        }
    }
};

TEST_F(MaskedPasswords, NoChannelButTheOpenedEditorGivesAStoredPassword) {
    ASSERT_FALSE(systemd.address().isEmpty()) << systemd.error().toStdString();
    auto rows = companies({{"Local", false, true}, {"Remote", true, false}});
    rows->first();
    rows->edit();
    rows->setValue("DBUser", "COMPANYUSER");
    rows->setValue("DBPass", "CompanySecret1");
    rows->post();
    MemTable fb;
    fb.setFieldDefs(ClientConfig::firebirdLayout());
    fb.open();
    fb.append();
    fb.setValue("UseAlternate", true);
    fb.setValue("DBUser", "ALTUSER");
    fb.setValue("DBPass", "FirebirdSecret2");
    fb.post();
    writeConfig({{"COMPANIES", rows.get()}, {"FIREBIRD", &fb}});
    ASSERT_TRUE(writeAll(path("norvaneapi.ini"),
                         "[Settings]\r\nDBUser=APIUSER\r\n"
                         "DBPassword=ApiSecret7\r\n"));
    start({QStringLiteral("debug=true")});

    // Every page shown, the server pages with a password of each kind.
    for (Page p : kAllPages) win->setPageShown(p, true);
    win->setActivePage(Page::DbServer);
    MemTable& settings = win->server().settings();
    ASSERT_EQ(settings.asString(sf::FBPassword), "ServerSecret3");
    settings.edit();
    settings.setValue(sf::AdminPassword, QStringLiteral("AdminSecret4"));
    settings.post();
    win->setActivePage(Page::DbConfig);
    child<QPushButton>("btnDBAdd")->click();
    MemTable& configs = win->server().configurations();
    configs.setValue(sf::DatabaseDescription, QStringLiteral("Offered"));
    configs.setValue(sf::ClientPassword, QStringLiteral("ClientSecret5"));
    configs.setValue(sf::FBPassword, QStringLiteral("ConfigSecret6"));
    child<QPushButton>("btnDBSave")->click();

    // The whole window as the accessibility interface offers it.
    QStringList texts;
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(win.get()), texts);
    EXPECT_EQ(leaked(texts), "");
    // Each grid and property grid, cell by cell and role by role.
    int cellsWithPasswords = 0;
    for (QAbstractItemView* view : win->findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QHeaderView*>(view)) continue;  // the grid's own model again
        QStringList modelTexts;
        collectModelTexts(view->model(), modelTexts);
        EXPECT_EQ(leaked(modelTexts), "") << view->objectName().toStdString();
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                cellsWithPasswords +=
                    kSecrets.contains(m->index(r, c).data(Qt::EditRole).toString());
    }
    // The company grid, the Firebird page, the server settings (two), the
    // configurations (two), and nothing overlooked because it was not there.
    EXPECT_EQ(cellsWithPasswords, 6);
    for (Page p : {Page::CompaniesLocal, Page::Firebird, Page::DbServer, Page::DbConfig}) {
        win->setActivePage(p);
        for (QAbstractItemView* view : win->findChildren<QAbstractItemView*>())
            if (view->isVisible() && !qobject_cast<QHeaderView*>(view)) checkCells(view);
    }

    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(leaked({QString::fromUtf8(readAll(path("debuglog.txt")))}), "");

    // The API service settings dialog, on its own as start-up mode 4 shows it.
    {
        ApiSettingsDialog dialog(dir.path());
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 2000));
        QStringList dialogTexts;
        collectAccessibleTexts(QAccessible::queryAccessibleInterface(&dialog), dialogTexts);
        auto* grid = dialog.findChild<QAbstractItemView*>(QStringLiteral("VGAPISettings"));
        ASSERT_NE(grid, nullptr);
        collectModelTexts(grid->model(), dialogTexts);
        EXPECT_EQ(leaked(dialogTexts), "");
        int apiCells = 0;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            apiCells += grid->model()->index(r, 1).data(Qt::EditRole).toString() == "ApiSecret7";
        EXPECT_EQ(apiCells, 1);
        checkCells(grid);
        dialog.reject();
    }
}

}  // namespace
