// The server pages and the client configuration files as a user meets them:
// typing the server's address, adding configurations, sorting and selecting
// rows with the mouse, the Tools menu, and the Load button with its
// password dialog.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "AppFixture.h"
#include "KeyTyping.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "app/CompanyGrid.h"
#include "app/ConfigPassDialog.h"
#include "app/DataGrid.h"
#include "app/PropertyGrid.h"
#include "config/CompanyFields.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"

using namespace nrv;
using namespace nrv::test;

namespace sf = nrv::serverfield;

namespace {

// Drives the main window through simulated clicks and keys, then checks the live tables behind its
// pages and the configuration file on disk. A test writes its files first and then calls start(),
// since win and the tables reached through it belong to the running window; showServerPages()
// comes before work on the two pages. Rows are found by the description displayed in the grid, so
// the helpers hold after a sort. Prompts and file dialogs come up inside the click that causes
// them, so their answers are queued on prompts beforehand and the texts are checked afterwards.
// The last test needs no window and runs the password dialog by itself.
class ServerPages : public AppFixture {
protected:
    // The program never shows these pages; the tests show them to work on them.
    void showServerPages() {
        win->setPageShown(Page::DbServer, true);
        win->setPageShown(Page::DbConfig, true);
    }

    // The window's own table, not a copy: what the tests set here is what the grid, the Save
    // button and the Tools menu work on.
    MemTable& configs() { return win->server().configurations(); }
    DataGrid* configGrid() { return child<DataGrid>("DBViewDBConfig"); }

    // Adds a configuration with the Add button and saves it with Save.
    void addConfiguration(const QString& description, bool active = true) {
        // Add must leave the table in Insert and Save must bring it back to Browse. In between,
        // the values go straight into the new record instead of being typed into cells.
        child<QPushButton>("btnDBAdd")->click();
        ASSERT_EQ(configs().state(), MemTable::State::Insert);
        configs().setValue(sf::DatabaseDescription, description);
        configs().setValue(sf::RecordActive, active);
        // Gives each row a password that is easy to find, such as CLIENTPWBravo, so that the
        // export test can search a whole file for the common part.
        configs().setValue(sf::ClientPassword, QStringLiteral("CLIENTPW") + description);
        child<QPushButton>("btnDBSave")->click();
        ASSERT_EQ(configs().state(), MemTable::State::Browse);
    }

    // The visual row of a configuration in the grid.
    QRect rowRect(const QString& description) {
        // Asks the grid's model and not the table, so the row number is the displayed one. Column
        // 1 holds the description; the rectangle returned is that of the cell beside it, in column
        // 2.
        QAbstractItemModel* m = configGrid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 1).data().toString() == description)
                return configGrid()->visualRect(m->index(r, 2));
        // Marks the test as failed without stopping it; the caller still gets an empty rectangle.
        ADD_FAILURE() << "no row " << description.toStdString();
        return {};
    }

    // A plain click selects this row alone, while ControlModifier adds it to the rows already
    // selected. The click goes to the viewport because visualRect() gives viewport coordinates.
    void clickRow(const QString& description, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(configGrid()->viewport(), Qt::LeftButton, mods,
                          rowRect(description).center());
    }

    // Opens the Tools menu as its button would and returns it.
    QMenu* openTools() {
        auto* menu = child<QMenu>("pumnuTools");
        // popup() returns at once, where exec() would block until the menu closes. The wait for
        // exposure makes sure the menu is on screen before anyone looks at or clicks its entries.
        menu->popup(win->mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }

    // Clicks an entry of the Tools menu by its object name. The action runs inside the mouse
    // click, with any prompts it raises, so answers have to be queued before this call.
    void clickTool(const char* name) {
        QMenu* menu = openTools();
        auto* action = child<QAction>(name);
        ASSERT_TRUE(action->isEnabled()) << name;
        // Clicks where the entry is drawn instead of triggering the action, so the entry must
        // really be in the menu and reachable. The menu closes itself on the click, which the next
        // check confirms.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        EXPECT_FALSE(menu->isVisible());
    }

    // The descriptions from top to bottom as the grid shows them, which after a sort differs from
    // the order in the table.
    QStringList displayedDescriptions() {
        QStringList out;
        QAbstractItemModel* m = configGrid()->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 1).data().toString();
        return out;
    }
};

