#include "MainWindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ActivityLogPanel.h"
#include "ApiSettingsDialog.h"
#include "CompanyGrid.h"
#include "CompanyPage.h"
#include "ConfigPassDialog.h"
#include "DataGrid.h"
#include "DatabaseConfigPage.h"
#include "FirebirdPage.h"
#include "ImportPage.h"
#include "MaintenanceController.h"
#include "NotAvailable.h"
#include "OverridesPage.h"
#include "QtPrompts.h"
#include "ServerSettingsPage.h"
#include "ServiceMenu.h"
#include "UpdatesPage.h"
#include "common/AtomicFile.h"
#include "common/ContentServer.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/Settings.h"
#include "common/StringUtil.h"
#include "common/Unelevated.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/DatasetOps.h"
#include "maintenance/Credentials.h"
#include "progress/Working.h"
#include "server/ConfigLoad.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"
#include "updates/Install.h"
#include "updates/UpdateLists.h"

namespace nrv {

namespace {

template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

MainWindow::MainWindow(QStringList args, const QString& programDir, QWidget* parent)
    : QMainWindow(parent),
      prompts_(std::make_unique<QtPrompts>(this)),
      config_(std::make_unique<ClientConfig>()),
      server_(std::make_unique<ServerConfig>(*config_)),
      credentials_(std::make_unique<Credentials>(&config_->alternateUser())),
      args_(std::move(args)) {
    appPath_ = QDir::toNativeSeparators(QDir(programDir).absolutePath());
    if (!appPath_.endsWith(QDir::separator())) appPath_ += QDir::separator();
    apiSettingsDialog_ = [this] { ApiSettingsDialog::run(appPath_, this); };
    setPrompts(prompts_.get());
    setProgressOwner(this);

    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Norvane Client Configuration"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    resize(1071, 583);

    // The server pages are hidden at start, but their tables are made now
    // so that the pages work whenever they are shown.
    {
        const Settings settings(QDir(appPath_).absolutePath());
        server_->setDefaultDbPassword(settings.defaultDbPassword());
        server_->setSharedDocsDirectory(settings.sharedDocsDirectory());
        server_->loadServerConfig(true);
    }

    auto* central = new QWidget(this);
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(4, 4, 4, 4);
    pageControl_ = named(new QTabWidget(central), "pcMaster");
    h->addWidget(pageControl_, 1);
    setCentralWidget(central);

    buildPages();
    buildRightPanel();
    h->addWidget(findChild<QWidget*>(QStringLiteral("pnlButtons")));
    buildMenus();
    buildPageKeys();

    logPanel_->setSaveFolderSource([this] {
        const MemTable& c = config_->companies();
        return c.isActive() && c.hasCurrentRow() ? folderPart(c.asString(field::DatabasePath))
                                                 : QString();
    });
    setActivityLog(logPanel_);
    maintenance_ = new MaintenanceController(
        *config_, *credentials_, *logPanel_,
        [this] {
            switch (activePage()) {
                case Page::CompaniesLocal:
                    return CompanyList::Local;
                case Page::CompaniesRemote:
                    return CompanyList::Remote;
                default:
                    return CompanyList::None;
            }
        },
        this);
    maintenance_->setDebugLog([this](const QString& line) { log(line); });
    maintenance_->setContentServerSource([this] { return contentServer(); });
    connect(maintenance_, &MaintenanceController::busyChanged, this, [this](bool busy) {
        if (!busy && closeAfterRun_) {
            closeAfterRun_ = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });

    bindConfig();

    showTimer_ = named(new QTimer(this), "ShowTimer");
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(600);
    connect(showTimer_, &QTimer::timeout, this, &MainWindow::loadConfiguration);
    connect(pageControl_, &QTabWidget::currentChanged, this, &MainWindow::onPageChanged);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationInactive) storeOnDeactivate();
    });

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - rect().center());
    }
}

