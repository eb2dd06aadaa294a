/*
 * Runs the maintenance commands on the database of the selected company: validation, backup,
 * restore, copy and the creation of a blank database, and hands remote companies over to another
 * path. A command fills in a Command with a question, the work and an optional last step, and
 * runCommand takes it through selection, dialog, progress, log and result. The work runs only
 * after the user has confirmed, and it reports through the context it is given. The current record
 * of the company table decides which database is meant, and busy_ keeps a second command from
 * starting while one runs. Copy and blank creation may end by appending a company record for the
 * new file.
 */
#include "MaintenanceController.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "Named.h"
#include "NotAvailable.h"
#include "ValidateOptionsDialog.h"
#include "app/BackupRestoreDialogs.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/Prompts.h"
#include "common/RunContext.h"
#include "common/platform/WinePath.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "content/BlankDatabase.h"
#include "content/ContentSession.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/RunFiles.h"
#include "maintenance/ThisComputer.h"
#include "maintenance/Validation.h"
#include "widgets/ProgressWindow.h"

namespace nrv {

namespace {

// The progress of a measured command (a backup or a restore): the window's
// progress window, its bar showing the percentage, the time left and the
// table; the steps of a verification say which step they are.
class MeasuredProgress final : public Progress {
public:
    // Holds the window's progress by reference and passes the calls on, so the wrapped object must
    // outlive it. runCommand keeps one on its stack for the length of a command.
    MeasuredProgress(WindowProgress& window, QString caption)
        : window_(window), caption_(std::move(caption)) {}

