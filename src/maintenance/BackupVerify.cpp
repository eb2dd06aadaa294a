#include "BackupVerify.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "BackupRestore.h"
#include "CompressedBackup.h"
#include "RunFiles.h"
#include "ServiceAddress.h"
#include "Validation.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/RunContext.h"
#include "common/Termination.h"
#include "firebird/Credentials.h"
#include "firebird/FbAttachment.h"

namespace nrv {

namespace {

QString plural(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

MaintenanceResult verifyBackup(const RunContext& context, Credentials& credentials,
                               const QString& backupFile, const QList<TableCount>& reported,
                               const VerifyOptions& options, FbClient& client) {
    // A backup still under its working name is spoken of by its final one.
    const QString name = fileNamePart(finalNameOf(backupFile));
    MaintenanceResult result;
    result.ok = false;
    auto failed = [&](const QString& why) {
        result.ok = false;
        result.text = QStringLiteral("Backup not verified: %1: %2").arg(name, why);
        return result;
    };

    // The check could not run: nothing is said against the backup.
    auto notRun = [&](const QString& why) {
        MaintenanceResult r = failed(why);
        r.inconclusive = true;
        return r;
    };
    try {
        client.master();
    } catch (const Error& e) {
        return notRun(QStringLiteral("the Firebird engine cannot be used: ") + e.message());
    }

    // The copy is restored in scratch space of this user's own, on this
    // computer: never beside the backup, whose folder may be small, shared
    // with others or on a network file system.
    QString why;
    const QString scratch = readyScratchFolder(options.scratchFolder, &why);
    if (scratch.isEmpty()) return notRun(QStringLiteral("no scratch folder: ") + why);
    // A run ended by force left its copy here: it goes, and is named.
    for (const QString& f : removeLeftovers(scratch))
        context.log->append(QStringLiteral("Removed what an ended run left: %1").arg(f));
    const QString readFrom = openedName(backupFile);
    const qint64 backupSize = QFileInfo(readFrom).size();
    // The restored database is at least as large as the backup it comes
    // from, and a compressed backup at least twice as large again.
    const qint64 needed = isCompressedFile(readFrom) ? 2 * backupSize : backupSize;
    const qint64 free = freeBytesIn(scratch);
    if (free >= 0 && free < needed)
        return notRun(QStringLiteral("not enough room in the scratch folder %1 (%2 MB free, at "
                                     "least %3 MB needed; --scratch chooses another)")
                          .arg(scratch)
                          .arg(free / (1024 * 1024))
                          .arg((needed + 1024 * 1024 - 1) / (1024 * 1024)));
    // A working file of this run: removed on every way out, and by the next
    // run when this one is ended by force.
    const std::unique_ptr<WorkFile> work = WorkFile::beside(
        scratch + QLatin1Char('/') + name + QStringLiteral(".fdb"), QStringLiteral("verify"), &why);
    if (!work) return notRun(QStringLiteral("no temporary copy can be made: ") + why);
    const QString copy = work->path();

    // 1. The backup restores.
    QElapsedTimer clock;
    clock.start();
    auto step = [&clock, &context](const QString& what, const QString& table = {}) {
        ProgressReport r;
        r.operation = what;
        r.table = table;
        r.elapsedMs = clock.elapsed();
        context.report(r);
    };
    const MaintenanceResult restored =
        restoreDb(context.named(QStringLiteral("Verifying: restoring")), credentials, QString(),
                  backupFile, copy, client);
    // Told to end (SIGTERM): the copy goes before the program does.
    const QString ending = QStringLiteral("the program was told to end before the check was over");
    if (terminationRequested()) return notRun(ending);
    if (!restored.ok) {
        // A full scratch disk says nothing about the backup.
        if (restored.text.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
            restored.text.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive))
            return notRun(QStringLiteral("the scratch folder %1 ran out of room: ").arg(scratch) +
                          restored.text);
        if (restored.text.startsWith(QLatin1String("Cannot make a private folder")) ||
            restored.text.startsWith(QLatin1String("Cannot restore ")))
            return notRun(restored.text);
        return failed(QStringLiteral("it does not restore: ") + restored.text);
    }

    // 2. The copy passes a full validation.
    QStringList findings;
    {
        step(QStringLiteral("Verifying: validating the copy"));
        RepairOptions full;
        full.validateFull = true;
        credentials.setUserPass();
        const ServiceLogin login = addressService(credentials, QString());
        const ServiceOutcome outcome = FbService(client).run(
            login, *validationRequest(copy, ValidateMode::Check, full),
            [&findings](const QString& line) {
                if (!line.trimmed().isEmpty()) findings << line.trimmed();
            },
            [&] {
                context.serviceIdle();
                step(QStringLiteral("Verifying: validating the copy"));
            });
        if (!outcome.ok)
            return failed(QStringLiteral("the restored copy fails validation: ") + outcome.error);
        if (!findings.isEmpty())
            return failed(QStringLiteral("the restored copy fails validation: ") +
                          findings.join(QStringLiteral("; ")));
    }
    if (terminationRequested()) return notRun(ending);

    // 3. Every table holds the rows the backup wrote.
    const QList<TableCount>& expected = reported.isEmpty() ? restored.tableCounts : reported;
    const bool againstRestore = reported.isEmpty();
    if (expected.isEmpty() && againstRestore)
        return failed(QStringLiteral("neither the backup nor the restore reported its rows"));
    QHash<QString, qint64> counted;
    QStringList order;
    try {
        FbAttachment att(client);
        att.attach(copy, credentials.fbUser(), credentials.fbPass());
        const SqlResult tables = att.execute(
            QStringLiteral("SELECT RDB$RELATION_NAME AS NAME FROM RDB$RELATIONS WHERE "
                           "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND "
                           "RDB$EXTERNAL_FILE IS NULL AND RDB$RELATION_TYPE IN (0, 4) "
                           "ORDER BY RDB$RELATION_NAME"));
        for (int i = 0; i < tables.rowCount(); ++i) {
            const QString table = tables.value(i, QStringLiteral("NAME")).toString().trimmed();
            step(QStringLiteral("Verifying: counting rows"), table);
            const SqlResult n =
                att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM ") + quoteIdentifier(table));
            counted.insert(table, n.value(0, QStringLiteral("N")).toLongLong());
            order << table;
            if (!context.serviceIdle() || terminationRequested()) {
                att.detach();
                return notRun(ending);
            }
        }
        att.detach();
    } catch (const Error& e) {
        return failed(QStringLiteral("the restored copy cannot be read: ") + e.message());
    }

    QStringList mismatches;
    qint64 rows = 0;
    QHash<QString, qint64> wrote;
    for (const TableCount& t : expected) wrote.insert(t.table, t.rows);
    for (const QString& table : order) {
        const qint64 have = counted.value(table);
        rows += have;
        if (!wrote.contains(table)) {
            // A table the backup wrote no data for holds no rows.
            if (have != 0)
                mismatches << QStringLiteral("%1 has %2 but the backup wrote none")
                                  .arg(table, plural(have, "row", "rows"));
            continue;
        }
        if (wrote.value(table) != have)
            mismatches << QStringLiteral("%1 has %2, the backup wrote %3")
                              .arg(table, plural(have, "row", "rows"))
                              .arg(wrote.value(table));
    }
    for (const TableCount& t : expected)
        if (!counted.contains(t.table))
            mismatches << QStringLiteral("%1 (%2 written) is missing from the restored copy")
                              .arg(t.table, plural(t.rows, "row", "rows"));
    if (!mismatches.isEmpty())
        return failed(QStringLiteral("row counts differ: ") +
                      mismatches.join(QStringLiteral("; ")));

    result.ok = true;
    result.text =
        QStringLiteral(
            "Backup verified: %1 (restored into a temporary copy, full validation without "
            "errors, %2 with %3, each as many as the %4 reported)")
            .arg(name, plural(order.size(), "table", "tables"), plural(rows, "row", "rows"),
                 againstRestore ? QStringLiteral("restore") : QStringLiteral("backup"));
    result.tableCounts = expected;
    return result;
}

}  // namespace nrv
