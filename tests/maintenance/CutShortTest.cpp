// Backups and restores that do not go through to their end: a backup cut
// short, a full disk, a server whose connection is cut or that hangs. None
// may look complete, and none may leave a partial database or backup here.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

#include "FbFixture.h"
#include "FbServer.h"
#include "TcpRelay.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "firebird/FbService.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/CompressedBackup.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/GbakOutput.h"
#include "maintenance/ServiceAddress.h"

using namespace nrv;
using namespace nrv::test;

namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Where a restore runs: the engine in this process, or the server on this
// computer (which the backup is handed to through its connection).
struct Route {
    const char* name;
    QString host;
    QString password;
};
QList<Route> routes() {
    QList<Route> list{{"embedded engine", QString(), kPassword}};
    const FbServer server;
    if (server.given())
        list.append({"server", server.host, server.password});
    else if (runningInCi())
        ADD_FAILURE() << noFbServerText("for the server's route") << " under CI";
    return list;
}

// A database of many rows and its whole backup, both readable by a server
// running as its own user.
struct Fixture {
    DbFolder dir;
    QString db = dir.path("BIG.FDB");
    QString full = dir.path("full.fbk");
    explicit Fixture(int rows = 30000) {
        createRowsDatabase(db, rows);
        QFile::setPermissions(
            db, QFile::permissions(db) | QFileDevice::ReadOther | QFileDevice::WriteOther);
        Credentials creds = credentialsWith(kPassword);
        const MaintenanceResult made = backupDbToNewFile(RunContext(), creds, "", db, {full, 0644});
        EXPECT_TRUE(made.ok) << made.text.toStdString();
    }
};

// The backup at plain compressed by pzstd into path, as a peer's tools make
// one: each of its frames comes after a skippable frame telling its size.
void pzstd(const QString& plain, const QString& path) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("pzstd"), {"-q", "-p", "2", plain, "-o", path});
    ASSERT_TRUE(p.waitForFinished(60000))
        << "pzstd (Debian's zstd package): " << p.errorString().toStdString();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    const QByteArray head = readAll(path).left(4);
    ASSERT_EQ(head.size(), 4);
    ASSERT_EQ(head.mid(1), QByteArray("\x2a\x4d\x18", 3)) << "no skippable frame first";
    ASSERT_EQ(static_cast<unsigned char>(head[0]) & 0xf0, 0x50) << "no skippable frame first";
}

}  // namespace

// A backup cut to its first half: the engine reaches its end early. Through
// either route the restore fails with the engine's words and the file named,
// asks nobody for another volume, and leaves nothing; the whole backup then
// restores and says which database it made.
TEST(CutShort, ACutBackupNeverRestoresAndLeavesNothing) {
    const RunContext context;
    Fixture f;
    const QString cut = f.dir.path("cut.fbk");
    const QByteArray bytes = readAll(f.full);
    ASSERT_GT(bytes.size(), 100000);
    ASSERT_TRUE(writeAll(cut, bytes.left(bytes.size() / 2)));
    QFile::setPermissions(cut, QFile::permissions(cut) | QFileDevice::ReadOther);
    const QStringList before = entries(f.dir.path(""));

    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        Credentials creds = credentialsWith(route.password);
        const QString target = f.dir.path("R.FDB");
        const MaintenanceResult r = restoreDb(context, creds, route.host, cut, target);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.text.startsWith("The backup file cut.fbk is incomplete or damaged: "))
            << r.text.toStdString();
        EXPECT_FALSE(nameTaken(target));
        EXPECT_EQ(entries(f.dir.path("")), before);

        const MaintenanceResult whole = restoreDb(context, creds, route.host, f.full, target);
        ASSERT_TRUE(whole.ok) << whole.text.toStdString();
        EXPECT_EQ(whole.text, "Database has been restored: full.fbk into " + target);
        EXPECT_EQ(countRows(target, "A"), 30000);
        ASSERT_TRUE(QFile::remove(target));
    }
}

