// Kill trials of the headless maintenance: the program is killed (kill -9)
// at a random moment of "--backup COMPANY --verify --keep 2" (backup,
// verification, pruning) or of "--restore FILE --to DATABASE", and then run
// again as the next night's run would be. Counted, with a goal of 0 each:
//   partial finals  a dated backup or the restored database under its final
//                   name that is not complete;
//   leftovers       working files still in the folder after the next run;
//   no complete     trials after which the folder holds no complete backup
//                   (after the kill, and after the next run);
//   next run failed the next run did not end with status 0.
// A backup counts as complete when it has the size of a complete backup of
// the same unchanged database (within 1%); the restored database when it
// holds every row.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "../ProgramRun.h"
#include "BenchDatabase.h"
#include "firebird/FbAttachment.h"

using namespace nrv;
using namespace nrv::bench;

namespace {

QStringList workFiles(const QString& folder) {
    static const QRegularExpression working(QStringLiteral("\\.nrv-[a-z0-9]{12}\\."));
    return QDir(folder)
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(working);
}

QStringList datedBackups(const QString& folder) {
    static const QRegularExpression dated(
        QStringLiteral("^bench\\.fdb\\.[0-9]{8}-[0-9]{6}\\.fbk$"));
    return QDir(folder).entryList(QDir::Files).filter(dated);
}

int rowsIn(const QString& db) {
    try {
        FbAttachment att;
        att.attach(db, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        const int n = att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM BIG"))
                          .value(0, QStringLiteral("N"))
                          .toInt();
        att.detach();
        return n;
    } catch (...) {
        return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"rows", "rows in the table (default 60000)", "n", "60000"});
    cli.addOption({"trials", "kill trials of each operation (default 100)", "n", "100"});
    cli.addOption({"dir", "folder for the files (default: a temporary one)", "path"});
    cli.process(app);

    QTemporaryDir temp;
    const QString dir = cli.isSet("dir") ? cli.value("dir") : temp.path();
    QDir().mkpath(dir);
    const auto path = [&](const char* name) { return QDir(dir).filePath(QLatin1String(name)); };
    const int rows = cli.value("rows").toInt();
    const int trials = std::max(1, cli.value("trials").toInt());

    const QString db = path("bench.fdb");
    if (!QFileInfo::exists(db)) buildBenchDatabase(db, rows);
    const QString program = makeProgramFolder(dir, {{QStringLiteral("Bench"), db}});
    // The runs start in the program's folder.
    const auto runInFolder = [&](const QStringList& args, int killAfterMs = -1) {
        return runProgram(program, args, killAfterMs, QFileInfo(program).path());
    };
    const QString good = path("good.fbk");
    const QString restored = path("R.FDB");
    // The verification's copy goes to a scratch folder of its own, whose
    // leftovers count too.
    QTemporaryDir scratch;
    const QStringList backup = {"--backup", "Bench",     "--verify",    "--keep",
                                "2",        "--scratch", scratch.path()};
    const QStringList restore = {"--restore", good, "--to", restored};

    // How long each takes whole, and what a complete backup is.
    QFile::remove(good);
    if (runInFolder({"--backup", "Bench", "--to", good}).exit != 0) return 1;
    const qint64 completeSize = QFileInfo(good).size();
    const Run wholeBackup = runInFolder(backup);
    QFile::remove(restored);
    const Run wholeRestore = runInFolder(restore);
    if (wholeBackup.exit != 0 || wholeRestore.exit != 0) {
        std::fprintf(stderr, "a whole run failed:\n%s%s\n", wholeBackup.output.constData(),
                     wholeRestore.output.constData());
        return 1;
    }
    const int expectedRows = rowsIn(restored);
    std::printf(
        "database %.1f MB, backup %.1f MB; whole backup + verify + prune %.2f s, whole "
        "restore %.2f s\n",
        QFileInfo(db).size() / 1048576.0, completeSize / 1048576.0, wholeBackup.seconds,
        wholeRestore.seconds);
    std::fflush(stdout);

    const auto complete = [&](const QString& name) {
        const qint64 size = QFileInfo(QDir(dir).filePath(name)).size();
        return std::llabs(size - completeSize) <= completeSize / 100;
    };
    struct Counts {
        int partialFinals = 0;
        int leftovers = 0;
        int noCompleteAfterKill = 0;
        int noCompleteAfterNext = 0;
        int nextFailed = 0;
    };
    Counts backupCounts, restoreCounts;
    QRandomGenerator random(20261215);
    for (int trial = 0; trial < trials; ++trial) {
        // Backup, verification, pruning.
        {
            const int at = random.bounded(static_cast<int>(wholeBackup.seconds * 1100) + 1);
            runInFolder(backup, at);
            const QStringList dated = datedBackups(dir);
            int whole = 0;
            for (const QString& name : dated)
                complete(name) ? ++whole : ++backupCounts.partialFinals;
            if (whole == 0) ++backupCounts.noCompleteAfterKill;
            QThread::msleep(1000);  // the next run's backup gets a name of its own
            const Run next = runInFolder(backup);
            if (next.exit != 0) {
                ++backupCounts.nextFailed;
                std::printf("next backup failed: %s\n", next.output.constData());
            }
            backupCounts.leftovers +=
                static_cast<int>(workFiles(dir).size() + workFiles(scratch.path()).size());
            whole = 0;
            for (const QString& name : datedBackups(dir)) whole += complete(name) ? 1 : 0;
            if (whole == 0) ++backupCounts.noCompleteAfterNext;
        }
        // Restore.
        {
            QFile::remove(restored);
            const int at = random.bounded(static_cast<int>(wholeRestore.seconds * 1100) + 1);
            runInFolder(restore, at);
            if (QFileInfo::exists(restored) && rowsIn(restored) != expectedRows)
                ++restoreCounts.partialFinals;
            if (QFileInfo::exists(restored)) QFile::remove(restored);
            const Run next = runInFolder(restore);
            if (next.exit != 0) {
                ++restoreCounts.nextFailed;
                std::printf("next restore failed: %s\n", next.output.constData());
            }
            restoreCounts.leftovers += static_cast<int>(workFiles(dir).size());
            if (rowsIn(restored) != expectedRows) ++restoreCounts.noCompleteAfterNext;
        }
        if ((trial + 1) % 10 == 0) {
            std::printf("%d of %d trials done\n", trial + 1, trials);
            std::fflush(stdout);
        }
    }
    std::printf("\n%d kill trials each, kill -9 at a random moment, then the next run:\n", trials);
    std::printf(
        "backup --verify --keep 2: partial finals %d, leftovers after the next run %d, "
        "no complete backup after the kill %d / after the next run %d, next run failed "
        "%d\n",
        backupCounts.partialFinals, backupCounts.leftovers, backupCounts.noCompleteAfterKill,
        backupCounts.noCompleteAfterNext, backupCounts.nextFailed);
    std::printf(
        "restore --to:             partial finals %d, leftovers after the next run %d, "
        "no complete database after the next run %d, next run failed %d\n",
        restoreCounts.partialFinals, restoreCounts.leftovers, restoreCounts.noCompleteAfterNext,
        restoreCounts.nextFailed);
    return 0;
}
