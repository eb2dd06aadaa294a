#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "FbFixture.h"
#include "FollowedProgress.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/GbakMeter.h"
#include "maintenance/RunFiles.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// The lines gbak itself prints for a verbose run, as the services manager
// passes them on.
QStringList gbakLines(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gbak"), QStringList{"-user", kUser, "-password", kPassword} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return QString::fromUtf8(p.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Overwrites bytes in the middle of a file, as a bad sector or a torn copy
// would.
void overwriteMiddle(const QString& path, int bytes, qint64 shift = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(f.size() / 2 + shift));
    ASSERT_EQ(f.write(QByteArray(bytes, '\xab')), bytes);
}

QStringList verifyCopiesIn(const QString& folder) {
    return QDir(folder).entryList({"*.verify*"}, QDir::Files | QDir::Hidden);
}

// Collects the reports of an operation.
struct Reports : FollowedProgress {
    Reports() : FollowedProgress([this](const ProgressReport& r) { all << r; }) {}
    QList<ProgressReport> all;
};

}  // namespace

// gbak's own verbose output: the meter takes the tables and their rows from
// it, keeps the lines that are not progress (a warning, an error), and its
// figure only grows and reaches 1 at the end.
TEST(GbakMeter, FollowsGbaksVerboseBackupAndRestore) {
    DbFolder dir;
    const QString db = dir.path("T.FDB");
    createRowsDatabase(db, 25000);
    const QString fbk = dir.path("T.fbk");

    GbakMeter backup(GbakMeter::Kind::Backup);
    const std::optional<QList<TableSize>> sizes = measureTables(db, db, kUser, kPassword);
    ASSERT_TRUE(sizes.has_value());
    ASSERT_EQ(sizes->size(), 2);
    EXPECT_EQ((*sizes)[0].name, "A");
    EXPECT_GT((*sizes)[0].pages, 50);
    // The rows are estimated from a sample of the pages.
    EXPECT_NEAR((*sizes)[0].records, 25000, 2500);
    EXPECT_EQ((*sizes)[1].name, "b c");
    backup.setTables(*sizes);

    double last = 0;
    int kept = 0;
    for (const QString& line : gbakLines({"-b", "-v", db, fbk})) {
        if (!backup.takeLine(line)) ++kept;
        const double f = backup.fraction().value_or(-1);
        EXPECT_GE(f, last) << line.toStdString();
        EXPECT_LT(f, 1.0) << line.toStdString();
        last = f;
    }
    EXPECT_EQ(kept, 0);
    EXPECT_GT(last, 0.9);
    backup.finish();
    EXPECT_EQ(backup.fraction(), 1.0);
    ASSERT_EQ(backup.counts().size(), 2);
    EXPECT_EQ(backup.counts()[0].table, "b c");
    EXPECT_EQ(backup.counts()[0].rows, 1);
    EXPECT_EQ(backup.counts()[1].table, "A");
    EXPECT_EQ(backup.counts()[1].rows, 25000);

    GbakMeter restore(GbakMeter::Kind::Restore);
    const qint64 size = QFileInfo(fbk).size();
    restore.setPosition(size, size);  // the file read to its end
    QStringList tables;
    for (const QString& line : gbakLines({"-c", "-v", fbk, dir.path("R.FDB")})) {
        EXPECT_TRUE(restore.takeLine(line)) << line.toStdString();
        if (!restore.table().isEmpty() && !tables.contains(restore.table()))
            tables << restore.table();
    }
    EXPECT_EQ(tables, QStringList({"b c", "A", "index RDB$PRIMARY1", "index IA"}));
    ASSERT_EQ(restore.counts().size(), 2);
    EXPECT_EQ(restore.counts()[1].rows, 25000);
    // The last index is still being built when the output ends.
    EXPECT_LT(*restore.fraction(), 1.0);

    for (const char* line :
         {"gbak:do not recognize table attribute 0 -- continuing", "gbak: ERROR:Unexpected end",
          "gbak: WARNING:index X could not be activated", "some other text"}) {
        EXPECT_FALSE(restore.takeLine(line)) << line;
        EXPECT_FALSE(backup.takeLine(line)) << line;
    }
}