    void show(const QString& caption, std::uint16_t max, bool allowCancel) override {
        window_.show(caption, max, allowCancel);
    }
    bool update(std::uint16_t value) override { return window_.update(value); }
    void waiting(const QString& caption) override { window_.waiting(caption); }
    void end() override { window_.end(); }
    bool measures() const override { return true; }
    // Chooses caption and detail by the prefix of the operation. With "Verifying: tables" and a
    // detail of "2 min left", the caption becomes "Verifying the Backup" and the detail "tables, 2
    // min left"; any other operation keeps the command's own caption.
    void measure(const ProgressReport& r) override {
        static const QString kVerifying = QStringLiteral("Verifying: ");
        const bool verifying = r.operation.startsWith(kVerifying);
        const QString wanted = verifying ? QStringLiteral("Verifying the Backup") : caption_;
        // The caption is touched only when it really changes, as reports arrive repeatedly.
        // Without a window this step is skipped, but the measure below is still passed on.
        if (const ProgressWindow* w = window_.window(); w && w->caption().trimmed() != wanted)
            window_.updateCaption(wanted, false);
        QString detail = progressDetail(r);
        if (verifying) {
            const QString step = r.operation.mid(kVerifying.size());
            detail = detail.isEmpty() ? step : step + QStringLiteral(", ") + detail;
        }
        window_.updateMeasure(r.fraction, detail);
    }

private:
    WindowProgress& window_;
    QString caption_;
};

// The lock of one run on a database (see DatabaseLock), taken by each
// command for the database it works on.
DatabaseLock::Taken lockDatabase(const QString& host, const QString& path, bool serverHere) {
    // For host " srv " and path "D:/a.fdb" the third argument is "srv:D:/a.fdb"; for a local
    // database it is the plain path. The last argument is true when the database is on this
    // computer, directly or through a server that runs here.
    const bool remote = isRemoteHost(host);
    return DatabaseLock::take(host, path, remote ? host.trimmed() + QLatin1Char(':') + path : path,
                              !remote || serverHere);
}

// A failed result with text.
MaintenanceResult refused(const QString& text) {
    // A refusal travels back as an ordinary failed result, so runCommand reports it like any other
    // failure and needs no separate path.
    MaintenanceResult r;
    r.ok = false;
    r.text = text;
    return r;
}

// Removes what runs ended by force left in folder, and logs each file.
void logLeftovers(const RunContext& run, const QString& folder) {
    for (const QString& f : removeLeftovers(folder))
        run.log->append(QStringLiteral("Removed what an ended run left: %1").arg(f));
}

// The locks of a run that makes a new database from a company's: the source
// and the new name, each held until the work ends.
struct NewDatabaseLocks {
    // Both locks live as long as this object, so the work must keep it in a local variable until
    // it has finished. If the second lock is refused, the first goes when the caller drops the
    // object.
    DatabaseLock::Taken source;
    DatabaseLock::Taken target;
    bool held() const { return source.lock && target.lock; }
    // Meant for the case where held() is false. A refused source comes first, because then the
    // target was not even tried.
    QString refusal() const { return source.lock ? target.refusal : source.refusal; }
};

// Takes the source's lock, then the new name's, and clears what ended runs
// left beside a new file on this computer.
NewDatabaseLocks lockNewDatabase(const RunContext& run, const QString& host,
                                 const QString& sourcePath, const QString& database) {
    // False for a plain local database as well as for a server elsewhere; lockDatabase tells these
    // two apart by the host.
    const bool serverHere = isRemoteHost(host) && isThisComputer(host);
    NewDatabaseLocks locks;
    locks.source = lockDatabase(host, sourcePath, serverHere);
    if (!locks.source.lock) return locks;
    locks.target = lockDatabase(host, database, serverHere);
    if (!locks.target.lock) return locks;
    // Reached only with both locks held, so a refused run removes nothing from the folder.
    if (!isRemoteHost(host)) logLeftovers(run, QFileInfo(database).absolutePath());
    return locks;
}

}  // namespace

// listInFront is stored and called at each command, not here, so a command sees the list that is
// in front at that time. The connection is created once and used by the content session of
// createBlank.
MaintenanceController::MaintenanceController(ClientConfig& config, Credentials& credentials,
                                             RunContext& window, WindowProgress& progress,
                                             std::function<CompanyList()> listInFront,
                                             QObject* parent)
    : QObject(parent),
      config_(config),
      credentials_(credentials),
      window_(window),
      progress_(progress),
      listInFront_(std::move(listInFront)),
      connection_(std::make_unique<DbConnection>()) {}

// Defined here, where DbConnection is a complete type, because the unique_ptr needs that to delete
// it.
MaintenanceController::~MaintenanceController() = default;

// Adds the entries in the order in which they appear and keeps the ones that entriesFor hands out.
// The object names are fixed and not translated; only the captions are.
void MaintenanceController::addEntries(QMenu* actionMenu) {
    const auto entry = [&](const char* name, const char* caption,
                           void (MaintenanceController::*run)()) {
        // QT_TR_NOOP at the calls below only marks a caption for the translation tools. The
        // translation itself happens here, when the entry is created.
        QAction* a = named(actionMenu->addAction(tr(caption)), name);
        if (run)
            connect(a, &QAction::triggered, this, run);
        else  // not built yet: says so instead of pretending
            connect(a, &QAction::triggered, this, [a] { reportNotAvailable(a->text()); });
        return a;
    };
    validateEntry_ = entry("mnuValidate", QT_TR_NOOP("&Validate Selected Database"),
                           &MaintenanceController::validate);
    backupEntry_ =
        entry("mnuBackup", QT_TR_NOOP("&Backup Selected Database"), &MaintenanceController::backup);
    copyEntry_ =
        entry("mnuCopy", QT_TR_NOOP("&Copy Selected Database"), &MaintenanceController::copy);
    // "Bank", not "Blank": the name automation knows the entry by; keep it.
    blankEntry_ =
        entry("CreateBankDB", QT_TR_NOOP("Create B&lank Database from Selected Database Structure"),
              &MaintenanceController::createBlank);
    // BaseData1, N1, N2: generated-looking, but the names the entries are known by.
    entry("BaseData1", QT_TR_NOOP("Base Da&ta"), nullptr);
    firstSeparator_ = named(actionMenu->addSeparator(), "N1");
    restoreEntry_ = entry("mnuRestore", QT_TR_NOOP("&Restore Database from Backup File"),
                          &MaintenanceController::restore);
    secondSeparator_ = named(actionMenu->addSeparator(), "N2");
    adminToolsEntry_ = entry("mnuAdminTools", QT_TR_NOOP("Remote &Administration Tools"),
                             &MaintenanceController::adminTools);
    entry("mnuMetadata", QT_TR_NOOP("&Metadata"), nullptr);
}

// Gives the entries that belong to one company list: six for the local list, eight for the remote
// one, which adds the second separator and the administration tools. Base Data and Metadata are in
// neither. The order is that of this list and differs from the menu's.
QList<QAction*> MaintenanceController::entriesFor(CompanyList list) const {
    QList<QAction*> entries{backupEntry_,   restoreEntry_,   copyEntry_,
                            validateEntry_, firstSeparator_, blankEntry_};
    if (list == CompanyList::Remote) entries << secondSeparator_ << adminToolsEntry_;
    // Drops entries that are null, so a caller can go through the list without checking.
    entries.removeAll(nullptr);
    return entries;
}

// Returns true only when company has been filled with a database to work on. False covers a
// running command, a hand-off to the remote path, no usable selection and a path problem already
// shown to the user, so the caller has nothing left to report.
bool MaintenanceController::selectLocal(RemoteCommand remote, Company& company) {
    if (busy_) return false;
    MemTable& companies = config_.companies();
    switch (selectCompanyForm(companies, listInFront_())) {
        case CompanyCommandForm::Remote:
            remoteHandoff(window_, remote, companies);
            return false;
        case CompanyCommandForm::None:
            return false;
        case CompanyCommandForm::Local:
            break;
    }
    // Works on the current row of the company table. A problem with its host or path ends the
    // command here, before any dialog opens.
    const CompanyDatabase database = companyDatabaseAt(companies, companies.currentAbsoluteRow());
    if (!database.problem.isEmpty()) {
        window_.prompts->error(database.problem);
        return false;
    }
    // The values are copied out of the record, so the work stays on this company even if the
    // current row changes later. path is what companyDatabaseAt worked out, while recordPath is
    // the field as stored, which appendCompany needs to write a new path in the same form.
    company.name = companies.asString(field::CompanyName).trimmed();
    company.host = database.host;
    company.path = database.path;
    company.recordPath = companies.asString(field::DatabasePath);
    return true;
}

// Takes a command from selection to result. The order matters: nothing is logged, locked or marked
// busy until the user has confirmed, and the result is shown only after the progress window has
// closed.
void MaintenanceController::runCommand(const Command& command) {
    // However the command ends, the window gets its say afterwards.
    struct Ended {
        // Runs on the early returns too, such as a cancelled dialog or a refused selection. Being
        // declared first it is destroyed last, so the signal comes after the result has been shown
        // and the other locals are gone.
        MaintenanceController* c;
        ~Ended() { emit c->commandEnded(); }
    } ended{this};
    Company company;
    if (!selectLocal(command.remote, company)) return;
    // The dialogs say which company they act on.
    const DialogSubject subject(company.name);
    // The log is cleared only once the user has said go: a cancelled
    // dialog keeps the lines of the last run, saved or not.
    const Work work = command.ask(company);
    // An empty Work is how ask says that the user cancelled or that the command can't go on; the
    // command then ends without a message from here.
    if (!work) return;
    // The command's own context: the window's, with the measured progress
    // for a command that reports how far it is.
    MeasuredProgress measured(progress_, command.progressCaption);
    // Only this copy gets the measured progress; the window's own context keeps its pointer. The
    // measured object must outlive the work, which it does as a local of this function.
    RunContext run = window_;
    if (command.measured) run.progress = &measured;
    // A command with workLogsSteps writes its own log, so both this start and the logging of the
    // result below are left out for it. The end call is made in either case.
    if (!command.workLogsSteps) run.log->begin(command.logKind);

    MaintenanceResult result;
    bool raised = false;
    QString raisedText;
    // Set before the signal, so a listener that starts another command in response is already
    // turned away by selectLocal.
    busy_ = true;
    emit busyChanged(true);
    if (command.animatedProgress)
        progress_.waitingAnimated(command.progressCaption);
    else
        progress_.waiting(command.progressCaption);
    // An Error is only noted here and shown further down. Shown at once, its box would appear
    // while the progress window is still open and the controller still busy.
    try {
        result = work(run);
    } catch (const Error& e) {
        raised = true;
        raisedText = e.message();
    }
    if (!raised && !command.workLogsSteps) logResult(run, result);
    run.log->end();
    // Whatever happened, the progress window closes and the window takes
    // input again before the result is shown.
    progress_.end();
    busy_ = false;
    emit busyChanged(false);
    // Exactly one of three ends follows: the message of a raised Error, the report of a failed
    // result, or the command's last step. finish can therefore rely on the work having succeeded,
    // and it runs when busy_ is already off.
    if (raised)
        run.prompts->error(raisedText);
    else if (!result.ok)
        reportFailure(run, result);
    else if (command.finish)
        command.finish();
}

// Asks for the mode and whether to repair, then validates. The choice is copied into the work,
// because the dialog's answer is gone by the time the work runs.
void MaintenanceController::validate() {
    Command c;
    c.remote = RemoteCommand::Validate;
    c.logKind = LogKind::Validation;
    c.progressCaption = QStringLiteral("Validating Database");
    c.animatedProgress = true;
    c.ask = [this](const Company& company) -> Work {
        const std::optional<ValidateChoice> choice = ValidateOptionsDialog::ask(company.name);
        if (!choice) return {};
        return [this, company, choice = *choice](const RunContext& run) {
            return validateDb(run, credentials_, company.host, company.path,
                              parseValidateMode(choice.mode), choice.repair);
        };
    };
    runCommand(c);
}

// Asks for a file and whether to verify, then makes the backup under the lock of the company's
// database. Verification is passed along as a function, so the backup can be checked before it
// takes the place of an existing file.
void MaintenanceController::backup() {
    Command c;
    c.remote = RemoteCommand::Backup;
    c.logKind = LogKind::Backup;
    c.progressCaption = QStringLiteral("Backing Up Database");
    c.measured = true;
    c.ask = [this](const Company& company) -> Work {
        bool verify = false;
        // The prompt writes the state of its check box into verify. The work below copies that
        // answer, so the lambda has to be made after this call.
        const auto file = window_.prompts->saveFileWithCheck(
            backupSaveDialog(company.path), QStringLiteral("&Verify the backup"), verify);
        if (!file) return {};
        return [this, company, file = *file, verify](const RunContext& run) {
            // Splits the cases in three: a local database and a server elsewhere both give false,
            // a server on this computer gives true. A remote host with serverHere false therefore
            // means another machine.
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            // Held in a local until the work returns, so it covers the verification too.
            const auto lock = lockDatabase(company.host, company.path, serverHere);
            if (!lock.lock) return refused(lock.refusal);
            logLeftovers(run, QFileInfo(file).absolutePath());
            // Stays empty unless verification was asked for; the backup call receives it either
            // way.
            BackupCheck check;
            if (verify)
                check = [this, &run, &company, serverHere](const QString& written,
                                                           const MaintenanceResult& made) {
                    // The backup's own result is logged here, ahead of the verification. The final
                    // result is logged later by runCommand.
                    logResult(run, made);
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
                    // The check refers to run and company by reference, which holds because both
                    // outlive the backup call below. It must not be stored for later use. The
                    // table counts of the finished backup are what the restored copy is compared
                    // by.
                    return verifyBackup(run, credentials_, written, made.tableCounts);
                };
            // Never written over in place: a file here is replaced only by a
            // complete (and verified) backup, a server elsewhere gets a new name.
            MaintenanceResult result = backupDbToChosenFile(run, credentials_, company.host,
                                                            company.path, file, serverHere, check);
            // On another machine neither sentence below is added, although the text made above
            // also begins with "Backup not verified". Otherwise an inconclusive check says that
            // the backup was kept, and a failed one that the chosen file is as it was. The second
            // case is recognised by the opening words of the text, so a changed wording there must
            // be changed here too.
            const bool keptElsewhere = isRemoteHost(company.host) && !serverHere;
            // A verification that could not run says nothing against the
            // backup: it was kept, and the user is told so.
            if (!result.ok && result.inconclusive && !keptElsewhere)
                result.text += QStringLiteral("\rThe backup was kept, not verified: %1.")
                                   .arg(fileNamePart(file));
            else if (!result.ok && verify && !keptElsewhere &&
                     result.text.startsWith(QLatin1String("Backup not verified")))
                result.text += QStringLiteral("\rThe backup was not kept; %1 is as it was.")
                                   .arg(fileNamePart(file));
            return result;
        };
    };
    runCommand(c);
}

// Restores a chosen backup into a chosen database file on the company's host. The progress is both
// animated and measured: it starts as a waiting display and then takes the reports.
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
        return [this, company, files = *files](const RunContext& run) {
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            // The lock is for the file being written, not for the company's current database.
            const auto lock = lockDatabase(company.host, files.databaseFile, serverHere);
            if (!lock.lock) return refused(lock.refusal);
            // Leftovers are cleared only where the folder is on this computer; with a server
            // elsewhere the path means nothing here.
            if (!isRemoteHost(company.host) || serverHere)
                logLeftovers(run, QFileInfo(files.databaseFile).absolutePath());
            return restoreDbToNewFile(run, credentials_, company.host, files.backupFile,
                                      files.databaseFile, serverHere);
        };
    };
    runCommand(c);
}

