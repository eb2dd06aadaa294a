#include "BackupRestoreDialogs.h"

#include <QFileInfo>

#include "common/PathParts.h"

namespace nrv {

namespace {
QString g_dialogSubject;
}  // namespace

DialogSubject::DialogSubject(const QString& company) : previous_(g_dialogSubject) {
    g_dialogSubject = company;
}

DialogSubject::~DialogSubject() {
    g_dialogSubject = previous_;
}

QString dialogTitle(const QString& title) {
    if (g_dialogSubject.isEmpty()) return title;
    return QStringLiteral("%1 - %2").arg(title, g_dialogSubject);
}

namespace {
FileDialogOptions fileDialog(const char* title, const QString& databasePath, const char* ext,
                             const char* filter, const QString& proposed) {
    FileDialogOptions s;
    s.title = dialogTitle(QString::fromLatin1(title));
    s.initialDir = folderPart(databasePath);
    s.defaultExt = QString::fromLatin1(ext);
    s.filter = QString::fromLatin1(filter);
    s.fileName = proposed;
    return s;
}
}  // namespace

FileDialogOptions backupSaveDialog(const QString& databasePath) {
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
    // An existing file is refused after the dialog: offering to replace it
    // first would ask a question whose Yes is then turned down.
    s.overwritePrompt = false;
    return s;
}

FileDialogOptions restoreOpenDialog(const QString& databasePath) {
    FileDialogOptions s =
        fileDialog(kRestoreOpenTitle, databasePath, "fbk", kRestoreBackupFilter,
                   changeFileExt(fileNamePart(databasePath), QStringLiteral(".fbk")));
    s.fileMustExist = true;
    return s;
}

std::optional<QString> chooseBackupFile(const QString& databasePath) {
    return prompts().saveFile(backupSaveDialog(databasePath));
}

std::optional<RestoreFiles> chooseRestoreFiles(const QString& databasePath) {
    const std::optional<QString> backup = prompts().openFile(restoreOpenDialog(databasePath));
    if (!backup) return std::nullopt;
    const std::optional<QString> database = prompts().saveFile(restoreSaveDialog(databasePath));
    if (!database) return std::nullopt;
    if (existsIgnoringCase(*database)) {
        prompts().info(QString::fromLatin1(kDatabaseExistsRefusal));
        return std::nullopt;
    }
    return RestoreFiles{*backup, *database};
}

FileDialogOptions newDatabaseSaveDialog(const QString& sourcePath) {
    FileDialogOptions s;
    s.title = dialogTitle(QString::fromLatin1(kNewDatabaseSaveTitle));
    s.initialDir = folderPart(sourcePath);
    s.defaultExt = QStringLiteral("fdb");
    s.filter = QStringLiteral("Firebird Database Files|*.fdb|All File|*.*");
    // Like the restore, a name that is free: SALES_copy_1.fdb when
    // SALES_copy.fdb is there already.
    s.fileName = freeNameIgnoringCase(
        s.initialDir, changeFileExt(fileNamePart(sourcePath), QStringLiteral("_copy.fdb")));
    // A file that exists is refused after the dialog; offering to replace
    // it first would promise what the command never does.
    s.overwritePrompt = false;
    return s;
}

std::optional<QString> chooseNewDatabase(const QString& sourcePath, const QString& refusal) {
    const std::optional<QString> chosen = prompts().saveFile(newDatabaseSaveDialog(sourcePath));
    if (!chosen) return std::nullopt;
    if (existsIgnoringCase(*chosen)) {
        prompts().info(refusal);
        return std::nullopt;
    }
    return chosen;
}

}  // namespace nrv
