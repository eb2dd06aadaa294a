#include "DatabaseCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUuid>

#include "BackupRestore.h"
#include "ServiceAddress.h"
#include "common/ActivityLog.h"
#include "common/PathParts.h"

namespace nrv {

namespace {

// The temporary backup is the copy's own business: its log line says what
// was read, never the temporary file's name as if it were a backup of the
// user's.
QString backedUpText(const QString& sourcePath, bool structureOnly) {
    return structureOnly ? QStringLiteral("The structure of %1 has been read for the new database")
                               .arg(sourcePath)
                         : QStringLiteral("%1 has been read for the copy").arg(sourcePath);
}

// What a failed step leaves: no new database, no company record.
void sayNothingWasMade(MaintenanceResult& result, const QString& newDatabase, bool restoreBegan) {
    if (!result.text.endsWith(QLatin1Char('.'))) result.text += QLatin1Char('.');
    if (!restoreBegan)
        result.text += QStringLiteral(" The new database %1 was not made.").arg(newDatabase);
    result.text += QStringLiteral(" No company record was added.");
}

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

// A server on another computer cannot be reached through a path of this
// one, and a file it wrote on its side could never be removed from here:
// the backup travels through the service connection into a private
// temporary file of this computer and back.
MaintenanceResult copyThroughThisComputer(Credentials& credentials, const QString& host,
                                          const QString& sourcePath, const QString& newDatabase,
                                          bool structureOnly,
                                          const std::function<void(const char*)>& show,
                                          FbClient& client) {
    ActivityLog& log = activityLog();
    QTemporaryFile local(QDir::tempPath() + QLatin1Char('/') +
                         QLatin1String(kTemporaryBackupPrefix) + QStringLiteral("-XXXXXX.fbk"));
    MaintenanceResult result;
    show(kCopyingCaption);
    log.begin(LogKind::Backup);
    if (!local.open()) {
        result.ok = false;
        result.text = QStringLiteral("Cannot create a temporary file in %1: %2")
                          .arg(QDir::toNativeSeparators(QDir::tempPath()), local.errorString());
        logResult(result);
        return result;
    }
    const QString name = QDir::toNativeSeparators(local.fileName());
    result = backupDbInto(credentials, host, sourcePath, local, name, structureOnly, client);
    if (result.ok && !local.flush()) {
        result.ok = false;
        result.text = QStringLiteral("Cannot write the temporary backup %1: %2")
                          .arg(name, local.errorString());
    }
    if (result.ok)
        result.text = backedUpText(sourcePath, structureOnly);
    else
        sayNothingWasMade(result, newDatabase, false);
    logResult(result);
    if (!result.ok) return result;

    show(kRestoringCaption);
    log.setKind(LogKind::Restore);
    local.seek(0);
    result = restoreDbFrom(credentials, host, local, name, newDatabase, client);
    if (result.ok)
        result.text = QStringLiteral("Database has been restored: ") + newDatabase;
    else
        sayNothingWasMade(result, newDatabase, true);
    logResult(result);
    if (!result.ok) return result;

    show(kRemovingTemporaryCaption);
    local.close();
    local.remove();
    return result;
}

}  // namespace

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
                                    FbClient& client, CopyRoute route) {
    const auto show = [&](const char* text) {
        if (caption) caption(QString::fromLatin1(text));
    };
    ActivityLog& log = activityLog();
    if (route == CopyRoute::ThroughThisComputer || isRemoteHost(host))
        return copyThroughThisComputer(credentials, host, sourcePath, newDatabase, structureOnly,
                                       show, client);
    TemporaryFile temporary(temporaryBackupFile(newDatabase));

    show(kCopyingCaption);
    log.begin(LogKind::Backup);
    MaintenanceResult result =
        backupDb(credentials, host, sourcePath, temporary.path(), structureOnly, client);
    if (result.ok)
        result.text = backedUpText(sourcePath, structureOnly);
    else
        sayNothingWasMade(result, newDatabase, false);
    logResult(result);
    if (!result.ok) return result;

    show(kRestoringCaption);
    log.setKind(LogKind::Restore);
    // The target did not exist when the user chose it; on this computer a
    // file there now is what the failed restore began, and useless.
    const bool targetWasThere = QFileInfo::exists(newDatabase);
    result = restoreDb(credentials, host, temporary.path(), newDatabase, client);
    // The log names what was made, not the temporary backup it came from.
    if (result.ok) {
        result.text = QStringLiteral("Database has been restored: ") + newDatabase;
    } else {
        // The restore removed what it began where this computer reaches it.
        if (!isRemoteHost(host) && !targetWasThere) QFile::remove(newDatabase);
        sayNothingWasMade(result, newDatabase, true);
    }
    logResult(result);
    if (!result.ok) return result;

    show(kRemovingTemporaryCaption);
    temporary.remove();
    return result;
}

}  // namespace nrv
