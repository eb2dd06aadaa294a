#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ActivityLogPanel.h"
#include "ApiSettingsDialog.h"
#include "CompanyPage.h"
#include "DataGrid.h"
#include "DatabaseConfigPage.h"
#include "FirebirdPage.h"
#include "ImportPage.h"
#include "MaintenanceController.h"
#include "Named.h"
#include "OverridesPage.h"
#include "QtPrompts.h"
#include "ServerSettingsPage.h"
#include "UpdatesPage.h"
#include "common/AtomicFile.h"
#include "common/ContentServer.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/RunContext.h"
#include "common/Settings.h"
#include "common/StringUtil.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "firebird/Credentials.h"
#include "server/ServerConfig.h"
#include "widgets/FontUnits.h"
#include "widgets/ProgressWindow.h"

namespace nrv {

MainWindow::MainWindow(QStringList args, const QString& programDir, QWidget* parent)
    : QMainWindow(parent),
      prompts_(std::make_unique<QtPrompts>(this)),
      progress_(std::make_unique<WindowProgress>(this)),
      // Service requests run to their end; what the user does meanwhile
      // waits until they are over.
      context_(std::make_unique<RunContext>(*prompts_, nullActivityLog(), *progress_,
                                            [] {
                                                QCoreApplication::processEvents(
                                                    QEventLoop::ExcludeUserInputEvents);
                                                return true;
                                            })),
      config_(std::make_unique<ClientConfig>()),
      server_(std::make_unique<ServerConfig>(*config_)),
      credentials_(std::make_unique<Credentials>(&config_->alternateUser())),
      args_(std::move(args)) {
    appPath_ = QDir::toNativeSeparators(QDir(programDir).absolutePath());
    if (!appPath_.endsWith(QDir::separator())) appPath_ += QDir::separator();
    apiSettingsDialog_ = [this] { ApiSettingsDialog::run(appPath_, this); };
    installDefaultRunContext(context_.get());

    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(tr("Norvane Client Configuration"));
    // The desktop's font, and a first size drawn in its units that still
    // fits the screen.
    QSize size = fontSize(this, 1071, 583);
    if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size() * 0.9);
    resize(size);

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
    h->addWidget(buildRightPanel());

