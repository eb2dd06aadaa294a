/*
 * Exercises the Firebird layer from the rewriting of named parameters through statements on an
 * attachment to the service manager, and the failure when the client library can't be loaded.
 * parseNamedParams() turns each :NAME into a marker and lists the names in marker order, the order
 * in which values have to be bound. Tests that need a database create it in a DbFolder of their
 * own and so share no data. Failed statements and attaches raise an error, while FbService returns
 * a ServiceOutcome whose ok has to be checked.
 */
#include <gtest/gtest.h>
#include <QDate>
#include <QDateTime>
#include <QProcess>

#include "FbFixture.h"
#include "firebird/FbError.h"
#include "firebird/FbService.h"
#include "firebird/NamedParams.h"

using namespace nrv;
using namespace nrv::test;

TEST(NamedParams, MarkersReplaceNamesOutsideLiteralsAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        QStringList names;
    };
    // Names come back in capitals with one entry for each marker, so :x and :X give X twice. A
    // colon before a digit, as in a:1, starts no parameter.
    const Case cases[] = {
        {"select * from t where a = :A", "select * from t where a = ?", {"A"}},
        {"select :x, :X from t where b = :y_1$",
         "select ?, ? from t where b = ?",
         {"X", "X", "Y_1$"}},
        {"select ':NOT' from t where c = :c", "select ':NOT' from t where c = ?", {"C"}},
        {"select 'it''s :no' from \"T:x\" where d = :d",
         "select 'it''s :no' from \"T:x\" where d = ?",
         {"D"}},
        {"select 1 -- :comment\n, :real from t", "select 1 -- :comment\n, ? from t", {"REAL"}},
        {"select /* :a */ :b from t", "select /* :a */ ? from t", {"B"}},
        {"select a:1 from t", "select a:1 from t", {}},
        // PSQL variables are not parameters.
        {"execute block (n integer = :N) as declare i integer = 0; begin i = :n + :i; end",
         "execute block (n integer = ?) as declare i integer = 0; begin i = :n + :i; end",
         {"N"}},
        {"EXECUTE BLOCK AS DECLARE X INT; BEGIN SELECT 1 FROM T INTO :X; END",
         "EXECUTE BLOCK AS DECLARE X INT; BEGIN SELECT 1 FROM T INTO :X; END",
         {}},
        {"/* c */ create or alter trigger t for x before insert as begin new.a = :b; end",
         "/* c */ create or alter trigger t for x before insert as begin new.a = :b; end",
         {}},
        {"create table x (a int check (a > 0))", "create table x (a int check (a > 0))", {}},
        {"create view v as select * from t where a = :a",
         "create view v as select * from t where a = ?",
         {"A"}},
    };
    for (const Case& c : cases) {
        const NamedParamSql p = parseNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
    // A marker already in the text has no name to find a value by, so the text is refused.
    EXPECT_THROW(parseNamedParams(QStringLiteral("select * from t where a = ?")), Error);
}

TEST(FbAttachment, ExecuteBlockTakesParametersAndKeepsItsVariables) {
    DbFolder dir;
    FbAttachment att;
    att.createDatabase(dir.path("block.fdb"), kUser, kPassword);
    att.execute("CREATE TABLE N (V INTEGER)");
    // Only the :FIRST and :CNT in the block's header are parameters. The body uses the same names
    // for its own variables, and replacing those as well would break the block.
    att.execute(
        "EXECUTE BLOCK (FIRST INTEGER = :FIRST, CNT INTEGER = :CNT) AS "
        "DECLARE I INTEGER = 0; "
        "BEGIN WHILE (:I < :CNT) DO BEGIN INSERT INTO N VALUES (:FIRST + :I); "
        "I = :I + 1; END END",
        {{"FIRST", 100}, {"CNT", 5}});
    const SqlResult r = att.execute("SELECT SUM(V) AS S, COUNT(*) AS C FROM N");
    // The loop inserts 100, 101, 102, 103 and 104, which makes five rows with the sum 510.
    EXPECT_EQ(r.value(0, "C").toInt(), 5);
    EXPECT_EQ(r.value(0, "S").toInt(), 510);
}

