#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "common/ActivityLog.h"
#include "maintenance/RemoteHandoff.h"
#include "maintenance/ServiceAddress.h"

namespace nrv {

class ClientConfig;
class Credentials;
struct MaintenanceResult;

// The database commands of the Action menu. Each takes the selected company
// of the company list in front: a local company is worked on through
// Firebird behind the progress window, a remote one is handed to the remote
// service's administration pages. One command runs at a time.
class MaintenanceController : public QObject {
    Q_OBJECT

public:
    MaintenanceController(ClientConfig& config, Credentials& credentials, ActivityLog& log,
                          std::function<CompanyList()> listInFront, QObject* parent = nullptr);

    bool busy() const { return busy_; }

    void validate();
    void backup();
    void restore();
    // Copy and blank creation: the remote hand-off; locally they report that
    // they are not available yet.
    void copy(const QString& caption);
    void createBlank(const QString& caption);
    void adminTools();

signals:
    // A command's database work starts or has ended (the result is shown).
    void busyChanged(bool busy);

private:
    // The selected local company as the command sees it.
    struct Company {
        QString host;
        QString path;
    };
    using Work = std::function<MaintenanceResult()>;

    // What varies between the commands; the rest is runCommand's.
    struct Command {
        RemoteCommand remote;
        LogKind logKind = LogKind::None;
        // Validation clears the log before asking, so a cancelled dialog
        // leaves it empty.
        bool clearLogBeforeAsking = false;
        QString progressCaption;
        bool animatedProgress = false;
        // Asks the user what to do; an empty Work means the user backed out.
        std::function<Work(const Company&)> ask;
    };

    void runCommand(const Command& command);
    // The remote hand-off, or the local company; nullopt-like false when there
    // is nothing to do locally.
    bool selectLocal(RemoteCommand remote, Company& company);

    ClientConfig& config_;
    Credentials& credentials_;
    ActivityLog& log_;
    std::function<CompanyList()> listInFront_;
    bool busy_ = false;
};

}  // namespace nrv
