// The program side of basedata_vs_isql.sh:
//   basedata_load script N OURS.sql ISQL.sql   writes an N-statement base-data
//       script, and the same script for isql with a COMMIT after every
//       statement;
//   basedata_load database PATH                creates an empty client database;
//   basedata_load run SCRIPT TARGET SOURCE     serves SCRIPT from a loopback
//       stand-in of the content server and runs LoadBaseData on TARGET with
//       SOURCE as the source database, as the blank-database command does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "ClientSchema.h"
#include "StandInServer.h"
#include "common/Error.h"
#include "common/RunContext.h"
#include "content/BaseData.h"
#include "content/ContentSession.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"

using namespace nrv;

namespace {

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("masterkey");

// Statements of a base-data script as the vendor's look: a few tables, a
// procedure block between SET TERM lines, then rows, some spanning lines.
// Each entry is one statement without its terminator; blocks are marked.
struct Statement {
    QString text;
    bool block = false;
};

QList<Statement> baseDataStatements(int count) {
    QList<Statement> out;
    out.append(
        {QStringLiteral("CREATE TABLE BASE_ITEMS (ID INTEGER NOT NULL PRIMARY KEY, "
                        "CODE VARCHAR(20), DESCRIPTION VARCHAR(100), PRICE NUMERIC(12,2))")});
    out.append({QStringLiteral("CREATE TABLE BASE_TOTALS (ITEMS INTEGER)")});
    out.append({QStringLiteral("CREATE PROCEDURE COUNT_ITEMS\nAS\nDECLARE VARIABLE N INTEGER;\n"
                               "BEGIN\n  SELECT COUNT(*) FROM BASE_ITEMS INTO :N;\n"
                               "  INSERT INTO BASE_TOTALS VALUES (:N);\nEND"),
                true});
    for (int i = 1; out.size() < count - 1; ++i) {
        const QString row = QStringLiteral(
                                "INSERT INTO BASE_ITEMS (ID, CODE, DESCRIPTION, PRICE) VALUES (%1, "
                                "'ITEM%1',%2'Standard base item number %1 of the catalogue', %3)")
                                .arg(i)
                                .arg(i % 4 == 0 ? QStringLiteral("\n  ") : QStringLiteral(" "))
                                .arg(i * 1.25, 0, 'f', 2);
        out.append({row});
    }
    out.append({QStringLiteral("EXECUTE PROCEDURE COUNT_ITEMS")});
    return out;
}

QByteArray script(const QList<Statement>& statements, bool commitEach) {
    QByteArray out;
    for (const Statement& s : statements) {
        if (s.block) {
            out += "SET TERM ^ ;\n" + s.text.toUtf8() + "^\n";
            if (commitEach) out += "COMMIT^\n";
            out += "SET TERM ; ^\n";
            continue;
        }
        out += s.text.toUtf8() + ";\n";
        if (commitEach) out += "COMMIT;\n";
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Notes when the load reaches each of its stages: connected and downloaded
// (the bar appears), script done (the waiting form appears), finished.
class StageClock : public Progress {
public:
    explicit StageClock(const QElapsedTimer& timer) : timer_(timer) {}
    void show(const QString&, std::uint16_t, bool) override { bar = now(); }
    void waiting(const QString&) override { waitingShown = now(); }
    double bar = 0;
    double waitingShown = 0;

private:
    double now() const { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }
    const QElapsedTimer& timer_;
};

int run(const QString& scriptPath, const QString& target, const QString& source) {
    QFile f(scriptPath);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(scriptPath));
        return 1;
    }
    test::StandInServer server;
    server.setReply("/templatedata", test::StandInReply(200, f.readAll().toStdString()));
    DbConnection connection;
    Credentials credentials(nullptr, [] { return kPassword; });
    ContentSession session(connection, credentials, ContentServer(server.baseUrl()));
    QElapsedTimer timer;
    StageClock clock(timer);
    timer.start();
    const BaseDataResult r = loadBaseData(RunContext(silentPrompts(), nullActivityLog(), clock),
                                          session, QString(), target, source);
    const double total = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf(
        "loadBaseData %.2f s: connect and download %.2f, statements %.2f, installation "
        "values %.2f; %d statements, %d failed%s%s\n",
        total, clock.bar, clock.waitingShown - clock.bar, total - clock.waitingShown, r.statements,
        r.failedStatements, r.success ? "" : ", not loaded: ", qPrintable(r.summary()));
    return r.success && r.failedStatements == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 4 && args[0] == QLatin1String("script")) {
            const QList<Statement> statements = baseDataStatements(args[1].toInt());
            return writeFile(args[2], script(statements, false)) &&
                           writeFile(args[3], script(statements, true))
                       ? 0
                       : 1;
        }
        if (args.size() == 2 && args[0] == QLatin1String("database")) {
            FbAttachment att;
            att.createDatabase(args[1], kUser, kPassword);
            test::createClientSchema(att);
            att.execute(QStringLiteral("insert into DATABASEINFO values (7.5, 42)"));
            att.execute(QStringLiteral("insert into SYSTEMMASTER values ('Calverin Trading')"));
            return 0;
        }
        if (args.size() == 4 && args[0] == QLatin1String("run"))
            return run(args[1], args[2], args[3]);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr,
                 "usage: basedata_load script N OURS.sql ISQL.sql | database PATH | "
                 "run SCRIPT TARGET SOURCE\n");
    return 2;
}
