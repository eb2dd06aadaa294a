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
    CollectingLog() { setActivityLog(this); }
    ~CollectingLog() override { setActivityLog(nullptr); }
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

    ScriptedPrompts prompts_;
    CollectingLog log_;
};

}  // namespace

TEST_F(BlankDatabase, ALocalSourceIsLoadedLocallyWhateverServerAnEarlierCommandUsed) {
    // An earlier command connected to a server that is not there.
    connection_.setConnectionProtocol(QStringLiteral("127.0.0.1/%1").arg(unusedLoopbackPort()));
    QStringList debug;
    const BlankDatabaseResult r = createNewDb(session_, source(), QString(), target(),
                                              [&](const QString& text) { debug << text; });
    ASSERT_TRUE(r.step.ok) << r.step.text;
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.loadProblems().isEmpty()) << r.loadProblems().join(u'|');
    EXPECT_EQ(
        query(target(), QStringLiteral("select PATCHNO from DATABASEINFO")).rows[0][0].toInt(), 42);
    EXPECT_EQ(query(target(), QStringLiteral("select OUTPUTNAME from OUTPUTMASTER")).rows.size(),
              1);
    EXPECT_FALSE(connection_.connected());
    // Captions of every step, in order, through the load progress seam.
    QStringList waiting;
    for (const auto& e : progress_.events)
        if (e.what == QLatin1String("waiting")) waiting << e.caption;
    EXPECT_EQ(waiting, QStringList({"Copying Database...", "Restoring Database...",
                                    "Removing Temporary File...", "Loading Base Data...",
                                    "Finalizing Settings", "Loading Latest Reports..."}));
    ASSERT_EQ(debug.size(), 2);
    EXPECT_EQ(debug[0], QStringLiteral("Creating Database\r"));
    EXPECT_EQ(debug[1], QStringLiteral("Creating Database\r\r\rLoaded Report Data"));
    EXPECT_EQ(log_.lines.mid(2), QStringList({"Loaded Base Data", "Loaded Report Data"}));
}

TEST_F(BlankDatabase, AMissingSourceEndsBeforeAnyLoad) {
    QStringList debug;
    const BlankDatabaseResult r =
        createNewDb(session_, db(QStringLiteral("GONE.FDB")), QString(), target(),
                    [&](const QString& text) { debug << text; });
    EXPECT_FALSE(r.step.ok);
    EXPECT_FALSE(r.loaded);
    EXPECT_TRUE(r.loadProblems().isEmpty());
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_TRUE(server_.requests().empty());
    ASSERT_EQ(debug.size(), 1);
    EXPECT_EQ(debug[0], QStringLiteral("Creating Database\r") + r.step.text);
}
