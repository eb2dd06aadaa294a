/*
 * Opens the administration page of a remote company's database service in the browser.
 * remoteHandoff takes the host and database id from the current row, has remoteHandoffAddress
 * build the page's address, and lets remoteHandoffProblem judge the stored host before anything is
 * launched. An empty return means nothing was opened, whether silently or after an error box.
 */
#include "RemoteHandoff.h"

#include <QUrl>

#include "common/Launcher.h"
#include "common/RemoteService.h"
#include "common/RunContext.h"
#include "config/CompanyFields.h"
#include "config/MemTable.h"

namespace nrv {

QString remoteHandoffProblem(const QString& computerName) {
    // The value comes from a configuration file or an import, and the opener
    // would run a local program or hand any other scheme to its handler, so
    // only a plain web address of a host gets through.
    const QString base = computerName.trimmed();
    // Strict mode makes a malformed address invalid instead of quietly repairing it.
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool plain =
        url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    plain = plain && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty() &&
            !url.hasQuery() && !url.hasFragment();
    // Looks at the text as typed, not at the parsed parts, so a blank or control character inside
    // it is refused too.
    for (const QChar c : base) plain = plain && !c.isSpace() && c.isPrint();
    if (plain) return {};
    return QStringLiteral(
               "The remote service address \"%1\" is not a web address: it must be http:// or "
               "https:// followed by a host name and a port. Nothing was opened.")
        .arg(computerName);
}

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

QString remoteHandoff(const RunContext& context, RemoteCommand command, const MemTable& companies) {
    if (!companies.isActive() || !companies.hasCurrentRow()) return {};
    const QString address = remoteHandoffAddress(command, companies.asString(field::ComputerName),
                                                 companies.asString(field::DatabasePath));
    // This has to come before the check below: a blank host gives an empty address and ends here
    // quietly, while remoteHandoffProblem would report it as an error.
    if (address.isEmpty()) return {};
    // Judges the stored host, not the built address, which has a path of its own and would be
    // refused.
    const QString problem = remoteHandoffProblem(companies.asString(field::ComputerName));
    if (!problem.isEmpty()) {
        context.prompts->error(problem);
        return {};
    }
    LaunchOptions options;
    options.silentMode = true;
    const QString failure = launchExtProgram(address, options);
    if (!failure.isEmpty()) {
        // Without a browser the user can still open the page by hand.
        context.prompts->error(QStringLiteral("%1\n\nThe address to open in a web browser:\n%2")
                                   .arg(failure, address));
        return {};
    }
    return address;
}

}  // namespace nrv
