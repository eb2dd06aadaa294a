#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>

#include "CompanyGrid.h"
#include "PropertyGrid.h"
#include "QtPrompts.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/StringUtil.h"
#include "config/DatasetOps.h"
#include "updates/UpdateLists.h"

namespace nrv {

TfrmConfig::TfrmConfig(QStringList args, QString programDir, QWidget* parent)
    : QMainWindow(parent), prompts_(std::make_unique<QtPrompts>(this)), args_(std::move(args)) {
    AppPath = QDir::toNativeSeparators(QDir(programDir).absolutePath());
    if (!AppPath.endsWith(QDir::separator())) AppPath += QDir::separator();
    setPrompts(prompts_.get());
    setActivityLog(this);
    buildUi();

    // The company table's data sources: one model per grid, switched off
    // until the configuration is initialised.
    dsCompaniesLoc = new MemTableModel(&config.tblCompanies_, this);
    dsCompaniesRem = new MemTableModel(&config.tblCompanies_, this);
    dsOverrides = new MemTableModel(&config.tblOverrides_, this);
    for (MemTableModel* m : {dsCompaniesLoc, dsCompaniesRem, dsOverrides}) m->setEnabled(false);
    DBViewCompaniesLoc->setCompanyModel(dsCompaniesLoc);
    DBViewCompaniesRem->setCompanyModel(dsCompaniesRem);
    dsOverrides->setColumns({{QStringLiteral("OverrideDescription"), QStringLiteral("Description")},
                             {QStringLiteral("OverrideValue"), QStringLiteral("Value")}});
    DBViewOverrides->setModel(dsOverrides);
    DBViewOverrides->setColumnWidth(0, 300);
    bindConfig();
    initUpdateList(tblexeupdates_);
    initUpdateList(tblutilityupdates_);
    for (MemTable* list : {&tblexeupdates_, &tblutilityupdates_}) {
        connect(list, &MemTable::stateChanged, this, [this, list] {
            if (stateSource_ == list) dsCompaniesStateChange(list);
        });
    }

    connect(ShowTimer, &QTimer::timeout, this, &TfrmConfig::ShowTimerTimer);
    connect(btnOK, &QPushButton::clicked, this, &TfrmConfig::btnOKClick);
    connect(pcMaster, &QTabWidget::currentChanged, this, &TfrmConfig::pcMasterChange);
    connect(acAdd, &QAction::triggered, this, &TfrmConfig::acAddExecute);
    connect(acSave, &QAction::triggered, this, &TfrmConfig::acSaveExecute);
    connect(acCancel, &QAction::triggered, this, &TfrmConfig::acCancelExecute);
    connect(acDelete, &QAction::triggered, this, &TfrmConfig::acDeleteExecute);
    connect(btnSet, &QPushButton::clicked, this, &TfrmConfig::btnSetClick);
    connect(btnRemDefault, &QPushButton::clicked, this, &TfrmConfig::btnSetClick);
    connect(btnCloseLog, &QPushButton::clicked, this, &TfrmConfig::btnCloseLogClick);
    connect(btnSaveLog, &QPushButton::clicked, this, &TfrmConfig::btnSaveLogClick);
    connect(pumnuTools, &QMenu::aboutToShow, this, &TfrmConfig::pumnuToolsPopup);
    connect(pumnuAction, &QMenu::aboutToShow, this, &TfrmConfig::pumnuActionPopup);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationInactive) ApplicationEventsDeactivate();
    });

    // Centre on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - rect().center());
    }
}

TfrmConfig::~TfrmConfig() {
    if (&activityLog() == this) setActivityLog(nullptr);
    if (&prompts() == prompts_.get()) setPrompts(nullptr);
    // The tables outlive no one: detach their rules before they go.
    config.tblCompanies_.afterDelete = nullptr;
}

