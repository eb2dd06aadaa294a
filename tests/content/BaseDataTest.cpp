#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

#include "ContentFixture.h"
#include "ScopedEnv.h"
#include "ScriptedPrompts.h"
#include "common/Error.h"
#include "content/BaseData.h"
#include "content/BaseDataScript.h"
#include "firebird/FbError.h"

using namespace nrv;
using namespace nrv::test;

// ---- the script reader ---------------------------------------------------------------------

struct ScriptCase {
    const char* name;
    const char* script;
    QStringList statements;
    const char* finalTerminator;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptReaderCases : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptReaderCases, SplitsAsTheClientToolDoes) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(scriptStatements(QByteArray(c.script)), c.statements);
    ScriptStatementReader reader;
    for (const QString& line : splitScriptLines(QString::fromLatin1(c.script)))
        reader.addLine(line);
    EXPECT_EQ(reader.terminator(), QString::fromLatin1(c.finalTerminator));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptReaderCases,
    ::testing::Values(
        ScriptCase{"TerminatorOnItsOwnLine",
                   "INSERT INTO A\nVALUES (1)\n;\nINSERT INTO A VALUES (2)\n;\n",
                   {"INSERT INTO A\nVALUES (1)\n;", "INSERT INTO A VALUES (2)\n;"},
                   ";"},
        ScriptCase{"BlockEndingWithEndCaret",
                   "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND^\nSET TERM ; ^\n"
                   "SELECT 1 FROM RDB$DATABASE;",
                   {"CREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND", "SELECT 1 FROM RDB$DATABASE;"},
                   ";"},
        ScriptCase{"LoneCaretClosesTheBlockWithoutJoiningIt",
                   "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND\n ^\nSET TERM ; ^\n",
                   {"CREATE PROCEDURE P AS\nBEGIN\n  EXIT;\nEND"},
                   ";"},
        ScriptCase{"TwoStatementsOnOneLineGoAsOne",
                   "DELETE FROM A; DELETE FROM B;\n",
                   {"DELETE FROM A; DELETE FROM B;"},
                   ";"},
        ScriptCase{"SemicolonInAQuotedStringEndsTheLine",
                   "INSERT INTO A VALUES ('x;\ny');\n",
                   {"INSERT INTO A VALUES ('x;", "y');"},
                   ";"},
        ScriptCase{"SetTermWithoutTheCurrentTerminatorStopsEverything",
                   "SET TERM ^\nINSERT INTO A VALUES (1);\n^\n",
                   {},
                   ""},
        ScriptCase{"SetTermIsCaseSensitive",
                   "set term ^ ;\nINSERT INTO A VALUES (1);\n",
                   {"set term ^ ;", "INSERT INTO A VALUES (1);"},
                   ";"},
        ScriptCase{"UnterminatedTailIsNeverSent", "INSERT INTO A VALUES (1)\n", {}, ";"},
        ScriptCase{"BlankStatementIsNotSent", "SET TERM ^ ;\n^\n  \t\n^\n", {}, "^"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BaseDataScript, LinesBreakAtCrLfAndCrLf) {
    EXPECT_EQ(splitScriptLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(splitScriptLines(QStringLiteral("a\n\nb\r\n")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(splitScriptLines(QStringLiteral("\n")), QStringList{QString()});
    EXPECT_TRUE(splitScriptLines(QString()).isEmpty());
}

TEST(BaseDataScript, ByteOrderMarkChoosesTheEncodingOtherwiseTheWindowsCodePage) {
    const QString text = QStringLiteral("Caf\u00e9 \u20ac");
    EXPECT_EQ(decodeScriptText(QByteArray("Caf\xe9 \x80")), text);
    // Without a mark, the code page the Windows side writes in.
    const CodePage cp1250 = CodePage::named(QStringLiteral("windows-1250"));
    EXPECT_EQ(decodeScriptText(QByteArray("Wi\xB9zania"), cp1250), QStringLiteral("Wiązania"));
    EXPECT_EQ(decodeScriptText(QByteArray("\xef\xbb\xbf") + text.toUtf8(), cp1250), text);
    EXPECT_EQ(decodeScriptText(QByteArray("\xef\xbb\xbf") + text.toUtf8()), text);
    QByteArray le("\xff\xfe", 2);
    QByteArray be("\xfe\xff", 2);
    for (QChar c : text) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    EXPECT_EQ(decodeScriptText(le), text);
    EXPECT_EQ(decodeScriptText(be), text);
}

// ---- loads on real databases ---------------------------------------------------------------

namespace {

// Every edge of the script conventions in one script, each leaving a trace
// in the tables it fills.
const char kEdgeScript[] =
    "CREATE TABLE A (ID INTEGER, NOTE VARCHAR(40))\n"
    ";\n"
    "CREATE TABLE B (ID INTEGER)\n"
    ";\n"
    "INSERT INTO A VALUES (1, 'plain');\n"
    "INSERT INTO A VALUES (2,\n"
    "  'spans lines');\n"
    "INSERT INTO A VALUES (3, 'semi;\n"
    "quoted');\n"
    "DELETE FROM A; DELETE FROM B;\n"
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE ADD_ROW (N INTEGER)\n"
    "AS\n"
    "DECLARE VARIABLE X INTEGER;\n"
    "BEGIN\n"
    "  X = :N * 10;\n"
    "  INSERT INTO B VALUES (:X);\n"
    "END^\n"
    "CREATE PROCEDURE ADD_TWO\n"
    "AS\n"
    "BEGIN\n"
    "  INSERT INTO B VALUES (2);\n"
    "END\n"
    "^\n"
    "SET TERM ; ^\n"
    "EXECUTE PROCEDURE ADD_ROW(5);\n"
    "EXECUTE PROCEDURE ADD_TWO;\n"
    "COMMIT WORK;\n"
    "INSERT INTO A VALUES (4, 'Caf\xe9 \x80');\n";

}  // namespace

class BaseDataLoad : public ContentTest {
protected:
    void SetUp() override {
        createClientDatabase(source(), 7.5, 42, QStringLiteral("Calverin Trading"));
        createClientDatabase(target(), 7.5, 1, QStringLiteral("Blank"));
    }
    QString source() const { return db(QStringLiteral("SOURCE.FDB")); }
    QString target() const { return db(QStringLiteral("TARGET.FDB")); }

    void serveScript(const QByteArray& script) {
        server_.setReply("/templatedata", StandInReply(200, script.toStdString()));
    }
    BaseDataResult load(Prompts& prompts = silentPrompts()) {
        return loadBaseData(run(prompts), session_, QString(), target(), source());
    }

    QStringList column(const QString& sql) const {
        QStringList out;
        for (const QVariantList& row : query(target(), sql).rows) out << row[0].toString();
        return out;
    }
};

TEST_F(BaseDataLoad, RunsEveryStatementOfTheScriptAndCopiesTheInstallationValues) {
    ScriptedPrompts prompts;
    serveScript(kEdgeScript);
    const BaseDataResult r = load(prompts);

    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.text, QString());
    EXPECT_EQ(r.lines, 29);
    // Without a byte-order mark the script is Windows-1252.
    EXPECT_EQ(column(QStringLiteral("select NOTE from A order by ID")),
              (QStringList{"plain", "spans lines", QStringLiteral("Caf\u00e9 \u20ac")}));
    EXPECT_EQ(column(QStringLiteral("select ID from B order by ID")), (QStringList{"2", "50"}));
    // The quoted ";" split one insert into two broken halves, and the two
    // deletes on one line went as one text: three refusals, nothing lost
    // after them.
    EXPECT_EQ(r.statements, 13);
    EXPECT_EQ(r.failedStatements, 3);
    EXPECT_TRUE(r.firstFailure.contains(QStringLiteral("Unexpected end of command")))
        << r.firstFailure.toStdString();
    EXPECT_TRUE(r.summary().startsWith(QStringLiteral("3 of 13 base data statements failed.")))
        << r.summary().toStdString();

    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"42"});
    EXPECT_EQ(column(QStringLiteral("select COMPANYNAME from SYSTEMMASTER")),
              QStringList{"Calverin Trading"});
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_FALSE(connection_.connected());

    EXPECT_EQ(progress_.trail(), (QStringList{"bar:Loading Base Data...", "end",
                                              "waiting:Finalizing Settings", "end"}));
    EXPECT_EQ(progress_.events[0].max, 29);
    EXPECT_TRUE(progress_.events[0].allowCancel);  // Esc stops the load
    EXPECT_EQ(progress_.values.front(), 1);
    EXPECT_EQ(progress_.values.back(), 29);
    EXPECT_EQ(server_.lastRequest().target, "/templatedata?templatename=basedata");
}

TEST_F(BaseDataLoad, NullPatchNumberOfTheSourceBecomesZero) {
    query(source(), QStringLiteral("update DATABASEINFO set PATCHNO = null"));
    query(source(), QStringLiteral("update SYSTEMMASTER set COMPANYNAME = null"));
    serveScript("CREATE TABLE A (ID INTEGER);\n");
    const BaseDataResult r = load();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"0"});
    EXPECT_EQ(column(QStringLiteral("select COMPANYNAME from SYSTEMMASTER")), QStringList{""});
}

