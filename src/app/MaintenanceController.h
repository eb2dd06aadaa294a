#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "common/ActivityLog.h"
#include "common/ContentServer.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/RemoteHandoff.h"
#include "maintenance/ServiceAddress.h"

class QAction;
class QMenu;

namespace nrv {

class ClientConfig;
class Credentials;
class DbConnection;
struct RunContext;
class WindowProgress;

// The database commands of the Action menu. Each takes the selected company
// of the company list in front: a local company is worked on through
// Firebird behind the progress window, a remote one is handed to the remote
// service's administration pages. One command runs at a time.
class MaintenanceController : public QObject {
    Q_OBJECT

public:
    // window: the main window's run context (its prompts, activity log and
    // progress window), from which each command's own is made; progress:
    // that progress window, whose caption and bar a measured command sets.
    MaintenanceController(ClientConfig& config, Credentials& credentials, RunContext& window,
                          WindowProgress& progress, std::function<CompanyList()> listInFront,
                          QObject* parent = nullptr);
    ~MaintenanceController() override;

    bool busy() const { return busy_; }

    // Where the blank-database command writes its steps' texts (the debug
    // log); nothing is written without one.
    void setDebugLog(std::function<void(const QString&)> debugLog) {
        debugLog_ = std::move(debugLog);
    }
    // The content server of the program's settings; nullopt when its
    // address is refused (the refusal has been shown).
    void setContentServerSource(std::function<std::optional<ContentServer>()> source) {
        contentServer_ = std::move(source);
    }

    // Adds the company commands' entries to the Action menu, in its order:
    // validate, backup, copy, blank database, base data, a separator,
    // restore, a separator, remote administration, metadata.
    void addEntries(QMenu* actionMenu);
    // The entries a company page shows.
    QList<QAction*> entriesFor(CompanyList list) const;

    void validate();
    void backup();
    void restore();
    // A new database from the selected one, by a backup into a temporary
    // file and a restore: a full copy, or the structure filled with the
    // content server's base data and System reports. Either may add a
    // company record for it, left open for the user to complete.
    void copy();
    void createBlank();
    void adminTools();

signals:
    // A command's database work starts or has ended (the result is shown).
    void busyChanged(bool busy);
    // A command of the Action menu is over, whatever became of it.
    void commandEnded();

private:
    // The selected local company as the command sees it.
    struct Company {
        QString name;
        QString host;
        QString path;        // as the server opens it (a drive letter resolved here)
        QString recordPath;  // as the company record holds it
    };
    // The database work, given the command's run context.
    using Work = std::function<MaintenanceResult(const RunContext&)>;

    // What varies between the commands; the rest is runCommand's.
    struct Command {
        RemoteCommand remote;
        LogKind logKind = LogKind::None;
        QString progressCaption;
        bool animatedProgress = false;
        // The work reports how far it is (a backup or a restore): the window
        // shows the percentage, the time left and the table.
        bool measured = false;
        // Asks the user what to do; an empty Work means the user backed out.
        std::function<Work(const Company&)> ask;
        // The work begins the activity log and logs its steps' results itself.
        bool workLogsSteps = false;
        // After a successful run, once the progress window is closed.
        std::function<void()> finish;
    };

    void runCommand(const Command& command);
    // The remote hand-off, or the local company; nullopt-like false when there
    // is nothing to do locally.
    bool selectLocal(RemoteCommand remote, Company& company);
    // What the user chose before a new database is made from a company's.
    struct NewDatabaseChoice {
        bool addRecord = false;
        QString host;
        QString database;
        // The source's DatabasePath as its record holds it (the Windows
        // side's form, perhaps), for the new record to follow.
        QString sourceRecordPath;
    };
    // The questions copy and createBlank both ask: whether to add a company
    // record for the new database, then its name. False when the user backed
    // out.
    bool askNewDatabase(const Company& company, const char* addRecordQuestion,
                        NewDatabaseChoice& choice);
    // Appends the company record of the new database, left open for editing.
    void appendCompany(const NewDatabaseChoice& choice);

    ClientConfig& config_;
    Credentials& credentials_;
    RunContext& window_;
    WindowProgress& progress_;
    std::function<CompanyList()> listInFront_;
    std::function<void(const QString&)> debugLog_;
    std::function<std::optional<ContentServer>()> contentServer_;
    // The SQL connection the content loads share.
    std::unique_ptr<DbConnection> connection_;
    bool busy_ = false;

    // The Action menu's entries (owned by the menu).
    QAction* validateEntry_ = nullptr;
    QAction* backupEntry_ = nullptr;
    QAction* copyEntry_ = nullptr;
    QAction* blankEntry_ = nullptr;
    QAction* restoreEntry_ = nullptr;
    QAction* adminToolsEntry_ = nullptr;
    QAction* firstSeparator_ = nullptr;
    QAction* secondSeparator_ = nullptr;
};

}  // namespace nrv