void TfrmConfig::bindConfig() {
    config.remotePageActive = [this] { return pcMaster->currentWidget() == tsCompaniesRem; };
    config.setFirebirdTabVisible = [this](bool on) { setTabShown(tsFirebird, on); };
    config.setOverridesTabVisible = [this](bool on) { setTabShown(tsOverrides, on); };
    config.setDefaultCaption = [this](const QString& caption) {
        lblLocDefault->setText(caption);
        lblRemDefault->setText(caption);
    };
    config.enableDataSources = [this] {
        dsCompaniesLoc->setEnabled(true);
        dsCompaniesRem->setEnabled(true);
        if (config.tblFirebird_.isActive()) DBViewFirebird->propertyModel()->setEnabled(true);
        if (config.tblOverrides_.isActive()) dsOverrides->setEnabled(true);
        const bool general = config.tblGeneral_.isActive();
        chbxSelectCompanyLoc->setEnabled(general);
        chbxSelectCompanyRem->setEnabled(general);
        refreshSelectCompanyBoxes();
        dsCompaniesStateChange(&config.tblCompanies_);
    };
    config.importLegacySettings = [this] {
        prompts().error(
            QStringLiteral("Importing existing settings is not available in this version."));
    };

    MemTable* companies = &config.tblCompanies_;
    connect(companies, &MemTable::stateChanged, this, [this, companies] {
        if (stateSource_ == companies || stateSource_ == nullptr) dsCompaniesStateChange(companies);
    });
    connect(companies, &MemTable::reset, this, [this, companies] {
        if (stateSource_ == companies || stateSource_ == nullptr) dsCompaniesStateChange(companies);
    });
    connect(companies, &MemTable::rowsRemoved, this, [this, companies] {
        if (stateSource_ == companies || stateSource_ == nullptr) dsCompaniesStateChange(companies);
    });
    // Keep the grids' current row on the table's current row.
    connect(companies, &MemTable::currentChanged, this, [this](int row) {
        for (CompanyGrid* g : {DBViewCompaniesLoc, DBViewCompaniesRem}) {
            if (!g->model() || row < 0 || row >= g->model()->rowCount()) continue;
            if (g->currentIndex().row() == row) continue;
            const int col = std::max(0, g->currentIndex().column());
            g->setCurrentIndex(g->model()->index(row, col));
        }
    });

    MemTable* general = &config.tblGeneral_;
    connect(general, &MemTable::reset, this, &TfrmConfig::refreshSelectCompanyBoxes);
    connect(general, &MemTable::rowChanged, this, &TfrmConfig::refreshSelectCompanyBoxes);
    connect(general, &MemTable::currentChanged, this, &TfrmConfig::refreshSelectCompanyBoxes);
    for (QCheckBox* box : {chbxSelectCompanyLoc, chbxSelectCompanyRem})
        connect(box, &QCheckBox::clicked, this, [this](bool on) { setSelectCompany(on); });
}