TEST_F(BaseDataLoad, ProgressBarFillsOnceOnAScriptLongerThanSixteenBits) {
    // 70,000 lines that are never part of a statement, then one statement.
    QByteArray script;
    for (int i = 0; i < 70000; ++i) script += "^ filler\n";
    script += "CREATE TABLE WRAPPED (ID INTEGER);\n";
    serveScript(script);
    const BaseDataResult r = load();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.lines, 70001);
    EXPECT_EQ(r.statements, 1);
    EXPECT_EQ(r.failedStatements, 0);
    // Two lines a step: the bar ends full and never runs backwards.
    EXPECT_EQ(progress_.events[0].max, 70001 / 2);
    EXPECT_EQ(progress_.values.back(), 70001 / 2);
    EXPECT_TRUE(std::is_sorted(progress_.values.begin(), progress_.values.end()));
    EXPECT_EQ(query(target(), QStringLiteral("select count(*) from WRAPPED")).rows[0][0].toInt(),
              0);
}

struct DownloadFailure {
    const char* name;
    StandInReply reply;
    bool dialog;
};

void PrintTo(const DownloadFailure& c, std::ostream* os) {
    *os << c.name;
}

class BaseDataDownloadFailure : public BaseDataLoad,
                                public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(BaseDataDownloadFailure, RunsNothingAndSaysSo) {
    ScriptedPrompts prompts;
    server_.setReply("/templatedata", GetParam().reply);
    const BaseDataResult r = load(prompts);

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.text, QStringLiteral("Base data was not downloaded"));
    EXPECT_EQ(r.statements, 0);
    // Not even the complete statements of a cut-off script ran.
    EXPECT_EQ(query(target(), QStringLiteral("select count(*) from RDB$RELATIONS where "
                                             "RDB$RELATION_NAME = 'A'"))
                  .rows[0][0]
                  .toInt(),
              0);
    if (GetParam().dialog) {
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(
            prompts.shown[0].text.startsWith(QStringLiteral("Error downloading template:\r")))
            << prompts.shown[0].text.toStdString();
        EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    } else {
        EXPECT_TRUE(prompts.shown.isEmpty());
    }
    EXPECT_EQ(progress_.trail(), QStringList{"end"});
    EXPECT_FALSE(connection_.connected());
}

