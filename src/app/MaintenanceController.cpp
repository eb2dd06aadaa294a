#include "MaintenanceController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include "LoadProgressWindow.h"
#include "NotAvailable.h"
#include "ValidateOptionsDialog.h"
#include "app/BackupRestoreDialogs.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/Prompts.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/OperationProgress.h"
#include "maintenance/RunFiles.h"
#include "maintenance/ServiceProgress.h"
#include "maintenance/ThisComputer.h"
#include "maintenance/Validation.h"
#include "progress/Working.h"

namespace nrv {

namespace {

// Marks the controller busy for the length of a run and, whatever happens,
// closes the progress window, lets the window take input again and reports
// the end.
class RunScope {
public:
    explicit RunScope(bool& busy, std::function<void(bool)> notify)
        : busy_(busy), notify_(std::move(notify)) {
        busy_ = true;
        // Service requests run to their end; what the user does meanwhile
        // waits until they are over.
        setServiceIdleHandler([] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        });
        notify_(true);
    }
    ~RunScope() {
        setProgressReporter({});
        progressEnd();
        setServiceIdleHandler({});
        busy_ = false;
        notify_(false);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    bool& busy_;
    std::function<void(bool)> notify_;
};

}  // namespace

DatabaseLock::Taken lockDatabase(const QString& host, const QString& path, bool serverHere) {
    const bool remote = isRemoteHost(host);
    return DatabaseLock::take(host, path, remote ? host.trimmed() + QLatin1Char(':') + path : path,
                              !remote || serverHere);
}

MaintenanceResult refused(const QString& text) {
    MaintenanceResult r;
    r.ok = false;
    r.text = text;
    return r;
}

void logLeftovers(const QString& folder) {
    for (const QString& f : removeLeftovers(folder))
        activityLog().append(QStringLiteral("Removed what an ended run left: %1").arg(f));
}

MaintenanceController::MaintenanceController(ClientConfig& config, Credentials& credentials,
                                             ActivityLog& log,
                                             std::function<CompanyList()> listInFront,
                                             QObject* parent)
    : QObject(parent),
      config_(config),
      credentials_(credentials),
      log_(log),
      listInFront_(std::move(listInFront)),
      connection_(std::make_unique<DbConnection>()),
      loadProgress_(std::make_unique<LoadProgressWindow>()) {
    setLoadProgress(loadProgress_.get());
}

MaintenanceController::~MaintenanceController() {
    if (&loadProgress() == loadProgress_.get()) setLoadProgress(nullptr);
}

void MaintenanceController::addEntries(QMenu* actionMenu) {
    const auto named = [](QAction* a, const char* name) {
        a->setObjectName(QLatin1String(name));
        return a;
    };
    const auto entry = [&](const char* name, const char* caption,
                           void (MaintenanceController::*run)()) {
        QAction* a = named(actionMenu->addAction(tr(caption)), name);
        if (run)
            connect(a, &QAction::triggered, this, run);
        else  // not built yet: says so instead of pretending
            connect(a, &QAction::triggered, this, [a] { reportNotAvailable(a->text()); });
        return a;
    };
    validateEntry_ =
        entry("mnuValidate", "&Validate Selected Database", &MaintenanceController::validate);
    backupEntry_ = entry("mnuBackup", "&Backup Selected Database", &MaintenanceController::backup);
    copyEntry_ = entry("mnuCopy", "&Copy Selected Database", &MaintenanceController::copy);
    blankEntry_ = entry("CreateBankDB", "Create B&lank Database from Selected Database Structure",
                        &MaintenanceController::createBlank);
    entry("BaseData1", "Base Da&ta", nullptr);
    firstSeparator_ = named(actionMenu->addSeparator(), "N1");
    restoreEntry_ =
        entry("mnuRestore", "&Restore Database from Backup File", &MaintenanceController::restore);
    secondSeparator_ = named(actionMenu->addSeparator(), "N2");
    adminToolsEntry_ =
        entry("mnuAdminTools", "Remote &Administration Tools", &MaintenanceController::adminTools);
    entry("mnuMetadata", "&Metadata", nullptr);
}

QList<QAction*> MaintenanceController::entriesFor(CompanyList list) const {
    QList<QAction*> entries{backupEntry_,   restoreEntry_,   copyEntry_,
                            validateEntry_, firstSeparator_, blankEntry_};
    if (list == CompanyList::Remote) entries << secondSeparator_ << adminToolsEntry_;
    entries.removeAll(nullptr);
    return entries;
}

bool MaintenanceController::selectLocal(RemoteCommand remote, Company& company) {
    if (busy_) return false;
    MemTable& companies = config_.companies();
    switch (selectCompanyForm(companies, listInFront_())) {
        case CompanyCommandForm::Remote:
            remoteHandoff(remote, companies);
            return false;
        case CompanyCommandForm::None:
            return false;
        case CompanyCommandForm::Local:
            break;
    }
    const CompanyDatabase database = companyDatabaseAt(companies, companies.currentAbsoluteRow());
    if (!database.problem.isEmpty()) {
        prompts().error(database.problem);
        return false;
    }
    company.host = database.host;
    company.path = database.path;
    return true;
}

void MaintenanceController::runCommand(const Command& command) {
    Company company;
    if (!selectLocal(command.remote, company)) return;
    if (command.clearLogBeforeAsking) log_.begin(command.logKind);
    const Work work = command.ask(company);
    if (!work) return;
    if (!command.clearLogBeforeAsking && !command.workLogsSteps) log_.begin(command.logKind);

    MaintenanceResult result;
    bool raised = false;
    QString raisedText;
    {
        RunScope scope(busy_, [this](bool on) { emit busyChanged(on); });
        if (command.animatedProgress)
            showProgressWaitingAni(command.progressCaption);
        else
            showProgressWaiting(command.progressCaption);
        if (command.measured)
            setProgressReporter([caption = command.progressCaption](const ProgressReport& r) {
                // The steps of a verification say which step they are.
                static const QString kVerifying = QStringLiteral("Verifying: ");
                const bool verifying = r.operation.startsWith(kVerifying);
                const QString wanted = verifying ? QStringLiteral("Verifying the Backup") : caption;
                if (WorkingWindow* w = workingWindow();
                    w && w->pnlCaption->text().trimmed() != wanted)
                    updateProgressCaption(wanted, false);
                QString detail = progressDetail(r);
                if (verifying) {
                    const QString step = r.operation.mid(kVerifying.size());
                    detail = detail.isEmpty() ? step : step + QStringLiteral(", ") + detail;
                }
                updateProgressMeasure(r.fraction, detail);
            });
        try {
            result = work();
        } catch (const Error& e) {
            raised = true;
            raisedText = e.message();
        }
        if (!raised && !command.workLogsSteps) logResult(result);
        log_.end();
    }
    if (raised)
        prompts().error(raisedText);
    else if (!result.ok)
        reportFailure(result);
    else if (command.finish)
        command.finish();
}

void MaintenanceController::validate() {
    Command c;
    c.remote = RemoteCommand::Validate;
    c.logKind = LogKind::Validation;
    c.clearLogBeforeAsking = true;
    c.progressCaption = QStringLiteral("Validating Database");
    c.animatedProgress = true;
    c.ask = [this](const Company& company) -> Work {
        const std::optional<ValidateChoice> choice = ValidateOptionsDialog::ask();
        if (!choice) return {};
        return [this, company, choice = *choice] {
            return validateDb(credentials_, company.host, company.path,
                              parseValidateMode(choice.mode), choice.repair);
        };
    };
    runCommand(c);
}

void MaintenanceController::backup() {
    Command c;
    c.remote = RemoteCommand::Backup;
    c.logKind = LogKind::Backup;
    c.progressCaption = QStringLiteral("Backing Up Database");
    c.measured = true;
    c.ask = [this](const Company& company) -> Work {
        bool verify = false;
        const auto file = prompts().saveFileWithCheck(backupSaveDialog(company.path),
                                                      QStringLiteral("Verify the backup"), verify);
        if (!file) return {};
        return [this, company, file = *file, verify] {
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            const auto lock = lockDatabase(company.host, company.path, serverHere);
            if (!lock.lock) return refused(lock.refusal);
            logLeftovers(QFileInfo(file).absolutePath());
            BackupCheck check;
            if (verify)
                check = [this, &company, serverHere](const QString& written,
                                                     const MaintenanceResult& made) {
                    logResult(made);
                    // The server wrote the file where it sees it: only one on
                    // this computer can be restored here.
                    if (isRemoteHost(company.host) && !serverHere) {
                        MaintenanceResult notHere;
                        notHere.ok = false;
                        notHere.text =
                            QStringLiteral(
                                "Backup not verified: %1: it is on the server %2, not on this "
                                "computer")
                                .arg(fileNamePart(written), company.host.trimmed());
                        return notHere;
                    }
                    return verifyBackup(credentials_, written, made.tableCounts);
                };
            // Never written over in place: a file here is replaced only by a
            // complete (and verified) backup, a server elsewhere gets a new name.
            MaintenanceResult result = backupDbToChosenFile(credentials_, company.host,
                                                            company.path, file, serverHere, check);
            const bool keptElsewhere = isRemoteHost(company.host) && !serverHere;
            if (!result.ok && verify && !keptElsewhere &&
                result.text.startsWith(QLatin1String("Backup not verified")))
                result.text += QStringLiteral("\rThe backup was not kept; %1 is as it was.")
                                   .arg(fileNamePart(file));
            return result;
        };
    };
    runCommand(c);
}

void MaintenanceController::restore() {
    Command c;
    c.remote = RemoteCommand::Restore;
    c.logKind = LogKind::Restore;
    c.progressCaption = QStringLiteral("Restoring Database");
    c.animatedProgress = true;
    c.measured = true;
    c.ask = [this](const Company& company) -> Work {
        const auto files = chooseRestoreFiles(company.path);
        if (!files) return {};
        return [this, company, files = *files] {
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            const auto lock = lockDatabase(company.host, files.databaseFile, serverHere);
            if (!lock.lock) return refused(lock.refusal);
            if (!isRemoteHost(company.host) || serverHere)
                logLeftovers(QFileInfo(files.databaseFile).absolutePath());
            return restoreDbToNewFile(credentials_, company.host, files.backupFile,
                                      files.databaseFile, serverHere);
        };
    };
    runCommand(c);
}

void MaintenanceController::adminTools() {
    if (busy_) return;
    remoteHandoff(RemoteCommand::AdminTools, config_.companies());
}

}  // namespace nrv