MainWindow::~MainWindow() {
    if (&activityLog() == logPanel_) setActivityLog(nullptr);
    if (&prompts() == prompts_.get()) setPrompts(nullptr);
    setProgressOwner(nullptr);
    // The tables go with the configuration: no rule may run on the way out.
    config_->companies().afterDelete = nullptr;
}

// ---- construction ------------------------------------------------------------------------

void MainWindow::buildPages() {
    localPage_ = new CompanyPage(CompanyPage::List::Local, *config_, appPath_);
    remotePage_ = new CompanyPage(CompanyPage::List::Remote, *config_, appPath_);
    logPanel_ = new ActivityLogPanel;
    localPage_->addBottomPanel(logPanel_);
    logPanel_->hide();
    programUpdates_ = new UpdatesPage(UpdatesPage::Kind::Programs, appPath_);
    utilityUpdates_ = new UpdatesPage(UpdatesPage::Kind::Utilities, appPath_);
    for (UpdatesPage* p : {programUpdates_, utilityUpdates_})
        p->setRunningProgram(QCoreApplication::applicationFilePath());

    const auto put = [this](Page page, QWidget* widget, const char* caption) {
        pages_[static_cast<size_t>(page)] = widget;
        captions_[static_cast<size_t>(page)] = QLatin1String(caption);
        pageControl_->addTab(widget, QLatin1String(caption));
    };
    put(Page::CompaniesLocal, localPage_, "Companies (Local)");
    put(Page::CompaniesRemote, remotePage_, "Companies (Remote)");
    dbConfigPage_ = new DatabaseConfigPage(*server_, appPath_);
    put(Page::DbServer, new ServerSettingsPage(*server_), "Server Settings");
    put(Page::DbConfig, dbConfigPage_, "Database Configurations");
    put(Page::Versions, programUpdates_, "Norvane Updates");
    put(Page::UtilityUpdates, utilityUpdates_, "Utility Updates");
    put(Page::Import, new ImportPage(*config_, appPath_), "Import Existing Settings");
    put(Page::Firebird, new FirebirdPage(*config_), "Firebird");
    put(Page::Overrides, new OverridesPage(*config_), "Overrides");
    // Hidden in the initial layout; the load shows them when they hold data.
    setPageShown(Page::Firebird, false);
    setPageShown(Page::Overrides, false);
    pageControl_->setCurrentWidget(localPage_);

    for (UpdatesPage* p : {programUpdates_, utilityUpdates_}) {
        MemTable* list = &p->list();
        connect(list, &MemTable::stateChanged, this, [this, list] {
            if (stateSource_ == list) updateRecordActions(list);
        });
    }
}

