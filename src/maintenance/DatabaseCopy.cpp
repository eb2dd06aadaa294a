#include "DatabaseCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "BackupRestore.h"
#include "ServiceAddress.h"
#include "common/ActivityLog.h"
#include "common/PathParts.h"

namespace nrv {

namespace {

// Removes the temporary backup file however the copy ends. A server on
// another computer keeps its file where this computer cannot reach it.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : path_(std::move(path)) {}
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const QString& path() const { return path_; }
    void remove() { QFile::remove(path_); }

private:
    QString path_;
};

}  // namespace

FileDialogOptions newDatabaseSaveDialog(const QString& sourcePath) {
    FileDialogOptions s;
    s.title = QString::fromLatin1(kNewDatabaseSaveTitle);
    s.initialDir = folderPart(sourcePath);
    s.defaultExt = QStringLiteral("fdb");
    s.filter = QStringLiteral("Firebird Database Files|*.fdb|All File|*.*");
    s.fileName = changeFileExt(fileNamePart(sourcePath), QStringLiteral("_copy.fdb"));
    s.overwritePrompt = true;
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

QString temporaryBackupFile(const QString& newDatabase) {
    const QString folder = folderPart(newDatabase);
    QString path;
    do {
        path = folder + QLatin1String(kTemporaryBackupPrefix) + QLatin1Char('-') +
               QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".fbk");
    } while (QFileInfo::exists(path));
    return path;
}

MaintenanceResult copyThroughBackup(Credentials& credentials, const QString& host,
                                    const QString& sourcePath, const QString& newDatabase,
                                    bool structureOnly,
                                    const std::function<void(const QString&)>& caption,
                                    FbClient& client) {
    const auto show = [&](const char* text) {
        if (caption) caption(QString::fromLatin1(text));
    };
    ActivityLog& log = activityLog();
    TemporaryFile temporary(temporaryBackupFile(newDatabase));

    show(kCopyingCaption);
    log.begin(LogKind::Backup);
    MaintenanceResult result =
        backupDb(credentials, host, sourcePath, temporary.path(), structureOnly, client);
    logResult(result);
    if (!result.ok) return result;

    show(kRestoringCaption);
    log.setKind(LogKind::Restore);
    // The target did not exist when the user chose it; on this computer a
    // file there now is what the failed restore began, and useless.
    const bool targetWasThere = QFileInfo::exists(newDatabase);
    result = restoreDb(credentials, host, temporary.path(), newDatabase, client);
    logResult(result);
    if (!result.ok) {
        if (!isRemoteHost(host) && !targetWasThere) QFile::remove(newDatabase);
        return result;
    }

    show(kRemovingTemporaryCaption);
    temporary.remove();
    return result;
}

}  // namespace nrv
