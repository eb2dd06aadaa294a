// LoadReportData on a large report set, and where its time goes; figures
// printed, never asserted:
//   report_bench [--reports N] [--layout-kib K] [--runs N] [--forced-writes]
// A set of N System reports (2,000 by default), each with a K KiB layout
// (100 by default), served by a loopback stand-in of the content server,
// loaded into a fresh client database on the embedded engine (all inserts),
// then loaded again into the same database (all updates). Beside the whole
// load it times the download alone, the table-stream reading alone, and the
// layout writes alone (N new layouts in one transaction, then its commit),
// so that what remains of the load is the per-record statements.
#include <sys/resource.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ClientSchema.h"
#include "ReportStream.h"
#include "StandInServer.h"
#include "common/ContentServer.h"
#include "common/Error.h"
#include "config/MemTable.h"
#include "config/TableStream.h"
#include "content/ContentSession.h"
#include "content/ReportData.h"
#include "content/ReportQueries.h"
#include "maintenance/Credentials.h"
#include "maintenance/DbConnection.h"

using namespace nrv;

namespace {

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("masterkey");

struct Options {
    int reports = 2000;
    int layoutKib = 100;
    int runs = 3;
    bool forcedWrites = false;
};

double seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 maxRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return qint64(ru.ru_maxrss) / 1024;
}

// Layout documents do not shrink on the page: bytes without pattern.
QByteArray layoutBytes(int kib, quint32 seed) {
    QByteArray b(qsizetype(kib) * 1024, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return b;
}

QByteArray reportSet(const Options& o) {
    test::ReportStream s({{"OUTPUTNAME", 1, 60},
                          {"OUTPUTLEVEL", 1, 10},
                          {"OUTPUTTYPE", 3, 4},
                          {"LAYOUTID", 1, 36},
                          {"DESCRIPTION", 1, 20},
                          {"COPIES", 3, 4},
                          {"PRINTPREVIEW", 5, 2},
                          {"ACTIVE", 5, 2},
                          {"OUTPUTTYPENAME", 1, 30},
                          {"RECID", 3, 4},
                          {"SYSUNIQUEID", 3, 4},
                          {"LAYOUTSTORAGE", 13, 0}});
    for (int i = 0; i < o.reports; ++i)
        s.add({QStringLiteral("Report %1").arg(i, 4, 10, QLatin1Char('0')),
               QStringLiteral("System"), 0, QVariant(), QStringLiteral("Standard report"), 1, true,
               true, QStringLiteral("Printed"), i, i, layoutBytes(o.layoutKib, quint32(i))});
    return s.bytes();
}

void createDatabase(const QString& path, const Options& o) {
    {
        FbAttachment att;
        att.createDatabase(path, kUser, kPassword);
        test::createClientSchema(att);
        att.execute(QStringLiteral("insert into DATABASEINFO values (7.5, 42)"));
    }
    if (!o.forcedWrites && QProcess::execute(QStringLiteral("gfix"),
                                             {QStringLiteral("-write"), QStringLiteral("async"),
                                              path, QStringLiteral("-user"), kUser,
                                              QStringLiteral("-password"), kPassword}) != 0)
        throw Error(QStringLiteral("gfix could not switch off forced writes"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reports") && i + 1 < args.size())
            o.reports = args[++i].toInt();
        else if (args[i] == QLatin1String("--layout-kib") && i + 1 < args.size())
            o.layoutKib = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            o.runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--forced-writes"))
            o.forcedWrites = true;
        else {
            std::fprintf(stderr,
                         "usage: report_bench [--reports N] [--layout-kib K] [--runs N] "
                         "[--forced-writes]\n");
            return 2;
        }
    }

    try {
        const QByteArray set = reportSet(o);
        test::StandInServer server;
        server.setReply("/reportupdate",
                        test::StandInReply(200, set.toStdString(), "application/octet-stream"));
        const ContentServer content(server.baseUrl());
        std::printf("%d reports with %d KiB layouts: a set of %.1f MiB, forced writes %s\n",
                    o.reports, o.layoutKib, double(set.size()) / (1 << 20),
                    o.forcedWrites ? "on" : "off");

        std::vector<double> download, parse, first, second, layouts, layoutsCommit;
        for (int run = 0; run < o.runs; ++run) {
            QTemporaryDir dir;
            QElapsedTimer t;

            t.start();
            QBuffer stream;
            stream.open(QIODevice::ReadWrite);
            content.fetchReportUpdate(QStringLiteral("7.5"), stream);
            download.push_back(seconds(t));

            t.start();
            MemTable data;
            readTableStream(QByteArrayView(stream.data()), data);
            parse.push_back(seconds(t));

            const QString database = dir.filePath(QStringLiteral("REPORTS.FDB"));
            createDatabase(database, o);
            DbConnection connection;
            Credentials credentials(nullptr, [] { return kPassword; });
            ContentSession session(connection, credentials, content);
            for (std::vector<double>* figure : {&first, &second}) {
                t.start();
                const ReportDataResult r = loadReportData(session, database);
                figure->push_back(seconds(t));
                if (!r.success) throw Error(QStringLiteral("load failed: ") + r.error);
                std::printf("  run %d: %s %d reports, %d layouts added in %.2f s\n", run + 1,
                            figure == &first ? "inserted" : "updated ", r.inserted + r.updated,
                            r.layoutsAdded, figure->back());
            }
            connection.close();

            const QString bare = dir.filePath(QStringLiteral("LAYOUTS.FDB"));
            createDatabase(bare, o);
            FbAttachment att;
            att.attach(bare, kUser, kPassword);
            t.start();
            FbTransaction tra(att);
            const int storage = data.fieldIndex(QStringLiteral("LAYOUTSTORAGE"));
            for (int row = 0; row < data.allRecordCount(); ++row)
                addReportLayout(tra, QStringLiteral("Report"), QStringLiteral("Report [System]"),
                                data.cell(row, storage).toByteArray());
            layouts.push_back(seconds(t));
            t.start();
            tra.commit();
            layoutsCommit.push_back(seconds(t));
        }

        const double load = median(first);
        const double db = load - median(download) - median(parse);
        const double blobs = median(layouts) + median(layoutsCommit);
        std::printf("\nmedians of %d runs (s)\n", o.runs);
        std::printf("  whole load, new reports       %8.2f\n", load);
        std::printf("  whole load, existing reports  %8.2f\n", median(second));
        std::printf("    download (loopback HTTP)    %8.2f\n", median(download));
        std::printf("    table stream reading        %8.2f\n", median(parse));
        std::printf("    database work               %8.2f\n", db);
        std::printf("      layouts alone: writes %.2f + commit %.2f = %.2f\n", median(layouts),
                    median(layoutsCommit), blobs);
        std::printf("      the rest (existence checks, ids, report rows, commit) %.2f\n",
                    db - blobs);
        std::printf("  peak memory %lld MiB\n", maxRssMiB());
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
