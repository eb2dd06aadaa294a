// The copy and blank-database commands of the maintenance controller.

#include "MaintenanceController.h"

#include <QFileInfo>

#include "app/BackupRestoreDialogs.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "content/BlankDatabase.h"
#include "content/ContentSession.h"
#include "firebird/DbConnection.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/ServiceAddress.h"
#include "maintenance/ThisComputer.h"
#include "progress/Working.h"

namespace nrv {

namespace {

// What the user chose before a new database is made.
struct NewDatabaseChoice {
    bool addRecord = false;
    // Taken from the company in both commands: the user is asked only for the path, so the new
    // database lands on the same host as its source.
    QString host;
    QString database;
};

// Has the plain function form that copyThroughBackup takes as its caption callback; it captures
// nothing, so its address is enough.
void showStepCaption(const QString& caption) {
    showProgressWaiting(caption);
}

}  // namespace

// Does not post: the record stays in editing with just the host and path filled in, the two values
// known here, and the user supplies the rest.
void MaintenanceController::appendCompany(const QString& host, const QString& databasePath) {
    MemTable& companies = config_.companies();
    try {
        companies.appendRecord();
        companies.setValue(field::ComputerName, host);
        companies.setValue(field::DatabasePath, databasePath);
    } catch (const Error& e) {
        // The database exists all the same; the user can add its record by hand.
        activityLog().append(e.message());
        prompts().error(e.message());
    }
}

// Fills a Command and leaves its running to runCommand. The closures share one choice object
// through the shared pointer, so what ask writes is what the work and finish read later; capturing
// it by value would give each its own copy.
void MaintenanceController::copy() {
    auto choice = std::make_shared<NewDatabaseChoice>();
    Command c;
    c.remote = RemoteCommand::Copy;
    c.logKind = LogKind::Backup;
    c.workLogsSteps = true;
    c.progressCaption = QString::fromLatin1(kCopyingCaption);
    c.ask = [this, choice](const Company& company) -> Work {
        choice->addRecord = prompts().askYesNo(QString::fromLatin1(kCopyAddRecordQuestion));
        choice->host = company.host;
        const std::optional<QString> database =
            chooseNewDatabase(company.path, QString::fromLatin1(kDatabaseExistsRefusal));
        // Backing out here costs nothing: no database has been locked or written yet.
        if (!database) return {};
        choice->database = *database;
        // The company is captured by value, because ask only has a reference to it and the work
        // may run after that reference is gone.
        return [this, company, choice] {
            // True only when the host counts as remote and yet names this computer, for example a
            // company entered with this machine's own network name. For a host that is not remote
            // it is false without isThisComputer being asked.
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            // The source is locked before the target, and both results stay in scope until the
            // copy has returned. A refusal of either ends the work before anything is copied.
            const auto source = lockDatabase(company.host, company.path, serverHere);
            if (!source.lock) return refused(source.refusal);
            const auto target = lockDatabase(company.host, choice->database, serverHere);
            if (!target.lock) return refused(target.refusal);
            // The folder is looked up through this machine's file system, so it has a meaning only
            // for a local path: /data/new.fdb gives /data. On a remote host the path belongs to
            // the server.
            if (!isRemoteHost(company.host))
                logLeftovers(QFileInfo(choice->database).absolutePath());
            return copyThroughBackup(credentials_, company.host, company.path, choice->database,
                                     false, &showStepCaption);
        };
    };
    // With a record to add, the record left open tells the user that the copy is there; the
    // message is for the other case only.
    c.finish = [this, choice] {
        if (choice->addRecord)
            appendCompany(choice->host, choice->database);
        else
            prompts().info(QStringLiteral("Database has been copied to \r") + choice->database);
    };
    runCommand(c);
}

// Runs like copy(), with a second shared object: the work stores the full result in outcome, since
// it can return only a MaintenanceResult, and finish reads the load problems and the log text from
// there.
void MaintenanceController::createBlank() {
    auto choice = std::make_shared<NewDatabaseChoice>();
    auto outcome = std::make_shared<BlankDatabaseResult>();
    Command c;
    c.remote = RemoteCommand::Create;
    c.logKind = LogKind::Backup;
    c.workLogsSteps = true;
    c.progressCaption = QString::fromLatin1(kCopyingCaption);
    c.ask = [this, choice, outcome](const Company& company) -> Work {
        choice->addRecord = prompts().askYesNo(QString::fromLatin1(kCreateAddRecordQuestion));
        choice->host = company.host;
        const std::optional<QString> database =
            chooseNewDatabase(company.path, QString::fromLatin1(kBackupExistsRefusal));
        if (!database) return {};
        choice->database = *database;
        // The source may never have been set, and calling an empty std::function throws, hence the
        // test. The server is settled while the user is still being asked, so a refused address
        // stops the command before any database work.
        std::optional<ContentServer> server =
            contentServer_ ? contentServer_() : std::optional<ContentServer>();
        // Without a content server the new database would stay empty.
        if (!server) return {};
        // The server moves into the closure, so the work keeps the settings as they were when the
        // user was asked.
        return [this, company, choice, outcome, server = std::move(*server)] {
            const bool serverHere = isRemoteHost(company.host) && isThisComputer(company.host);
            const auto source = lockDatabase(company.host, company.path, serverHere);
            if (!source.lock) return refused(source.refusal);
            const auto target = lockDatabase(company.host, choice->database, serverHere);
            if (!target.lock) return refused(target.refusal);
            if (!isRemoteHost(company.host))
                logLeftovers(QFileInfo(choice->database).absolutePath());
            // Works over the controller's shared connection, so connection_ must be set by now.
            // The session is local and ends with the work, before finish runs.
            ContentSession session(*connection_, credentials_, server);
            *outcome =
                createNewDb(session, company.path, company.host, choice->database, debugLog_);
            // Success needs no more text, and a failure before the restore left no new database to
            // report. Only ok false with restored true goes on to the longer message.
            if (outcome->step.ok || !outcome->restored) return outcome->step;
            // A load broke off: the error box says which database, that it
            // is there, and that no record was added for it.
            MaintenanceResult failed = outcome->step;
            // Only the text changes; the other fields of the step's result are kept. The three
            // values go into one arg call, which fills the places in a single pass, so a "%1"
            // inside a path or an error text is left as it is. The file is looked for only on a
            // local host, since a server's path cannot be checked from here.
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
            // The result still counts as failed, so finish does not run and no record is appended,
            // as the text says.
            return failed;
        };
    };
    // Runs after a step that succeeded, yet single loads may still have reported problems. The
    // record is appended first, so it is already open behind the warning. Without problems, the
    // message appears only when no record was asked for.
    c.finish = [this, choice, outcome] {
        if (choice->addRecord) appendCompany(choice->host, choice->database);
        const QStringList problems = outcome->loadProblems();
        if (!problems.isEmpty())
            prompts().warning(
                QStringLiteral("Database has been created \r%1\r\rbut its content "
                               "did not load completely:\r%2\r\r%3")
                    .arg(choice->database, problems.join(QLatin1Char('\r')),
                         choice->addRecord
                             ? QStringLiteral("A company record for it was added; complete it "
                                              "and save it.")
                             : QStringLiteral("No company record was added.")));
        else if (!choice->addRecord)
            prompts().info(QStringLiteral("Database has been created \r") + choice->database);
        // Written whether or not there were load problems, and skipped when no debug log was set.
        if (debugLog_) debugLog_(outcome->text);
    };
    runCommand(c);
}

}  // namespace nrv