TEST(FbAttachment, NamedParametersBlobsAndColumnsByName) {
    DbFolder dir;
    FbAttachment att;
    att.createDatabase(dir.path("types.fdb"), kUser, kPassword);
    att.execute(QStringLiteral(
        "CREATE TABLE T (ID INTEGER, NAME VARCHAR(30), CODE CHAR(5), NOTE BLOB SUB_TYPE TEXT, "
        "DATA BLOB, PRICE NUMERIC(10,2), SEEN DATE, AT_TIME TIMESTAMP, OK BOOLEAN)"));
    QByteArray binary(70000, '\0');  // more than one blob segment, with zero bytes
    // The pattern repeats every 251 bytes, a prime number, so segments of a power-of-two size that
    // changed places would change the content and not only a lost one would be noticed.
    for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i % 251);
    // This letter takes two bytes in UTF-8, so the text is 100,000 bytes long and needs more than
    // one segment too.
    const QString longNote = QString(50000, QChar(u'ž'));
    // Keys match whatever their letter case: "id" and "Name" fill :ID and :NAME. The leap day and
    // the 123 milliseconds have to come back unchanged below.
    const SqlResult ins = att.execute(
        QStringLiteral("INSERT INTO T VALUES (:ID, :NAME, :CODE, :NOTE, :DATA, :PRICE, :SEEN, "
                       ":AT, :OK)"),
        {{"id", 7},
         {"Name", QStringLiteral("Zoë's")},
         {"CODE", "AB"},
         {"NOTE", longNote},
         {"DATA", binary},
         {"PRICE", 12.5},
         {"SEEN", QDate(2024, 2, 29)},
         {"AT", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 123))},
         {"OK", true}});
    EXPECT_EQ(ins.rowsAffected, 1u);
    att.execute(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)"),
                {{"ID", 8}, {"NAME", QVariant()}});

    // One parameter used twice, bound once.
    const SqlResult r = att.execute(
        QStringLiteral("SELECT * FROM T WHERE ID = :ID OR ID = :ID + 1 ORDER BY ID"), {{"ID", 7}});
    // The row with ID 7 and the one with 7 + 1 are found. This is an ASSERT because the lines
    // below read both rows.
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_EQ(r.value(0, "name").toString(), QStringLiteral("Zoë's"));
    EXPECT_EQ(r.value(0, "CODE").toString(), "AB");  // CHAR padding removed
    EXPECT_EQ(r.value(0, "NOTE").toString(), longNote);
    EXPECT_EQ(r.value(0, "DATA").toByteArray(), binary);
    EXPECT_DOUBLE_EQ(r.value(0, "PRICE").toDouble(), 12.5);
    EXPECT_EQ(r.value(0, "SEEN").toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.value(0, "AT_TIME").toDateTime(),
              QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 123)));
    EXPECT_TRUE(r.value(0, "OK").toBool());
    EXPECT_FALSE(r.value(1, "NAME").isValid());  // NULL
    // An unknown column raises an error, so a misspelled name can't pass for a NULL.
    EXPECT_THROW(r.value(0, "NO_SUCH_COLUMN"), Error);

    // A value that only looks like SQL stays a value.
    const QString hostile = QStringLiteral("x'; DROP TABLE T; --");
    att.execute(QStringLiteral("UPDATE T SET NAME = :N WHERE ID = 8"), {{"N", hostile}});
    EXPECT_EQ(att.execute(QStringLiteral("SELECT NAME FROM T WHERE ID = 8")).value(0, "NAME"),
              hostile);

    // A parameter without a value is an error as well and is not bound as NULL.
    EXPECT_THROW(att.execute(QStringLiteral("SELECT * FROM T WHERE ID = :MISSING")), Error);
    try {
        att.execute(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains("NO_SUCH_TABLE")) << e.message().toStdString();
    }
    // A failed statement leaves the attachment usable (its transaction was
    // rolled back, not left open).
    EXPECT_EQ(att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM T")).value(0, "N").toInt(), 2);
}