void MainWindow::buildRightPanel() {
    auto* panel = named(new QWidget(this), "pnlButtons");
    panel->setFixedWidth(88);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(2, 0, 0, 0);
    closeButton_ = named(new QPushButton(QStringLiteral("&Close"), panel), "btnOK");
    closeButton_->setDefault(true);
    closeButton_->setAutoDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    actionButton_ = named(new QPushButton(QStringLiteral("Acti&on"), panel), "btnAction");
    actionButton_->hide();

    const auto makeAction = [this](const char* name, const char* caption, QKeySequence key,
                                   void (MainWindow::*slot)()) {
        auto* a = named(new QAction(QLatin1String(caption), this), name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // shortcuts work on every page, buttons shown or not
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addAction_ = makeAction("acAdd", "&Add", QKeySequence(Qt::Key_Insert), &MainWindow::addRecord);
    saveAction_ =
        makeAction("acSave", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::saveRecord);
    cancelAction_ =
        makeAction("acCancel", "Ca&ncel", QKeySequence(Qt::Key_Escape), &MainWindow::cancelRecord);
    deleteAction_ =
        makeAction("acDelete", "&Delete", QKeySequence(Qt::Key_Delete), &MainWindow::deleteRecord);
    saveAction_->setEnabled(false);
    cancelAction_->setEnabled(false);

    recordButtons_ = named(new QWidget(panel), "pnlDBButtons");
    auto* dl = new QVBoxLayout(recordButtons_);
    dl->setContentsMargins(0, 0, 0, 0);
    const auto bindButton = [&](const char* name, QAction* a) {
        auto* b = named(new QPushButton(a->text(), recordButtons_), name);
        b->setAutoDefault(false);
        b->setEnabled(a->isEnabled());
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
        dl->addWidget(b);
    };
    bindButton("btnDBAdd", addAction_);
    bindButton("btnDBSave", saveAction_);
    bindButton("btnDBCancel", cancelAction_);
    bindButton("btnDBDelete", deleteAction_);

    toolsButton_ = named(new QPushButton(QStringLiteral("&Tools"), panel), "btnTools");
    toolsButton_->hide();
    loadButton_ = named(new QPushButton(QStringLiteral("&Load"), panel), "btnLoad");
    loadButton_->hide();
    connect(loadButton_, &QPushButton::clicked, this, &MainWindow::loadClientConfig);
    for (QPushButton* b : {actionButton_, toolsButton_, loadButton_}) b->setAutoDefault(false);

    l->addWidget(closeButton_);
    l->addWidget(actionButton_);
    l->addSpacing(8);
    l->addWidget(recordButtons_);
    l->addSpacing(8);
    l->addWidget(toolsButton_);
    l->addWidget(loadButton_);
    l->addStretch(1);
}

void MainWindow::buildMenus() {
    toolsMenu_ = named(new QMenu(this), "pumnuTools");
    QList<QAction*> unbuilt;
    const auto tool = [&](const char* name, const char* caption, void (MainWindow::*slot)()) {
        QAction* a = named(toolsMenu_->addAction(QLatin1String(caption)), name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    keysEntry_ = tool("mnuConnectionKeys", "Re-Generate Connection &Keys",
                      &MainWindow::regenerateConnectionKeys);
    exportEntry_ =
        tool("mnuExport", "&Export Selected Configurations", &MainWindow::exportConfigurations);
    passwordEntry_ =
        tool("mnuPassword", "Client Configuration &Password", &MainWindow::changeClientPassword);
    connect(toolsMenu_, &QMenu::aboutToShow, this, &MainWindow::prepareToolsMenu);
    const auto service = [&](const char* name, const char* caption) {
        return named(toolsMenu_->addAction(QLatin1String(caption)), name);
    };
    QAction* status = service("mnuStatus", "Service Status: ");
    QAction* startService = service("mnuStartService", "&Start Database Service");
    QAction* stopService = service("mnuStopService", "S&top Database Service");
    QAction* restart = service("mnuReStartService", "&Re-Start Database Service");
    new ServiceMenu(toolsMenu_, status, startService, stopService, restart,
                    [this] { return activePage() == Page::DbServer; });
    toolsButton_->setMenu(toolsMenu_);

    actionMenu_ = named(new QMenu(this), "pumnuAction");
    // Qt shows "&&" as a single "&", as the captions expect.
    const auto entry = [&](const char* name, const char* caption) {
        return named(actionMenu_->addAction(QLatin1String(caption)), name);
    };
    downloadEntry_ = entry("mnuDownload", "&Download && Update");
    QAction* run = entry("Launch1", "Ru&n (exe)");
    QAction* validate = entry("mnuValidate", "&Validate Selected Database");
    QAction* backup = entry("mnuBackup", "&Backup Selected Database");
    QAction* copy = entry("mnuCopy", "&Copy Selected Database");
    QAction* blank =
        entry("CreateBankDB", "Create B&lank Database from Selected Database Structure");
    unbuilt << entry("BaseData1", "Base Da&ta");
    named(actionMenu_->addSeparator(), "N1");
    QAction* restore = entry("mnuRestore", "&Restore Database from Backup File");
    named(actionMenu_->addSeparator(), "N2");
    QAction* adminTools = entry("mnuAdminTools", "Remote &Administration Tools");
    unbuilt << entry("mnuMetadata", "&Metadata");
    actionButton_->setMenu(actionMenu_);

    connect(validate, &QAction::triggered, this, [this] { maintenance_->validate(); });
    connect(backup, &QAction::triggered, this, [this] { maintenance_->backup(); });
    connect(restore, &QAction::triggered, this, [this] { maintenance_->restore(); });
    connect(copy, &QAction::triggered, this, [this] { maintenance_->copy(); });
    connect(blank, &QAction::triggered, this, [this] { maintenance_->createBlank(); });
    connect(adminTools, &QAction::triggered, this, [this] { maintenance_->adminTools(); });
    connect(downloadEntry_, &QAction::triggered, this, &MainWindow::downloadProgram);
    connect(run, &QAction::triggered, this, &MainWindow::runNorvaneProgram);
    // Entries whose work is not built yet say so instead of pretending.
    for (QAction* a : unbuilt)
        connect(a, &QAction::triggered, this, [a] { reportNotAvailable(a->text()); });
    connect(actionMenu_, &QMenu::aboutToShow, this, &MainWindow::prepareActionMenu);
}

void MainWindow::buildPageKeys() {
    // Keyboard page navigation that skips the pages that are not shown.
    const auto key = [this](QList<QKeySequence> keys, int direction) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, direction] { stepPage(direction); });
    };
    key({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    // Ctrl+Shift+Tab arrives as Backtab with Ctrl and Shift, which Qt also
    // matches against Ctrl+Backtab and Ctrl+Shift+Tab: one action naming
    // more than one of those forms is "ambiguous" and the key does nothing.
    key({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        -1);
}

void MainWindow::bindConfig() {
    ClientConfig& c = *config_;
    connect(&c, &ClientConfig::firebirdPageWanted, this,
            [this](bool on) { setPageShown(Page::Firebird, on); });
    connect(&c, &ClientConfig::overridesPageWanted, this,
            [this](bool on) { setPageShown(Page::Overrides, on); });
    connect(&c, &ClientConfig::initialized, this,
            [this] { updateRecordActions(&config_->companies()); });
    connect(&c, &ClientConfig::legacyImportRequested, this,
            [this] { static_cast<ImportPage*>(pageWidget(Page::Import))->importAtFirstStart(); });

    MemTable* companies = &c.companies();
    const auto follow = [this, companies] {
        if (stateSource_ == companies || stateSource_ == nullptr) updateRecordActions(companies);
    };
    connect(companies, &MemTable::stateChanged, this, follow);
    connect(companies, &MemTable::reset, this, follow);
    connect(companies, &MemTable::rowsRemoved, this, follow);
    for (MemTable* t : {&server_->settings(), &server_->configurations()}) {
        const auto followServer = [this, t] {
            if (stateSource_ == t) updateRecordActions(t);
        };
        connect(t, &MemTable::stateChanged, this, followServer);
        connect(t, &MemTable::reset, this, followServer);
        connect(t, &MemTable::rowsRemoved, this, followServer);
    }
}

// ---- start-up ------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!shown_) {
        shown_ = true;
        startUp();
    }
}

void MainWindow::startUp() {
    debugLog_.reset();
    cmdParams_ = CmdParams(args_);
    const QString id = cmdParams_.value(QStringLiteral("dbid"));
    if (!id.isEmpty()) dbid_ = id;
    if (cmdParams_.value(QStringLiteral("debug")) == QLatin1String("true"))
        debugLog_ = QStringList();

    pageRulesOff_ = true;
    setPageShown(Page::DbServer, false);
    setPageShown(Page::DbConfig, false);
    recordButtons_->show();

    const QString ci = cmdParams_.value(QStringLiteral("configindex"));
    int mode = 0;
    if (!ci.isEmpty()) {
        try {
            mode = strToInt(ci);
        } catch (const Error& e) {
            pageRulesOff_ = false;
            // Nothing is loaded, so nothing is stored at close, and there is
            // nothing to add to or delete from.
            for (QAction* a : {addAction_, saveAction_, cancelAction_, deleteAction_})
                a->setEnabled(false);
            prompts().error(QStringLiteral("The start-up parameter \"configindex\" must be a "
                                           "number from 1 to 5: %1")
                                .arg(e.message()));
            return;
        }
    }
    if (mode == 4) {
        // Only the API service settings: the configuration is neither loaded
        // nor stored, however long the dialog stays open.
        pageRulesOff_ = false;
        if (apiSettingsDialog_)
            apiSettingsDialog_();
        else
            prompts().error(
                QStringLiteral("The API service settings are not available in this version."));
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    applyStartupMode(mode);
    pageRulesOff_ = false;
    // The page a mode makes current is shown like any other: its list is
    // fetched, its buttons set. After the first paint, as a user's switch.
    if (activePage() != Page::CompaniesLocal)
        QTimer::singleShot(0, this, &MainWindow::onPageChanged);

    setActionMenu();
    updateRecordActions(&config_->companies());
    config_->canSave = false;
    config_->appPath = appPath_;
    showTimer_->start();
}

void MainWindow::applyStartupMode(int mode) {
    const auto hide = [this](std::initializer_list<Page> pages) {
        for (Page p : pages) setPageShown(p, false);
    };
    switch (mode) {
        case 1:
            recordButtons_->show();
            hide({Page::Firebird, Page::Overrides, Page::Import});
            break;
        case 2:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Overrides, Page::Import});
            setPageShown(Page::Firebird, true);
            setActivePage(Page::Firebird);
            break;
        case 3:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Firebird, Page::Import});
            setPageShown(Page::Overrides, true);
            setActivePage(Page::Overrides);
            break;
        case 5:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Firebird, Page::Overrides,
                  Page::Import});
            setPageShown(Page::Versions, true);
            setActivePage(Page::Versions);
            break;
        default:
            break;  // anything else changes nothing
    }
}

