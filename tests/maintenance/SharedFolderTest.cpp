// Folders shared by a group of administrators: another member of the group,
// racing in the folder as a process of its own uid, can neither lock a run
// out unseen, nor get a run to name, verify or leak a file it did not make.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "FbFixture.h"
#include "FbServer.h"
#include "ScopedEnv.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "firebird/FbClient.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/RunFiles.h"

using namespace nrv;
using namespace nrv::test;

namespace {

constexpr uid_t kMember = 65534;
constexpr gid_t kGroup = 4242;

// These trials need a second uid, which only root can start.
#define REQUIRE_ROOT()                                                               \
    do {                                                                             \
        if (::geteuid() != 0) {                                                      \
            if (qEnvironmentVariableIsSet("CI")) FAIL() << "needs root, as CI runs"; \
            GTEST_SKIP() << "a second uid needs root";                               \
        }                                                                            \
    } while (0)

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

// A folder of the group, as /srv/firebird or a backup share is: root:group,
// 2770, under a folder the member may pass through.
struct SharedFolder {
    explicit SharedFolder(gid_t group = kGroup) {
        ::chmod(local(top.path()).constData(), 0711);
        path = top.filePath("shared");
        QDir().mkdir(path);
        ::chown(local(path).constData(), 0, group);
        ::chmod(local(path).constData(), 02770);
    }
    QString file(const QString& name) const { return path + '/' + name; }
    QTemporaryDir top;
    QString path;
};

// A process of the member of the group.
QStringList asMember(const QStringList& command, gid_t group = kGroup) {
    return QStringList{"--reuid=" + QString::number(kMember), "--regid=" + QString::number(kMember),
                       "--groups=" + QString::number(group), "--"} +
           command;
}

struct Stat {
    uid_t uid = 0;
    gid_t gid = 0;
    unsigned mode = 0;
    bool exists = false;
};
Stat statOf(const QString& path) {
    struct stat st {};
    Stat s;
    if (::lstat(local(path).constData(), &st) != 0) return s;
    return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777), true};
}

// The member's run of the helper taking the lock; its output and status.
std::pair<int, QString> memberTakes(const QString& database, QProcess* holding = nullptr) {
    QProcess local;
    QProcess& p = holding ? *holding : local;
    p.start("setpriv", asMember({NRV_SHARED_FOLDER_HELPER, "lock", database}));
    if (holding) {
        EXPECT_TRUE(p.waitForReadyRead(60000));
        return {0, QString::fromLocal8Bit(p.readLine()).trimmed()};
    }
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed()};
}

}  // namespace

TEST(SharedFolder, OneRunPerDatabaseHoldsBetweenUsers) {
    REQUIRE_ROOT();
    SharedFolder shared;
    QTemporaryDir lockDir;
    ::chown(local(lockDir.path()).constData(), 0, kGroup);
    ::chmod(local(lockDir.path()).constData(), 03770);
    const ScopedEnv lockFolder("NORVANE_LOCK_DIR", lockDir.path().toUtf8());
    const QString db = shared.file("ACME.FDB");
    ASSERT_TRUE(writeAll(db, "database"));
    ::chown(local(db).constData(), 0, kGroup);
    ::chmod(local(db).constData(), 0660);

    // Root's run: its lock file is the database's group's, as the database.
    {
        auto first = DatabaseLock::take(QString(), db, db, true);
        ASSERT_TRUE(first.lock) << first.refusal.toStdString();
        const Stat lock = statOf(shared.file(".ACME.FDB.nrvlock"));
        EXPECT_EQ(lock.gid, kGroup);
        EXPECT_EQ(lock.mode, 0660u);
        const auto [status, said] = memberTakes(db);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(
            said,
            QStringLiteral("Another run is working on %1 (process %2)").arg(db).arg(::getpid()));
        // However the server is spelt, this computer's database is one.
        EXPECT_FALSE(DatabaseLock::take("localhost", db, db, true).lock);
    }
    // A lock file the member cannot open is a run the member cannot see
    // into: held, naming its owner, never a reason to run beside it.
    ASSERT_TRUE(writeAll(shared.file(".ACME.FDB.nrvlock"), "1\n"));
    ::chmod(local(shared.file(".ACME.FDB.nrvlock")).constData(), 0600);
    {
        const auto [status, said] = memberTakes(db);
        EXPECT_EQ(status, 3);
        EXPECT_TRUE(said.endsWith("belongs to root)")) << said.toStdString();
    }
    QFile::remove(shared.file(".ACME.FDB.nrvlock"));

    // A database whose folder takes no file of the member: both meet in the
    // shared lock folder.
    QTemporaryDir other;
    ::chmod(local(other.path()).constData(), 0755);
    const QString readOnly = other.filePath("BETA.FDB");
    ASSERT_TRUE(writeAll(readOnly, "database"));
    ::chmod(local(readOnly).constData(), 0666);
    QProcess holding;
    const auto [status, said] = memberTakes(readOnly, &holding);
    EXPECT_EQ(said, "taken");
    EXPECT_FALSE(DatabaseLock::take(QString(), readOnly, readOnly, true).lock);
    holding.closeWriteChannel();
    ASSERT_TRUE(holding.waitForFinished(60000));
    EXPECT_TRUE(DatabaseLock::take(QString(), readOnly, readOnly, true).lock);
}