// A backup and a restore through the services report how far they are:
// the figure never goes back, ends at 1, and the backup's row counts come
// with its result; the activity log stays as quiet as a plain backup's.
TEST(BackupProgress, ReportsOnlyGrowAndEndWithTheWhole) {
    DbFolder dir;
    RecordingLog log;
    const QString db = dir.path("T.FDB");
    createRowsDatabase(db, 25000);
    Credentials creds = credentialsWith(kPassword);

    for (const bool restoring : {false, true}) {
        Reports reports;
        const RunContext context(silentPrompts(), log, reports);
        const MaintenanceResult r =
            restoring ? restoreDb(context, creds, "", dir.path("T.fbk"), dir.path("R.FDB"))
                      : backupDbToNewFile(context, creds, "", db, {dir.path("T.fbk"), 0600});
        ASSERT_TRUE(r.ok) << r.text.toStdString();
        ASSERT_GE(reports.all.size(), 2);
        double last = 0;
        for (const ProgressReport& p : reports.all) {
            EXPECT_EQ(p.operation, restoring ? "Restoring" : "Backing up");
            if (!p.fraction) continue;
            EXPECT_GE(*p.fraction, last);
            EXPECT_TRUE(p.finished || *p.fraction < 1.0);
            last = *p.fraction;
        }
        EXPECT_TRUE(reports.all.last().finished);
        EXPECT_EQ(reports.all.last().fraction, 1.0);
        ASSERT_EQ(r.tableCounts.size(), 2);
        EXPECT_EQ(r.tableCounts[1].table, "A");
        EXPECT_EQ(r.tableCounts[1].rows, 25000);
    }
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

TEST(BackupVerify, AGoodBackupIsVerifiedWithItsFigures) {
    DbFolder dir;
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    const QString db = dir.path("T.FDB");
    createRowsDatabase(db, 25000);
    Credentials creds = credentialsWith(kPassword);
    const QString fbk = dir.path("T.fbk");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, {fbk, 0600});
    ASSERT_TRUE(made.ok) << made.text.toStdString();

    const MaintenanceResult v = verifyBackup(context, creds, fbk, made.tableCounts);
    EXPECT_TRUE(v.ok) << v.text.toStdString();
    EXPECT_EQ(v.text,
              "Backup verified: T.fbk (restored into a temporary copy, full validation without "
              "errors, 2 tables with 25001 rows, each as many as the backup reported)");
    EXPECT_EQ(verifyCopiesIn(dir.path("")), QStringList());
}

// What can go wrong, each on a real backup file: the copy never stays.
TEST(BackupVerify, FailuresAreNamedAndTheCopyIsRemoved) {
    DbFolder dir;
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    const QString db = dir.path("T.FDB");
    createRowsDatabase(db, 25000);
    Credentials creds = credentialsWith(kPassword);
    const QString good = dir.path("good.fbk");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, {good, 0600});
    ASSERT_TRUE(made.ok) << made.text.toStdString();

    struct Case {
        const char* name;
        int damagedBytes;  // overwritten in the middle of a copy of the backup
        QList<TableCount> reported;
        const char* expected;
    };
    const QList<Case> cases = {
        // Bytes overwritten in the middle.
        {"broken.fbk", 256, made.tableCounts, "Backup not verified: broken.fbk: "},
        // More rows reported written than the file holds.
        {"counts.fbk",
         0,
         {{"b c", 1}, {"A", 25001}},
         "Backup not verified: counts.fbk: row counts differ: A has 25000 rows, the backup wrote "
         "25001"},
        {"table.fbk",
         0,
         {{"b c", 1}, {"A", 25000}, {"GONE", 3}},
         "Backup not verified: table.fbk: row counts differ: GONE (3 rows written) is missing "
         "from the restored copy"},
        {"missing.fbk", -1, made.tableCounts,
         "Backup not verified: missing.fbk: it does not restore: "},
    };
    for (const Case& c : cases) {
        const QString file = dir.path(c.name);
        if (c.damagedBytes >= 0) {
            ASSERT_TRUE(QFile::copy(good, file));
            if (c.damagedBytes > 0) overwriteMiddle(file, c.damagedBytes);
        }
        const MaintenanceResult v = verifyBackup(context, creds, file, c.reported);
        EXPECT_FALSE(v.ok) << c.name;
        EXPECT_FALSE(v.inconclusive) << c.name;
        EXPECT_TRUE(v.text.startsWith(c.expected)) << v.text.toStdString();
        EXPECT_EQ(verifyCopiesIn(dir.path("")), QStringList()) << c.name;
    }

    // A few bytes overwritten in a row may leave a restore that gbak
    // finishes "successfully", skipping what it cannot read: only the row
    // counts tell. Whatever each damage does, none passes.
    int skipped = 0;
    for (int k = 0; k < 12; ++k) {
        const QString file = dir.path(QStringLiteral("damaged%1.fbk").arg(k));
        ASSERT_TRUE(QFile::copy(good, file));
        overwriteMiddle(file, 64, k * 1021);
        const MaintenanceResult v = verifyBackup(context, creds, file, made.tableCounts);
        EXPECT_FALSE(v.ok) << k;
        EXPECT_TRUE(v.text.startsWith("Backup not verified: ")) << v.text.toStdString();
        if (v.text.contains(": row counts differ: A has ")) ++skipped;
        EXPECT_EQ(verifyCopiesIn(dir.path("")), QStringList()) << k;
    }
    EXPECT_GT(skipped, 0) << "no damage left a restore that ends well with rows missing";
}

