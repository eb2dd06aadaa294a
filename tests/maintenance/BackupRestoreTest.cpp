/*
 * Tests Firebird backup and restore, from the request that is built to the text the user is shown.
 * Most cases create a sample database in a folder of their own, back it up, restore it under
 * another name and read the copy through a new attachment, so success is judged by the data and
 * not only by the reported result. Backups by way of backupDbToNewFile are also checked for the
 * permissions of the file and for names that are already taken. Steps within a test build on each
 * other: later checks reuse the backups, log lines and prompts left by earlier ones.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FbFixture.h"
#include "ScriptedPrompts.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "maintenance/BackupRestore.h"

using namespace nrv;
using namespace nrv::test;

TEST(BackupRestore, RequestsCarryTheirOptionWords) {
    const ServiceRequest full = backupRequest("D:\\Data\\SALES.FDB", "D:\\Data\\SALES.fbk", false);
    EXPECT_EQ(full.action, ServiceRequest::Action::Backup);
    EXPECT_EQ(full.database, "D:\\Data\\SALES.FDB");
    EXPECT_EQ(full.backupFile, "D:\\Data\\SALES.fbk");
    EXPECT_FALSE(full.options.has_value());
    EXPECT_FALSE(full.verbose);

    const ServiceRequest blank = backupRequest("a.fdb", "b.fbk", true);
    // A full backup leaves the options unset rather than zero. Here they must be present, and the
    // assertion stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(blank.options.has_value());
    EXPECT_EQ(*blank.options, 4u);

    // The backup file comes first here and the database second, the reverse of backupRequest. Both
    // are plain strings, so the compiler would not notice a swap; the two checks on the names
    // below do.
    const ServiceRequest restore = restoreRequest("b.fbk", "new.fdb");
    EXPECT_EQ(restore.action, ServiceRequest::Action::Restore);
    EXPECT_EQ(restore.backupFile, "b.fbk");
    EXPECT_EQ(restore.database, "new.fdb");
    ASSERT_TRUE(restore.options.has_value());
    EXPECT_EQ(*restore.options, 8192u);
    EXPECT_FALSE(restore.verbose);
}

TEST(BackupRestore, BackupRestoresToTheSameRows) {
    DbFolder dir;
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);

    const MaintenanceResult backup = backupDb(context, creds, "", db, dir.path("SALES.fbk"), false);
    EXPECT_TRUE(backup.ok) << backup.text.toStdString();
    EXPECT_EQ(backup.text, "Backup created: SALES.fbk");
    EXPECT_TRUE(log.lines.isEmpty());  // not verbose: nothing to log
    EXPECT_GT(QFileInfo(dir.path("SALES.fbk")).size(), 0);

    const QString restored = dir.path("RESTORED.FDB");
    // A single space is passed where the backup above passed an empty string, and both must work
    // alike.
    const MaintenanceResult restore =
        restoreDb(context, creds, " ", dir.path("SALES.fbk"), restored);
    EXPECT_TRUE(restore.ok) << restore.text.toStdString();
    EXPECT_EQ(restore.text, "Database has been restored: SALES.fbk into " + restored);

    EXPECT_EQ(countRows(restored, "CUSTOMERS"), 20);
    EXPECT_EQ(countRows(restored, "ORDERS"), 20);
    FbAttachment att;
    att.attach(restored, kUser, kPassword);
    // Equal row counts would not show that the columns kept their contents, so one row is read
    // back in full.
    const SqlResult r =
        att.execute("SELECT NAME, NOTE FROM CUSTOMERS WHERE ID = :ID", {{"ID", 17}});
    EXPECT_EQ(r.value(0, "NAME").toString(), "Customer 17");
    EXPECT_EQ(r.value(0, "NOTE").toString(), "Note for customer 17");
}

TEST(BackupRestore, BlankBackupRestoresTablesWithoutRows) {
    const RunContext context;
    DbFolder dir;
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);

    ASSERT_TRUE(backupDb(context, creds, "", db, dir.path("blank.fbk"), true).ok);
    const QString restored = dir.path("BLANK.FDB");
    const MaintenanceResult r = restoreDb(context, creds, "", dir.path("blank.fbk"), restored);
    ASSERT_TRUE(r.ok) << r.text.toStdString();

    EXPECT_EQ(countRows(restored, "CUSTOMERS"), 0);
    EXPECT_EQ(countRows(restored, "ORDERS"), 0);
    FbAttachment att;
    att.attach(restored, kUser, kPassword);
    // The index must survive although the rows are gone. COUNT(*) yields a row even when nothing
    // matches, so a lost index shows up as 0 instead of an empty result.
    EXPECT_EQ(att.execute("SELECT COUNT(*) AS N FROM RDB$INDICES WHERE RDB$INDEX_NAME = :N",
                          {{"N", "IDX_ORDERS_CUSTOMER"}})
                  .value(0, "N")
                  .toInt(),
              1);
}

TEST(BackupRestore, FailuresComeBackAsTheServersMessage) {
    DbFolder dir;
    RecordingLog log;
    ScriptedPrompts prompts;
    const RunContext context(prompts, log);
    Credentials creds = credentialsWith(kPassword);

    const QString missing = dir.path("missing.fdb");
    const MaintenanceResult backup =
        backupDb(context, creds, "", missing, dir.path("m.fbk"), false);
    EXPECT_FALSE(backup.ok);
    EXPECT_TRUE(backup.text.contains(missing)) << backup.text.toStdString();
    EXPECT_FALSE(backup.text.startsWith("Backup created"));

    // The service refuses to replace an existing database (create only).
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    ASSERT_TRUE(backupDb(context, creds, "", db, dir.path("SALES.fbk"), false).ok);
    const MaintenanceResult restore = restoreDb(context, creds, "", dir.path("SALES.fbk"), db);
    EXPECT_FALSE(restore.ok);
    EXPECT_FALSE(restore.text.startsWith("Database has been restored"));
    // The refused restore was aimed at the live database, so its rows are counted again to show
    // that it was left as it was.
    EXPECT_EQ(countRows(db, "CUSTOMERS"), 20);

    // What the window does with a failure: a last log line and an error box.
    logResult(context, restore);
    reportFailure(context, restore);
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_EQ(log.lines.last(), restore.text);
    // Exactly one box is expected, and the assertion also guards the indexing into the list below.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.shown[0].text, restore.text);
    EXPECT_FALSE(restore.text.contains(kPassword));

    // Success: only the log line.
    const MaintenanceResult ok = backupDb(context, creds, "", db, dir.path("again.fbk"), false);
    logResult(context, ok);
    // Called with a success this must show nothing, so the count below stays at the one box left
    // by the failed restore.
    reportFailure(context, ok);
    EXPECT_EQ(log.lines.last(), "Backup created: again.fbk");
    EXPECT_EQ(prompts.shown.size(), 1);
}

namespace {
// Uses lstat so that a link would be described itself and not its target. The mask drops the file
// type and keeps the permission and special bits: a regular file with mode 0100600 gives 0600.
unsigned modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}
}  // namespace

// The embedded engine runs in this process, which may be root: the backup is
// written through a file this process creates, never over a name that is
// taken and never through a link, and only its owner may read it.
TEST(BackupRestore, BackupIntoANewFileIsPrivateAndRestoresToTheSameRows) {
    DbFolder dir;
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup));
    Credentials creds = credentialsWith(kPassword);

    const QString file = dir.path("SALES.FDB.fbk");
    // The database was just made readable and writable for its group, 0660, so 0600 shows that the
    // group's bits are not handed on to the backup.
    EXPECT_EQ(backupFileModeFor(db), 0600u);
    const MaintenanceResult backup = backupDbToNewFile(context, creds, "", db, {file, 0600});
    ASSERT_TRUE(backup.ok) << backup.text.toStdString();
    EXPECT_EQ(backup.text, "Backup created: SALES.FDB.fbk");
    EXPECT_TRUE(log.lines.isEmpty());
    // Read from the disk, since the mode asked for and the mode the file ends up with need not
    // agree.
    EXPECT_EQ(modeOf(file), 0600u);

    const QString restored = dir.path("RESTORED.FDB");
    const MaintenanceResult restore = restoreDb(context, creds, "", file, restored);
    ASSERT_TRUE(restore.ok) << restore.text.toStdString();
    EXPECT_EQ(countRows(restored, "CUSTOMERS"), 20);
    EXPECT_EQ(countRows(restored, "ORDERS"), 20);

    // A database readable by fewer gives its backup no more.
    ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner));
    EXPECT_EQ(backupFileModeFor(db), 0400u);
    ASSERT_TRUE(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // No such file exists here, so there are no permissions to go by and the owner-only default
    // applies.
    EXPECT_EQ(backupFileModeFor(dir.path("on another computer.FDB")), 0600u);
}

TEST(BackupRestore, BackupIntoANewFileRefusesTakenNamesAndLinks) {
    const RunContext context;
    DbFolder dir;
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);

    const QString existing = dir.path("existing.fbk");
    ASSERT_TRUE(writeAll(existing, "last week's backup"));
    const QString target = dir.path("target-of-the-link");
    // The target is never created, so a check that follows links would call this name free.
    // nameTaken has to look at the name itself.
    ASSERT_TRUE(QFile::link(target, dir.path("dangling.fbk")));
    ASSERT_TRUE(QFile::link(existing, dir.path("to-existing.fbk")));
    ASSERT_TRUE(QDir().mkdir(dir.path("folder.fbk")));

    for (const char* name : {"existing.fbk", "dangling.fbk", "to-existing.fbk", "folder.fbk"}) {
        const QString file = dir.path(name);
        EXPECT_TRUE(nameTaken(file)) << name;
        const MaintenanceResult r = backupDbToNewFile(context, creds, "", db, {file, 0600});
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.text, "The backup file " + file + " already exists; it is not overwritten")
            << name;
    }
    // Covers both the direct attempt and the one through to-existing.fbk, which would have written
    // into this same file.
    EXPECT_EQ(readAll(existing), "last week's backup");
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(dir.path("dangling.fbk")).symLinkTarget(), target);
    EXPECT_FALSE(nameTaken(dir.path("free.fbk")));

    // A failed backup leaves no file of its own behind.
    const QString missing = dir.path("missing.fdb");
    const MaintenanceResult failed =
        backupDbToNewFile(context, creds, "", missing, {dir.path("m.fbk"), 0600});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.contains(missing)) << failed.text.toStdString();
    // A leftover would also block a retry, because the next backup under this name would be
    // refused as already existing.
    EXPECT_FALSE(nameTaken(dir.path("m.fbk")));
    // Nor does one whose folder is missing.
    const MaintenanceResult noFolder =
        backupDbToNewFile(context, creds, "", db, {dir.path("no such folder/x.fbk"), 0600});
    EXPECT_FALSE(noFolder.ok);
    // A file that cannot be created gets a message of its own, distinct from the one for a name
    // that is taken.
    EXPECT_TRUE(noFolder.text.startsWith("Cannot create the backup file"))
        << noFolder.text.toStdString();
}
