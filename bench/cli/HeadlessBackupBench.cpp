// Times the headless backup, "norvaneconfig --backup COMPANY --to FILE" run
// as a process from a program folder with its nrvconfig.cfg, against gbak
// through the services manager on the same database (and plain gbak for
// reference), all through the embedded engine. Then the verified backup,
// "--backup COMPANY --to FILE --verify", against the same work done by hand
// with Firebird's tools: gbak -b, gbak -c of that backup into a new database,
// gfix -v -full on it, and the copy removed. The runs alternate so that both
// see the same state of the page cache; the best of the runs counts.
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
#include <cstdlib>
#include <vector>

#include "../ProgramRun.h"
#include "BenchDatabase.h"

using namespace nrv;
using namespace nrv::bench;

namespace {

void report(const char* tool, const std::vector<double>& ours, const std::vector<double>& theirs,
            const char* what = "headless backup") {
    std::printf("%s %7.2f s   %-26s %7.2f s   ratio %.3f   (runs: ours", what, best(ours), tool,
                best(theirs), best(ours) / best(theirs));
    for (double v : ours) std::printf(" %.2f", v);
    std::printf("; theirs");
    for (double v : theirs) std::printf(" %.2f", v);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"rows", "rows in the table (default 900000, about 500 MB)", "n", "900000"});
    cli.addOption({"runs", "runs of each (default 3)", "n", "3"});
    cli.addOption({"dir", "folder for the files (default: a temporary one)", "path"});
    cli.process(app);

    QTemporaryDir temp;
    const QString dir = cli.isSet("dir") ? cli.value("dir") : temp.path();
    if (cli.isSet("dir")) temp.setAutoRemove(false);
    QDir().mkpath(dir);
    auto path = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    const int runs = std::max(1, cli.value("runs").toInt());

    const QString db = path("bench.fdb");
    if (!QFileInfo::exists(db)) buildBenchDatabase(db, cli.value("rows").toInt());
    const QString program = makeProgramFolder(dir, {{QStringLiteral("Bench"), db}});
    const QString user = QStringLiteral("SYSDBA");
    const QString password = QStringLiteral("masterkey");

    std::vector<double> ours, service, plain;
    for (int run = 0; run < runs; ++run) {
        for (const char* f : {"ours.fbk", "gbak-se.fbk", "gbak.fbk"}) QFile::remove(path(f));
        ours.push_back(timed(program, {"--backup", "Bench", "--to", path("ours.fbk")}));
        service.push_back(timed("gbak", {"-b", "-se", "service_mgr", "-user", user, "-password",
                                         password, db, path("gbak-se.fbk")}));
        plain.push_back(
            timed("gbak", {"-b", "-user", user, "-password", password, db, path("gbak.fbk")}));
        // The same backup, whoever made it (the header differs only in its time stamp).
        const double ourSize = static_cast<double>(QFileInfo(path("ours.fbk")).size());
        const double theirSize = static_cast<double>(QFileInfo(path("gbak-se.fbk")).size());
        if (ourSize == 0 || std::abs(ourSize - theirSize) > theirSize / 100) {
            std::fprintf(stderr, "the backups differ: ours %.0f bytes, gbak %.0f bytes\n", ourSize,
                         theirSize);
            return 1;
        }
        std::printf("run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    // The verified backup against gbak -b, gbak -c and gfix -v -full by hand.
    std::vector<double> verified, byHand;
    for (int run = 0; run < runs; ++run) {
        for (const char* f : {"verified.fbk", "hand.fbk", "hand.fdb"}) QFile::remove(path(f));
        verified.push_back(
            timed(program, {"--backup", "Bench", "--to", path("verified.fbk"), "--verify"}));
        double hand =
            timed("gbak", {"-b", "-user", user, "-password", password, db, path("hand.fbk")});
        hand += timed("gbak", {"-c", "-user", user, "-password", password, path("hand.fbk"),
                               path("hand.fdb")});
        hand +=
            timed("gfix", {"-v", "-full", "-user", user, "-password", password, path("hand.fdb")});
        QElapsedTimer removal;
        removal.start();
        QFile::remove(path("hand.fdb"));
        hand += static_cast<double>(removal.nsecsElapsed()) / 1e9;
        byHand.push_back(hand);
        std::printf("verified run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    std::printf("\ndatabase %.1f MB, backup %.1f MB, best of %d runs\n",
                QFileInfo(db).size() / 1048576.0, QFileInfo(path("ours.fbk")).size() / 1048576.0,
                runs);
    report("gbak -b -se service_mgr", ours, service);
    report("gbak -b (no service)", ours, plain);
    report("gbak -b, -c, gfix -v -full", verified, byHand, "backup --verify");
    return 0;
}
