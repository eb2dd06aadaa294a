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
#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "BenchDatabase.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/Container.h"
#include "firebird/FbAttachment.h"

using namespace nrv;

namespace {

QString makeProgramFolder(const QString& dir, const QString& db) {
    const QString folder = QDir(dir).filePath(QStringLiteral("program"));
    QDir().mkpath(folder);
    const QString program = QDir(folder).filePath(QStringLiteral("norvaneconfig"));
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(NRV_PROGRAM_FILE), program)) {
        std::fprintf(stderr, "cannot copy the program to %s\n", qPrintable(folder));
        std::exit(1);
    }
    MemTable companies;
    companies.setFieldDefs(ClientConfig::companiesLayout());
    companies.open();
    companies.append();
    companies.setValue(field::CompanyName, QStringLiteral("Bench"));
    companies.setValue(field::DatabasePath, db);
    companies.setValue(field::RemoteDatabase, false);
    companies.post();
    ConfigContainer c;
    c.clear();
    c.table().append();
    c.table().setValue(QStringLiteral("TableName"),
                       QString::fromLatin1(ClientConfig::kCompaniesKey));
    c.table().setValue(QStringLiteral("TableData"), writeTableDocument(companies));
    c.table().post();
    c.writeFile(QDir(folder).filePath(QString::fromLatin1(ClientConfig::kConfigFileName)));
    return program;
}

struct Run {
    int exit = -1;
    double seconds = 0;
    QByteArray output;
};

// Runs the program; killAfterMs >= 0 kills it with SIGKILL that long after
// its start, if it still runs.
Run runProgram(const QString& program, const QStringList& args, int killAfterMs = -1) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setWorkingDirectory(QFileInfo(program).path());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForStarted(-1);
    if (killAfterMs >= 0) {
        if (!p.waitForFinished(killAfterMs)) ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    }
    p.waitForFinished(-1);
    Run r;
    r.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = p.readAll();
    return r;
}

QStringList workFiles(const QString& folder) {
    static const QRegularExpression working(QStringLiteral("\\.nrv-[a-z0-9]{12}\\."));
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(working);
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
    const QString program = makeProgramFolder(dir, db);
    const QString good = path("good.fbk");
    const QString restored = path("R.FDB");
    const QStringList backup = {"--backup", "Bench", "--verify", "--keep", "2"};
    const QStringList restore = {"--restore", good, "--to", restored};

    // How long each takes whole, and what a complete backup is.
    QFile::remove(good);
    if (runProgram(program, {"--backup", "Bench", "--to", good}).exit != 0) return 1;
    const qint64 completeSize = QFileInfo(good).size();
    const Run wholeBackup = runProgram(program, backup);
    QFile::remove(restored);
    const Run wholeRestore = runProgram(program, restore);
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
            runProgram(program, backup, at);
            const QStringList dated = datedBackups(dir);
            int whole = 0;
            for (const QString& name : dated)
                complete(name) ? ++whole : ++backupCounts.partialFinals;
            if (whole == 0) ++backupCounts.noCompleteAfterKill;
            QThread::msleep(1000);  // the next run's backup gets a name of its own
            const Run next = runProgram(program, backup);
            if (next.exit != 0) {
                ++backupCounts.nextFailed;
                std::printf("next backup failed: %s\n", next.output.constData());
            }
            backupCounts.leftovers += static_cast<int>(workFiles(dir).size());
            whole = 0;
            for (const QString& name : datedBackups(dir)) whole += complete(name) ? 1 : 0;
            if (whole == 0) ++backupCounts.noCompleteAfterNext;
        }
        // Restore.
        {
            QFile::remove(restored);
            const int at = random.bounded(static_cast<int>(wholeRestore.seconds * 1100) + 1);
            runProgram(program, restore, at);
            if (QFileInfo::exists(restored) && rowsIn(restored) != expectedRows)
                ++restoreCounts.partialFinals;
            if (QFileInfo::exists(restored)) QFile::remove(restored);
            const Run next = runProgram(program, restore);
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
