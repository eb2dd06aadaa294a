// LoadReportData on a large report set, and where its time goes; figures
// printed, never asserted:
//   report_bench [--reports N] [--layout-kib K] [--runs N] [--forced-writes]
// A set of N System reports (2,000 by default), each with a K KiB layout
// (100 by default), served by a loopback stand-in of the content server,
// loaded into a fresh client database on the embedded engine (all inserts),
// then loaded again into the same database (all updates). Then the parts of
// the first load one by one: the download, the table-stream reading, and on
// a database of its own the layout writes, the report rows with their
// existence checks, and the commit. The parts are timed apart from the
// load, so their sum is near the load's time, not equal to it.
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"

using namespace nrv;

namespace {

// Generates a report set in memory, serves it over loopback HTTP and times loading it into
// Firebird databases made for each run. A run first does the two whole loads through one session,
// then takes the set through download, parsing and database writes again with a timer on each
// step. The parsed table and the layout ids pass from one step to the next, so the steps have to
// stay in this order. Each run adds one figure to each vector, and the medians are printed after
// the last run; an Error anywhere ends the program with status 1.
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

// Takes a copy, so sorting leaves the caller's figures in run order. The vector must not be empty;
// with an even count the upper middle value is returned, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Resident memory from /proc: now (VmRSS) and the peak since the last reset
// (VmHWM), which writing 5 to clear_refs starts afresh.
qint64 statusMiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The value follows the key after padding and is in KiB; the division rounds down to whole
    // MiB, so "204800 kB" gives 200.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ')[0].toLongLong() / 1024;
    return -1;
}
qint64 residentMiB() {
    return statusMiB("VmRSS:");
}
qint64 peakMiB() {
    return statusMiB("VmHWM:");
}
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened the peak is simply not reset, and later readings also cover
    // what came before.
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Layout documents do not shrink on the page: bytes without pattern.
QByteArray layoutBytes(int kib, quint32 seed) {
    // Left uninitialized because the loop below writes every byte.
    QByteArray b(qsizetype(kib) * 1024, Qt::Uninitialized);
    // The shifts below would turn a state of 0 into 0 for ever; the added 1 makes seed 0 start at
    // 1. The same seed gives the same bytes, so the set is identical each time the program runs
    // with the same options.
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
    // The order of these fields is relied on twice: the values passed to add() below follow it,
    // and main reads OUTPUTNAME, DESCRIPTION and COPIES by their positions 0, 4 and 5.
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
    // The row number makes each record distinct: row 7 becomes "Report 0007", with 7 as both ids
    // and as the seed of its layout. LAYOUTID stays null.
    for (int i = 0; i < o.reports; ++i)
        s.add({QStringLiteral("Report %1").arg(i, 4, 10, QLatin1Char('0')),
               QStringLiteral("System"), 0, QVariant(), QStringLiteral("Standard report"), 1, true,
               true, QStringLiteral("Printed"), i, i, layoutBytes(o.layoutKib, quint32(i))});
    return s.bytes();
}