TEST_F(ServerPages, HiddenAtStartWithTheirTablesReady) {
    start();
    EXPECT_FALSE(win->isPageShown(Page::DbServer));
    EXPECT_FALSE(win->isPageShown(Page::DbConfig));
    // A reference to the live settings, so the checks further down see each edit, save and cancel
    // without fetching the table again.
    const MemTable& s = win->server().settings();
    ASSERT_EQ(s.allRecordCount(), 1);
    EXPECT_EQ(s.asString(sf::ArchiveDirectory), "/var/lib/norvane/Norvane");

    win->setPageShown(Page::DbServer, true);
    win->setActivePage(Page::DbServer);
    auto* grid = child<PropertyGrid>("VGDBServer");
    ASSERT_TRUE(grid->isVisible());
    QAbstractItemModel* m = grid->model();
    QStringList captions;
    for (int r = 0; r < m->rowCount(); ++r) captions << m->index(r, 0).data().toString();
    // The row numbers used below rest on this order, counted from 0: 2 is the database password, 5
    // the archive directory, 8 the restore directory and 9 the administrator password.
    EXPECT_EQ(captions, (QStringList{"Hostname", "Database Username", "Database Password", "Https",
                                     "HttpPort", "Archive Directory", "Linked Documents Directory",
                                     "Public Documents Directory", "Defaut Directory for Restore",
                                     "Administrator Tools Password"}));
    // The edit role hands out the real password for an editor to work on; the display role gives
    // one asterisk for each character, so a value of eight characters shows as eight asterisks.
    EXPECT_EQ(m->index(2, 1).data(Qt::EditRole).toString(), s.asString(sf::FBPassword));
    EXPECT_EQ(m->index(2, 1).data().toString(), QString(s.asString(sf::FBPassword).size(), u'*'));
    // Passwords are drawn masked.
    for (int row : {2, 9}) {
        // The delegate is set for a whole row, so it paints the caption in column 0 as well as the
        // value in column 1. It has to mask the second and leave the first alone, which is why
        // both style options are checked.
        auto* masked = qobject_cast<PasswordValueDelegate*>(grid->itemDelegateForRow(row));
        ASSERT_NE(masked, nullptr) << row;
        EXPECT_EQ(masked->displayText(QStringLiteral("abc"), QLocale()), "***");
        // The caption beside it stays readable.
        QStyleOptionViewItem caption;
        masked->initStyleOption(&caption, m->index(row, 0));
        EXPECT_EQ(caption.text, captions[row]);
        QStyleOptionViewItem value;
        masked->initStyleOption(&value, m->index(row, 1));
        EXPECT_EQ(value.text, QString(m->index(row, 1).data().toString().size(), u'*'));
    }
    EXPECT_EQ(m->index(8, 1).data(Qt::ToolTipRole).toString(), "Used when restoring a database");
    // The settings are a single record, so on this page there is nothing to add or delete.
    EXPECT_FALSE(child<QAction>("acAdd")->isEnabled());
    EXPECT_FALSE(child<QAction>("acDelete")->isEnabled());

    // Typing the host leaves the record being edited until Save.
    grid->setFocus();
    // Making the value cell current opens its editor, which then takes the typed text. Return goes
    // to the focus widget because the editor, not the grid, has the keyboard by then.
    grid->setCurrentIndex(m->index(0, 1));
    typeText(QStringLiteral("http://db.example"), grid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor is committed and closed queued
    // Committing the editor changes the field but does not post the record. That is what enables
    // Save, and Save ends the edit.
    EXPECT_EQ(s.state(), MemTable::State::Edit);
    EXPECT_TRUE(child<QAction>("acSave")->isEnabled());
    child<QPushButton>("btnDBSave")->click();
    EXPECT_EQ(s.state(), MemTable::State::Browse);
    EXPECT_EQ(s.asString(sf::Host), "http://db.example");

    // The folder picker starts in the row's folder and fills the row.
    prompts->chooseFile(path(QStringLiteral("archive")));
    grid->setCurrentIndex(m->index(5, 1));  // a property grid edits the row it moves to
    auto* browse = grid->findChild<QToolButton*>(QStringLiteral("btnBrowsePath"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].initialDir, "/var/lib/norvane/Norvane");
    // The chosen folder is still in the open editor at this point; it has to be committed before
    // the record can show it.
    grid->commitOpenEditor();
    EXPECT_EQ(s.asString(sf::ArchiveDirectory), path(QStringLiteral("archive")));
    EXPECT_EQ(s.state(), MemTable::State::Edit);
    // Save was not pressed after the folder was chosen, so Cancel brings back the earlier
    // directory.
    child<QPushButton>("btnDBCancel")->click();
    EXPECT_EQ(s.asString(sf::ArchiveDirectory), "/var/lib/norvane/Norvane");
}

TEST_F(ServerPages, ExportWritesTheRowsSelectedInASortedGrid) {
    start();
    showServerPages();
    win->setActivePage(Page::DbServer);
    win->server().settings().edit();
    win->server().settings().setValue(sf::Host, QStringLiteral("https://db.example"));
    win->server().settings().setValue(sf::HttpPort, QVariant());
    win->server().settings().post();
    win->setActivePage(Page::DbConfig);
    // Added out of alphabetical order, so the table order and the sorted order differ. Bravo alone
    // is inactive, which makes the export ask before it goes on.
    for (const char* name : {"Delta", "Alpha", "Charlie", "Bravo"})
        addConfiguration(QLatin1String(name), QLatin1String(name) != QLatin1String("Bravo"));
    // Sort by company name with a click on its caption.
    QHeaderView* header = configGrid()->horizontalHeader();
    // Clicks ten pixels inside the left edge of the caption of column 1, halfway down the header.
    // The position is asked from the header because it depends on the column widths and scrolling.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    ASSERT_EQ(displayedDescriptions(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));

    // Nothing selected: the configuration entries are there but disabled.
    configGrid()->clearSelection();
    // With no row selected, all three entries must stay visible but disabled; they vanish
    // altogether on the settings page, as checked at the end.
    QMenu* menu = openTools();
    for (const char* name : {"mnuConnectionKeys", "mnuPassword", "mnuExport"}) {
        EXPECT_TRUE(child<QAction>(name)->isVisible()) << name;
        EXPECT_FALSE(child<QAction>(name)->isEnabled()) << name;
    }
    menu->hide();

    clickRow(QStringLiteral("Bravo"));
    clickRow(QStringLiteral("Charlie"), Qt::ControlModifier);
    menu = openTools();
    // Two rows are selected now. New keys and a new password are for one configuration at a time,
    // while an export takes several.
    EXPECT_FALSE(child<QAction>("mnuConnectionKeys")->isEnabled());
    EXPECT_FALSE(child<QAction>("mnuPassword")->isEnabled());
    EXPECT_TRUE(child<QAction>("mnuExport")->isEnabled());
    menu->hide();
    clickRow(QStringLiteral("Delta"), Qt::ControlModifier);

    const QString file = path(QStringLiteral("clientconfig.txt"));
    prompts->answerYes();  // Bravo is not active
    // Both answers are in place before the click, since the question about the inactive row and
    // the file dialog come up while the export runs.
    prompts->chooseFile(file);
    clickTool("mnuExport");
    EXPECT_EQ(prompts->texts(),
              (QStringList{"One or more configurations you have selected is not active, do you "
                           "wish to continue?",
                           "Export Complete"}));
    ConfigContainer c;
    c.readFile(file);
    // The file must hold the configurations and no other table, so a single container record is
    // expected.
    ASSERT_EQ(c.table().allRecordCount(), 1);
    EXPECT_EQ(c.table().cell(0, QStringLiteral("TableName")).toString(), "DBCONFIG");
    MemTable exported;
    ASSERT_TRUE(loadTableFromContainer(exported, QStringLiteral("DBCONFIG"), c));
    QStringList names;
    for (int r = 0; r < exported.allRecordCount(); ++r) {
        names << exported.cell(r, sf::DatabaseDescription).toString();
        EXPECT_EQ(exported.cell(r, sf::HostandPort).toString(), "https://db.example:0");
        // Moves the live table to the row of the same description, so that the asString() calls
        // below compare like with like. Comparing by row number would fail, as the two tables are
        // ordered differently.
        ASSERT_TRUE(configs().locate(sf::DatabaseDescription, names.last()));
        EXPECT_EQ(exported.cell(r, sf::DatabaseURL).toString(),
                  configs().asString(sf::DatabaseURL));
        EXPECT_EQ(exported.cell(r, sf::ConnectionKey1).toString(),
                  configs().asString(sf::ConnectionKey1));
    }
    // The rows come out in displayed order; table order would give Delta, Charlie, Bravo. Alpha
    // was not selected and must be absent, which shows that the selected grid rows are matched to
    // the right records after the sort.
    EXPECT_EQ(names, (QStringList{"Bravo", "Charlie", "Delta"}));
    // Looks for the common part of the passwords set by addConfiguration() in the raw bytes of the
    // file: client passwords are not handed out with an export.
    EXPECT_FALSE(readAll(file).contains("CLIENTPW"));

    // The Server Settings page hides the configuration entries.
    win->setActivePage(Page::DbServer);
    menu = openTools();
    EXPECT_FALSE(child<QAction>("mnuExport")->isVisible());
    menu->hide();
}

TEST_F(ServerPages, OneSelectedRowGetsKeysAndAPassword) {
    start();
    showServerPages();
    win->setActivePage(Page::DbConfig);
    addConfiguration(QStringLiteral("Alpha"));
    addConfiguration(QStringLiteral("Beta"));
    // Empties Beta's password, which addConfiguration() had filled, so that the password entry
    // later finds none to replace and has no reason to ask first.
    configs().locate(sf::DatabaseDescription, QStringLiteral("Beta"));
    configs().edit();
    configs().setValue(sf::ClientPassword, QString());
    configs().post();
    // Stored with each post, ids and keys included.
    auto stored = this->stored(QStringLiteral("DBCONFIG"));
    ASSERT_EQ(stored->allRecordCount(), 2);
    // Ids, keys and generated passwords share one form: exactly 32 hexadecimal digits in upper
    // case, without hyphens or braces.
    const QRegularExpression guid(QStringLiteral("^[0-9A-F]{32}$"));
    EXPECT_TRUE(guid.match(stored->cell(1, sf::DatabaseURL).toString()).hasMatch());
    // Two configurations must never share an id, as the id is what tells one database from
    // another.
    EXPECT_NE(stored->cell(0, sf::DatabaseURL), stored->cell(1, sf::DatabaseURL));

    clickRow(QStringLiteral("Beta"));
    // Read before the tool runs, because the new key takes the place of the old one in the same
    // record.
    const QString oldKey = configs().asString(sf::ConnectionKey1);
    prompts->answerYes();
    clickTool("mnuConnectionKeys");
    // Finds Beta again, so the check does not depend on which record the tool left current.
    ASSERT_TRUE(configs().locate(sf::DatabaseDescription, QStringLiteral("Beta")));
    EXPECT_NE(configs().asString(sf::ConnectionKey1), oldKey);
    EXPECT_TRUE(guid.match(configs().asString(sf::ConnectionKey1)).hasMatch());

    // No password yet: made without asking, then the clipboard question.
    prompts->shown.clear();
    prompts->answerYes();
    clickTool("mnuPassword");
    EXPECT_EQ(prompts->texts(), QStringList{"Would you like to copy to clipboard?"});
    ASSERT_TRUE(configs().locate(sf::DatabaseDescription, QStringLiteral("Beta")));
    const QString password = configs().asString(sf::ClientPassword);
    EXPECT_TRUE(guid.match(password).hasMatch());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
    // Afterwards the grid's current cell is the new password of Beta. The column is identified by
    // its caption and the row by its description, so neither a column number nor the row order
    // matters.
    const QModelIndex current = configGrid()->currentIndex();
    EXPECT_EQ(configGrid()->model()->headerData(current.column(), Qt::Horizontal).toString(),
              "Client Password");
    EXPECT_EQ(configGrid()->model()->index(current.row(), 1).data().toString(), "Beta");
    // The cell shows it masked.
    EXPECT_EQ(configGrid()->itemDelegateForIndex(current)->metaObject()->className(),
              std::string("nrv::PasswordDelegate"));
    // Read back from the file without a further Save: the tool itself stores the new password.
    // Beta was added second and so is record 1.
    EXPECT_EQ(this->stored(QStringLiteral("DBCONFIG"))->cell(1, sf::ClientPassword).toString(),
              password);
}

TEST_F(ServerPages, StoredConfigurationsComeBackAndADeletedLastOneDoesNot) {
    // Builds the stored table by hand, in the program's own layout. The fields have to be defined
    // before open(), and the record counts only once it is posted.
    MemTable t;
    t.setFieldDefs(ServerConfig::dbConfigLayout());
    t.open();
    t.append();
    t.setValue(sf::DatabaseDescription, QStringLiteral("Kept"));
    t.setValue(sf::DatabaseURL, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    t.post();
    auto rows = companies({{"Sales", false, true}});
    writeConfig({{"COMPANIES", rows.get()}, {"DBCONFIG", &t}});
    // Kept to show later that the delete reached the file and not just the table in memory.
    const QByteArray before = readAll(cfgPath());
    start();
    // Taken in when the pages are reached, not at start.
    EXPECT_EQ(configs().allRecordCount(), 0);
    showServerPages();
    win->setActivePage(Page::DbConfig);
    ASSERT_EQ(configs().allRecordCount(), 1);
    EXPECT_EQ(configs().asString(sf::DatabaseDescription), "Kept");
    clickRow(QStringLiteral("Kept"));
    prompts->answerYes();
    child<QPushButton>("btnDBDelete")->click();
    EXPECT_EQ(prompts->texts(),
              QStringList{"Are you sure you wish to delete the database configuration \"Kept\"?"});
    EXPECT_EQ(configs().allRecordCount(), 0);
    EXPECT_NE(readAll(cfgPath()), before);
    const auto storedConfigs = this->stored(QStringLiteral("DBCONFIG"));
    // The member has to stay in the file with no records in it. An absent member would give a null
    // pointer here, so this is asserted before the count is read.
    ASSERT_TRUE(storedConfigs);
    EXPECT_EQ(storedConfigs->allRecordCount(), 0);
    // The other members are untouched by the delete.
    const auto storedCompanies = this->stored(QStringLiteral("COMPANIES"));
    ASSERT_TRUE(storedCompanies);
    EXPECT_EQ(storedCompanies->allRecordCount(), 1);
}

TEST_F(ServerPages, ADamagedConfigurationsMemberKeepsNoCompanyOutAndIsCarried) {
    // A configurations member cut off halfway, beside a sound company list.
    MemTable t;
    t.setFieldDefs(ServerConfig::dbConfigLayout());
    t.open();
    t.append();
    t.setValue(sf::DatabaseDescription, QStringLiteral("Offered"));
    t.post();
    const QByteArray whole = writeTableDocument(t);
    // Half the bytes of a valid document: the beginning looks right but the end is missing, so it
    // cannot be read as a table.
    const QByteArray damaged = whole.left(whole.size() / 2);
    auto rows = companies({{"Sales", false, true}, {"Stock", false, false}});
    {
        ConfigContainer c;
        c.clear();
        // Fills the container record by record because writeConfig() takes whole tables and could
        // not write a broken one. Each record pairs a member's name with its bytes.
        for (const auto& [key, data] :
             {std::pair{"COMPANIES", writeTableDocument(*rows)}, std::pair{"DBCONFIG", damaged}}) {
            c.table().append();
            c.table().setValue(QStringLiteral("TableName"), QLatin1String(key));
            c.table().setValue(QStringLiteral("TableData"), data);
            c.table().post();
        }
        c.writeFile(cfgPath());
    }
    // Reads the file afresh on each call and returns the member's bytes without parsing them, so
    // damaged data can be compared exactly. The locate also makes that record the current one for
    // value().
    const auto storedMember = [&] {
        ConfigContainer back;
        back.readFile(cfgPath());
        EXPECT_TRUE(back.table().locate(QStringLiteral("TableName"), QStringLiteral("DBCONFIG")));
        return back.table().value(QStringLiteral("TableData")).toByteArray();
    };

    start();
    // Starting is silent although the member is damaged, and both companies are listed: it is not
    // looked at until the server pages are reached.
    EXPECT_EQ(prompts->texts(), QStringList());
    EXPECT_EQ(child<DataGrid>("DBViewCompaniesLoc")->model()->rowCount(), 2);
    // A company added and saved with the keyboard is stored at close, the
    // member beside it byte for byte.
    QTest::keyClick(win.get(), Qt::Key_Insert);
    // The Insert key has opened a new company record; the name goes into it directly and Ctrl+S
    // posts it.
    win->config().companies().setValue(field::CompanyName, QStringLiteral("Service"));
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    // Closing rewrites the file with three companies. The damaged member has to be carried over as
    // it is, neither dropped nor replaced by an empty table.
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(stored(QStringLiteral("COMPANIES"))->allRecordCount(), 3);
    EXPECT_EQ(storedMember(), damaged);
    // Ends the first window, so the second start reads what the first one left in the file.
    win.reset();

    // Reaching the pages says once that the member cannot be read, and
    // nothing there can store over it.
    start();
    showServerPages();
    win->setActivePage(Page::DbConfig);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown[0].text.contains(cfgPath())) << prompts->shown[0].text.toStdString();
    // The table stays closed after the failed read. An open, empty one could be saved over the
    // damaged member, and its data would be lost for good.
    EXPECT_FALSE(configs().isActive());
    // Tries the ways in which a user might store something: Add, the save key, and leaving and
    // coming back to the page. None may raise a second message or change the member's bytes.
    child<QPushButton>("btnDBAdd")->click();
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    win->setActivePage(Page::DbServer);
    win->setActivePage(Page::DbConfig);
    EXPECT_EQ(prompts->shown.size(), 1);
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(storedMember(), damaged);
}

TEST_F(ServerPages, LoadAsksForThePasswordOfALockedConfiguration) {
    StandInServer service;
    const std::string id = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
    // The password ends in a space on purpose: trimming it anywhere between the dialog and the
    // request would make it a different password.
    service.addRemoteDatabase(id, "open sesame ");
    MemTable t;
    QList<FieldDef> layout = ServerConfig::dbConfigLayout();
    // The stored layout is extended by the host and port, which the loading side needs in each row
    // to know which server to ask.
    layout.append({sf::HostandPort, FieldType::AnsiString, 500});
    t.setFieldDefs(layout);
    t.open();
    t.append();
    t.setValue(sf::DatabaseDescription, QStringLiteral("Remote Co"));
    t.setValue(sf::DatabaseURL, QString::fromStdString(id));
    t.setValue(sf::HostandPort, service.baseUrl());
    t.setValue(sf::ConnectionKey1, QStringLiteral("KEY1"));
    t.post();
    ConfigContainer c;
    c.clear();
    saveTableToContainer(t, QStringLiteral("DBCONFIG"), c, {.toFile = false});
    const QString file = path(QStringLiteral("clientconfig.txt"));
    c.writeFile(file);

    // Turns on the debug log, which is searched for the password at the end; without it there
    // would be no log to check.
    start({"debug=true"});
    win->setActivePage(Page::CompaniesRemote);
    prompts->chooseFile(file);
    bool sawDialog = false;
    // Polled, not waited for: the requests before the dialog keep the
    // window painted and so run timers of their own.
    QTimer poll;
    poll.setInterval(10);
    // Runs inside the event loop of the modal dialog, while the click on Load has not yet
    // returned. Ticks that come before the dialog is up do nothing and leave the timer running.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<ConfigPassDialog*>(QApplication::activeModalWidget());
        if (!d || sawDialog) return;
        // Set before any typing, because handling the keys can let events through, and the dialog
        // must be filled in once only.
        sawDialog = true;
        poll.stop();
        EXPECT_EQ(d->objectName(), "frmConfigPass");
        EXPECT_EQ(d->windowTitle(), "Configuration Password");
        // A fixed size, in the units of the desktop's font, that holds
        // what the dialog shows.
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        EXPECT_GE(d->width(), d->minimumSizeHint().width());
        EXPECT_GE(d->height(), d->minimumSizeHint().height());
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("edtPass"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_GT(edit->width(), d->width() / 2);
        QTest::keyClicks(edit, QStringLiteral("open sesame "));
        QTest::keyClick(edit, Qt::Key_Return);  // OK is the default button
    });
    poll.start();
    // Returns when the whole load is over, including the dialog that the timer answers, so the
    // timer has to be running already.
    QTest::mouseClick(child<QPushButton>("btnLoad"), Qt::LeftButton);
    EXPECT_TRUE(sawDialog);
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].fileName, "clientconfig.txt");
    EXPECT_EQ(prompts->dialogs[0].filter, "Text Files|*.txt|Config Files|*.cfg|All Files|*.*");
    EXPECT_EQ(prompts->texts(), QStringList{"Company configurations were loaded"});
    // The password travels as typed: both spaces arrive as %20, the last one included.
    EXPECT_EQ(service.lastRequest().target,
              "/api?id=" + id + "&cmd=verify&cfgpass=open%20sesame%20");
    MemTable& companies = win->config().companies();
    // The configuration becomes a remote company: its description is the company name, the host
    // and port the computer name, and the id the database path.
    ASSERT_TRUE(companies.locate(field::CompanyName, QStringLiteral("Remote Co")));
    EXPECT_TRUE(companies.asBool(field::RemoteDatabase));
    EXPECT_EQ(companies.asString(field::ComputerName), service.baseUrl());
    EXPECT_EQ(companies.asString(field::DatabasePath), QString::fromStdString(id));
    EXPECT_EQ(companies.asString(field::ConnectionKey1), "KEY1");
    // Shown on the remote page it was loaded on.
    EXPECT_EQ(child<DataGrid>("DBViewCompaniesRem")->model()->rowCount(), 1);
    // The password reaches no log.
    ASSERT_TRUE(win->debugLog().has_value());
    // Searches for part of the password without its spaces, so the check catches the plain form
    // and the one encoded for the request alike.
    for (const QString& line : *win->debugLog()) EXPECT_FALSE(line.contains("sesame"));
}

}  // namespace