// The output of a restore is judged by the forms of gbak's lines: an error
// or a prompt for the next volume fails it, and so does an end without the
// normal end; table names hold any word.
TEST(CutShort, RestoreOutputIsJudgedByItsLinesForms) {
    struct Case {
        QStringList lines;
        bool complete;
    };
    const Case cases[] = {
        {{"gbak:restoring data for table ERROR_LOG", "gbak:   3 records restored",
          "gbak:restoring data for table WARNINGS", "gbak:finishing, closing, and going home",
          "gbak:adjusting the ONLINE and FORCED WRITES flags"},
         true},
        {{"gbak:restoring data for table A", "gbak:   90000 records restored"}, false},
        {{"gbak:restoring data for table A", "Done with volume #1, \"cut.fbk\"",
          "gbak:finishing, closing, and going home"},
         false},
        {{"gbak: ERROR:Unexpected I/O error while reading from backup file",
          "gbak:finishing, closing, and going home"},
         false},
    };
    for (const Case& c : cases) {
        RestoreOutputJudge judge;
        for (const QString& line : c.lines) judge.take(line);
        EXPECT_EQ(judge.complete(), c.complete) << c.lines.join(" | ").toStdString();
    }
    EXPECT_EQ(classifyGbakLine("gbak:writing data for table ERROR_LOG"), GbakLine::Other);
    EXPECT_EQ(classifyGbakLine("gbak: WARNING:function X is not defined"), GbakLine::Warning);
    EXPECT_EQ(classifyGbakLine("ERROR: Backup incomplete"), GbakLine::Error);
}

namespace {
// A small filesystem of its own, full long before the restore is done.
class SmallDisk {
public:
    SmallDisk() {
        if (::geteuid() != 0) return;
        const QByteArray at = QFile::encodeName(dir_.path());
        mounted_ = ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=1m,mode=0777") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};
}  // namespace

TEST(CutShort, RestoreOntoAFullDiskNamesTheFileAndLeavesNothing) {
    const RunContext context;
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root: the full disk cannot be made here";
    Fixture f;
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        Credentials creds = credentialsWith(route.password);
        const QString target = disk.path("R.FDB");
        const MaintenanceResult r = restoreDb(context, creds, route.host, f.full, target);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.text.contains("No space left on device")) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(target)) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains("removed")) << r.text.toStdString();
        EXPECT_EQ(entries(disk.folder()), QStringList());
    }
}

// The connection to the server is cut half-way (a killed server, a pulled
// cable): each operation says which server and what was not done, and
// leaves nothing partial on this computer.
TEST(CutShort, ACutConnectionLeavesNothingHereAndNamesTheServer) {
    const RunContext context;
    const FbServer server;
    NRV_REQUIRE_FB_SERVER(server, "to cut off");
    Fixture f(60000);
    Credentials creds = credentialsWith(server.password);
    const QStringList before = entries(f.dir.path(""));
    const QString temporary = QDir::tempPath();
    const QStringList temporaryBefore =
        QDir(temporary).entryList({QStringLiteral("nrvtemp*")}, QDir::Files | QDir::Hidden);

    struct Case {
        const char* operation;
        std::function<MaintenanceResult(const QString& host)> run;
        const char* notDone;
    };
    const QString backup = f.dir.path("new.fbk");
    const QString target = f.dir.path("NEW.FDB");
    const Case cases[] = {
        {"backup",
         [&](const QString& host) {
             return backupDbToNewFile(context, creds, host, f.db, {backup, 0600});
         },
         "No backup was made"},
        {"restore",
         [&](const QString& host) { return restoreDb(context, creds, host, f.full, target); },
         "partial database"},
        {"copy",
         [&](const QString& host) {
             return copyThroughBackup(context, creds, host, f.db, target, false);
         },
         "No company record was added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        TcpRelay relay;
        relay.cutAfter(300000);
        const MaintenanceResult r = c.run(relay.host());
        EXPECT_TRUE(relay.wasCut());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.text.contains("server " + relay.host())) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(c.notDone)) << r.text.toStdString();
        EXPECT_EQ(entries(f.dir.path("")), before);
        EXPECT_EQ(
            QDir(temporary).entryList({QStringLiteral("nrvtemp*")}, QDir::Files | QDir::Hidden),
            temporaryBefore);
    }
}