namespace {
StandInReply dropped() {
    std::string script;
    for (int i = 0; i < 2000; ++i)
        script += "CREATE TABLE A" + std::to_string(i) + " (ID INTEGER);\n";
    script = "CREATE TABLE A (ID INTEGER);\n" + script;
    StandInReply r(200, script);
    r.kind = StandInReply::Kind::Drop;
    r.dropAfter = script.size() / 2;
    return r;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Replies, BaseDataDownloadFailure,
    ::testing::Values(DownloadFailure{"NotFound", StandInReply(404, "<html>gone</html>"), false},
                      DownloadFailure{"EmptyBody", StandInReply(200, ""), false},
                      DownloadFailure{"BrokenOffAfterTheHeaders", dropped(), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BaseDataLoad, NewDatabaseThatCannotBeOpenedStopsBeforeTheDownload) {
    serveScript("CREATE TABLE A (ID INTEGER);\n");
    const BaseDataResult r =
        loadBaseData(run(), session_, QString(), db(QStringLiteral("MISSING.FDB")), source());
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("Failed to open new database:\r"))) << r.text;
    EXPECT_GT(r.text.size(), 30);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(progress_.events.isEmpty());
}

TEST_F(BaseDataLoad, SourceThatCannotBeOpenedRaisesItsConnectTextAfterTheScriptRan) {
    serveScript("CREATE TABLE A (ID INTEGER);\n");
    const QString missing = db(QStringLiteral("GONE.FDB"));
    try {
        loadBaseData(run(), session_, QString(), target(), missing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to open new database:\r")))
            << e.message();
        EXPECT_TRUE(e.message().contains(QStringLiteral("GONE.FDB"))) << e.message();
    }
    EXPECT_EQ(query(target(), QStringLiteral("select count(*) from A")).rows[0][0].toInt(), 0);
    EXPECT_FALSE(progress_.shown);
    EXPECT_EQ(progress_.trail().last(), QStringLiteral("end"));
    EXPECT_FALSE(connection_.connected());
}

TEST_F(BaseDataLoad, SourceWithoutItsInstallationTableRaisesTheServersError) {
    query(source(), QStringLiteral("drop table SYSTEMMASTER"));
    serveScript("CREATE TABLE A (ID INTEGER);\n");
    EXPECT_THROW(load(), FbError);
    EXPECT_FALSE(progress_.shown);
    EXPECT_FALSE(connection_.connected());
    // The patch number is copied only once both values were read.
    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"1"});
}