// Asks first whether to add a record and then for the file. On false, choice is already partly
// filled, so a caller must not use it then.
bool MaintenanceController::askNewDatabase(const Company& company, const char* addRecordQuestion,
                                           NewDatabaseChoice& choice) {
    choice.addRecord = window_.prompts->askYesNo(QString::fromLatin1(addRecordQuestion));
    choice.host = company.host;
    choice.sourceRecordPath = company.recordPath;
    const std::optional<QString> database =
        chooseNewDatabase(company.path, QString::fromLatin1(kDatabaseExistsRefusal));
    if (!database) return false;
    choice.database = *database;
    return true;
}

void MaintenanceController::appendCompany(const NewDatabaseChoice& choice) {
    // A server elsewhere names its own files; a file of this computer is
    // recorded in the form the source record's reader can open.
    const RecordedPath recorded =
        isRemoteHost(choice.host) ? RecordedPath{choice.database, {}}
                                  : recordedDatabasePath(choice.database, choice.sourceRecordPath);
    // Only the host and the path are set, and the record is not posted here: it stays for the user
    // to complete and save.
    MemTable& companies = config_.companies();
    try {
        companies.appendRecord();
        companies.setValue(field::ComputerName, choice.host);
        companies.setValue(field::DatabasePath, recorded.path);
    } catch (const Error& e) {
        // The database exists all the same; the user can add its record by hand.
        window_.log->append(e.message());
        window_.prompts->error(e.message());
        return;
    }
    // Comes after the append on purpose: the record is there, and the warning concerns the path
    // written into it.
    if (!recorded.problem.isEmpty()) window_.prompts->warning(recorded.problem);
}

