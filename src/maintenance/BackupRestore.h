#pragma once

#include <QString>

#include "FbClient.h"
#include "FbService.h"
#include "MaintenanceResult.h"

namespace nrv {

class Credentials;

// The services-API request of a backup: no options word for a full backup,
// isc_spb_bkp_metadata_only (4) for a structure-only one (blankDB). Never
// verbose.
ServiceRequest backupRequest(const QString& databaseFile, const QString& backupFile, bool blankDB);
// The request of a restore: always isc_spb_res_create (8192), so an existing
// database is never replaced. Never verbose.
ServiceRequest restoreRequest(const QString& restoreFile, const QString& databaseFile);

// Backs up DatabaseFile on the server Host (blank: this computer, embedded)
// into sBackupFile, a path as the server sees it. Output lines go to
// backupProgressLine. Returns "Backup created: " + the backup's file name, or
// the server's message; never throws.
MaintenanceResult backupDb(Credentials& credentials, const QString& Host,
                           const QString& DatabaseFile, const QString& sBackupFile, bool BlankDB,
                           FbClient& client = FbClient::shared());

// Restores RestoreFile into the new database DatabaseFile on the server Host.
// Output lines go to restoreProgressLine. Returns "Database has been restored: "
// + the backup's file name, or the server's message; never throws.
MaintenanceResult restoreDb(Credentials& credentials, const QString& Host,
                            const QString& RestoreFile, const QString& DatabaseFile,
                            FbClient& client = FbClient::shared());

// The same through the service connection, for a server on another
// computer: the backup comes into sink, open on this computer, and the
// restore reads it from source, so no file is left on the server. Each
// returns "Backup created: " + backupName / "Database has been restored: "
// + backupName, or the failure; never throws.
MaintenanceResult backupDbInto(Credentials& credentials, const QString& Host,
                               const QString& DatabaseFile, QIODevice& sink,
                               const QString& backupName, bool BlankDB,
                               FbClient& client = FbClient::shared());
MaintenanceResult restoreDbFrom(Credentials& credentials, const QString& Host, QIODevice& source,
                                const QString& backupName, const QString& DatabaseFile,
                                FbClient& client = FbClient::shared());

}  // namespace nrv
