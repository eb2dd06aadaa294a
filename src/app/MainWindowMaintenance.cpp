// The database commands of the Action menu: validation, backup and restore on
// a local company through Firebird, and the hand-off to the remote service's
// administration pages on a remote company.
#include "MainWindow.h"
#include "ValidateOptionsDialog.h"
#include "common/Error.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupRestoreDialogs.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/RemoteHandoff.h"
#include "maintenance/ServiceAddress.h"
#include "maintenance/Validation.h"
#include "progress/Working.h"

namespace nrv {

namespace {

// Closes the progress window and ends the activity log whatever happened.
class OperationScope {
public:
    // Opens nothing itself: each handler calls begin() beforehand and shows the progress window
    // inside the scope. Only a reference is kept, so the log must outlive this object.
    explicit OperationScope(ActivityLog& log) : log_(log) {}
    // Runs on a normal exit and also while an exception unwinds the block, so a failed database
    // call can't leave the progress window open.
    ~OperationScope() {
        ProgressEnd();
        log_.end();
    }
    // A copy would close the progress window and end the log a second time.
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    ActivityLog& log_;
};

}  // namespace

// Decides from the company table and the active page together. The handlers act on Remote and
// Local; with any other value they return without doing anything.
CompanyCommandForm TfrmConfig::companyCommandForm() const {
    return selectCompanyForm(config.tblCompanies_, activePageName());
}

// Call this after the OperationScope block has closed, so that the progress window is gone before
// a failure is reported. The result is logged first, so the log has it before reportFailure()
// runs.
void TfrmConfig::finishOperation(const MaintenanceResult& result) {
    logResult(result);
    end();
    reportFailure(result);
}

void TfrmConfig::mnuValidateClick() {
    const CompanyCommandForm form = companyCommandForm();
    if (form == CompanyCommandForm::Remote) {
        RemoteHandoff(RemoteCommand::Validate, config.tblCompanies_);
        return;
    }
    if (form != CompanyCommandForm::Local) return;
    MemTable& c = config.tblCompanies_;
    const QString host = c.asString(QStringLiteral("ComputerName"));
    const QString path = c.asString(QStringLiteral("DatabasePath"));
    begin(1);
    const std::optional<ValidateChoice> choice = ValidateOptionsDialog::ask();
    if (!choice) return;
    // Declared outside the block because it must survive the scope's destructor and reach
    // finishOperation().
    MaintenanceResult result;
    {
        // Created before the progress window is shown, so an exception from that call is covered
        // too.
        OperationScope scope(*this);
        ShowProgressWaitingAni(QStringLiteral("Validating Database"));
        result = ValidateDB(credentials, host, path, choice->mode, choice->repair);
    }
    finishOperation(result);
}

void TfrmConfig::mnuBackupClick() {
    const CompanyCommandForm form = companyCommandForm();
    if (form == CompanyCommandForm::Remote) {
        RemoteHandoff(RemoteCommand::Backup, config.tblCompanies_);
        return;
    }
    if (form != CompanyCommandForm::Local) return;
    MemTable& c = config.tblCompanies_;
    const QString host = c.asString(QStringLiteral("ComputerName"));
    const QString path = c.asString(QStringLiteral("DatabasePath"));
    // The file is chosen before begin(2), so a cancelled dialog returns with no operation started.
    const auto backupFile = chooseBackupFile(path);
    if (!backupFile) return;
    begin(2);
    MaintenanceResult result;
    {
        OperationScope scope(*this);
        ShowProgressWaiting(QStringLiteral("Backing Up Database"));
        result = BackupDB(credentials, host, path, *backupFile, false);
    }
    finishOperation(result);
}

void TfrmConfig::mnuRestoreClick() {
    const CompanyCommandForm form = companyCommandForm();
    if (form == CompanyCommandForm::Remote) {
        RemoteHandoff(RemoteCommand::Restore, config.tblCompanies_);
        return;
    }
    if (form != CompanyCommandForm::Local) return;
    MemTable& c = config.tblCompanies_;
    const QString host = c.asString(QStringLiteral("ComputerName"));
    // The row's DatabasePath only feeds the dialog. The restore goes to the databaseFile the
    // dialog returns, while the host still comes from the company row.
    const auto files = chooseRestoreFiles(c.asString(QStringLiteral("DatabasePath")));
    if (!files) return;
    begin(3);
    MaintenanceResult result;
    {
        OperationScope scope(*this);
        ShowProgressWaitingAni(QStringLiteral("Restoring Database"));
        result = RestoreDB(credentials, host, files->backupFile, files->databaseFile);
    }
    finishOperation(result);
}

// Only a remote company gets the command; a local one gets a notice carrying the menu entry's own
// text.
void TfrmConfig::mnuCopyClick() {
    const CompanyCommandForm form = companyCommandForm();
    if (form == CompanyCommandForm::Remote)
        RemoteHandoff(RemoteCommand::Copy, config.tblCompanies_);
    else if (form == CompanyCommandForm::Local)
        notAvailable(mnuCopy->text());
}

void TfrmConfig::CreateBankDBClick() {
    const CompanyCommandForm form = companyCommandForm();
    if (form == CompanyCommandForm::Remote)
        RemoteHandoff(RemoteCommand::Create, config.tblCompanies_);
    else if (form == CompanyCommandForm::Local)
        notAvailable(CreateBankDB->text());
}

// Hands off without checking the company form, unlike the other commands.
void TfrmConfig::mnuAdminToolsClick() {
    RemoteHandoff(RemoteCommand::AdminTools, config.tblCompanies_);
}

}  // namespace nrv