void MainWindow::loadConfiguration() {
    showTimer_->stop();
    try {
        if (config_->loadConfigFile()) config_->initializeConfig();
    } catch (const Error& e) {
        prompts().error(e.message());
    }
    noteReadOnlyConfiguration();
}

void MainWindow::noteReadOnlyConfiguration() {
    // Said once, where it stays in sight on every page, so that a change
    // that cannot be stored surprises nobody at close.
    if (!config_->canSave) return;
    const QString file = config_->configFilePath();
    if (const auto reason = writeBlocker(file))
        setWindowTitle(windowTitle() +
                       QStringLiteral(" (read-only: changes cannot be stored in %1: %2)")
                           .arg(QDir::toNativeSeparators(file), *reason));
}

// ---- close ---------------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // "Close" is the window's default button: Enter that no control used
    // closes the window. Grids and fields pass Enter on once they are done
    // with it; there it must not close the window under the user's hands.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        bool inField = false;
        for (QWidget* w = QApplication::focusWidget(); w && !inField; w = w->parentWidget())
            inField = qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w) ||
                      qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
                      qobject_cast<QPlainTextEdit*>(w);
        if (!inField) {
            closeButton_->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (maintenance_->busy()) {
        // The command finishes and shows its result first; then the window
        // closes as asked.
        closeAfterRun_ = true;
        e->ignore();
        return;
    }
    if (readyToClose())
        e->accept();
    else
        e->ignore();
}

