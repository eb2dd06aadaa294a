#include "RemoteHandoff.h"

#include "common/Launcher.h"
#include "common/RemoteService.h"
#include "config/MemTable.h"

namespace nrv {

QString remoteHandoffAddress(RemoteCommand command, const QString& computerName,
                             const QString& databaseId) {
    if (computerName.trimmed().isEmpty()) return {};
    const RemoteService service(computerName);
    switch (command) {
        case RemoteCommand::Validate:
            return service.adminActionUrl(RemoteService::AdminAction::Validate, databaseId);
        case RemoteCommand::Backup:
            return service.adminActionUrl(RemoteService::AdminAction::Backup, databaseId);
        case RemoteCommand::Copy:
            return service.adminActionUrl(RemoteService::AdminAction::Copy, databaseId);
        case RemoteCommand::Create:
            return service.adminActionUrl(RemoteService::AdminAction::Create, databaseId);
        case RemoteCommand::Restore:
            return service.restoreUrl();
        case RemoteCommand::AdminTools:
            return service.adminToolsUrl();
    }
    return {};
}

QString RemoteHandoff(RemoteCommand command, const MemTable& companies) {
    if (!companies.isActive() || !companies.hasCurrentRow()) return {};
    const QString address =
        remoteHandoffAddress(command, companies.asString(QStringLiteral("ComputerName")),
                             companies.asString(QStringLiteral("DatabasePath")));
    if (address.isEmpty()) return {};
    LaunchExtProgram(address, QStringLiteral("OPEN"), true, false, false);
    return address;
}

}  // namespace nrv