// A server that stops answering, and a stop asked for while it is silent:
// the request is given up, however the server behaves.
TEST(CutShort, AHungServerIsGivenUpAndAStopStops) {
    const FbServer server;
    NRV_REQUIRE_FB_SERVER(server, "to hang");
    Fixture f(60000);
    Credentials creds = credentialsWith(server.password);

    struct Case {
        const char* name;
        bool stop;
        const char* said;
    };
    for (const Case& c : {Case{"silence", false, "has not answered for 2 s"},
                          Case{"stop", true, "asked to stop"}}) {
        SCOPED_TRACE(c.name);
        TcpRelay relay;
        relay.stallAfter(100000);
        qint64 kept = 0;
        ServiceRequest request = backupRequest(f.db, QString(), false);
        request.dataSink = [&kept](const char*, qsizetype size) {
            kept += size;
            return QString();
        };
        request.limits.silence = std::chrono::seconds(c.stop ? 3600 : 2);
        request.limits.stop = [&relay, &c] { return c.stop && relay.toClient() >= 100000; };
        const ServiceOutcome outcome =
            FbService().run(addressService(creds, relay.host()), request, {}, {});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.stopped, c.stop);
        EXPECT_EQ(outcome.timedOut, !c.stop);
        EXPECT_TRUE(outcome.error.contains(c.said)) << outcome.error.toStdString();
        EXPECT_TRUE(outcome.error.contains("server " + relay.host()))
            << outcome.error.toStdString();
        EXPECT_GT(kept, 0);
    }
}

// A backup cut short is told in the same words however it was kept: plain,
// compressed by this program, or compressed by pzstd; by a restore and by a
// verification. The file is named, then why: the engine's words, or what
// the decompression found. Nothing is left.
TEST(CutShort, ACutBackupIsIncompleteOrDamagedPlainOrCompressed) {
    const RunContext context;
    Fixture f;
    Credentials creds = credentialsWith(kPassword);
    const QString ours = f.dir.path("ours.fbk.zst");
    const MaintenanceResult made = backupDbToNewFile(context, creds, "", f.db, {ours, 0644, true});
    ASSERT_TRUE(made.ok) << made.text.toStdString();
    const QString peer = f.dir.path("peer.fbk.zst");
    ASSERT_NO_FATAL_FAILURE(pzstd(f.full, peer));

    struct Case {
        QString whole;
        QString cut;
        const char* reason;  // after the file's name; empty: the engine's words
    };
    const Case cases[] = {
        {f.full, "cut.fbk", ""},
        {ours, "cut.fbk.zst", "the compressed data is cut short"},
        {peer, "peer-cut.fbk.zst", "the compressed data is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut.toStdString());
        const QString cut = f.dir.path(c.cut);
        const QByteArray bytes = readAll(c.whole);
        ASSERT_TRUE(writeAll(cut, bytes.left(bytes.size() / 2)));
        QFile::setPermissions(cut, QFile::permissions(cut) | QFileDevice::ReadOther);
        EXPECT_EQ(isCompressedFile(cut), c.whole != f.full);
        const QString sentence = "The backup file " + c.cut + " is incomplete or damaged: ";
        const QStringList before = entries(f.dir.path(""));
        for (const Route& route : routes()) {
            SCOPED_TRACE(route.name);
            Credentials as = credentialsWith(route.password);
            const QString target = f.dir.path("R.FDB");
            const MaintenanceResult r = restoreDb(context, as, route.host, cut, target);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.text.startsWith(sentence + c.reason)) << r.text.toStdString();
            EXPECT_GT(r.text.size(), sentence.size() + 3) << r.text.toStdString();
            EXPECT_FALSE(nameTaken(target));
            EXPECT_EQ(entries(f.dir.path("")), before);
        }
        const MaintenanceResult v = verifyBackup(context, creds, cut, made.tableCounts);
        EXPECT_FALSE(v.ok);
        EXPECT_FALSE(v.inconclusive);
        EXPECT_TRUE(v.text.contains(": it does not restore: " + sentence + c.reason))
            << v.text.toStdString();
    }
}

// A file pzstd made starts with a skippable frame: it is a compressed backup
// all the same, and restores with every row, through either route.
TEST(CutShort, ABackupCompressedByPzstdRestoresWhole) {
    const RunContext context;
    Fixture f;
    const QString peer = f.dir.path("peer.fbk.zst");
    ASSERT_NO_FATAL_FAILURE(pzstd(f.full, peer));
    QFile::setPermissions(peer, QFile::permissions(peer) | QFileDevice::ReadOther);
    EXPECT_TRUE(isCompressedFile(peer));
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        Credentials creds = credentialsWith(route.password);
        const QString target = f.dir.path("R.FDB");
        const MaintenanceResult r = restoreDb(context, creds, route.host, peer, target);
        ASSERT_TRUE(r.ok) << r.text.toStdString();
        EXPECT_EQ(r.text, "Database has been restored: peer.fbk.zst into " + target);
        EXPECT_EQ(countRows(target, "A"), 30000);
        ASSERT_TRUE(QFile::remove(target));
    }
}