void createDatabase(const QString& path, const Options& o) {
    {
        // The attachment lives only in this block, so it is gone before gfix, a process of its
        // own, opens the same file.
        FbAttachment att;
        att.createDatabase(path, kUser, kPassword);
        test::createClientSchema(att);
        att.execute(QStringLiteral("insert into DATABASEINFO values (7.5, 42)"));
    }
    // With --forced-writes gfix is not started at all and the database keeps the setting it was
    // created with. Otherwise any result but 0 throws, including the negative ones QProcess gives
    // when gfix cannot start or crashes, so figures are never taken with the wrong setting.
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
        // An option that needs a value but stands last fails this test and falls through to the
        // usage text. A value that is not a number becomes 0.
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
        // Built once before the runs, outside all timing, so every run loads the same bytes.
        const QByteArray set = reportSet(o);
        test::StandInServer server;
        server.setReply("/reportupdate",
                        test::StandInReply(200, set.toStdString(), "application/octet-stream"));
        const ContentServer content(server.baseUrl());
        std::printf("%d reports with %d KiB layouts: a set of %.1f MiB, forced writes %s\n",
                    o.reports, o.layoutKib, double(set.size()) / (1 << 20),
                    o.forcedWrites ? "on" : "off");

        std::vector<double> download, parse, first, second, layouts, rows, commit;
        qint64 loadPeak = 0;
        qint64 before = 0;
        for (int run = 0; run < o.runs; ++run) {
            // A new folder for each run, removed with both databases at the end of the iteration,
            // so the first load of a run never meets reports of an earlier one.
            QTemporaryDir dir;
            QElapsedTimer t;
            const QString database = dir.filePath(QStringLiteral("REPORTS.FDB"));
            createDatabase(database, o);
            DbConnection connection;
            Credentials credentials(nullptr, [] { return kPassword; });
            ContentSession session(connection, credentials, content);
            // The pointer chooses the vector for the figure and also tells the passes apart in the
            // printed line. The order matters: the second pass measures updates only because the
            // first has inserted the reports.
            for (std::vector<double>* figure : {&first, &second}) {
                // Overwritten before every load, so the summary shows the value of the last one,
                // while loadPeak keeps the highest peak of all loads. Both memory calls come
                // before the timer starts and are not counted in the load.
                before = residentMiB();
                resetPeak();
                t.start();
                const ReportDataResult r = loadReportData(session, database);
                figure->push_back(seconds(t));
                loadPeak = std::max(loadPeak, peakMiB());
                if (!r.success) throw Error(QStringLiteral("load failed: ") + r.error);
                std::printf("  run %d: %s %d reports, %d layouts added in %.2f s\n", run + 1,
                            figure == &first ? "inserted" : "updated ", r.inserted + r.updated,
                            r.layoutsAdded, figure->back());
            }
            connection.close();

            // The parts of the load one by one, after it, on warm memory.
            MemTable data;
            {
                // The timer is restarted for each part, so work between two parts is left out. The
                // block also ends the life of the download buffer before the database work, while
                // the parsed table stays in data.
                t.start();
                QBuffer stream;
                stream.open(QIODevice::ReadWrite);
                // The version matches the 7.5 that createDatabase stores in DATABASEINFO.
                content.fetchReportUpdate(QStringLiteral("7.5"), stream);
                download.push_back(seconds(t));

                t.start();
                // The view refers to the buffer's own bytes without copying them, so stream has to
                // outlive this call.
                readTableStream(QByteArrayView(stream.data()), data);
                parse.push_back(seconds(t));
            }

            // The same database work piece by piece, on a database of its own.
            const QString bare = dir.filePath(QStringLiteral("PIECES.FDB"));
            // REPORTS.FDB already holds these reports after the two loads; the inserts timed here
            // need a database without them.
            createDatabase(bare, o);
            FbAttachment att;
            att.attach(bare, kUser, kPassword);
            // One transaction spans the layouts and the report rows, so the commit timed at the
            // end covers both.
            FbTransaction tra(att);
            const int storage = data.fieldIndex(QStringLiteral("LAYOUTSTORAGE"));
            QStringList ids;
            t.start();
            // The ids are collected in row order, and the loop over the reports picks them by row
            // number; both loops must therefore walk the same rows.
            for (int row = 0; row < data.allRecordCount(); ++row)
                ids << addReportLayout(tra, QStringLiteral("Report"),
                                       QStringLiteral("Report [System]"),
                                       data.cell(row, storage).toByteArray());
            layouts.push_back(seconds(t));
            // The statement text is made once, before the timer starts, so the figure for the rows
            // holds only the checks and the inserts.
            const QString insert = insertQueryString(tra, QStringLiteral("OUTPUTMASTER"), false);
            t.start();
            for (int row = 0; row < data.allRecordCount(); ++row) {
                const QString name = data.cell(row, 0).toString();
                // Called only for the time it takes; the result is dropped and the insert follows
                // in any case.
                systemReportExists(tra, name);
                tra.execute(insert, {{"OUTPUTNAME", name},
                                     {"OUTPUTLEVEL", QStringLiteral("System")},
                                     {"OUTPUTTYPENAME", QVariant()},
                                     {"LAYOUTID", ids[row]},
                                     {"DESCRIPTION", data.cell(row, 4)},
                                     {"COPIES", data.cell(row, 5)},
                                     {"PRINTPREVIEW", 1},
                                     {"ACTIVE", true}});
            }
            rows.push_back(seconds(t));
            // Timed apart from the inserts, since writing out the transaction's changes can cost
            // much at this point, above all with forced writes on.
            t.start();
            tra.commit();
            commit.push_back(seconds(t));
        }

        // Each median is taken on its own, so the three may come from different runs and their sum
        // need not match any single run.
        const double pieces = median(layouts) + median(rows) + median(commit);
        std::printf("\nmedians of %d runs (s)\n", o.runs);
        std::printf("  whole load, new reports             %8.2f\n", median(first));
        std::printf("  whole load, existing reports        %8.2f\n", median(second));
        std::printf("  its parts, each measured alone:\n");
        std::printf("    download (loopback HTTP)          %8.2f\n", median(download));
        std::printf("    table stream reading              %8.2f\n", median(parse));
        std::printf("    layouts: ids and blob inserts     %8.2f\n", median(layouts));
        std::printf("    reports: existence check, insert  %8.2f\n", median(rows));
        std::printf("    commit                            %8.2f\n", median(commit));
        std::printf("    sum of the parts                  %8.2f\n",
                    median(download) + median(parse) + pieces);
        std::printf(
            "  memory: %lld MiB before a load (the stand-in holds the set), peak %lld MiB "
            "during one\n",
            before, loadPeak);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