// Scripts that leave lines unsent: an ordinary line or a comment that
// mentions SET TERM, and a last statement without its terminator.
struct UnsentCase {
    const char* name;
    const char* script;
    int sent;  // statements that still went to the server
    const char* names;
};

void PrintTo(const UnsentCase& c, std::ostream* os) {
    *os << c.name;
}

class BaseDataUnsentLines : public BaseDataLoad,
                            public ::testing::WithParamInterface<UnsentCase> {};

TEST_P(BaseDataUnsentLines, MakeTheLoadAFailureNamingTheLine) {
    ScriptedPrompts prompts;
    serveScript(GetParam().script);
    const BaseDataResult r = load(prompts);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.statements, GetParam().sent);
    EXPECT_TRUE(r.summary().contains(QString::fromLatin1(GetParam().names))) << r.summary();
    // The installation values are copied all the same.
    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"42"});
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BaseDataUnsentLines,
    ::testing::Values(
        UnsentCase{"OrdinaryLineMentioningSetTerm",
                   "CREATE TABLE A (ID INTEGER, TERMDAYS INTEGER);\n"
                   "UPDATE A SET TERMDAYS = 45 WHERE ID = 1;\n"
                   "INSERT INTO A VALUES (1, 2);\n",
                   1, "Base data line 2 (\"UPDATE A SET TERMDAYS"},
        UnsentCase{"CommentMentioningSetTerm",
                   "CREATE TABLE A (ID INTEGER);\n"
                   "-- procedures below need SET TERM\n"
                   "INSERT INTO A VALUES (1);\n",
                   1, "Base data line 2 (\"-- procedures below need SET TERM\") left no statement"},
        UnsentCase{"StatementAfterSetTermWithoutTheNewTerminator",
                   "CREATE TABLE A (ID INTEGER);\nSET TERM ^ ;\nINSERT INTO A VALUES (1);\n", 1,
                   "Base data line 2 (\"SET TERM ^ ;\") set the statement terminator to \"^\"; "
                   "lines 3 to 3 were never sent"},
        UnsentCase{"UnterminatedLastStatement",
                   "CREATE TABLE A (ID INTEGER);\n\nINSERT INTO A\nVALUES (1)\n", 1,
                   "Base data lines 3 to 4 were never sent"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BaseDataLoad, ATerminatorNeverSetBackIsCompleteWhenEveryLineWasSent) {
    ScriptedPrompts prompts;
    serveScript(
        "CREATE TABLE B (ID INTEGER);\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE ADD_TWO AS\n"
        "BEGIN\n"
        "  INSERT INTO B VALUES (2);\n"
        "END^\n"
        "EXECUTE PROCEDURE ADD_TWO^\n"
        "^\n");
    const BaseDataResult r = load(prompts);
    EXPECT_TRUE(r.success) << r.summary();
    EXPECT_EQ(r.summary(), QString());
    EXPECT_EQ(r.statements, 3);
    EXPECT_EQ(r.failedStatements, 0) << r.firstFailure;
    EXPECT_EQ(column(QStringLiteral("select ID from B")), QStringList{"2"});
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(BaseDataLoad, AScriptWithoutAMarkIsInTheWindowsSidesCodePage) {
    ScriptedPrompts prompts;
    ScopedEnv codePage("NORVANE_LEGACY_CODEPAGE", QByteArray("windows-1250"));
    // A database of the Windows side whose text has no character set.
    const QString none = db(QStringLiteral("NONE.FDB"));
    QByteArray make = "SET TERM ^ ;\nCREATE DATABASE '" + none.toUtf8() +
                      "' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET NONE^\n";
    for (const QString& sql : clientSchemaStatements()) make += sql.toLatin1() + "^\n";
    make += "INSERT INTO DATABASEINFO (DBVERSION, PATCHNO) VALUES (7, 1)^\nCOMMIT^\n";
    isql(db(QString()), QStringLiteral("WIN1250"), make);
    ASSERT_EQ(query(none, QStringLiteral("select trim(RDB$CHARACTER_SET_NAME) from RDB$DATABASE"))
                  .rows.value(0)
                  .value(0)
                  .toString(),
              QStringLiteral("NONE"));

    // "Wiązania Łódź" as a Polish Windows writes it: "ą" is 0xB9 (windows-1252
    // would read "¹", which windows-1250 cannot even hold), "Ł" 0xA3, "ź" 0x9F.
    const QByteArray text1250 =
        "Wi\xB9zania \xA3\xF3"
        "d\x9F";
    serveScript(
        "CREATE TABLE T (ID INTEGER, NOTE VARCHAR(20));\n"
        "INSERT INTO T VALUES (1, '" +
        text1250 + "');\n");
    BaseDataResult r = loadBaseData(run(prompts), session_, QString(), none, source());
    EXPECT_TRUE(r.success) << r.summary();
    EXPECT_EQ(r.failedStatements, 0) << r.firstFailure;
    // A script with a mark keeps its own encoding.
    serveScript("\xEF\xBB\xBFINSERT INTO T VALUES (2, '" +
                QStringLiteral("Wiązania Łódź").toUtf8() + "');\n");
    r = loadBaseData(run(prompts), session_, QString(), none, source());
    EXPECT_EQ(r.failedStatements, 0) << r.firstFailure;

    const SqlResult stored = query(
        none,
        QStringLiteral("select cast(NOTE as varchar(20) character set OCTETS) from T order by ID"));
    ASSERT_EQ(stored.rows.size(), 2);
    for (const QVariantList& row : stored.rows)
        EXPECT_EQ(row[0].toByteArray().toHex(' '), text1250.toHex(' '));
    // The Windows side's own tool reads the same text back.
    EXPECT_TRUE(isql(db(QString()), QStringLiteral("WIN1250"), "SELECT NOTE FROM T;\n", none)
                    .contains(text1250));
}

TEST_F(BaseDataLoad, MultiLineStatementsKeepTheirLineEnds) {
    serveScript(
        "CREATE TABLE N (NOTE VARCHAR(40));\r\n"
        "INSERT INTO N VALUES ('first\r\nsecond');\r\n"
        "INSERT INTO N VALUES ('lf\nonly');\n");
    const BaseDataResult r = load();
    EXPECT_TRUE(r.success) << r.summary();
    EXPECT_EQ(column(QStringLiteral("select NOTE from N order by NOTE")),
              (QStringList{"first\r\nsecond", "lf\nonly"}));
}

TEST_F(BaseDataLoad, EscStopsAStatementThatNeverEnds) {
    serveScript(
        "CREATE TABLE A (ID INTEGER);\n"
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS\n"
        "DECLARE I INTEGER = 0;\n"
        "BEGIN\n"
        "  WHILE (1 = 1) DO I = BIN_AND(I + 1, 1023);\n"
        "END^\n"
        "SET TERM ; ^\n"
        "INSERT INTO A VALUES (1);\n");
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The user presses Esc half a second in.
    progress_.keepGoing = [&] { return sinceStart.elapsed() < 500; };
    const BaseDataResult r = load();
    // Stopped, not run to the end of a statement that never ends.
    EXPECT_LT(sinceStart.elapsed(), 30000);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.text.contains(QStringLiteral("cancelled at line 7"))) << r.text;
    EXPECT_TRUE(progress_.events[0].allowCancel);
    // Nothing after the cancelled statement ran; the connection is closed.
    EXPECT_EQ(column(QStringLiteral("select count(*) from A")), QStringList{"0"});
    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"1"});
    EXPECT_FALSE(connection_.connected());
}

