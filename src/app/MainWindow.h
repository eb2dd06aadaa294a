#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "CommandLine.h"
#include "common/ActivityLog.h"
#include "config/ClientConfig.h"
#include "config/MemTableModel.h"
#include "maintenance/Credentials.h"
#include "maintenance/ServiceAddress.h"

namespace nrv {

class QtPrompts;
struct MaintenanceResult;
class CompanyGrid;
class PropertyGrid;

// The main window, TfrmConfig: pages, right-hand button panel, actions and
// menus, the activity log panel, start-up and close. The work behind the
// handlers lives in the subsystem objects; this class wires them to widgets.
class TfrmConfig : public QMainWindow, public ActivityLog {
    Q_OBJECT

public:
    // args: the command-line arguments without the program path.
    // programDir: folder of the program file (AppPath without the separator).
    TfrmConfig(QStringList args, QString programDir, QWidget* parent = nullptr);
    ~TfrmConfig() override;

    // ---- process-wide state ---------------------------------------------------------
    QString AppPath;
    CmdParams cmdParams;
    QString dbid;
    std::optional<QStringList> DebugLog;
    const bool ShowUI = true;
    ClientConfig config;
    // The update lists of the two update pages; rebuilt from the content server.
    MemTable tblexeupdates_{QStringLiteral("tblexeupdates_")};
    MemTable tblutilityupdates_{QStringLiteral("tblutilityupdates_")};
    // The update list of the active update page.
    MemTable* AppDS();
    // Credentials in force for Firebird connections and services (FB_User, FB_Pass).
    Credentials credentials{&config.tblFirebird_};

    bool startupFailed() const { return startupFailed_; }

    // Runs the API service settings dialog for start-up mode 4.
    std::function<void()> runApiSettingsDialog;

    void Log(const QString& s);
    void SaveLog();

    // ---- activity log -----------------------------------------------------------------
    void begin(int kind) override;
    void append(const QString& line) override;
    void end() override;
    int logKind() const { return logKind_; }

    // ---- components -------------------------------------------------------------------
    QTabWidget* pcMaster = nullptr;
    QWidget* tsCompaniesLoc = nullptr;
    QWidget* tsCompaniesRem = nullptr;
    QWidget* tsDBServer = nullptr;
    QWidget* tsDBConfig = nullptr;
    QWidget* tsVersions = nullptr;
    QWidget* tsUtilityUpdates = nullptr;
    QWidget* tsTools = nullptr;
    QWidget* tsFirebird = nullptr;
    QWidget* tsOverrides = nullptr;

    QWidget* pnlLocDefault = nullptr;
    QWidget* pnlRemDefault = nullptr;
    QLabel* lblLocDefault = nullptr;
    QLabel* lblRemDefault = nullptr;
    QPushButton* btnSet = nullptr;
    QPushButton* btnRemDefault = nullptr;
    QCheckBox* chbxSelectCompanyLoc = nullptr;
    QCheckBox* chbxSelectCompanyRem = nullptr;
    CompanyGrid* DBViewCompaniesLoc = nullptr;
    CompanyGrid* DBViewCompaniesRem = nullptr;

    QWidget* pnlLog = nullptr;
    QWidget* pnllogButtons = nullptr;
    QPushButton* btnCloseLog = nullptr;
    QPushButton* btnSaveLog = nullptr;
    QPlainTextEdit* memlog = nullptr;

    PropertyGrid* DBViewFirebird = nullptr;
    QTableView* DBViewOverrides = nullptr;
    QTableView* DBViewDBConfig = nullptr;
    QTableView* DBViewVersions = nullptr;
    QTableView* DBViewUtilities = nullptr;

    QCheckBox* chbxCompanies = nullptr;
    QCheckBox* chbxFirebird = nullptr;
    QCheckBox* chbxOverrides = nullptr;
    QPushButton* btnImport = nullptr;

    QWidget* pnlButtons = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnAction = nullptr;
    QWidget* pnlDBButtons = nullptr;
    QPushButton* btnDBAdd = nullptr;
    QPushButton* btnDBSave = nullptr;
    QPushButton* btnDBCancel = nullptr;
    QPushButton* btnDBDelete = nullptr;
    QPushButton* btnTools = nullptr;
    QPushButton* btnLoad = nullptr;

    QAction* acAdd = nullptr;
    QAction* acSave = nullptr;
    QAction* acCancel = nullptr;
    QAction* acDelete = nullptr;

    QMenu* pumnuTools = nullptr;
    QAction* mnuConnectionKeys = nullptr;
    QAction* mnuExport = nullptr;
    QAction* mnuPassword = nullptr;
    QAction* mnuStatus = nullptr;
    QAction* mnuStartService = nullptr;
    QAction* mnuStopService = nullptr;
    QAction* mnuReStartService = nullptr;

    QMenu* pumnuAction = nullptr;
    QAction* mnuDownload = nullptr;
    QAction* Launch1 = nullptr;
    QAction* mnuValidate = nullptr;
    QAction* mnuBackup = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* CreateBankDB = nullptr;
    QAction* BaseData1 = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuRestore = nullptr;
    QAction* N2 = nullptr;
    QAction* mnuAdminTools = nullptr;
    QAction* mnuMetadata = nullptr;

    QTimer* ShowTimer = nullptr;

    MemTableModel* dsCompaniesLoc = nullptr;
    MemTableModel* dsCompaniesRem = nullptr;
    MemTableModel* dsFirebird = nullptr;
    MemTableModel* dsOverrides = nullptr;
    MemTableModel* dsGeneral = nullptr;

    // Name of the active page ("tsCompaniesLoc", ...).
    QString activePageName() const;
    // The table the record actions work on for the active page.
    MemTable* recordTable(bool forAdd);

public slots:
    void FormShow();
    void ShowTimerTimer();
    void btnOKClick();
    void pcMasterChange();
    void SetActionMenu();
    void dsCompaniesStateChange(MemTable* source);
    void pumnuToolsPopup();
    void pumnuActionPopup();
    void acAddExecute();
    void acSaveExecute();
    void acCancelExecute();
    void acDeleteExecute();
    void btnSetClick();
    void btnCloseLogClick();
    void btnSaveLogClick();
    void ApplicationEventsDeactivate();
    void mnuValidateClick();
    void mnuBackupClick();
    void mnuRestoreClick();
    void mnuCopyClick();
    void CreateBankDBClick();
    void mnuAdminToolsClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildUi();
    void buildCompanyPage(QWidget* page, bool remote);
    void buildRightPanel();
    void buildMenus();
    void bindConfig();
    void refreshSelectCompanyBoxes();
    void setSelectCompany(bool on);
    bool FormClose();  // false: the window stays open
    void notAvailable(const QString& caption);
    void applyStartupMode(int mode);
    void setTabShown(QWidget* page, bool shown);
    CompanyCommandForm companyCommandForm() const;
    // Result line in the activity log, the log panel, and the error box of a failure.
    void finishOperation(const MaintenanceResult& result);

    std::unique_ptr<QtPrompts> prompts_;
    QStringList args_;
    bool shown_ = false;
    bool startupFailed_ = false;
    bool closing_ = false;
    int logKind_ = 0;
    QString lastSaveLogName_;
    MemTable* stateSource_ = nullptr;
};

}  // namespace nrv
