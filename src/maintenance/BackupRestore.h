#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "MaintenanceResult.h"
#include "firebird/FbClient.h"
#include "firebird/FbService.h"

namespace nrv {

// Said of a restore target that exists, in the window and without it.
inline constexpr const char* kDatabaseExistsRefusal =
    "The database file you have specified already exists, please choose a different filename or "
    "path";

class Credentials;

// The services-API request of a backup: no options word for a full backup,
// isc_spb_bkp_metadata_only (4) for a structure-only one (blankDB). Never
// verbose.
ServiceRequest backupRequest(const QString& databaseFile, const QString& backupFile, bool blankDB);
// The request of a restore: always isc_spb_res_create (8192), so an existing
// database is never replaced. Never verbose.
ServiceRequest restoreRequest(const QString& restoreFile, const QString& databaseFile);

// Backs up databaseFile on the server host (blank: this computer, embedded)
// into backupFile, a path as the server sees it. Output lines go to
// backupProgressLine. Returns "Backup created: " + the backup's file name, or
// the server's message; never throws.
MaintenanceResult backupDb(Credentials& credentials, const QString& host,
                           const QString& databaseFile, const QString& backupFile, bool blankDB,
                           FbClient& client = FbClient::shared());

// The file a backup made here is written into.
struct NewBackupFile {
    QString path;  // on this computer
    // The permissions it is created with. The backup holds every row of the
    // database, so it is readable by its owner only, or by fewer where the
    // database file itself allows fewer.
    unsigned mode = 0600;
    // Written compressed with zstd as the engine produces it: the backup's
    // bytes come through this process, whatever the host, and are compressed
    // on their way into the file.
    bool compress = false;
};

// The mode of a new backup of a database file seen on this computer: 0600,
// narrowed by the database file's own permissions; 0600 when it cannot be
// read (a database on another computer).
unsigned backupFileModeFor(const QString& databaseFile);

// Backs up databaseFile on the server host (blank: this computer, embedded)
// into a file that this process creates, whatever the host: a server sends
// the backup as its output and it is written here; the embedded engine, which
// runs in this process, writes it through the descriptor of the created
// file, never by its name. The file must not exist:
// an existing name, a symbolic link too (dangling or not), is refused and
// left as it is, and the file is created without following a link. A failed
// backup removes the file it created. Returns "Backup created: " + the
// file's name, or why it failed; never throws.
MaintenanceResult backupDbToNewFile(Credentials& credentials, const QString& host,
                                    const QString& databaseFile, const NewBackupFile& file,
                                    FbClient& client = FbClient::shared());

// The window's backup with the embedded engine into a file the user chose,
// and may have agreed to replace: written into a new private file beside it
// (as backupDbToNewFile), which then takes the chosen name in one step. The
// backup is never readable by more users than the database file, and a
// failed backup leaves a file it was to replace as it was. Returns "Backup
// created: " + the chosen file's name, or why it failed; never throws.
MaintenanceResult backupDbToChosenFile(Credentials& credentials, const QString& databaseFile,
                                       const QString& backupFile,
                                       FbClient& client = FbClient::shared());

// Whether anything, a symbolic link too (dangling or not), has this name.
bool nameTaken(const QString& path);

// Restores restoreFile into the new database databaseFile on the server host.
// Output lines go to restoreProgressLine. Returns "Database has been restored: "
// + the backup's file name, or the server's message; never throws. A backup
// compressed with zstd (told by its first bytes, not its name) that this
// computer can read, the server being this computer, is read here and sent
// uncompressed through the service connection.
MaintenanceResult restoreDb(Credentials& credentials, const QString& host,
                            const QString& restoreFile, const QString& databaseFile,
                            FbClient& client = FbClient::shared());

// The same through the service connection, for a server on another
// computer: the backup comes into sink, open on this computer, and the
// restore reads it from source, so no file is left on the server. Each
// returns "Backup created: " + backupName / "Database has been restored: "
// + backupName, or the failure; never throws.
MaintenanceResult backupDbInto(Credentials& credentials, const QString& host,
                               const QString& databaseFile, QIODevice& sink,
                               const QString& backupName, bool blankDB,
                               FbClient& client = FbClient::shared());
// progress: how far the backup has been read and its whole size, where the
// source's own position does not tell (a compressed file read uncompressed).
using ReadProgress = std::function<std::optional<std::pair<qint64, qint64>>()>;
MaintenanceResult restoreDbFrom(Credentials& credentials, const QString& host, QIODevice& source,
                                const QString& backupName, const QString& databaseFile,
                                FbClient& client = FbClient::shared(),
                                const ReadProgress& progress = {});

}  // namespace nrv
