#include "BackupRestore.h"

#include <ibase.h>

#include "Credentials.h"
#include "ServiceAddress.h"
#include "ServiceProgress.h"
#include "common/PathParts.h"

namespace nrv {

namespace {

MaintenanceResult runService(Credentials& credentials, const QString& host,
                             const ServiceRequest& request, const QString& successText,
                             void (*progress)(const QString&), FbClient& client) {
    MaintenanceResult result;
    result.text = successText;
    const ServiceLogin login = addressService(credentials, host);
    const ServiceOutcome outcome =
        FbService(client).run(login, request, progress, [] { serviceIdle(); });
    if (!outcome.ok) {
        result.ok = false;
        result.text = outcome.error;
    }
    return result;
}

}  // namespace

ServiceRequest backupRequest(const QString& databaseFile, const QString& backupFile, bool blankDB) {
    ServiceRequest r;
    r.action = ServiceRequest::Action::Backup;
    r.database = databaseFile;
    r.backupFile = backupFile;
    if (blankDB) r.options = isc_spb_bkp_metadata_only;
    return r;
}

ServiceRequest restoreRequest(const QString& restoreFile, const QString& databaseFile) {
    ServiceRequest r;
    r.action = ServiceRequest::Action::Restore;
    r.database = databaseFile;
    r.backupFile = restoreFile;
    r.options = isc_spb_res_create;
    return r;
}

MaintenanceResult backupDb(Credentials& credentials, const QString& Host,
                           const QString& DatabaseFile, const QString& sBackupFile, bool BlankDB,
                           FbClient& client) {
    return runService(credentials, Host, backupRequest(DatabaseFile, sBackupFile, BlankDB),
                      QStringLiteral("Backup created: ") + fileNamePart(sBackupFile),
                      &backupProgressLine, client);
}

MaintenanceResult restoreDb(Credentials& credentials, const QString& Host,
                            const QString& RestoreFile, const QString& DatabaseFile,
                            FbClient& client) {
    return runService(credentials, Host, restoreRequest(RestoreFile, DatabaseFile),
                      QStringLiteral("Database has been restored: ") + fileNamePart(RestoreFile),
                      &restoreProgressLine, client);
}

MaintenanceResult backupDbInto(Credentials& credentials, const QString& Host,
                               const QString& DatabaseFile, QIODevice& sink,
                               const QString& backupName, bool BlankDB, FbClient& client) {
    ServiceRequest request = backupRequest(DatabaseFile, QString(), BlankDB);
    request.backupSink = &sink;
    return runService(credentials, Host, request, QStringLiteral("Backup created: ") + backupName,
                      &backupProgressLine, client);
}

MaintenanceResult restoreDbFrom(Credentials& credentials, const QString& Host, QIODevice& source,
                                const QString& backupName, const QString& DatabaseFile,
                                FbClient& client) {
    ServiceRequest request = restoreRequest(QString(), DatabaseFile);
    request.restoreSource = &source;
    return runService(credentials, Host, request,
                      QStringLiteral("Database has been restored: ") + backupName,
                      &restoreProgressLine, client);
}

}  // namespace nrv
