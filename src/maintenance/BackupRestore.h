#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "MaintenanceResult.h"
#include "firebird/FbClient.h"
#include "firebird/FbService.h"

namespace nrv {

class WorkFile;

// Said of a restore target that exists, in the window and without it.
inline constexpr const char* kDatabaseExistsRefusal =
    "The database file you have specified already exists, please choose a different filename or "
    "path";

class Credentials;
struct RunContext;

// The services-API request of a backup: no options word for a full backup,
// isc_spb_bkp_metadata_only (4) for a structure-only one (blankDB). Never
// verbose.
ServiceRequest backupRequest(const QString& databaseFile, const QString& backupFile, bool blankDB);
// The request of a restore: always isc_spb_res_create (8192), so an existing
// database is never replaced. Never verbose.
ServiceRequest restoreRequest(const QString& restoreFile, const QString& databaseFile);

// Backs up databaseFile on the server host (blank: this computer, embedded)
// into backupFile, a path as the server sees it. Output lines go to
// the context's log. Returns "Backup created: " + the backup's file name, or
// the server's message; never throws.
MaintenanceResult backupDb(const RunContext& context, Credentials& credentials, const QString& host,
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
    // The working file of this run that path names: the file is then made
    // through it, in the folder it holds open, and it is that very file
    // which takes the final name.
    WorkFile* work = nullptr;
    // The structure without the rows (a blank database's source).
    bool structureOnly = false;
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
MaintenanceResult backupDbToNewFile(const RunContext& context, Credentials& credentials,
                                    const QString& host, const QString& databaseFile,
                                    const NewBackupFile& file,
                                    FbClient& client = FbClient::shared());

// What is done with a backup before it takes its final name (a
// verification): given the working file and the backup's result, it returns
// its own; a result not ok keeps the backup from its name and removes it,
// unless it is inconclusive (the check could not run): then the backup takes
// its name all the same and the result stays not ok and inconclusive.
using BackupCheck =
    std::function<MaintenanceResult(const QString& written, const MaintenanceResult& made)>;

// A backup into a file on this computer, whatever the host (as
// backupDbToNewFile), written under a hidden working name beside it that
// takes the final name only once complete, synced and checked. An existing
// name is refused, unless replace: then the file is replaced in one step,
// and stays as it was whatever fails. Returns the check's result when there
// is a check, else "Backup created: " + the final file's name; or why it
// failed, the working file removed. Never throws.
struct BackupTarget {
    QString path;
    unsigned mode = 0600;
    bool replace = false;
    // Compressed with zstd as it is written (NewBackupFile::compress).
    bool compress = false;
};
MaintenanceResult backupDbToFile(const RunContext& context, Credentials& credentials,
                                 const QString& host, const QString& databaseFile,
                                 const BackupTarget& target, const BackupCheck& check = {},
                                 FbClient& client = FbClient::shared());

// The window's backup into a file the user chose and may have agreed to
// replace. The embedded engine and a server on this computer (serverHere)
// back up into a private file here, as backupDbToFile, so an existing file
// is never written over in place. A server on another computer, whose
// folders this computer cannot see, writes a name that cannot exist there
// yet (the chosen name with the time and a mark of this run), and the
// result names it. A name ending ".zst" is a compressed backup, made here
// only. Never throws.
MaintenanceResult backupDbToChosenFile(const RunContext& context, Credentials& credentials,
                                       const QString& host, const QString& databaseFile,
                                       const QString& backupFile, bool serverHere,
                                       const BackupCheck& check = {},
                                       FbClient& client = FbClient::shared());

// The name a server on another computer writes a backup chosen as
// backupFile under: "<name>.YYYYMMDD-HHMMSS-<mark>.<extension>".
QString uniqueServerBackupName(const QString& backupFile);

// A restore into a new database on this computer (the embedded engine, or
// a server on this computer when serverHere), made under a hidden working
// name beside it and named databaseFile only once complete; never over a
// file that has the name meanwhile. A server on another computer restores
// under the name itself. Returns "Database has been restored: " + the
// backup's name, or why not, with no partial database left here. Never
// throws.
MaintenanceResult restoreDbToNewFile(const RunContext& context, Credentials& credentials,
                                     const QString& host, const QString& restoreFile,
                                     const QString& databaseFile, bool serverHere,
                                     FbClient& client = FbClient::shared());

// Whether anything, a symbolic link too (dangling or not), has this name.
bool nameTaken(const QString& path);

// Restores restoreFile into the new database databaseFile on the server host.
// Output lines go to the context's log. Returns "Database has been restored: "
// + the backup's file name, or the server's message; never throws. A backup
// compressed with zstd (told by its first bytes, not its name) that this
// computer can read, the server being this computer, is read here and sent
// uncompressed through the service connection.
MaintenanceResult restoreDb(const RunContext& context, Credentials& credentials,
                            const QString& host, const QString& restoreFile,
                            const QString& databaseFile, FbClient& client = FbClient::shared());

// The same through the service connection, for a server on another
// computer: the backup comes into sink, open on this computer, and the
// restore reads it from source, so no file is left on the server. Each
// returns "Backup created: " + backupName / "Database has been restored: "
// + backupName, or the failure; never throws.
MaintenanceResult backupDbInto(const RunContext& context, Credentials& credentials,
                               const QString& host, const QString& databaseFile, QIODevice& sink,
                               const QString& backupName, bool blankDB,
                               FbClient& client = FbClient::shared());
// progress: how far the backup has been read and its whole size, where the
// source's own position does not tell (a compressed file read uncompressed).
using ReadProgress = std::function<std::optional<std::pair<qint64, qint64>>()>;
MaintenanceResult restoreDbFrom(const RunContext& context, Credentials& credentials,
                                const QString& host, QIODevice& source, const QString& backupName,
                                const QString& databaseFile, FbClient& client = FbClient::shared(),
                                const ReadProgress& progress = {});

}  // namespace nrv
