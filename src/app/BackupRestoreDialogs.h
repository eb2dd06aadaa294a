#pragma once

#include <QString>
#include <optional>

#include "common/Prompts.h"
#include "maintenance/BackupRestore.h"

namespace nrv {

// The file dialogs of "Backup Selected Database" and "Restore Database from
// Backup File", prepared from the selected company's DatabasePath (a path as
// the server sees it, Windows or Linux form).

// While one lives, the titles of the dialogs below name this company, so
// that the user sees which database a command is about to work on.
class DialogSubject {
public:
    explicit DialogSubject(const QString& company);
    ~DialogSubject();
    DialogSubject(const DialogSubject&) = delete;
    DialogSubject& operator=(const DialogSubject&) = delete;

private:
    QString previous_;
};
// title, followed by the company of the living DialogSubject if any.
QString dialogTitle(const QString& title);

// A name ending ".zst" makes a compressed backup, as the nightly job's are;
// choosing the compressed type gives a name without an extension that end.
inline constexpr const char* kBackupFilter =
    "Firebird Backup Files|*.fbk|Compressed Firebird backup|*.fbk.zst|All File|*.*";
// A backup to restore may be one compressed by the nightly job.
inline constexpr const char* kRestoreBackupFilter =
    "Firebird Backup Files|*.fbk;*.fbk.zst|All File|*.*";
inline constexpr const char* kDatabaseFilter = "Firebird Database Files|*.fdb|All File|*.*";
inline constexpr const char* kBackupSaveTitle = "Backup Database to File";
inline constexpr const char* kRestoreSaveTitle = "Restore to Database filename";
inline constexpr const char* kRestoreOpenTitle = "Please select a backup file (.fbk)";

// Save dialog for the backup file: the database's folder, its name without
// extension, default extension "fbk" (D:\Data\SALES.FDB proposes SALES).
FileDialogOptions backupSaveDialog(const QString& databasePath);
// Save dialog for the restored database: the name with ".fdb".
FileDialogOptions restoreSaveDialog(const QString& databasePath);
// Open dialog for the backup file to restore: the name with ".fbk".
FileDialogOptions restoreOpenDialog(const QString& databasePath);

// Shows the backup save dialog; nullopt when the user cancels.
std::optional<QString> chooseBackupFile(const QString& databasePath);

struct RestoreFiles {
    QString backupFile;    // chosen in the open dialog
    QString databaseFile;  // chosen in the save dialog
};

// Shows the open dialog, then the save dialog. A database file that exists
// on this computer is refused with kDatabaseExistsRefusal (information box),
// before any service is called. nullopt when the user cancels or the target
// is refused.
std::optional<RestoreFiles> chooseRestoreFiles(const QString& databasePath);

// The file dialog of "Copy Selected Database" and "Create Blank Database
// from Selected Database Structure".
inline constexpr char kNewDatabaseSaveTitle[] = "Database filename";

// Save dialog for the new database: the source's folder and its name with
// "_copy.fdb" in place of its extension (SALES.FDB proposes SALES_copy.fdb).
FileDialogOptions newDatabaseSaveDialog(const QString& sourcePath);

// Shows the save dialog; a file that exists on this computer is refused
// with refusal (an information box) before any service is called. nullopt
// when the user cancels or the file is refused.
std::optional<QString> chooseNewDatabase(const QString& sourcePath, const QString& refusal);

}  // namespace nrv