    logPanel_->setSaveFolderSource([this] {
        const MemTable& c = config_->companies();
        if (!c.isActive() || !c.hasCurrentRow()) return QString();
        // The folder of the file itself: a drive-letter path of the Windows
        // side names a folder of the Wine prefix.
        const CompanyDatabase db = companyDatabaseAt(c, c.currentAbsoluteRow());
        return db.problem.isEmpty() ? folderPart(db.path) : QString();
    });
    context_->log = logPanel_;
    maintenance_ = new MaintenanceController(
        *config_, *credentials_, *context_, *progress_,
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
    for (CompanyPage* p : {localPage_, remotePage_}) p->setCommands(maintenance_);
    // After a command the keyboard is back on the row it acted on, so that
    // Down and the next command go where the user sees.
    connect(maintenance_, &MaintenanceController::commandEnded, this, [this] {
        if (auto* page = dynamic_cast<CompanyPage*>(windowPage(activePage()))) page->focusGrid();
    });

    buildMenus();
    buildPageKeys();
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
    if (&defaultRunContext() == context_.get()) installDefaultRunContext(nullptr);
    progress_->end();
    // The tables go with the configuration: no rule may run on the way out.
    QObject::disconnect(&config_->companies(), &MemTable::currentDeleted, nullptr, nullptr);
}

// ---- construction ------------------------------------------------------------------------

void MainWindow::buildPages() {
    localPage_ = new CompanyPage(CompanyPage::List::Local, *config_, appPath_);
    remotePage_ = new CompanyPage(CompanyPage::List::Remote, *config_, appPath_);
    logPanel_ = new ActivityLogPanel;
    localPage_->addBottomPanel(logPanel_);
    logPanel_->hide();
    programUpdates_ = new UpdatesPage(UpdatesPage::Kind::Programs, appPath_, *progress_);
    utilityUpdates_ = new UpdatesPage(UpdatesPage::Kind::Utilities, appPath_, *progress_);
    for (UpdatesPage* p : {programUpdates_, utilityUpdates_}) {
        p->setRunningProgram(QCoreApplication::applicationFilePath());
        p->setContentServerSource([this] { return contentServer(); });
        p->setMajorVersionSource(
            [this] { return startupParams_.value(QStringLiteral("MajorVersion")); });
        connect(p, &UpdatesPage::programReplaced, this, &QWidget::close);
    }
    serverSettingsPage_ = new ServerSettingsPage(*server_);
    dbConfigPage_ = new DatabaseConfigPage(*server_, appPath_);
    importPage_ = new ImportPage(*config_, appPath_);

    const auto put = [this](Page page, auto* widget, const char* caption) {
        pages_[static_cast<size_t>(page)] = widget;
        windowPages_[static_cast<size_t>(page)] = widget;
        captions_[static_cast<size_t>(page)] = tr(caption);
        pageControl_->addTab(widget, captions_[static_cast<size_t>(page)]);
        widget->setBusyCheck([this] { return busy(); });
    };
    put(Page::CompaniesLocal, localPage_, QT_TR_NOOP("Companies (Local)"));
    put(Page::CompaniesRemote, remotePage_, QT_TR_NOOP("Companies (Remote)"));
    put(Page::DbServer, serverSettingsPage_, QT_TR_NOOP("Server Settings"));
    put(Page::DbConfig, dbConfigPage_, QT_TR_NOOP("Database Configurations"));
    put(Page::Versions, programUpdates_, QT_TR_NOOP("Norvane Updates"));
    put(Page::UtilityUpdates, utilityUpdates_, QT_TR_NOOP("Utility Updates"));
    put(Page::Import, importPage_, QT_TR_NOOP("Import Existing Settings"));
    put(Page::Firebird, new FirebirdPage(*config_), QT_TR_NOOP("Firebird"));
    put(Page::Overrides, new OverridesPage(*config_), QT_TR_NOOP("Overrides"));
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

QWidget* MainWindow::buildRightPanel() {
    auto* panel = named(new QWidget(this), "pnlButtons");
    panel->setFixedWidth(fontWidth(panel, 88));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(2, 0, 0, 0);
    // The Close button is "btnOK" by name, as automation knows it; not a slip.
    closeButton_ = named(new QPushButton(tr("&Close"), panel), "btnOK");
    closeButton_->setDefault(true);
    closeButton_->setAutoDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    actionButton_ = named(new QPushButton(tr("Acti&on"), panel), "btnAction");
    actionButton_->hide();

    const auto makeAction = [this](const char* name, const char* caption, QKeySequence key,
                                   void (MainWindow::*slot)()) {
        auto* a = named(new QAction(tr(caption), this), name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // shortcuts work on every page, buttons shown or not
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addAction_ = makeAction("acAdd", QT_TR_NOOP("&Add"), QKeySequence(Qt::Key_Insert),
                            &MainWindow::addRecord);
    saveAction_ = makeAction("acSave", QT_TR_NOOP("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                             &MainWindow::saveRecord);
    cancelAction_ = makeAction("acCancel", QT_TR_NOOP("Ca&ncel"), QKeySequence(Qt::Key_Escape),
                               &MainWindow::cancelRecord);
    deleteAction_ = makeAction("acDelete", QT_TR_NOOP("&Delete"), QKeySequence(Qt::Key_Delete),
                               &MainWindow::deleteRecord);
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

    toolsButton_ = named(new QPushButton(tr("&Tools"), panel), "btnTools");
    toolsButton_->hide();
    loadButton_ = named(new QPushButton(tr("&Load"), panel), "btnLoad");
    loadButton_->hide();
    connect(loadButton_, &QPushButton::clicked, remotePage_, &CompanyPage::loadClientConfiguration);
    for (QPushButton* b : {actionButton_, toolsButton_, loadButton_}) b->setAutoDefault(false);

    l->addWidget(closeButton_);
    l->addWidget(actionButton_);
    l->addSpacing(8);
    l->addWidget(recordButtons_);
    l->addSpacing(8);
    l->addWidget(toolsButton_);
    l->addWidget(loadButton_);
    l->addStretch(1);
    return panel;
}

void MainWindow::buildMenus() {
    // The pages put their own entries into the two menus, in menu order.
    toolsMenu_ = named(new QMenu(this), "pumnuTools");
    dbConfigPage_->addToolsEntries(toolsMenu_);
    serverSettingsPage_->addToolsEntries(toolsMenu_);
    connect(toolsMenu_, &QMenu::aboutToShow, this, &MainWindow::prepareToolsMenu);
    toolsButton_->setMenu(toolsMenu_);

    actionMenu_ = named(new QMenu(this), "pumnuAction");
    updateEntries_ = new UpdateEntries(actionMenu_, *programUpdates_, *utilityUpdates_);
    maintenance_->addEntries(actionMenu_);
    actionButton_->setMenu(actionMenu_);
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
    connect(&c, &ClientConfig::legacyImportRequested, importPage_, &ImportPage::importAtFirstStart);

    MemTable* companies = &c.companies();
    const auto follow = [this, companies] {
        if (stateSource_ == companies || stateSource_ == nullptr) updateRecordActions(companies);
        updateCompanyEntries();
    };
    connect(companies, &MemTable::stateChanged, this, follow);
    connect(companies, &MemTable::reset, this, follow);
    connect(companies, &MemTable::rowsRemoved, this, follow);
    connect(companies, &MemTable::rowsInserted, this, follow);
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
    startupParams_ = StartupParams(args_);
    const QString id = startupParams_.value(QStringLiteral("dbid"));
    if (!id.isEmpty()) dbid_ = id;
    if (startupParams_.value(QStringLiteral("debug")) == QLatin1String("true"))
        debugLog_ = QStringList();

    pageRulesOff_ = true;
    setPageShown(Page::DbServer, false);
    setPageShown(Page::DbConfig, false);
    recordButtons_->show();

    const QString ci = startupParams_.value(QStringLiteral("configindex"));
    StartupMode mode = StartupMode::None;
    if (!ci.isEmpty()) {
        try {
            mode = startupModeFromIndex(strToInt(ci));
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
    if (mode == StartupMode::ApiSettings) {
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
    config_->setCanSave(false);
    config_->setAppPath(appPath_);
    showTimer_->start();
}

StartupMode startupModeFromIndex(int index) {
    switch (index) {
        case 1:
            return StartupMode::Companies;
        case 2:
            return StartupMode::AlternateUser;
        case 3:
            return StartupMode::Overrides;
        case 4:
            return StartupMode::ApiSettings;
        case 5:
            return StartupMode::Updates;
        default:
            return StartupMode::None;  // anything else changes nothing
    }
}

void MainWindow::applyStartupMode(StartupMode mode) {
    const auto hide = [this](std::initializer_list<Page> pages) {
        for (Page p : pages) setPageShown(p, false);
    };
    switch (mode) {
        case StartupMode::Companies:
            recordButtons_->show();
            hide({Page::Firebird, Page::Overrides, Page::Import});
            break;
        case StartupMode::AlternateUser:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Overrides, Page::Import});
            setPageShown(Page::Firebird, true);
            setActivePage(Page::Firebird);
            break;
        case StartupMode::Overrides:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Firebird, Page::Import});
            setPageShown(Page::Overrides, true);
            setActivePage(Page::Overrides);
            break;
        case StartupMode::Updates:
            recordButtons_->hide();
            hide({Page::CompaniesLocal, Page::CompaniesRemote, Page::Firebird, Page::Overrides,
                  Page::Import});
            setPageShown(Page::Versions, true);
            setActivePage(Page::Versions);
            break;
        case StartupMode::None:
        case StartupMode::ApiSettings:
            break;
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
    if (!config_->canSave()) return;
    const QString file = config_->configFilePath();
    if (const auto reason = writeBlocker(file))
        setWindowTitle(windowTitle() +
                       QStringLiteral(" (read-only: changes cannot be stored in %1: %2)")
                           .arg(QDir::toNativeSeparators(file), *reason));
}

// ---- close ---------------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Enter presses the button that has the focus, and only that: Enter on
    // a check box, a tab or a field that passed it on must never end the
    // program under the user's hands.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier)) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button && button->window() == this && button->isEnabled()) {
            if (button->menu())
                button->showMenu();
            else
                button->click();
        }
        e->accept();
        return;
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
    // The close stores every table itself, and says once if it cannot.
    config_->holdCompanyStores();
    const bool passed = postPendingRow() && defaultCompanyCheckPasses();
    // A window that stays open stores the posted row now, as a Save would.
    config_->releaseCompanyStores(!passed);
    if (!passed) return false;
    saveDebugLog();
    if (config_->canSave() && !config_->storeAtClose()) return false;
    debugLog_.reset();
    return true;
}

bool MainWindow::postPendingRow() {
    // A company being typed or added is kept, as leaving the row would keep it.
    if (DataGrid* grid = gridWithOpenEditor()) grid->commitOpenEditor();
    MemTable& c = config_->companies();
    try {
        // A configuration being typed is kept too (posting it stores it).
        server_->configurations().postIfEditing();
        if (!c.isEditing()) return true;
        c.postIfEditing();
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
    QByteArray bytes;
    for (const QString& line : *debugLog_) bytes += line.toUtf8() + "\r\n";
    try {
        writeFileAtomically(appPath_ + QStringLiteral("debuglog.txt"), bytes);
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
    WindowPage* front = windowPage(page);
    loadButton_->setVisible(page == Page::CompaniesRemote);
    toolsButton_->setVisible(!front->toolsEntries().isEmpty());
    setActionMenu();
    // A page with a table of its own shows the record buttons.
    recordButtons_->setVisible(front->recordTable() != nullptr);
    if (inFront_ && inFront_ != front) {
        inFront_->setInFront(false);
        inFront_->deactivated();
    }
    inFront_ = front;
    front->setInFront(true);
    // The record actions follow the page: on a page without a table of its
    // own they are off, whatever the company table last reported. The
    // page's own work (a filter, a table taken, a list fetched) follows, and
    // its table's changes reach the actions from there.
    updateRecordActions(recordTable() ? recordTable() : &config_->companies());
    front->activated();
    updateCompanyEntries();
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

void MainWindow::setActionMenu() {
    actionButton_->hide();
    for (QAction* a : actionMenu_->actions()) a->setVisible(false);
    const QList<QAction*> entries = windowPage(activePage())->actionEntries();
    for (QAction* a : entries) a->setVisible(true);
    if (!entries.isEmpty()) actionButton_->show();
}

void MainWindow::updateRecordActions(MemTable* source) {
    if (!source) return;
    stateSource_ = source;
    if (recordTable() != source) {
        for (QAction* a : {addAction_, saveAction_, cancelAction_, deleteAction_})
            a->setEnabled(false);
        return;
    }
    const bool canAdd = windowPage(activePage())->canAddRecords();
    switch (source->state()) {
        case MemTable::State::Browse:
            addAction_->setEnabled(canAdd);
            saveAction_->setEnabled(false);
            cancelAction_->setEnabled(false);
            deleteAction_->setEnabled(source->recordCount() > 0 && canAdd);
            break;
        case MemTable::State::Edit:
        case MemTable::State::Insert:
            addAction_->setEnabled(canAdd);
            saveAction_->setEnabled(true);
            cancelAction_->setEnabled(true);
            deleteAction_->setEnabled(false);
            break;
        case MemTable::State::Inactive:
            break;
    }
}

void MainWindow::prepareActionMenu() {
    updateEntries_->prepare();
    updateCompanyEntries();
}

void MainWindow::updateCompanyEntries() {
    // A command without a company to act on is not offered: it would do
    // nothing and say nothing.
    const Page page = activePage();
    if (page != Page::CompaniesLocal && page != Page::CompaniesRemote) return;
    const MemTable& c = config_->companies();
    const bool any = c.isActive() && c.recordCount() > 0;
    for (QAction* a : windowPage(page)->actionEntries())
        if (!a->isSeparator()) a->setEnabled(any);
}

MemTable* MainWindow::recordTable() {
    // Only a page that shows a table lets the record actions at it: on any
    // other page the user could not see what Delete or Save would change.
    return windowPage(activePage())->recordTable();
}

void MainWindow::addRecord() {
    if (!addAction_->isEnabled() || busy() || !recordTable()) return;
    windowPage(activePage())->addRecord();
}

void MainWindow::prepareToolsMenu() {
    // Each page shows its own entries and sets their states.
    for (QAction* a : toolsMenu_->actions()) a->setVisible(false);
    WindowPage* front = windowPage(activePage());
    for (QAction* a : front->toolsEntries()) a->setVisible(true);
    front->prepareToolsEntries();
}

void MainWindow::saveRecord() {
    if (busy()) return;
    // What an open cell editor holds belongs to the row being saved.
    if (DataGrid* grid = gridWithOpenEditor()) grid->commitOpenEditor();
    if (!saveAction_->isEnabled()) return;
    if (MemTable* table = recordTable()) table->postIfEditing();
}

void MainWindow::cancelRecord() {
    if (!cancelAction_->isEnabled() || busy()) return;
    if (MemTable* table = recordTable()) table->cancelIfEditing();
}

void MainWindow::deleteRecord() {
    MemTable* table = recordTable();
    if (!deleteAction_->isEnabled() || busy() || !table) return;
    if (!table->isActive() || !table->hasCurrentRow()) return;
    const QString question = windowPage(activePage())->deleteQuestion();
    if (question.isEmpty()) return;
    table->deleteAsking(question);
}

}  // namespace nrv