// The copy is a hidden working file of this run in the scratch folder,
// never beside the backup, and named for the backup's final name even while
// the backup has its working name.
TEST(BackupVerify, TheCopyIsHiddenInTheScratchFolderNeverBesideTheBackup) {
    const RunContext context;
    DbFolder dir;
    // Private, as scratch space must be: the database folder is everybody's.
    QTemporaryDir scratchDir;
    const QString scratch = scratchDir.path();
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);
    const QString final = dir.path("SALES.FDB.20261215-020000.fbk");
    const auto work = WorkFile::beside(final, "part");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, {work->path(), 0600});
    ASSERT_TRUE(made.ok) << made.text.toStdString();
    QStringList seen;
    QStringList beside;
    FollowedProgress looking([&](const ProgressReport&) {
        for (const QString& name : verifyCopiesIn(scratch))
            if (!seen.contains(name)) seen << name;
        beside << verifyCopiesIn(dir.path(""));
    });
    const MaintenanceResult v =
        verifyBackup(RunContext(silentPrompts(), nullActivityLog(), looking), creds, work->path(),
                     made.tableCounts, VerifyOptions{scratch});
    ASSERT_TRUE(v.ok) << v.text.toStdString();
    EXPECT_TRUE(v.text.startsWith("Backup verified: SALES.FDB.20261215-020000.fbk ("))
        << v.text.toStdString();
    EXPECT_EQ(seen, QStringList{".SALES.FDB.20261215-020000.fbk.fdb.nrv-" + runMark() + ".verify"});
    EXPECT_EQ(beside, QStringList());
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// Tables named with the words of gbak's errors and warnings are tables like
// any other; and the verification copy of an owner-only backup is never
// readable by more, at any moment it is there.
TEST(BackupVerify, TablesOfAnyNameVerifyAndTheCopyIsNoWiderThanTheBackup) {
    DbFolder dir;
    RecordingLog log;
    const RunContext context(silentPrompts(), log);
    const QString db = dir.path("LOGS.FDB");
    {
        FbAttachment att;
        att.createDatabase(db, kUser, kPassword);
        att.execute("CREATE TABLE ERROR_LOG (ID INTEGER)");
        att.execute("CREATE TABLE WARNINGS (ID INTEGER)");
        att.execute("CREATE TABLE \"ERROR: 1\" (ID INTEGER)");
        for (int i = 0; i < 3; ++i) att.execute("INSERT INTO ERROR_LOG VALUES (:I)", {{"I", i}});
        for (int i = 0; i < 2; ++i) att.execute("INSERT INTO WARNINGS VALUES (:I)", {{"I", i}});
        att.execute("INSERT INTO \"ERROR: 1\" VALUES (1)");
    }
    Credentials creds = credentialsWith(kPassword);
    const QString fbk = dir.path("LOGS.fbk");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, {fbk, 0600});
    ASSERT_TRUE(made.ok) << made.text.toStdString();

    QTemporaryDir scratchDir;
    const QString scratch = scratchDir.path();
    QStringList wide;
    int looked = 0;
    FollowedProgress looking([&](const ProgressReport&) {
        for (const QFileInfo& e : QDir(scratch).entryInfoList(
                 {"*.verify*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            ++looked;
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(e.filePath()).constData(), &st), 0);
            const unsigned allowed = S_ISDIR(st.st_mode) ? 0700u : 0600u;
            if ((st.st_mode & 0777 & ~allowed) != 0) wide << e.fileName();
        }
    });
    const MaintenanceResult v = verifyBackup(RunContext(silentPrompts(), log, looking), creds, fbk,
                                             made.tableCounts, VerifyOptions{scratch});
    EXPECT_TRUE(v.ok) << v.text.toStdString();
    EXPECT_TRUE(v.text.contains("3 tables with 6 rows")) << v.text.toStdString();
    EXPECT_GT(looked, 0);
    EXPECT_EQ(wide, QStringList());
    EXPECT_EQ(QDir(dir.path(""))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"LOGS.FDB", "LOGS.fbk"}));
}