// Makes the copy through a backup and then either appends a company record or tells where the copy
// is.
void MaintenanceController::copy() {
    // Shared by the three steps, because the choice is known only once ask has run. The lambdas
    // copy the pointer, so what ask writes is what the work and the last step read; a captured
    // value would still be empty.
    auto choice = std::make_shared<NewDatabaseChoice>();
    Command c;
    c.remote = RemoteCommand::Copy;
    c.logKind = LogKind::Backup;
    c.workLogsSteps = true;
    c.progressCaption = QString::fromLatin1(kCopyingCaption);
    c.ask = [this, choice](const Company& company) -> Work {
        if (!askNewDatabase(company, kCopyAddRecordQuestion, *choice)) return {};
        return [this, company, choice](const RunContext& run) {
            // The named variable keeps both locks until the copy is done; a temporary would
            // release them at the end of the statement.
            const NewDatabaseLocks locks =
                lockNewDatabase(run, company.host, company.path, choice->database);
            if (!locks.held()) return refused(locks.refusal());
            return copyThroughBackup(run, credentials_, company.host, company.path,
                                     choice->database, false);
        };
    };
    c.finish = [this, choice] {
        if (choice->addRecord)
            appendCompany(*choice);
        else
            window_.prompts->info(QStringLiteral("Database has been copied to \r") +
                                  choice->database);
    };
    runCommand(c);
}

