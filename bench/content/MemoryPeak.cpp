// Peak memory of the two content loads on inputs that cost the most per byte
// (run by hand, see README.md in this folder):
//   content_memory basedata [MiB]  a base-data script of nothing but empty
//                                  lines (50 MiB by default);
//   content_memory reports [MiB]   a report set whose records hold only
//                                  null values (40 MiB by default).
// Each serves its input from a loopback stand-in of the content server, runs
// the load on fresh client databases and prints the growth of the peak
// resident memory (VmHWM) over what the process held before the load, the
// input and the stand-in's copy of it included in that base.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "ClientSchema.h"
#include "ReportStream.h"
#include "StandInServer.h"
#include "common/Error.h"
#include "common/RunContext.h"
#include "content/BaseData.h"
#include "content/ContentSession.h"
#include "content/ReportData.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "firebird/FbAttachment.h"

using namespace nrv;

namespace {

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("masterkey");
constexpr qint64 kMiB = qint64(1) << 20;

qint64 statusField(const char* name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    return -1;
}

void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void makeDatabase(const QString& path) {
    FbAttachment att;
    att.createDatabase(path, kUser, kPassword);
    test::createClientSchema(att);
    att.execute(QStringLiteral("insert into DATABASEINFO (DBVERSION, PATCHNO) values (7, 1)"));
    att.execute(QStringLiteral("insert into SYSTEMMASTER (COMPANYNAME) values ('Bench')"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool reports = mode == "reports";
    if (!reports && mode != "basedata") {
        std::fprintf(stderr, "usage: content_memory basedata|reports [MiB]\n");
        return 2;
    }
    const qint64 size = (argc > 2 ? QByteArray(argv[2]).toLongLong() : (reports ? 40 : 50)) * kMiB;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("TARGET.FDB"));
    const QString source = dir.filePath(QStringLiteral("SOURCE.FDB"));
    try {
        makeDatabase(target);
        makeDatabase(source);
        test::StandInServer server;
        if (reports) {
            // Four text fields, each record four null flags.
            test::ReportStream set({{"OUTPUTNAME", 1, 60},
                                    {"OUTPUTLEVEL", 1, 10},
                                    {"LAYOUTID", 1, 36},
                                    {"DESCRIPTION", 1, 20}});
            QByteArray body = set.bytes();
            body.append(QByteArray(size, '\0'));
            server.setReply("/reportupdate", test::StandInReply(200, body.toStdString(),
                                                                "application/octet-stream"));
        } else {
            // Sent as it is: gzipped, empty lines shrink far more than the
            // client lets a reply inflate, and the download would be refused
            // as a gzip bomb before the reader ever saw a line.
            server.setReply("/templatedata", test::StandInReply(200, std::string(size, '\n'),
                                                                "application/octet-stream"));
        }
        DbConnection connection;
        Credentials credentials(nullptr, [] { return kPassword; });
        ContentSession session(connection, credentials, ContentServer(server.baseUrl()));
        const qint64 base = statusField("VmRSS:");
        resetPeak();
        QString outcome;
        if (reports) {
            connection.dbConnect(credentials, target, QString());
            const ReportDataResult r = loadReportData(session, target);
            outcome = QStringLiteral("%1 records, %2 skipped%3")
                          .arg(r.records)
                          .arg(r.skipped)
                          .arg(r.error.isEmpty() ? QString() : QStringLiteral(", ") + r.error);
        } else {
            const BaseDataResult r = loadBaseData(RunContext(), session, QString(), target, source);
            outcome = QStringLiteral("%1 lines, %2 statements").arg(r.lines).arg(r.statements);
        }
        const qint64 peak = statusField("VmHWM:");
        std::printf(
            "%s, %lld MiB input: peak resident memory %.0f MiB over a base of %.0f MiB "
            "(growth %.0f MiB, %.1f times the input); %s\n",
            reports ? "report set of null values" : "base-data script of empty lines", size / kMiB,
            double(peak) / kMiB, double(base) / kMiB, double(peak - base) / kMiB,
            double(peak - base) / double(size), qPrintable(outcome));
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
