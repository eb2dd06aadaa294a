// Times backupDb, restoreDb and a full validation (validateDb, Check mode
// with "Validate Full") against gbak through the services manager and gfix on
// the same files, all through the embedded engine, and prints the times and
// the ratios (ours / theirs). Each step alternates ours and theirs so that
// both see the same state of the page cache; the best of the runs counts.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchDatabase.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "firebird/FbAttachment.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/Validation.h"

using namespace nrv;

namespace {

// buildBenchDatabase creates the database with the same name and password as literals of its own,
// so a change here has to be made there as well.
const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("masterkey");

// Uses an elapsed timer rather than the time of day. Only the call of f is covered, so preparation
// such as deleting old files belongs outside the lambda.
double seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Runs a Firebird tool. gbak 3.0 sometimes dies of a segmentation fault in
// its engine's clean-up at exit, after its work is done; with crashAtExitOk
// that counts as finished, and the caller checks the work itself.
void runTool(const QString& program, const QStringList& args, bool crashAtExitOk = false) {
    QProcess p;
    // Merges error output into standard output, so the failure message below can show both with a
    // single readAll().
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that asks for input gets end of file at once; as the wait below has no time limit, a
    // prompt could otherwise block the benchmark for good.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    // Asks for finished as well, so a program that could not be started is not excused here and
    // reaches the failure branch.
    if (finished && crashAtExitOk && p.exitStatus() == QProcess::CrashExit) {
        std::printf("  (%s crashed at exit)\n", qPrintable(program));
        return;
    }
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d, %s): %s\n", qPrintable(program), p.exitCode(),
                     qPrintable(p.errorString()), p.readAll().constData());
        std::exit(1);
    }
}

void require(const MaintenanceResult& r) {
    if (!r.ok) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(r.text));
        std::exit(1);
    }
}

// Counting reads the table through a fresh attachment, so it shows what is really in the file and
// not what a tool reported.
int rowCount(const QString& db) {
    FbAttachment att;
    att.attach(db, kUser, kPassword);
    return att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM BIG")).value(0, "N").toInt();
}

// Entries with the same index come from the same run. best() dereferences the smallest element, so
// the vector must not be empty; main guarantees this with at least one run.
struct Pair {
    std::vector<double> ours, theirs;
    double best(const std::vector<double>& v) const {
        return *std::min_element(v.begin(), v.end());
    }
};

// A ratio below 1 means ours was faster: 3.00 s against 4.00 s prints 0.750. It is formed from the
// two best times, which may stem from different runs.
void report(const char* what, const char* tool, const Pair& p) {
    std::printf("%-22s ours %7.2f s   %-28s %7.2f s   ratio %.3f   (runs: ours", what,
                p.best(p.ours), tool, p.best(p.theirs), p.best(p.ours) / p.best(p.theirs));
    for (double v : p.ours) std::printf(" %.2f", v);
    std::printf("; theirs");
    for (double v : p.theirs) std::printf(" %.2f", v);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"rows", "rows in the table (default 900000, about 500 MB)", "n", "900000"});
    cli.addOption({"runs", "runs of each step (default 3)", "n", "3"});
    cli.addOption({"dir", "folder for the files (default: a temporary one)", "path"});
    cli.addOption({"keep", "keep the files"});
    cli.process(app);

    QTemporaryDir temp;
    const QString dir = cli.isSet("dir") ? cli.value("dir") : temp.path();
    // By default the folder is deleted with temp at the end of main; this call keeps it on disk.
    if (cli.isSet("keep") || cli.isSet("dir")) temp.setAutoRemove(false);
    QDir().mkpath(dir);
    auto path = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    // toInt() gives 0 for text that is not a number, so the lower limit of 1 also covers bad
    // input.
    const int runs = std::max(1, cli.value("runs").toInt());

    const QString db = path("bench.fdb");
    // A bench.fdb already in the chosen folder is used again, which saves the long build; the rows
    // option then has no effect.
    if (!QFileInfo::exists(db)) buildBenchDatabase(db, cli.value("rows").toInt());

    Credentials creds(nullptr, [] { return kPassword; });
    Pair backup, restore, validate, validateSvc;
    for (int run = 0; run < runs; ++run) {
        // Old outputs are deleted outside the timed calls, so each run writes new files and the
        // deletion costs neither side.
        QFile::remove(path("ours.fbk"));
        QFile::remove(path("gbak.fbk"));
        backup.ours.push_back(seconds(
            [&] { require(backupDb(RunContext(), creds, "", db, path("ours.fbk"), false)); }));
        // The last argument accepts a crash at exit. A damaged backup would still come to light,
        // because the database restored from it has its rows counted below.
        backup.theirs.push_back(seconds([&] {
            runTool("gbak",
                    {"-b", "-se", "service_mgr", "-user", kUser, "-password", kPassword, db,
                     path("gbak.fbk")},
                    true);
        }));

        // gbak -c refuses to create a database over an existing file, so from the second run on
        // the restore would fail without this.
        QFile::remove(path("ours.fdb"));
        QFile::remove(path("gbak.fdb"));
        restore.ours.push_back(seconds([&] {
            require(restoreDb(RunContext(), creds, "", path("ours.fbk"), path("ours.fdb")));
        }));
        restore.theirs.push_back(seconds([&] {
            runTool("gbak",
                    {"-c", "-se", "service_mgr", "-user", kUser, "-password", kPassword,
                     path("gbak.fbk"), path("gbak.fdb")},
                    true);
        }));

        RepairOptions full;
        full.validateFull = true;
        validate.ours.push_back(seconds(
            [&] { require(validateDb(RunContext(), creds, "", db, ValidateMode::Check, full)); }));
        validate.theirs.push_back(seconds([&] {
            // The -n switch makes gfix check without repairing, so the shared database stays
            // unchanged for the next run. No crash is excused here: any abnormal end stops the
            // program.
            runTool("gfix", {"-v", "-full", "-n", "-user", kUser, "-password", kPassword, db});
        }));
        // Our validation is not run twice; the time just measured is set against the second tool
        // too, so both validation lines show the same figures for ours.
        validateSvc.ours.push_back(validate.ours.back());
        validateSvc.theirs.push_back(seconds([&] {
            runTool("fbsvcmgr",
                    {"service_mgr", "-user", kUser, "-password", kPassword, "-action_repair",
                     "-dbname", db, "-rpr_validate_db", "-rpr_full", "-rpr_check_db"});
        }));
        // Both restored databases hold every row.
        for (const char* name : {"ours.fdb", "gbak.fdb"}) {
            // The source database is the reference, so this works for any number of rows. A
            // mismatch ends the program before the ratios are printed.
            if (rowCount(path(name)) != rowCount(db)) {
                std::fprintf(stderr, "%s is incomplete\n", name);
                return 1;
            }
        }
        std::printf("run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    std::printf("\ndatabase %.1f MB, backup %.1f MB, best of %d runs\n",
                QFileInfo(db).size() / 1048576.0, QFileInfo(path("ours.fbk")).size() / 1048576.0,
                runs);
    report("backup", "gbak -b -se service_mgr", backup);
    report("restore", "gbak -c -se service_mgr", restore);
    report("full validation", "gfix -v -full -n", validate);
    report("full validation", "fbsvcmgr action_repair", validateSvc);
    return 0;
}