// Creates a database with the structure of the selected one and loads its content from a content
// server. The outcome is shared like the choice: the work stores it, and the last step reads which
// loads had problems.
void MaintenanceController::createBlank() {
    auto choice = std::make_shared<NewDatabaseChoice>();
    auto outcome = std::make_shared<BlankDatabaseResult>();
    Command c;
    c.remote = RemoteCommand::Create;
    c.logKind = LogKind::Backup;
    c.workLogsSteps = true;
    c.progressCaption = QString::fromLatin1(kCopyingCaption);
    c.ask = [this, choice, outcome](const Company& company) -> Work {
        if (!askNewDatabase(company, kCreateAddRecordQuestion, *choice)) return {};
        // contentServer_ may be unset, which counts as having no server. The command then ends as
        // if cancelled, before the log is started.
        std::optional<ContentServer> server =
            contentServer_ ? contentServer_() : std::optional<ContentServer>();
        // Without a content server the new database would stay empty.
        if (!server) return {};
        return [this, company, choice, outcome,
                server = std::move(*server)](const RunContext& run) {
            const NewDatabaseLocks locks =
                lockNewDatabase(run, company.host, company.path, choice->database);
            if (!locks.held()) return refused(locks.refusal());
            ContentSession session(*connection_, credentials_, server);
            *outcome =
                createNewDb(run, session, company.path, company.host, choice->database, debugLog_);
            // Passed on unchanged when the step succeeded or when no database was restored. Only a
            // restored database whose loading broke off needs the longer text below.
            if (outcome->step.ok || !outcome->restored) return outcome->step;
            // A load broke off: the error box says which database, that it
            // is there, and that no record was added for it.
            MaintenanceResult failed = outcome->step;
            // The three values are filled in by one arg call, which doesn't look again at inserted
            // text. A path or message that contains "%1" is therefore shown as it is.
            failed.text = QStringLiteral(
                              "Loading the content of the new database failed:\r%1\r%2"
                              "\r\r%3 No company record was added.")
                              .arg(choice->database, outcome->step.text,
                                   isRemoteHost(company.host)
                                       ? QStringLiteral("The new database was made on the "
                                                        "server %1.")
                                             .arg(company.host.trimmed())
                                   : QFileInfo::exists(choice->database)
                                       ? QStringLiteral("The new database file exists.")
                                       : QStringLiteral("The new database file does not exist."));
            return failed;
        };
    };
    // The record is appended first, so the warning can say that it was added. A complete load with
    // a record shows no extra box, one without a record shows the path, and an incomplete load
    // warns in both cases.
    c.finish = [this, choice, outcome] {
        if (choice->addRecord) appendCompany(*choice);
        const QStringList problems = outcome->loadProblems();
        if (!problems.isEmpty())
            window_.prompts->warning(
                QStringLiteral("Database has been created \r%1\r\rbut its content "
                               "did not load completely:\r%2\r\r%3")
                    .arg(choice->database, problems.join(QLatin1Char('\r')),
                         choice->addRecord
                             ? QStringLiteral("A company record for it was added; complete it "
                                              "and save it.")
                             : QStringLiteral("No company record was added.")));
        else if (!choice->addRecord)
            window_.prompts->info(QStringLiteral("Database has been created \r") +
                                  choice->database);
        // Optional, and last: the callback gets the collected text after the user has seen the
        // messages.
        if (debugLog_) debugLog_(outcome->text);
    };
    runCommand(c);
}

// Goes straight to the remote hand-off, as there is no dialog, lock or result to handle. It
// therefore makes the busy check and emits commandEnded itself, which runCommand does for the
// other commands.
void MaintenanceController::adminTools() {
    if (busy_) return;
    remoteHandoff(window_, RemoteCommand::AdminTools, config_.companies());
    emit commandEnded();
}

}  // namespace nrv
