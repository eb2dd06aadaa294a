#include "ContentFixture.h"
#include "ReportStream.h"
#include "ScriptedPrompts.h"
#include "common/ActivityLog.h"
#include "content/BlankDatabase.h"
#include "maintenance/ServiceAddress.h"

using namespace nrv;
using namespace nrv::test;

namespace {

class CollectingLog : public ActivityLog {
public:
    // A new run drops the earlier lines, while end() leaves them alone, so a test can still read
    // them after createNewDb returns.
    void begin(LogKind) override { lines.clear(); }
    void append(const QString& line) override { lines << line; }
    void setKind(LogKind) override {}
    void end() override {}
    QStringList lines;
};

class BlankDatabase : public ContentTest {
protected:
    void SetUp() override {
        createClientDatabase(source(), 7, 42, QStringLiteral("Calverin Trading"));
        // These rows differ from the source, with PATCHNO 0 against 42 and company 'x' against the
        // real name, so a check can tell which side a value came from.
        server_.setReply(
            "/templatedata",
            StandInReply(200,
                         "INSERT INTO DATABASEINFO (DBVERSION, PATCHNO) VALUES (7, 0);\n"
                         "INSERT INTO SYSTEMMASTER (COMPANYNAME) VALUES ('x');\n"));
        ReportStream reports({{"OUTPUTNAME", 1, 60}, {"OUTPUTLEVEL", 1, 10}, {"OUTPUTTYPE", 3, 4}});
        reports.add({QStringLiteral("Invoice"), QStringLiteral("System"), 1});
        server_.setReply("/reportupdate", StandInReply(200, reports.bytes().toStdString(),
                                                       "application/octet-stream"));
    }
    QString source() const { return db(QStringLiteral("SOURCE.FDB")); }
    QString target() const { return db(QStringLiteral("NEW.FDB")); }

    // Members are initialized in declaration order, so prompts_ and log_ must stay above run_,
    // which is built from them.
    ScriptedPrompts prompts_;
    CollectingLog log_;
    RunContext run_{prompts_, log_, progress_};
};

QByteArray companyNameBytes(const QString& database) {
    // Casting to OCTETS makes the engine hand over the stored bytes without converting them to the
    // connection's character set, which could hide a wrong encoding.
    return query(database, QStringLiteral("SELECT CAST(COMPANYNAME AS VARCHAR(240) CHARACTER SET "
                                          "OCTETS) AS C FROM SYSTEMMASTER"))
        .value(0, QStringLiteral("C"))
        .toByteArray();
}

}  // namespace

