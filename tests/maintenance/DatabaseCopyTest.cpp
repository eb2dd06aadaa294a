#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FbFixture.h"
#include "firebird/Credentials.h"
#include "maintenance/DatabaseCopy.h"

using namespace nrv;
using namespace nrv::test;

namespace {

Credentials localCredentials() {
    return Credentials(nullptr, [] { return kPassword; });
}

QStringList temporaryFiles(const QString& folder) {
    // The old fixed name and the working files of a run.
    return QDir(folder).entryList({QStringLiteral("nrvtemp*"), QStringLiteral(".*.nrv-*")},
                                  QDir::Files | QDir::Hidden);
}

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
    Credentials credentials = localCredentials();
    QStringList captions;
    const MaintenanceResult r =
        copyThroughBackup(credentials, QString(), source, target, false,
                          [&](const QString& caption) { captions << caption; });
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.text.isEmpty());
    EXPECT_EQ(readAll(target), "someone's database");
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    EXPECT_EQ(captions, QStringList({"Copying Database...", "Restoring Database..."}));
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
    Credentials credentials = localCredentials();
    QStringList captions;
    const MaintenanceResult r =
        copyThroughBackup(credentials, QStringLiteral(" "), source, target, true,
                          [&](const QString& caption) { captions << caption; });
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(captions, QStringList({"Copying Database...", "Restoring Database...",
                                     "Removing Temporary File..."}));
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    // Structure only: the tables without their rows.
    EXPECT_EQ(countRows(target, "CUSTOMERS"), 0);
    EXPECT_EQ(countRows(source, "CUSTOMERS"), 20);
}

// A server running as its own user writes the temporary backup beside the
// new database, and this computer removes it afterwards.
TEST(DatabaseCopy, ThroughAServerTheBackupLiesBesideTheNewDatabaseAndGoes) {
    const QString host = qEnvironmentVariable("NRV_FB_HOST");
    const QString password = qEnvironmentVariable("NRV_FB_PASSWORD");
    if (host.isEmpty() || password.isEmpty())
        GTEST_SKIP() << "NRV_FB_HOST / NRV_FB_PASSWORD not set: no Firebird server to test the "
                        "host paths against (scripts/firebird-server.sh start)";
    DbFolder folder;
    const QString source = folder.path("SALES.FDB");
    createSampleDatabase(source, host + ":", password);
    const QString target = folder.path("SALES_copy.fdb");
    RecordingLog log;
    Credentials credentials(nullptr, [password] { return password; });
    const MaintenanceResult r = copyThroughBackup(credentials, host, source, target, false, {});
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
    FbAttachment att;
    att.attach(host + ":" + target, kUser, password);
    EXPECT_EQ(att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM CUSTOMERS"))
                  .value(0, QStringLiteral("N"))
                  .toInt(),
              20);
}

// A server on another computer (here the one on 127.0.0.1, taken as such):
// the backup travels through the service connection, and no file is left
// beside the new database nor in this computer's temporary folder.
TEST(DatabaseCopy, ThroughAServerOnAnotherComputerNoFileIsLeftThere) {
    const QString host = qEnvironmentVariable("NRV_FB_HOST");
    const QString password = qEnvironmentVariable("NRV_FB_PASSWORD");
    if (host.isEmpty() || password.isEmpty())
        GTEST_SKIP() << "NRV_FB_HOST / NRV_FB_PASSWORD not set: no Firebird server to test the "
                        "host paths against (scripts/firebird-server.sh start)";
    DbFolder folder;
    const QString source = folder.path("SALES.FDB");
    createSampleDatabase(source, host + ":", password);
    // A temporary folder of this test's own: the other tests, run at the same
    // time, come and go in the shared one.
    QTemporaryDir ownTemp;
    ASSERT_TRUE(ownTemp.isValid());
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
    struct RestoreTmp {
        QByteArray value;
        bool had;
        ~RestoreTmp() {
            if (had)
                qputenv("TMPDIR", value);
            else
                qunsetenv("TMPDIR");
        }
    } restoreTmp{tmpBefore, hadTmp};
    ASSERT_EQ(QDir::tempPath(), ownTemp.path());
    RecordingLog log;
    Credentials credentials(nullptr, [password] { return password; });
    for (const bool structureOnly : {false, true}) {
        const QString target = folder.path(structureOnly ? "BLANK.FDB" : "SALES_copy.fdb");
        const MaintenanceResult r =
            copyThroughBackup(credentials, host, source, target, structureOnly, {},
                              FbClient::shared(), CopyRoute::ThroughThisComputer);
        ASSERT_TRUE(r.ok) << r.text.toStdString();
        EXPECT_EQ(r.text, "Database has been restored: " + target);
        EXPECT_TRUE(temporaryFiles(folder.path("")).isEmpty());
        EXPECT_EQ(
            QDir(ownTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        FbAttachment att;
        att.attach(host + ":" + target, kUser, password);
        EXPECT_EQ(att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM CUSTOMERS"))
                      .value(0, QStringLiteral("N"))
                      .toInt(),
                  structureOnly ? 0 : 20);
    }
}