namespace {

// Runs the password dialog with what the user types and the button pressed.
bool runPasswordDialog(QString& password, const QString& typed, const char* button) {
    QTimer poll;
    poll.setInterval(10);
    // run() blocks in the dialog's own event loop, so the typing has to come from a timer started
    // before it. The timer stops as soon as the dialog is found, or the text could be typed twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<ConfigPassDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        poll.stop();
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("edtPass")), typed);
        QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    });
    poll.start();
    // The password goes in as the earlier value and comes back through the same variable; the
    // result says whether the dialog was accepted.
    return ConfigPassDialog::run(password);
}

}  // namespace

// The result and the password are separate answers: OK returns true even when the password is left
// as it was, so a caller cannot take true to mean that a new one was entered.
TEST(ConfigPassDialogRun, KeepsThePasswordUnlessSomethingIsTyped) {
    struct Case {
        const char* typed;
        const char* button;
        bool result;
        const char* password;
    };
    // Spaces around real text are kept, so " new pw " comes back with both. Three spaces alone
    // count as nothing typed and leave "earlier", just like an empty field. Cancel drops even real
    // text.
    const Case cases[] = {
        {" new pw ", "btnOK", true, " new pw "},
        {"   ", "btnOK", true, "earlier"},
        {"", "btnOK", true, "earlier"},
        {"typed", "btnCancel", false, "earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set anew for each case, so a password accepted in one does not pass for the earlier one
        // in the next.
        QString password = QStringLiteral("earlier");
        EXPECT_EQ(runPasswordDialog(password, QLatin1String(c.typed), c.button), c.result);
        EXPECT_EQ(password, QLatin1String(c.password));
    }
}
