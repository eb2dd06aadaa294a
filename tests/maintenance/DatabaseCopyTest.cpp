#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FbFixture.h"
#include "FbServer.h"
#include "ScopedEnv.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "maintenance/DatabaseCopy.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// Records the captions of the waiting form a copy shows for its steps.
class Captions : public Progress {
public:
    void waiting(const QString& caption) override { shown << caption; }
    QStringList shown;
};

}  // namespace

TEST(DatabaseCopy, AFailedRestoreLeavesAnExistingTargetAndRemovesTheBackup) {
    DbFolder folder;
    const QString source = folder.path("SALES.FDB");
    createSampleDatabase(source);
    // The target appeared after it was chosen: the restore must not replace
    // it, and nothing may remove it.
    const QString target = folder.path("TAKEN.FDB");
    ASSERT_TRUE(writeAll(target, "someone's database"));
    RecordingLog log;
    Captions captions;
    const RunContext context(silentPrompts(), log, captions);
    Credentials credentials = credentialsWith(kPassword);
    const MaintenanceResult r =
        copyThroughBackup(context, credentials, QString(), source, target, false);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.text.isEmpty());
    EXPECT_EQ(readAll(target), "someone's database");
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    EXPECT_EQ(captions.shown, QStringList({"Copying Database...", "Restoring Database..."}));
    EXPECT_EQ(log.kinds, QList<LogKind>({LogKind::Backup, LogKind::Restore}));
    ASSERT_EQ(log.lines.size(), 2);
    // The temporary backup is not shown as if it were a backup of the user's.
    EXPECT_EQ(log.lines[0], source + " has been read for the copy");
    EXPECT_EQ(log.lines[1], r.text);
    EXPECT_TRUE(r.text.endsWith(" No company record was added.")) << r.text.toStdString();
}

TEST(DatabaseCopy, ACopyGoesThroughEveryStepAndKeepsNoBackup) {
    DbFolder folder;
    const QString source = folder.path("SALES.FDB");
    createSampleDatabase(source);
    const QString target = folder.path("SALES_copy.fdb");
    RecordingLog log;
    Captions captions;
    const RunContext context(silentPrompts(), log, captions);
    Credentials credentials = credentialsWith(kPassword);
    const MaintenanceResult r =
        copyThroughBackup(context, credentials, QStringLiteral(" "), source, target, true);
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(captions.shown, QStringList({"Copying Database...", "Restoring Database...",
                                           "Removing Temporary File..."}));
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    // Structure only: the tables without their rows.
    EXPECT_EQ(countRows(target, "CUSTOMERS"), 0);
    EXPECT_EQ(countRows(source, "CUSTOMERS"), 20);
}

// Through a server the temporary backup never stays: a server on this
// computer, running as its own user, writes it beside the new database and
// this computer removes it afterwards; through a server on another computer
// (here the one on 127.0.0.1, taken as such) it travels through the service
// connection, and no file is left beside the new database nor in this
// computer's temporary folder.
TEST(DatabaseCopy, ThroughAServerNoTemporaryBackupIsLeftAnywhere) {
    const FbServer server;
    NRV_REQUIRE_FB_SERVER(server, "to test the host paths against");
    DbFolder folder;
    const QString source = folder.path("SALES.FDB");
    createSampleDatabase(source, server.host + ":", server.password);
    // A temporary folder of this test's own: the other tests, run at the same
    // time, come and go in the shared one.
    QTemporaryDir ownTemp;
    ASSERT_TRUE(ownTemp.isValid());
    ScopedEnv tmp("TMPDIR", QFile::encodeName(ownTemp.path()));
    ASSERT_EQ(QDir::tempPath(), ownTemp.path());
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    Credentials credentials = credentialsWith(server.password);

    struct Case {
        const char* name;
        CopyRoute route;
        bool structureOnly;
        const char* target;
    };
    const Case cases[] = {
        {"the server's own folder", CopyRoute::Auto, false, "SALES_copy.fdb"},
        {"another computer, whole", CopyRoute::ThroughThisComputer, false, "SALES_copy2.fdb"},
        {"another computer, structure only", CopyRoute::ThroughThisComputer, true, "BLANK.FDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = folder.path(c.target);
        const MaintenanceResult r =
            copyThroughBackup(context, credentials, server.host, source, target, c.structureOnly,
                              FbClient::shared(), c.route);
        ASSERT_TRUE(r.ok) << r.text.toStdString();
        EXPECT_EQ(r.text, "Database has been restored: " + target);
        EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
        EXPECT_EQ(
            QDir(ownTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        FbAttachment att;
        att.attach(server.host + ":" + target, kUser, server.password);
        EXPECT_EQ(att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM CUSTOMERS"))
                      .value(0, QStringLiteral("N"))
                      .toInt(),
                  c.structureOnly ? 0 : 20);
    }
}