void TfrmConfig::refreshSelectCompanyBoxes() {
    MemTable& g = config.tblGeneral_;
    const bool on =
        g.isActive() && g.hasCurrentRow() && g.value(QStringLiteral("SelectCompany")).toBool();
    for (QCheckBox* box : {chbxSelectCompanyLoc, chbxSelectCompanyRem}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
}

void TfrmConfig::setSelectCompany(bool on) {
    MemTable& g = config.tblGeneral_;
    if (!g.isActive() || !g.hasCurrentRow()) {
        refreshSelectCompanyBoxes();
        return;
    }
    g.setValue(QStringLiteral("SelectCompany"), on);
    g.post();
}

// ---- start-up -----------------------------------------------------------------------------

void TfrmConfig::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmConfig::FormShow() {
    DebugLog.reset();
    cmdParams = CmdParams(args_);
    const QString id = cmdParams.value(QStringLiteral("dbid"));
    if (!id.isEmpty()) dbid = id;
    if (cmdParams.value(QStringLiteral("debug")) == QLatin1String("true")) DebugLog = QStringList();

    setTabShown(tsDBServer, false);
    setTabShown(tsDBConfig, false);
    pnlDBButtons->show();

    const QString ci = cmdParams.value(QStringLiteral("configindex"));
    int mode = 0;
    if (!ci.isEmpty()) {
        try {
            mode = StrToInt(ci);
        } catch (const Error& e) {
            startupFailed_ = true;
            prompts().error(e.message());
            return;
        }
        applyStartupMode(mode);
    }

    SetActionMenu();
    config.CanSave = false;
    config.appPath = AppPath;
    DBViewCompaniesLoc->appPath = AppPath;
    DBViewCompaniesRem->appPath = AppPath;
    ShowTimer->start();

    if (mode == 4) {
        if (runApiSettingsDialog)
            runApiSettingsDialog();
        else
            prompts().error(
                QStringLiteral("The API service settings are not available in this version."));
        ShowTimer->stop();
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TfrmConfig::applyStartupMode(int mode) {
    const auto hide = [this](std::initializer_list<QWidget*> pages) {
        for (QWidget* p : pages) setTabShown(p, false);
    };
    switch (mode) {
        case 1:
            pnlDBButtons->show();
            hide({tsFirebird, tsOverrides, tsTools});
            break;
        case 2:
            pnlDBButtons->hide();
            hide({tsCompaniesLoc, tsCompaniesRem, tsOverrides, tsTools});
            pcMaster->setCurrentWidget(tsFirebird);
            break;
        case 3:
            pnlDBButtons->hide();
            hide({tsCompaniesLoc, tsCompaniesRem, tsFirebird, tsTools});
            pcMaster->setCurrentWidget(tsOverrides);
            break;
        case 5:
            pnlDBButtons->hide();
            hide({tsCompaniesLoc, tsCompaniesRem, tsFirebird, tsOverrides, tsTools});
            setTabShown(tsVersions, true);
            pcMaster->setCurrentWidget(tsVersions);
            break;
        default:
            break;  // 4 is handled by FormShow; anything else changes nothing
    }
}

void TfrmConfig::ShowTimerTimer() {
    ShowTimer->stop();
    try {
        if (config.LoadConfigFile()) config.InitializeConfig();
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

// ---- close -------------------------------------------------------------------------------

void TfrmConfig::btnOKClick() {
    close();
}

void TfrmConfig::keyPressEvent(QKeyEvent* e) {
    // "Close" is the window's default button: Enter that no control used
    // closes the window. Grids pass Enter on when they are not editing; there
    // it must not close the window under the user's hands.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        bool inGrid = false;
        for (QWidget* w = QApplication::focusWidget(); w && !inGrid; w = w->parentWidget())
            inGrid = qobject_cast<QAbstractItemView*>(w) != nullptr;
        if (!inGrid) {
            btnOK->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(e);
}

void TfrmConfig::closeEvent(QCloseEvent* e) {
    if (FormClose())
        e->accept();
    else
        e->ignore();
}

bool TfrmConfig::FormClose() {
    MemTable& c = config.tblCompanies_;
    if (c.isActive() && c.recordCount() > 0 && !config.HaveDefaultCompany()) {
        if (c.recordCount() == 1) {
            c.first();
            btnSetClick();
        } else {
            prompts().info(QStringLiteral("Please set a Default Company"));
            return false;
        }
    }
    if (DebugLog) SaveLog();
    if (config.CanSave && !config.StoreAtClose()) return false;
    DebugLog.reset();
    return true;
}

// ---- logs --------------------------------------------------------------------------------

void TfrmConfig::Log(const QString& s) {
    if (DebugLog) DebugLog->append(s);
}

void TfrmConfig::SaveLog() {
    if (!DebugLog) return;
    QByteArray data;
    for (const QString& line : *DebugLog) data += line.toUtf8() + "\r\n";
    try {
        writeFileAtomically(AppPath + QStringLiteral("debuglog.txt"), data);
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

void TfrmConfig::begin(int kind) {
    memlog->clear();
    logKind_ = kind;
}

void TfrmConfig::append(const QString& line) {
    if (!ShowUI) return;
    memlog->appendPlainText(line);
    QCoreApplication::processEvents();
}

void TfrmConfig::end() {
    if (!memlog->toPlainText().isEmpty() || memlog->blockCount() > 1) pnlLog->show();
}

void TfrmConfig::btnCloseLogClick() {
    pnlLog->hide();
}

void TfrmConfig::btnSaveLogClick() {
    FileDialogSpec dialog;
    MemTable& c = config.tblCompanies_;
    if (c.isActive() && c.hasCurrentRow())
        dialog.initialDir = folderPart(c.asString(QStringLiteral("DatabasePath")));
    dialog.defaultExt = QStringLiteral("txt");
    dialog.filter = QStringLiteral("Text Files|*.txt|All File|*.*");
    dialog.overwritePrompt = true;
    switch (logKind_) {
        case 1:
            lastSaveLogName_ = QStringLiteral("Validate_Log.txt");
            break;
        case 2:
            lastSaveLogName_ = QStringLiteral("Backup_Log.txt");
            break;
        case 3:
            lastSaveLogName_ = QStringLiteral("Restore_Log.txt");
            break;
        default:
            break;
    }
    dialog.fileName = lastSaveLogName_;
    const auto chosen = prompts().saveFile(dialog);
    if (!chosen) return;
    QByteArray data;
    const QStringList lines = memlog->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines) data += line.toUtf8() + "\r\n";
    try {
        writeFileAtomically(*chosen, data);
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

// ---- pages, actions, menus ------------------------------------------------------------------

QString TfrmConfig::activePageName() const {
    QWidget* w = pcMaster->currentWidget();
    return w ? w->objectName() : QString();
}

void TfrmConfig::pcMasterChange() {
    if (!shown_) return;
    const QString page = activePageName();
    const QStringList pages = {QStringLiteral("tsCompaniesLoc"),  QStringLiteral("tsCompaniesRem"),
                               QStringLiteral("tsTools"),         QStringLiteral("tsDBServer"),
                               QStringLiteral("tsDBConfig"),      QStringLiteral("tsVersions"),
                               QStringLiteral("tsUtilityUpdates")};
    enum { Local, Remote, Import, Server, Configs };
    const int which = StringToCaseSelect(page, pages);
    pnlDBButtons->hide();
    btnLoad->setVisible(which == Remote);
    btnTools->setVisible(which == Server || which == Configs);
    SetActionMenu();
    if (which == Local || which == Remote) {
        pnlDBButtons->show();
        MemTable& c = config.tblCompanies_;
        c.setFiltered(false);
        c.setFilterText(QLatin1String(which == Local ? ClientConfig::kLocalFilter
                                                     : ClientConfig::kRemoteFilter));
        c.setFiltered(true);
    }
    // The import page's own file checks arrive with the import; every other
    // page unchecks its three boxes.
    if (which != Import) {
        chbxCompanies->setChecked(false);
        chbxFirebird->setChecked(false);
        chbxOverrides->setChecked(false);
    }
    if (which == Server || which == Configs) pnlDBButtons->show();
}

void TfrmConfig::SetActionMenu() {
    btnAction->hide();
    for (QAction* a : pumnuAction->actions()) a->setVisible(false);
    const int which = StringToCaseSelect(
        activePageName(), {QStringLiteral("tsCompaniesLoc"), QStringLiteral("tsCompaniesRem"),
                           QStringLiteral("tsVersions"), QStringLiteral("tsUtilityUpdates")});
    switch (which) {
        case 0:
        case 1:
            btnAction->show();
            for (QAction* a : {mnuBackup, mnuRestore, mnuCopy, mnuValidate, N1, CreateBankDB})
                a->setVisible(true);
            if (which == 1) {
                N2->setVisible(true);
                mnuAdminTools->setVisible(true);
            }
            break;
        case 2:
        case 3:
            btnAction->show();
            mnuDownload->setVisible(true);
            break;
        default:
            break;
    }
}

void TfrmConfig::dsCompaniesStateChange(MemTable* source) {
    if (!source) return;
    stateSource_ = source;
    const bool serverPage =
        activePageName().compare(QLatin1String("tsDBServer"), Qt::CaseInsensitive) == 0;
    switch (source->state()) {
        case MemTable::State::Browse:
            acAdd->setEnabled(!serverPage);
            acSave->setEnabled(false);
            acCancel->setEnabled(false);
            acDelete->setEnabled(source->recordCount() > 0 && !serverPage);
            break;
        case MemTable::State::Edit:
        case MemTable::State::Insert:
            acAdd->setEnabled(!serverPage);
            acSave->setEnabled(true);
            acCancel->setEnabled(true);
            acDelete->setEnabled(false);
            break;
        default:
            break;
    }
}

void TfrmConfig::pumnuToolsPopup() {}

void TfrmConfig::pumnuActionPopup() {
    const DownloadEntryState s = downloadEntryState(*AppDS());
    mnuDownload->setText(s.caption);
    mnuDownload->setEnabled(s.enabled);
}

MemTable* TfrmConfig::AppDS() {
    return pcMaster->currentWidget() == tsVersions ? &tblexeupdates_ : &tblutilityupdates_;
}

MemTable* TfrmConfig::recordTable(bool) {
    // The server pages' tables arrive with the server settings; until then
    // every page acts on the company table.
    return &config.tblCompanies_;
}

void TfrmConfig::acAddExecute() {
    if (!acAdd->isEnabled()) return;
    DSAppend(recordTable(true));
}

void TfrmConfig::acSaveExecute() {
    if (!acSave->isEnabled()) return;
    // Commit what the grid's editor holds before posting the row.
    if (QWidget* w = QApplication::focusWidget()) {
        if (auto* v = qobject_cast<QAbstractItemView*>(w->parentWidget()))
            v->setCurrentIndex(v->currentIndex());
    }
    DSPost(recordTable(false));
}

void TfrmConfig::acCancelExecute() {
    if (!acCancel->isEnabled()) return;
    DSCancel(recordTable(false));
}

void TfrmConfig::acDeleteExecute() {
    if (!acDelete->isEnabled()) return;
    DSDelete(recordTable(false));
}

void TfrmConfig::btnSetClick() {
    config.btnSetClick();
}

void TfrmConfig::ApplicationEventsDeactivate() {
    if (closing_) return;
    config.StoreOnDeactivate();
}

void TfrmConfig::notAvailable(const QString& caption) {
    QString c = caption;
    c.replace(QLatin1String("&&"), QLatin1String("&"));
    prompts().error(QStringLiteral("\"%1\" is not available in this version.").arg(c));
}

}  // namespace nrv
