// Installing a 256 MiB program from the loopback stand-in through the same
// routine the download entry uses (streamed into a temporary file beside the
// target, flushed to disk, then put in place with a backup name), against the
// same durable work done by standard tools: `curl -o` into a temporary file,
// `sync` of that file and `mv` over the target; alternating, five rounds each; with transparent
// huge pages as the system has them and again with them switched off for this process (and its curl
// children). Figures are printed, never asserted.
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "StandInServer.h"
#include "common/Http.h"
#include "updates/Install.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// Peak resident memory since the last reset, from the kernel's VmHWM.
qint64 peakRssBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
void resetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}
qint64 currentRssBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(const QString& dir, qint64 size, const char* label) {
    nrv::test::StandInServer server;
    const QString url = server.url(QStringLiteral("/bytes?n=%1").arg(size));
    const QString curlOut = dir + QStringLiteral("/curl.bin.tmp");
    const QString curlTarget = dir + QStringLiteral("/curl.bin");
    std::vector<double> ours, theirs, fetchOnly;
    setvbuf(stdout, nullptr, _IONBF, 0);
    qint64 worstPeakGrowth = 0;
    for (int round = 0; round < 5; ++round) {
        {
            nrv::InstallTarget target;
            target.target = dir + QStringLiteral("/big.exe");
            target.backup = dir + QStringLiteral("/big_%1.exe").arg(round);
            const qint64 base = currentRssBytes();
            resetPeakRss();
            QElapsedTimer t;
            t.start();
            const nrv::InstallOutcome outcome = nrv::installDownload(target, [&](QIODevice& file) {
                QElapsedTimer f;
                f.start();
                QString ignored;
                nrv::HttpRequestOptions options;
                options.responseStream = &file;
                options.streamBody = true;
                nrv::httpGet(url, ignored, options);
                fetchOnly.push_back(double(f.nsecsElapsed()) / 1e6);
            });
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            worstPeakGrowth = std::max(worstPeakGrowth, peakRssBytes() - base);
            if (!outcome.installed || QFile(target.target).size() != size)
                std::printf("  ! install failed: %s\n", qPrintable(outcome.error));
            QFile::remove(target.backup);
        }
        {
            QElapsedTimer t;
            t.start();
            int rc = QProcess::execute(QStringLiteral("curl"),
                                       {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
            if (rc == 0) rc = QProcess::execute(QStringLiteral("sync"), {curlOut});
            if (rc == 0) rc = QProcess::execute(QStringLiteral("mv"), {curlOut, curlTarget});
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (rc != 0 || QFile(curlTarget).size() != size)
                std::printf("  ! curl/sync/mv failed (%d)\n", rc);
            // The target stays, so the next round's mv replaces a file as the
            // install does.
        }
    }
    std::printf("install %lld MiB from 127.0.0.1, %s (5 rounds, alternating)\n", size / kMiB,
                label);
    std::printf("  installDownload: median %.0f ms (min %.0f)\n", median(ours),
                *std::min_element(ours.begin(), ours.end()));
    std::printf(
        "  of which the transfer into the file: median %.0f ms (the rest is flushing "
        "to disk, the backup name and the rename)\n",
        median(fetchOnly));
    std::printf("  curl -o, sync, mv: median %.0f ms (min %.0f)\n", median(theirs),
                *std::min_element(theirs.begin(), theirs.end()));
    std::printf("  ratio ours/(curl+sync+mv) (medians): %.2f\n", median(ours) / median(theirs));
    std::printf("  peak memory growth during an install: %.1f MiB\n",
                double(worstPeakGrowth) / kMiB);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) * kMiB;
    run(dir.path(), size, "huge pages as the system has them");
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    run(dir.path(), size, "transparent huge pages off");
    return 0;
}