namespace {

// The trials: a member loops in the folder while root's runs work there,
// swapping what it finds for files of its own and planting links. Whatever
// the timing, no run names, verifies or fills a file the member controls,
// and nothing of the company's reaches the member.
struct Route {
    QString host;      // empty: the embedded engine
    QString password;  // SYSDBA's, for that engine
    gid_t group;       // the shared folder's, which the member has
    uid_t creator;     // who makes a restored database
};

void raceTrial(const Route& route) {
    SharedFolder shared(route.group);
    const RunContext context;
    const QString db = shared.file("ACME.FDB");
    createRowsDatabase(db, 2000);
    ::chown(local(db).constData(), 0, route.group);
    ::chmod(local(db).constData(), route.host.isEmpty() ? 0600 : 0660);
    Credentials creds = credentialsWith(route.password);
    Credentials embedded = credentialsWith(kPassword);
    // A good backup of root's, made before the member starts, to restore.
    QTemporaryDir own;
    const QString base = own.filePath("base.fbk");
    ASSERT_TRUE(backupDbToNewFile(context, embedded, "", db, {base, 0600}).ok);
    // The member's own backup of a database of theirs, and their own folder.
    QTemporaryDir memberDir;
    const QString forged = memberDir.filePath("forged.fbk");
    {
        DbFolder scratch;
        const QString theirs = scratch.path("THEIRS.FDB");
        createRowsDatabase(theirs, 3);
        ASSERT_TRUE(backupDbToNewFile(context, embedded, "", theirs, {forged, 0644}).ok);
    }
    const QString evil = memberDir.filePath("evil");
    QDir().mkdir(evil);
    ::chown(local(evil).constData(), kMember, kMember);
    ::chmod(local(evil).constData(), 0777);
    ::chown(local(memberDir.path()).constData(), kMember, kMember);
    ::chmod(local(memberDir.path()).constData(), 0755);

    // Swaps every working file for the forged backup, and every private
    // folder for a link to the member's own, as fast as it can.
    const QString attack = QStringLiteral(
        "d=$1; forged=$2; evil=$3; n=0; end=$((SECONDS + 120)); "
        "while [ $SECONDS -lt $end ]; do "
        "for f in \"$d\"/.*.nrv-*; do "
        "case $f in *.lock|*'*') continue;; esac; n=$((n + 1)); "
        "if [ -d \"$f\" ] && [ ! -L \"$f\" ]; then mv \"$f\" \"$d/away$n\" 2>/dev/null && "
        "ln -s \"$evil\" \"$f\" 2>/dev/null; "
        "elif [ -f \"$f\" ] && [ ! -L \"$f\" ] && [ \"$(stat -c %u \"$f\")\" != \"$(id -u)\" ]; "
        "then mv \"$f\" \"$d/away$n\" 2>/dev/null && cp \"$forged\" \"$f\" 2>/dev/null; fi; "
        "done; done");
    QProcess member;
    member.start("setpriv", asMember({"bash", "-c", attack, "attack", shared.path, forged, evil},
                                     route.group));
    ASSERT_TRUE(member.waitForStarted());

    // A nightly backup, verified in scratch space of its own.
    const auto backupVerified = [&](const QString& final) {
        QTemporaryDir scratch;
        return backupDbToFile(context, creds, route.host, db, {final, 0600},
                              [&](const QString& written, const MaintenanceResult& m) {
                                  return verifyBackup(context, embedded, written, m.tableCounts,
                                                      VerifyOptions{scratch.path()});
                              });
    };
    int forgeries = 0;
    for (int run = 0; run < 4; ++run) {
        const QString final = shared.file(QStringLiteral("ACME.FDB.2026121%1-020000.fbk").arg(run));
        const MaintenanceResult r = backupVerified(final);
        // Refused, and saying why; or named and verified, and root's own.
        if (!r.ok)
            EXPECT_TRUE(r.text.contains("replaced by another file") ||
                        r.text.startsWith("Backup not verified"))
                << r.text.toStdString();
        else if (statOf(final).uid != 0)
            ++forgeries;
        const QString restored = shared.file(QStringLiteral("R%1.FDB").arg(run));
        const MaintenanceResult back =
            restoreDbToNewFile(context, creds, route.host, base, restored, !route.host.isEmpty());
        if (back.ok) {
            const Stat s = statOf(restored);
            if (s.uid != route.creator || (s.mode & 0007) != 0) ++forgeries;
            EXPECT_EQ(countRows(restored, "A"), 2000);
        } else {
            EXPECT_FALSE(nameTaken(restored)) << back.text.toStdString();
        }
    }
    member.kill();
    member.waitForFinished();
    EXPECT_EQ(forgeries, 0);
    // The member did swap what it found.
    EXPECT_FALSE(QDir(shared.path).entryList({"away*"}, QDir::AllEntries).isEmpty());
    // Whatever the race, the runs' own files are made and named unharmed
    // once the member stops.
    const QString last = shared.file("ACME.FDB.20261219-020000.fbk");
    const MaintenanceResult r = backupVerified(last);
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(statOf(last).uid, 0u);
    // Nothing of the company's reached the member's folder.
    EXPECT_EQ(QDir(evil).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

}  // namespace

TEST(SharedFolder, AMemberRacingInTheFolderForgesAndLeaksNothing) {
    REQUIRE_ROOT();
    raceTrial({QString(), kPassword, kGroup, 0});
}

// The same through the Firebird server on this computer, in a folder of its
// group (firebird:firebird 0770, as the package makes them), the member
// being one of that group.
TEST(SharedFolder, ThroughTheServerAMemberRacingForgesAndLeaksNothing) {
    REQUIRE_ROOT();
    const FbServer server;
    NRV_REQUIRE_FB_SERVER(server, "to race a member against the server's runs");
    const group* engineGroup = ::getgrnam(FbClient::kEngineAccount);
    const passwd* engineUser = ::getpwnam(FbClient::kEngineAccount);
    ASSERT_TRUE(engineGroup && engineUser);
    raceTrial({server.host, server.password, engineGroup->gr_gid, engineUser->pw_uid});
}
