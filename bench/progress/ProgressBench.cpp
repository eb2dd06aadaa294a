// The honesty of the percentage shown while a backup and a restore run: every
// report is recorded as (elapsed time, shown percentage), and once the
// operation has ended each shown percentage is set against the true share of
// the time that had passed. The largest gap is the figure (goal: at most 15
// points). Then the cost of following the progress: the same operations with
// it turned off, alternating with it on (goal: under 2%).
//
// Both run as the headless commands run them: the backup into a file this
// process creates, the restore by the embedded engine from a file here.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchDatabase.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/GbakMeter.h"

using namespace nrv;

namespace {

struct Sample {
    double seconds;
    std::optional<double> fraction;
    QString table;
};

struct Run {
    double seconds = 0;
    std::vector<Sample> samples;
};

Credentials credentials() {
    return Credentials(nullptr, [] { return QStringLiteral("masterkey"); });
}

// Records each report with the time it came at; with record off nobody
// follows the operation, as in a run that shows no progress.
class Recording final : public Progress {
public:
    Recording(Run& run, const QElapsedTimer& clock, bool record)
        : run_(run), clock_(clock), record_(record) {}
    bool measures() const override { return record_; }
    void measure(const ProgressReport& r) override {
        run_.samples.push_back({clock_.nsecsElapsed() / 1e9, r.fraction, r.table});
    }

private:
    Run& run_;
    const QElapsedTimer& clock_;
    bool record_;
};

template <typename Work>
Run measured(Work work, bool record) {
    Run run;
    QElapsedTimer clock;
    Recording recording(run, clock, record);
    const RunContext context(silentPrompts(), nullActivityLog(), recording);
    clock.start();
    const MaintenanceResult result = work(context);
    run.seconds = clock.nsecsElapsed() / 1e9;
    if (!result.ok) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(result.text));
        std::exit(1);
    }
    return run;
}

// Prints the pairs and returns the largest gap in points.
double honesty(const char* what, const Run& run, bool print) {
    double worst = 0;
    double worstAt = 0;
    int unmeasured = 0;
    if (print) std::printf("\n%s: %.2f s, %zu reports\n", what, run.seconds, run.samples.size());
    for (const Sample& s : run.samples) {
        const double truth = 100.0 * s.seconds / run.seconds;
        if (!s.fraction) {
            ++unmeasured;
            continue;
        }
        const double shown = 100.0 * *s.fraction;
        if (print)
            std::printf("  %6.2f s  shown %5.1f%%  true %5.1f%%  gap %+5.1f  %s\n", s.seconds,
                        shown, truth, shown - truth, qPrintable(s.table));
        if (std::abs(shown - truth) > worst) {
            worst = std::abs(shown - truth);
            worstAt = s.seconds;
        }
    }
    std::printf(
        "%s: largest gap %.1f points (at %.2f s of %.2f s); %d reports without a "
        "percentage\n",
        what, worst, worstAt, run.seconds, unmeasured);
    return worst;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"rows", "rows in the table (default 900000, about 500 MB)", "n", "900000"});
    cli.addOption({"runs", "runs of each for the cost (default 3)", "n", "3"});
    cli.addOption({"dir", "folder for the files (default: a temporary one)", "path"});
    cli.addOption({"pairs", "print every (time, percentage) pair"});
    cli.process(app);

    QTemporaryDir temp;
    const QString dir = cli.isSet("dir") ? cli.value("dir") : temp.path();
    QDir().mkpath(dir);
    auto path = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    const QString db = path("bench.fdb");
    if (!QFileInfo::exists(db)) buildBenchDatabase(db, cli.value("rows").toInt());
    const QString fbk = path("progress.fbk");
    const QString restored = path("progress-restored.fdb");
    const int runs = std::max(1, cli.value("runs").toInt());
    Credentials creds = credentials();

    auto backup = [&](const RunContext& context) {
        QFile::remove(fbk);
        return backupDbToNewFile(context, creds, QString(), db, {fbk, 0600});
    };
    auto restore = [&](const RunContext& context) {
        QFile::remove(restored);
        return restoreDb(context, creds, QString(), fbk, restored);
    };

    // A first backup and restore warm the page cache, as later runs find it.
    measured(backup, false);
    measured(restore, false);

    // The one fixed cost of a measured backup: the sizes of the tables, read
    // before it starts.
    QElapsedTimer sizing;
    sizing.start();
    const auto tables =
        measureTables(db, db, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    std::printf("sizes of %lld tables read in %.1f ms\n",
                tables ? static_cast<long long>(tables->size()) : -1LL,
                static_cast<double>(sizing.nsecsElapsed()) / 1e6);

    const bool pairs = cli.isSet("pairs");
    std::vector<double> backupGaps, restoreGaps;
    std::vector<double> backupOn, backupOff, restoreOn, restoreOff;
    for (int i = 0; i < runs; ++i) {
        setProgressMeasuring(true);
        const Run b = measured(backup, true);
        backupGaps.push_back(honesty("backup", b, pairs));
        backupOn.push_back(b.seconds);
        const Run r = measured(restore, true);
        restoreGaps.push_back(honesty("restore", r, pairs));
        restoreOn.push_back(r.seconds);

        setProgressMeasuring(false);
        backupOff.push_back(measured(backup, false).seconds);
        restoreOff.push_back(measured(restore, false).seconds);
        std::printf(
            "run %d of %d: backup %.2f s measured, %.2f s not; restore %.2f s measured, "
            "%.2f s not\n",
            i + 1, runs, backupOn.back(), backupOff.back(), restoreOn.back(), restoreOff.back());
        std::fflush(stdout);
    }
    QFile::remove(restored);

    std::printf("\ndatabase %.1f MB, backup %.1f MB, %d runs\n", QFileInfo(db).size() / 1048576.0,
                QFileInfo(fbk).size() / 1048576.0, runs);
    std::printf("honesty: largest gap backup %.1f points, restore %.1f points (worst run)\n",
                *std::max_element(backupGaps.begin(), backupGaps.end()),
                *std::max_element(restoreGaps.begin(), restoreGaps.end()));
    std::printf(
        "cost (median): backup %.2f s measured vs %.2f s not (%+.1f%%), restore %.2f s vs "
        "%.2f s (%+.1f%%)\n",
        median(backupOn), median(backupOff), 100.0 * (median(backupOn) / median(backupOff) - 1),
        median(restoreOn), median(restoreOff),
        100.0 * (median(restoreOn) / median(restoreOff) - 1));
    return 0;
}