TEST_F(BaseDataLoad, EscBetweenStatementsStopsAtTheLineItNames) {
    // A table, then one insert a line: line n inserts n - 1.
    QByteArray script = "CREATE TABLE A (ID INTEGER);\n";
    for (int i = 1; i < 20000; ++i)
        script += "INSERT INTO A VALUES (" + QByteArray::number(i) + ");\n";
    serveScript(script);
    // The user presses Esc once the bar has passed line 100 (at the latest
    // at the last line, where the bar moves before that line runs).
    progress_.keepGoing = [&] { return progress_.values.back() < 100; };
    const BaseDataResult r = load();
    ASSERT_TRUE(r.cancelled) << r.summary();
    const QRegularExpressionMatch at =
        QRegularExpression(QStringLiteral("cancelled at line (\\d+);")).match(r.text);
    ASSERT_TRUE(at.hasMatch()) << r.text;
    // Not before the line the bar showed when Esc was pressed.
    const int line = at.captured(1).toInt();
    EXPECT_GE(line, progress_.values.back());
    EXPECT_GE(progress_.values.back(), 100);
    // Every line before the one named ran, and nothing from it on.
    const QString loaded = QString::number(line - 2);
    EXPECT_EQ(column(QStringLiteral("select count(*) from A")), QStringList{loaded});
    EXPECT_EQ(column(QStringLiteral("select max(ID) from A")), QStringList{loaded});
    EXPECT_TRUE(std::is_sorted(progress_.values.begin(), progress_.values.end()));
    EXPECT_EQ(column(QStringLiteral("select PATCHNO from DATABASEINFO")), QStringList{"1"});
    EXPECT_FALSE(connection_.connected());
}