bool MainWindow::readyToClose() {
    if (!postPendingRow()) return false;
    if (!defaultCompanyCheckPasses()) return false;
    saveDebugLog();
    if (config_->canSave && !config_->storeAtClose()) return false;
    debugLog_.reset();
    return true;
}

bool MainWindow::postPendingRow() {
    // A company being typed or added is kept, as leaving the row would keep it.
    if (DataGrid* grid = gridWithOpenEditor()) grid->commitOpenEditor();
    MemTable& c = config_->companies();
    try {
        // A configuration being typed is kept too (posting it stores it).
        dsPost(&server_->configurations());
        if (!c.isEditing()) return true;
        dsPost(&c);
    } catch (const Error& e) {
        prompts().error(e.message());
        return false;
    }
    return true;
}

bool MainWindow::defaultCompanyCheckPasses() {
    // Where neither company page can be reached, nobody could pick a default.
    if (!isPageShown(Page::CompaniesLocal) && !isPageShown(Page::CompaniesRemote)) return true;
    MemTable& c = config_->companies();
    if (!c.isActive() || c.recordCount() == 0 || config_->haveDefaultCompany()) return true;
    if (c.recordCount() == 1) {
        c.first();
        config_->makeCurrentCompanyDefault();
        return true;
    }
    prompts().info(QStringLiteral("Please set a Default Company"));
    return false;
}

