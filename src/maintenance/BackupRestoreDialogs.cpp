/*
 * Builds the settings of the save and open dialogs for backup and restore, and runs them through
 * prompts(). Each dialog starts in the database's own folder with a name derived from the database
 * file's. Nothing is backed up or restored here: the callers get the chosen paths, or nullopt when
 * there is no choice to act on.
 */
#include "BackupRestoreDialogs.h"

#include <QFileInfo>

#include "common/PathParts.h"

namespace nrv {

namespace {
FileDialogOptions fileDialog(const char* title, const QString& databasePath, const char* ext,
                             const char* filter, const QString& proposed) {
    FileDialogOptions s;
    s.title = QString::fromLatin1(title);
    s.initialDir = folderPart(databasePath);
    s.defaultExt = QString::fromLatin1(ext);
    s.filter = QString::fromLatin1(filter);
    s.fileName = proposed;
    return s;
}
}  // namespace

FileDialogOptions backupSaveDialog(const QString& databasePath) {
    // The proposed name has its extension taken off, so for sales.fdb it is "sales", with "fbk" as
    // the default extension.
    FileDialogOptions s = fileDialog(kBackupSaveTitle, databasePath, "fbk", kBackupFilter,
                                     changeFileExt(fileNamePart(databasePath), QString()));
    s.overwritePrompt = true;
    return s;
}

FileDialogOptions restoreSaveDialog(const QString& databasePath) {
    // The database itself is mostly beside it under the same name in another
    // case (SALES.FDB): propose a name that is free without regard to case.
    FileDialogOptions s = fileDialog(
        kRestoreSaveTitle, databasePath, "fdb", kDatabaseFilter,
        freeNameIgnoringCase(folderPart(databasePath),
                             changeFileExt(fileNamePart(databasePath), QStringLiteral(".fdb"))));
    s.overwritePrompt = true;
    return s;
}

FileDialogOptions restoreOpenDialog(const QString& databasePath) {
    FileDialogOptions s =
        fileDialog(kRestoreOpenTitle, databasePath, "fbk", kBackupFilter,
                   changeFileExt(fileNamePart(databasePath), QStringLiteral(".fbk")));
    s.fileMustExist = true;
    return s;
}

std::optional<QString> chooseBackupFile(const QString& databasePath) {
    return prompts().saveFile(backupSaveDialog(databasePath));
}

// The backup is asked for first, and cancelling either dialog ends the choice with nullopt.
std::optional<RestoreFiles> chooseRestoreFiles(const QString& databasePath) {
    const std::optional<QString> backup = prompts().openFile(restoreOpenDialog(databasePath));
    if (!backup) return std::nullopt;
    const std::optional<QString> database = prompts().saveFile(restoreSaveDialog(databasePath));
    if (!database) return std::nullopt;
    // Agreeing to overwrite in the save dialog is not enough, since a restore only creates
    // databases. The refusal returns nullopt as a cancel does, so callers cannot tell them apart.
    if (existsIgnoringCase(*database)) {
        prompts().info(QString::fromLatin1(kDatabaseExistsRefusal));
        return std::nullopt;
    }
    return RestoreFiles{*backup, *database};
}

}  // namespace nrv
