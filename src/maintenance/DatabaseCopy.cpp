#include "DatabaseCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "BackupRestore.h"
#include "RunFiles.h"
#include "ServiceAddress.h"
#include "common/PathParts.h"
#include "common/RunContext.h"
#include "common/Termination.h"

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

// A server on another computer cannot be reached through a path of this
// one, and a file it wrote on its side could never be removed from here:
// the backup travels through the service connection into a private
// temporary file of this computer and back.
MaintenanceResult copyThroughThisComputer(const RunContext& context, Credentials& credentials,
                                          const QString& host, const QString& sourcePath,
                                          const QString& newDatabase, bool structureOnly,
                                          const std::function<void(const char*)>& show,
                                          FbClient& client) {
    ActivityLog& log = *context.log;
    QTemporaryFile local(QDir::tempPath() + QLatin1Char('/') +
                         QLatin1String(kTemporaryBackupPrefix) + QStringLiteral("-XXXXXX.fbk"));
    MaintenanceResult result;
    show(kCopyingCaption);
    log.begin(LogKind::Backup);
    if (!local.open()) {
        result.ok = false;
        result.text = QStringLiteral("Cannot create a temporary file in %1: %2")
                          .arg(QDir::toNativeSeparators(QDir::tempPath()), local.errorString());
        logResult(context, result);
        return result;
    }
    const QString name = QDir::toNativeSeparators(local.fileName());
    result =
        backupDbInto(context, credentials, host, sourcePath, local, name, structureOnly, client);
    if (result.ok && !local.flush()) {
        result.ok = false;
        result.text = QStringLiteral("Cannot write the temporary backup %1: %2")
                          .arg(name, local.errorString());
    }
    if (result.ok)
        result.text = backedUpText(sourcePath, structureOnly);
    else
        sayNothingWasMade(result, newDatabase, false);
    logResult(context, result);
    if (!result.ok) return result;

    show(kRestoringCaption);
    log.setKind(LogKind::Restore);
    local.seek(0);
    result = restoreDbFrom(context, credentials, host, local, name, newDatabase, client);
    if (result.ok)
        result.text = QStringLiteral("Database has been restored: ") + newDatabase;
    else
        sayNothingWasMade(result, newDatabase, true);
    logResult(context, result);
    if (!result.ok) return result;

    show(kRemovingTemporaryCaption);
    local.close();
    local.remove();
    return result;
}

}  // namespace

MaintenanceResult copyThroughBackup(const RunContext& context, Credentials& credentials,
                                    const QString& host, const QString& sourcePath,
                                    const QString& newDatabase, bool structureOnly,
                                    FbClient& client, CopyRoute route) {
    const auto show = [&](const char* text) {
        context.progress->waiting(QString::fromLatin1(text));
    };
    ActivityLog& log = *context.log;
    if (route == CopyRoute::ThroughThisComputer || isRemoteHost(host))
        return copyThroughThisComputer(context, credentials, host, sourcePath, newDatabase,
                                       structureOnly, show, client);
    // The temporary backup and the new database are working files of this
    // run beside the new database: the engine writes both, a run ended by
    // force leaves nothing under a name that looks finished, and the new
    // database takes its name only once the restore is complete.
    QString why;
    const std::unique_ptr<WorkFile> temporary =
        WorkFile::beside(newDatabase, QStringLiteral("backup"), &why);
    std::unique_ptr<WorkFile> restoring;
    if (temporary) restoring = WorkFile::beside(newDatabase, QStringLiteral("restore"), &why);

    show(kCopyingCaption);
    log.begin(LogKind::Backup);
    MaintenanceResult result;
    if (!restoring) {
        result.ok = false;
        result.text = why;
        sayNothingWasMade(result, newDatabase, false);
        logResult(context, result);
        return result;
    }
    // Made here, through the folder this run holds open, and handed to the
    // engine by its descriptor: no name in the folder is opened by name.
    NewBackupFile file{temporary->path(), 0600};
    file.work = temporary.get();
    file.structureOnly = structureOnly;
    result = backupDbToNewFile(context, credentials, host, sourcePath, file, client);
    if (result.ok)
        result.text = backedUpText(sourcePath, structureOnly);
    else
        sayNothingWasMade(result, newDatabase, false);
    logResult(context, result);
    if (!result.ok) return result;

    show(kRestoringCaption);
    log.setKind(LogKind::Restore);
    if (nameTaken(newDatabase)) {
        result.ok = false;
        result.text = QString::fromLatin1(kDatabaseExistsRefusal);
    } else {
        result =
            restoreDb(context, credentials, host, temporary->path(), restoring->path(), client);
    }
    if (result.ok && terminationRequested()) {
        result.ok = false;
        result.text = QStringLiteral("Stopped before the end: %1 was not made").arg(newDatabase);
    }
    if (result.ok) {
        const QString named = restoring->commit(false);
        if (!named.isEmpty()) {
            result.ok = false;
            result.text = named;
        }
    }
    // The log names what was made, not the temporary backup it came from.
    if (result.ok)
        result.text = QStringLiteral("Database has been restored: ") + newDatabase;
    else
        // The working file of the restore goes with it.
        sayNothingWasMade(result, newDatabase, true);
    logResult(context, result);
    if (!result.ok) return result;

    show(kRemovingTemporaryCaption);
    temporary->remove();
    return result;
}

}  // namespace nrv