TEST_F(BlankDatabase, TheCompanyNameKeepsItsBytesWhateverTheDatabasesCharacterSet) {
    // Both arrays spell the same 20 characters. The first takes 20 bytes; the second takes 26, as
    // the two umlauts need one extra byte each and the dash and euro sign two each.
    const QByteArray cp1252 = "M\xFCller & S\xF6hne \x96 5 \x80";
    const QByteArray utf8 = "M\xC3\xBCller & S\xC3\xB6hne \xE2\x80\x93 5 \xE2\x82\xAC";
    const struct {
        const char* charset;  // the database's default character set
        const char* client;   // the code page isql-fb is fed and speaks
        QByteArray name;      // the company name in that code page
    } cases[] = {
        {"NONE", "WIN1252", cp1252}, {"WIN1252", "WIN1252", cp1252}, {"UTF8", "UTF8", utf8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const QString source = db(QStringLiteral("SRC_%1.FDB").arg(c.charset));
        const QString target = db(QStringLiteral("NEW_%1.FDB").arg(c.charset));
        // Copying the template would give all cases the same character set, so isql creates the
        // source here. With ^ as terminator, a schema statement may contain semicolons of its own.
        QByteArray script = "SET TERM ^ ;\nCREATE DATABASE '" + source.toUtf8() +
                            "' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET " +
                            c.charset + "^\n";
        for (const QString& sql : clientSchemaStatements()) script += sql.toLatin1() + "^\n";
        script +=
            "INSERT INTO DATABASEINFO (DBVERSION, PATCHNO) VALUES (7, 42)^\n"
            "INSERT INTO SYSTEMMASTER (COMPANYNAME) VALUES ('" +
            c.name + "')^\nCOMMIT^\n";
        isql(db(QString()), QString::fromLatin1(c.client), script);
        // Proves the source holds the intended bytes first, so a later mismatch points at
        // createNewDb and not at the script.
        ASSERT_EQ(companyNameBytes(source), c.name);

        const BlankDatabaseResult r = createNewDb(run_, session_, source, QString(), target, {});
        ASSERT_TRUE(r.step.ok) << r.step.text;
        EXPECT_EQ(companyNameBytes(target).toHex(' '), c.name.toHex(' '));
        EXPECT_EQ(query(target, QStringLiteral("select COMPANYNAME from SYSTEMMASTER"))
                      .value(0, QStringLiteral("COMPANYNAME"))
                      .toString(),
                  QStringLiteral("Müller & Söhne – 5 €"));

        // What we write, the Windows side reads as the same text.
        query(target, QStringLiteral("update SYSTEMMASTER set COMPANYNAME = :C"),
              {{QStringLiteral("C"), QStringLiteral("Grüße – 7 € ‰")}});
        // The client code page is WIN1252 even for the UTF8 database, so the engine has to convert
        // there and one expected byte string fits all three cases.
        const QByteArray shown = isql(db(QString()), QStringLiteral("WIN1252"),
                                      "SELECT COMPANYNAME FROM SYSTEMMASTER;\n", target);
        // The literal is split because e is a hex digit: joined up, \xDFe would be read as one
        // escape too large for a char.
        EXPECT_TRUE(
            shown.contains("Gr\xFC\xDF"
                           "e \x96 7 \x80 \x89"))
            << shown.toHex(' ').toStdString();
    }
}

// The session shares connection_, so a create that kept this dead address could not connect and
// the checks on r would fail.
TEST_F(BlankDatabase, ALocalSourceIsLoadedLocallyWhateverServerAnEarlierCommandUsed) {
    // An earlier command connected to a server that is not there.
    connection_.setConnectionProtocol(QStringLiteral("127.0.0.1/%1").arg(unusedLoopbackPort()));
    QStringList debug;
    const BlankDatabaseResult r = createNewDb(run_, session_, source(), QString(), target(),
                                              [&](const QString& text) { debug << text; });
    ASSERT_TRUE(r.step.ok) << r.step.text;
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.loadProblems().isEmpty()) << r.loadProblems().join(u'|');
    // 42 is the source's patch number; the base data's own row would give 0.
    EXPECT_EQ(
        query(target(), QStringLiteral("select PATCHNO from DATABASEINFO")).rows[0][0].toInt(), 42);
    EXPECT_EQ(query(target(), QStringLiteral("select OUTPUTNAME from OUTPUTMASTER")).rows.size(),
              1);
    EXPECT_FALSE(connection_.connected());
    // Captions of every step, in order, through the run's progress.
    QStringList waiting;
    for (const auto& e : progress_.events)
        if (e.what == QLatin1String("waiting")) waiting << e.caption;
    EXPECT_EQ(waiting, QStringList({"Copying Database...", "Restoring Database...",
                                    "Removing Temporary File...", "Loading Base Data...",
                                    "Finalizing Settings", "Loading Latest Reports..."}));
    // The callback receives the whole text so far, not just the new part: the second call repeats
    // the caption and adds to it.
    ASSERT_EQ(debug.size(), 2);
    EXPECT_EQ(debug[0], QStringLiteral("Creating Database\r"));
    EXPECT_EQ(debug[1], QStringLiteral("Creating Database\r\r\rLoaded Report Data"));
    // The first two lines are skipped, so only the order and wording of the load's own entries are
    // fixed here.
    EXPECT_EQ(log_.lines.mid(2), QStringList({"Loaded Base Data", "Loaded Report Data"}));
}

TEST_F(BlankDatabase, AMissingSourceEndsBeforeAnyLoad) {
    QStringList debug;
    const BlankDatabaseResult r =
        createNewDb(run_, session_, db(QStringLiteral("GONE.FDB")), QString(), target(),
                    [&](const QString& text) { debug << text; });
    EXPECT_FALSE(r.step.ok);
    EXPECT_FALSE(r.loaded);
    EXPECT_TRUE(r.loadProblems().isEmpty());
    EXPECT_FALSE(QFile::exists(target()));
    // No request at all shows that the copy's failure is found before base data or reports are
    // fetched.
    EXPECT_TRUE(server_.requests().empty());
    ASSERT_EQ(debug.size(), 1);
    // On failure the reason follows the caption within the same single call, where success makes a
    // second one.
    EXPECT_EQ(debug[0], QStringLiteral("Creating Database\r") + r.step.text);
}