// A member of a shared folder who swaps the working file while it is being
// verified gets nothing: what is verified is what this run wrote, through
// its descriptor, and the stranger's file never takes the backup's name.
TEST(BackupVerify, WhatIsVerifiedAndNamedIsTheFileThisRunWrote) {
    const RunContext context;
    DbFolder dir;
    const QString db = dir.path("A.FDB");
    createRowsDatabase(db, 300);
    const QString other = dir.path("B.FDB");
    createRowsDatabase(other, 7);
    Credentials creds = credentialsWith(kPassword);
    const QString forged = dir.path("forged.fbk");
    ASSERT_TRUE(backupDbToNewFile(context, creds, "", other, {forged, 0600}).ok);

    const QString final = dir.path("A.FDB.20261215-020000.fbk");
    const auto work = WorkFile::beside(final, "part");
    NewBackupFile file{work->path(), 0600};
    file.work = work.get();
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, file);
    ASSERT_TRUE(made.ok) << made.text.toStdString();
    // The swap: the run's file renamed away, another backup under its name.
    ASSERT_TRUE(QFile::rename(work->path(), dir.path("taken-away.fbk")));
    ASSERT_TRUE(QFile::copy(forged, work->path()));

    QTemporaryDir scratch;
    const MaintenanceResult v =
        verifyBackup(context, creds, work->path(), made.tableCounts, VerifyOptions{scratch.path()});
    EXPECT_TRUE(v.ok) << v.text.toStdString();
    EXPECT_TRUE(v.text.contains("with 301 rows")) << v.text.toStdString();
    const QString named = work->commit();
    EXPECT_TRUE(named.contains("was replaced by another file")) << named.toStdString();
    EXPECT_FALSE(QFileInfo::exists(final));
    // The stranger's file is left where they put it.
    EXPECT_EQ(readAll(work->path()), readAll(forged));
}

// A verification that cannot run says nothing against the backup: it is
// inconclusive, and a backup checked so keeps its name, unmarked.
TEST(BackupVerify, ACheckThatCannotRunIsInconclusiveAndTheBackupStays) {
    const RunContext context;
    DbFolder dir;
    const QString db = dir.path("T.FDB");
    createRowsDatabase(db, 20000);
    Credentials creds = credentialsWith(kPassword);
    const QString fbk = dir.path("T.fbk");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", db, {fbk, 0600});
    ASSERT_TRUE(made.ok) << made.text.toStdString();

    ASSERT_TRUE(writeAll(dir.path("a-file"), "x"));
    const QString shared = dir.path("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0770), 0);
    // A small disk: room for the backup's first bytes, not for its copy.
    QTemporaryDir privateDir;
    const QString small = privateDir.filePath("small");
    ASSERT_TRUE(QDir().mkdir(small));
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(
            QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", small}),
            0);
    else if (qEnvironmentVariableIsSet("CI"))
        FAIL() << "the small-disk case needs root, which CI has";
    const auto unmount = qScopeGuard([&] {
        if (root) QProcess::execute("umount", {small});
    });
    struct Case {
        QString scratch;
        const char* why;
    };
    QList<Case> cases = {
        {dir.path("a-file"), "no scratch folder: "},
        {shared, "may be written by others"},
    };
    if (root) cases.append({small, "not enough room in the scratch folder"});
    for (const Case& c : cases) {
        const MaintenanceResult v =
            verifyBackup(context, creds, fbk, made.tableCounts, VerifyOptions{c.scratch});
        EXPECT_FALSE(v.ok) << c.why;
        EXPECT_TRUE(v.inconclusive) << v.text.toStdString();
        EXPECT_TRUE(v.text.startsWith("Backup not verified: T.fbk: ")) << v.text.toStdString();
        EXPECT_TRUE(v.text.contains(c.why)) << v.text.toStdString();
    }

    // Through a backup run: the backup takes its name all the same.
    const QString kept = dir.path("T.20261215-020000.fbk");
    const MaintenanceResult r = backupDbToFile(
        context, creds, "", db, {kept, 0600},
        [&](const QString& written, const MaintenanceResult& m) {
            return verifyBackup(context, creds, written, m.tableCounts, VerifyOptions{shared});
        });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.inconclusive) << r.text.toStdString();
    EXPECT_TRUE(QFileInfo(kept).isFile());
}