// A program started while a database is open must not inherit the engine's
// descriptors (the database file with its lock, the lock folder's files).
TEST(FbAttachment, ChildProcessesInheritNoFirebirdDescriptors) {
    DbFolder dir;
    const QString db = dir.path("inherit.fdb");
    createSampleDatabase(db);
    FbAttachment att;
    att.attach(db, kUser, kPassword);
    // The backup runs while att is still attached, so the shell started below would show
    // descriptors left open by either of them.
    EXPECT_TRUE(
        FbService()
            .run({"service_mgr", kUser, kPassword},
                 {ServiceRequest::Action::Backup, db, dir.path("inherit.fbk"), {}, false, {}}, {},
                 {})
            .ok);

    QProcess child;
    // $$ is the shell's own process id, and each link under its fd folder names an open file. The
    // output is therefore a list of what the child has open, inherited files included.
    child.start(QStringLiteral("/bin/sh"),
                {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"});
    // An ASSERT, since the empty output of a shell that never ran would satisfy both checks below.
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString open = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_FALSE(open.contains("inherit.fdb")) << open.toStdString();
    EXPECT_FALSE(open.contains("firebird")) << open.toStdString();
}

TEST(FbAttachment, MissingLibraryIsAConnectFailureWithItsMessage) {
    // A wrong library name raises nothing here or in the next line, which both stand outside the
    // try. It shows at attach(), as an FbError that names the file.
    FbClient missing(QStringLiteral("libfbclient-not-installed.so.2"));
    FbAttachment att(missing);
    try {
        att.attach(QStringLiteral("/tmp/whatever.fdb"), kUser, kPassword);
        FAIL() << "attached without a client library";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains("libfbclient-not-installed.so.2"))
            << e.message().toStdString();
    }
    // The service reports the same failure through its outcome and doesn't throw.
    const ServiceOutcome o = FbService(missing).run(
        {"service_mgr", kUser, kPassword},
        {ServiceRequest::Action::Repair, "/tmp/whatever.fdb", {}, 1u, false, {}}, {}, {});
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains("libfbclient-not-installed.so.2"));
}

// The lines of a verbose backup, as Firebird's own service client prints
// them, against what our reader hands over: none may be lost, joined or cut
// short, and each arrives while the service is still running.
TEST(FbService, EveryOutputLineArrivesInOrder) {
    DbFolder dir;
    const QString db = dir.path("lines.fdb");
    createSampleDatabase(db);

    QStringList ours;
    int waits = 0;
    const QString backup = dir.path("lines.fbk");
    ServiceRequest request{ServiceRequest::Action::Backup, db, backup, {}, true, {}};
    const ServiceOutcome o = FbService().run(
        {"service_mgr", kUser, kPassword}, request, [&](const QString& l) { ours << l; },
        [&] { ++waits; });
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    ASSERT_TRUE(QFile::remove(backup));  // the same name, so the lines can match

    QProcess tool;
    tool.start(QStringLiteral("fbsvcmgr"),
               {"service_mgr", "-user", kUser, "-password", kPassword, "-action_backup", "-dbname",
                db, "-bkp_file", backup, "-verbose"});
    // waitForFinished() also returns false when the program could not be started, so the message
    // names the package that has it.
    ASSERT_TRUE(tool.waitForFinished(60000)) << "fbsvcmgr (firebird3.0-utils) did not run";
    QStringList theirs = QString::fromUtf8(tool.readAllStandardOutput()).split('\n');
    while (!theirs.isEmpty() && theirs.last().isEmpty()) theirs.removeLast();
    // Both lists are trimmed, so indentation and line ends take no part in the comparison, only
    // the text and order of the lines.
    for (QString& l : theirs) l = l.trimmed();
    QStringList trimmedOurs;
    for (const QString& l : ours) trimmedOurs << l.trimmed();

    // Keeps the comparison below from passing on two empty lists.
    EXPECT_GT(ours.size(), 20);
    EXPECT_GT(waits, 0);  // the caller's window got its turns while the server worked
    EXPECT_EQ(trimmedOurs, theirs);
    EXPECT_TRUE(ours.last().contains("closing file, committing, and finishing"))
        << ours.last().toStdString();
}