void MainWindow::log(const QString& line) {
    if (debugLog_) debugLog_->append(line);
}

void MainWindow::saveDebugLog() {
    if (!debugLog_) return;
    QByteArray data;
    for (const QString& line : *debugLog_) data += line.toUtf8() + "\r\n";
    try {
        writeFileAtomically(appPath_ + QStringLiteral("debuglog.txt"), data);
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

void MainWindow::storeOnDeactivate() {
    config_->storeOnDeactivate();
}

bool MainWindow::busy() const {
    return maintenance_->busy();
}

// ---- pages, actions, menus -----------------------------------------------------------------

Page MainWindow::activePage() const {
    QWidget* current = pageControl_->currentWidget();
    for (Page p : kAllPages)
        if (pageWidget(p) == current) return p;
    return Page::CompaniesLocal;
}

void MainWindow::setActivePage(Page page) {
    if (isPageShown(page)) pageControl_->setCurrentWidget(pageWidget(page));
}

bool MainWindow::isPageShown(Page page) const {
    return pageControl_->indexOf(pageWidget(page)) >= 0;
}

void MainWindow::setPageShown(Page page, bool shown) {
    // A hidden page leaves the page control and is put back at its place
    // when shown: a tab that is merely made invisible can still be reached
    // by the mouse wheel, the arrow keys and the accessibility interface.
    QWidget* widget = pageWidget(page);
    const int at = pageControl_->indexOf(widget);
    if (shown == (at >= 0)) return;
    QWidget* current = pageControl_->currentWidget();
    {
        // Moving the other tabs along is no page change.
        const QSignalBlocker quiet(pageControl_);
        if (shown) {
            int index = 0;
            for (Page p : kAllPages) {
                if (p == page) break;
                if (isPageShown(p)) ++index;
            }
            pageControl_->insertTab(index, widget, captions_[static_cast<size_t>(page)]);
        } else {
            pageControl_->removeTab(at);
        }
    }
    widget->setEnabled(shown);
    if (pageControl_->currentWidget() != current) onPageChanged();
}

void MainWindow::stepPage(int direction) {
    const int count = pageControl_->count();
    int index = pageControl_->currentIndex();
    for (int step = 0; step < count; ++step) {
        index = (index + direction + count) % count;
        if (pageControl_->isTabVisible(index) && pageControl_->isTabEnabled(index)) {
            pageControl_->setCurrentIndex(index);
            return;
        }
    }
}

MemTable& MainWindow::activeUpdateList() {
    return activePage() == Page::Versions ? programUpdates_->list() : utilityUpdates_->list();
}

void MainWindow::onPageChanged() {
    if (!shown_ || pageRulesOff_) return;
    const Page page = activePage();
    recordButtons_->hide();
    loadButton_->setVisible(page == Page::CompaniesRemote);
    toolsButton_->setVisible(page == Page::DbServer || page == Page::DbConfig);
    setActionMenu();
    if (isCompanyPage(page)) {
        recordButtons_->show();
        const bool remote = page == Page::CompaniesRemote;
        config_->setRemoteListActive(remote);
        MemTable& c = config_->companies();
        c.setFiltered(false);
        c.setFilterText(
            QLatin1String(remote ? ClientConfig::kRemoteFilter : ClientConfig::kLocalFilter));
        c.setFiltered(true);
    } else {
        config_->setRemoteListActive(false);
    }
    // The import page looks at its files itself when shown; every other page
    // unticks its choices.
    if (page != Page::Import) static_cast<ImportPage*>(pageWidget(Page::Import))->clearChoices();
    if (page == Page::DbServer || page == Page::DbConfig) {
        recordButtons_->show();
        try {
            server_->takeStoredConfigurations();
        } catch (const Error& e) {
            prompts().error(e.message() +
                            QStringLiteral(" The database configurations stored in it are kept as "
                                           "they are and cannot be changed in this session."));
        }
        server_->loadServerConfig(false);
    }
    // The record actions follow the page: on a page without a table of its
    // own they are off, whatever the company table last reported.
    updateRecordActions(recordTable() ? recordTable() : &config_->companies());
    if (page == Page::Versions || page == Page::UtilityUpdates) {
        if (const auto server = contentServer()) {
            UpdatesPage* p = page == Page::Versions ? programUpdates_ : utilityUpdates_;
            p->refresh(*server, majorVersion());
        }
    }
}

std::optional<ContentServer> MainWindow::contentServer() const {
    try {
        return ContentServer(Settings(QDir(appPath_).absolutePath()).cloudHost());
    } catch (const Error& e) {
        // A content server address we refuse: said once per attempt, nothing fetched.
        prompts().error(e.message());
        return std::nullopt;
    }
}

QString MainWindow::majorVersion() const {
    return cmdParams_.value(QStringLiteral("MajorVersion"));
}

void MainWindow::downloadProgram() {
    UpdatesPage* page = activePage() == Page::Versions ? programUpdates_ : utilityUpdates_;
    const auto server = contentServer();
    if (server &&
        page->downloadCurrent(*server, majorVersion()) == UpdatesPage::DownloadResult::SelfUpdated)
        close();
}

void MainWindow::runNorvaneProgram() {
    MemTable& list = programUpdates_->list();
    if (!list.isActive() || list.allRecordCount() == 0) return;
    const QString exeName = list.cell(0, updatefield::ExeName).toString();
    if (!checkProgramName(exeName).isEmpty()) return;
    try {
        runUnelevated(appPath_ + exeName + QStringLiteral(".exe"), QString(), QString());
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

void MainWindow::setActionMenu() {
    actionButton_->hide();
    for (QAction* a : actionMenu_->actions()) a->setVisible(false);
    const auto show = [this](std::initializer_list<const char*> names) {
        for (const char* n : names)
            actionMenu_->findChild<QAction*>(QLatin1String(n))->setVisible(true);
    };
    switch (activePage()) {
        case Page::CompaniesLocal:
        case Page::CompaniesRemote:
            actionButton_->show();
            show({"mnuBackup", "mnuRestore", "mnuCopy", "mnuValidate", "N1", "CreateBankDB"});
            if (activePage() == Page::CompaniesRemote) show({"N2", "mnuAdminTools"});
            break;
        case Page::Versions:
        case Page::UtilityUpdates:
            actionButton_->show();
            downloadEntry_->setVisible(true);
            break;
        default:
            break;
    }
}

void MainWindow::updateRecordActions(MemTable* source) {
    if (!source) return;
    stateSource_ = source;
    if (recordTable() != source) {
        for (QAction* a : {addAction_, saveAction_, cancelAction_, deleteAction_})
            a->setEnabled(false);
        return;
    }
    const bool serverPage = activePage() == Page::DbServer;
    switch (source->state()) {
        case MemTable::State::Browse:
            addAction_->setEnabled(!serverPage);
            saveAction_->setEnabled(false);
            cancelAction_->setEnabled(false);
            deleteAction_->setEnabled(source->recordCount() > 0 && !serverPage);
            break;
        case MemTable::State::Edit:
        case MemTable::State::Insert:
            addAction_->setEnabled(!serverPage);
            saveAction_->setEnabled(true);
            cancelAction_->setEnabled(true);
            deleteAction_->setEnabled(false);
            break;
        case MemTable::State::Inactive:
            break;
    }
}

void MainWindow::prepareActionMenu() {
    const DownloadEntryState s = downloadEntryState(activeUpdateList());
    downloadEntry_->setText(QLatin1Char('&') + s.caption);
    downloadEntry_->setEnabled(s.enabled);
}

MemTable* MainWindow::recordTable() {
    // Only a page that shows a table lets the record actions at it: on any
    // other page the user could not see what Delete or Save would change.
    switch (activePage()) {
        case Page::CompaniesLocal:
        case Page::CompaniesRemote:
            return &config_->companies();
        case Page::DbServer:
            return &server_->settings();
        case Page::DbConfig:
            return &server_->configurations();
        default:
            return nullptr;
    }
}

void MainWindow::addRecord() {
    if (!addAction_->isEnabled() || busy() || !recordTable()) return;
    if (activePage() == Page::DbConfig) {
        try {
            server_->appendConfiguration();
        } catch (const Error& e) {
            prompts().error(e.message());
        }
        return;
    }
    dsAppend(recordTable());
}

void MainWindow::prepareToolsMenu() {
    const bool configPage = activePage() == Page::DbConfig;
    const int selected = configPage ? dbConfigPage_->selectedCount() : 0;
    for (QAction* a : {keysEntry_, exportEntry_, passwordEntry_}) a->setVisible(configPage);
    keysEntry_->setEnabled(selected == 1);
    passwordEntry_->setEnabled(selected == 1);
    exportEntry_->setEnabled(selected >= 1);
}

void MainWindow::regenerateConnectionKeys() {
    const QList<qlonglong> ids = dbConfigPage_->selectedRecIds();
    if (activePage() != Page::DbConfig || ids.size() != 1 || busy()) return;
    server_->regenerateConnectionKeys(ids.front());
}

void MainWindow::changeClientPassword() {
    const QList<qlonglong> ids = dbConfigPage_->selectedRecIds();
    if (activePage() != Page::DbConfig || ids.size() != 1 || busy()) return;
    const auto password = server_->changeClientPassword(ids.front());
    if (!password) return;
    dbConfigPage_->focusClientPassword();
    if (prompts().askYesNo(QStringLiteral("Would you like to copy to clipboard?")))
        QGuiApplication::clipboard()->setText(*password);
}

void MainWindow::exportConfigurations() {
    if (activePage() != Page::DbConfig || busy()) return;
    const QList<qlonglong> ids = dbConfigPage_->selectedRecIds();
    if (ids.isEmpty()) return;
    server_->exportSelected(ids, appPath_);
}

void MainWindow::loadClientConfig() {
    if (busy()) return;
    loadClientConfiguration(*config_, appPath_, [this](QString& password) {
        return ConfigPassDialog::run(password, this);
    });
}

void MainWindow::saveRecord() {
    if (busy()) return;
    // What an open cell editor holds belongs to the row being saved.
    if (DataGrid* grid = gridWithOpenEditor()) grid->commitOpenEditor();
    if (!saveAction_->isEnabled()) return;
    dsPost(recordTable());
}

void MainWindow::cancelRecord() {
    if (!cancelAction_->isEnabled() || busy()) return;
    dsCancel(recordTable());
}

void MainWindow::deleteRecord() {
    MemTable* table = recordTable();
    if (!deleteAction_->isEnabled() || busy() || !table) return;
    if (!table->isActive() || !table->hasCurrentRow()) return;
    // The question names what goes, so that a wrong row is not deleted on trust.
    QString what;
    if (table == &config_->companies()) {
        const QString name = table->asString(field::CompanyName).trimmed();
        what = name.isEmpty() ? QStringLiteral("the company without a name")
                              : QStringLiteral("the company \"%1\"").arg(name);
    } else if (table == &server_->configurations()) {
        QString name = table->asString(serverfield::DatabaseDescription).trimmed();
        if (name.isEmpty()) name = table->asString(serverfield::DatabaseURL);
        what = QStringLiteral("the database configuration \"%1\"").arg(name);
    } else {
        return;
    }
    dsDelete(table, QStringLiteral("Are you sure you wish to delete %1?").arg(what));
}

}  // namespace nrv
