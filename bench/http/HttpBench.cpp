// Download and version-reading figures, printed, never asserted:
//  1. a 256 MiB body from the loopback stand-in with httpGetStream, and in the
//     same run with the curl command-line tool to a file; the ratio of the
//     times and our peak memory (ru_maxrss) against the body size;
//  2. getVersion on a 100 MiB program file against reading that file once.
#include <sys/resource.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "StandInServer.h"
#include "common/Http.h"
#include "common/Version.h"

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// Linux reports ru_maxrss in kilobytes, hence the factor. It is a high-water mark that never falls
// while the process lives, and RUSAGE_SELF leaves out child processes such as curl.
qint64 maxRssBytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return qint64(ru.ru_maxrss) * 1024;
}

// Takes a copy because sorting reorders it. Five values give the one at index 2; an even count
// would give the upper of the two middle ones. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 7.0.3.12 fixture with `padding` bytes inserted in front of its
// resource section, so the version lies behind a large body of program data.
QByteArray bigProgram(qint64 padding) {
    QFile f(nrv::test::sourcePath(QStringLiteral("tests/common/fixtures/pe/v7_0_3_12_x64.exe")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray pe = f.readAll();
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(pe.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(pe.constData() + at); };
    // The four bytes at 0x3C hold the offset of the PE header. From there, the section count is at
    // +6 and the optional header's size at +20; the section table follows that header. With the PE
    // header at 128 and an optional header of 240 bytes, the table starts at 128 + 24 + 240 = 392.
    const qsizetype peAt = u32(0x3C);
    const int sections = u16(peAt + 6);
    const qsizetype table = peAt + 24 + u16(peAt + 20);
    // Stays 0 when no section has the name, which the check below turns into an empty result.
    quint32 rsrcRaw = 0;
    for (int i = 0; i < sections; ++i)
        if (pe.mid(table + 40 * i, 5) == ".rsrc") rsrcRaw = u32(table + 40 * i + 20);
    if (rsrcRaw == 0) return {};
    // Every section whose data starts at or behind the insertion point moves by the padding: with
    // 100 MiB, file offset 0x2000 becomes 0x6402000. Only file offsets change; the virtual
    // addresses stay, so the addresses inside the resource data remain valid.
    for (int i = 0; i < sections; ++i) {
        const qsizetype at = table + 40 * i + 20;
        if (u32(at) >= rsrcRaw)
            qToLittleEndian<quint32>(u32(at) + quint32(padding), pe.data() + at);
    }
    pe.insert(rsrcRaw, QByteArray(padding, '\x90'));
    return pe;
}

void benchDownload(const QString& dir) {
    const qint64 size = 256 * kMiB;
    nrv::test::StandInServer server;
    const QString url = server.url(QStringLiteral("/bytes?n=%1").arg(size));
    const QString curlOut = dir + QStringLiteral("/curl.bin");
    // Read before the first round, so the difference at the end shows what the downloads added to
    // the peak.
    const qint64 rssBefore = maxRssBytes();

    std::vector<double> ours, theirs;
    for (int round = 0; round < 5; ++round) {
        {
            // The body is collected in memory, so the buffer itself is part of the peak reported
            // below.
            QBuffer stream;
            stream.open(QIODevice::ReadWrite);
            QElapsedTimer t;
            t.start();
            nrv::httpGetStream(url, stream);
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            if (stream.size() != size)
                std::printf("  ! our download gave %lld bytes\n", stream.size());
        }
        {
            QElapsedTimer t;
            t.start();
            // execute() starts curl and waits for it, so the time includes starting the process
            // and writing the file.
            const int rc = QProcess::execute(
                QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlOut, url});
            theirs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (rc != 0 || QFile(curlOut).size() != size) std::printf("  ! curl failed (%d)\n", rc);
            QFile::remove(curlOut);
        }
    }
    // With a peak of 40 MiB before and 320 MiB after, the 256 MiB body gives 1.25 x in total and
    // 1.09 x growth.
    const qint64 rssAfter = maxRssBytes();
    std::printf("download %lld MiB from 127.0.0.1 (5 rounds, alternating)\n", size / kMiB);
    std::printf("  httpGetStream: median %.0f ms (min %.0f)\n", median(ours),
                *std::min_element(ours.begin(), ours.end()));
    std::printf("  curl to file : median %.0f ms (min %.0f)\n", median(theirs),
                *std::min_element(theirs.begin(), theirs.end()));
    std::printf("  ratio ours/curl (medians): %.2f\n", median(ours) / median(theirs));
    std::printf("  peak RSS: %.0f MiB before, %.0f MiB after = %.2f x body (growth %.2f x body)\n",
                double(rssBefore) / kMiB, double(rssAfter) / kMiB, double(rssAfter) / size,
                double(rssAfter - rssBefore) / size);
}

void benchVersion(const QString& dir) {
    const QByteArray image = bigProgram(100 * kMiB);
    const QString path = dir + QStringLiteral("/big.exe");
    QFile out(path);
    // The conditions run from left to right, so the file is opened only when the image exists, and
    // a short write counts as failure.
    if (image.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(image) != image.size()) {
        std::printf("cannot build the 100 MiB program file\n");
        return;
    }
    // Flushes the image to the file before it is opened again by its path.
    out.close();

    // Both from a warm page cache: read once first.
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        while (!f.read(kMiB).isEmpty()) {
        }
    }
    // One call is too short to time well, so the total is divided by the count: 50 ms for 2000
    // calls is 25 us each.
    const int calls = 2000;
    QString version;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) version = nrv::getVersion(path);
    const double perCallUs = double(t.nsecsElapsed()) / 1e3 / calls;

    std::vector<double> whole;
    for (int round = 0; round < 5; ++round) {
        QFile f(path);
        // Unbuffered reads go straight into block, which avoids an extra copy through QFile's own
        // buffer.
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QByteArray block(kMiB, Qt::Uninitialized);
        t.restart();
        qint64 total = 0;
        // Ends on 0 at the end of the file and on -1 after an error; comparing the total with the
        // image size tells the two apart.
        for (qint64 n; (n = f.read(block.data(), kMiB)) > 0;) total += n;
        whole.push_back(double(t.nsecsElapsed()) / 1e3);
        if (total != image.size()) std::printf("  ! short read\n");
    }
    std::printf("GetVersion on a %lld MiB program file (version behind 100 MiB of data)\n",
                qint64(image.size()) / kMiB);
    std::printf("  getVersion: %.1f us per call (%d calls) -> %s\n", perCallUs, calls,
                qPrintable(version));
    std::printf("  reading the whole file once (1 MiB blocks, warm cache): median %.0f us\n",
                median(whole));
    std::printf("  ratio whole read / getVersion: %.0f x\n", median(whole) / perCallUs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    // The download has to come first: the 100 MiB image built by benchVersion would raise the
    // process's peak memory for good and hide the growth measured here.
    benchDownload(dir.path());
    benchVersion(dir.path());
    return 0;
}
