// Host/port paths through a real Firebird server. The test script starts the
// server on 127.0.0.1 (scripts/firebird-server.sh) and passes its address
// and SYSDBA password in NRV_FB_HOST and NRV_FB_PASSWORD.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include "FbFixture.h"
#include "FbServer.h"
#include "ScriptedPrompts.h"
#include "TcpRelay.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/RunFiles.h"
#include "maintenance/Validation.h"

using namespace nrv;
using namespace nrv::test;

namespace {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const FbServer server;
        NRV_REQUIRE_FB_SERVER(server, "to test the host paths against");
        host_ = server.host;
        password_ = server.password;
        ASSERT_TRUE(dir_.valid());
        db_ = dir_.path("SALES.FDB");
        createSampleDatabase(db_, host_ + ":", password_);
    }

    Credentials credentials() const { return credentialsWith(password_); }

    // Which protocol the open connection came in by ("TCPv4", or empty for
    // the embedded engine).
    static QString protocolOf(DbConnection& conn) {
        return conn.attachment()
            .execute(
                "SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') AS P "
                "FROM RDB$DATABASE")
            .value(0, "P")
            .toString();
    }

    QString host_;
    QString password_;
    DbFolder dir_;
    QString db_;
};

}  // namespace

TEST_F(ServerTest, EachConnectGoesToItsHostAndABlankHostToTheLastOne) {
    Credentials creds = credentials();
    // A port nothing listens on: a second host that can be told apart.
    const QString deadHost = host_ + "/1";

    DbConnection conn;
    ASSERT_EQ(conn.dbConnect(creds, db_, host_), "");
    EXPECT_TRUE(protocolOf(conn).startsWith("TCP"));

    const QString failed = conn.dbConnect(creds, db_, deadHost);
    EXPECT_TRUE(failed.startsWith("Failed to open new database:\r")) << failed.toStdString();
    EXPECT_FALSE(conn.connected());

    ASSERT_EQ(conn.dbConnect(creds, db_, host_), "");
    // A blank host after a host: still that host, over TCP/IP.
    ASSERT_EQ(conn.dbConnect(creds, db_, "  "), "");
    EXPECT_TRUE(protocolOf(conn).startsWith("TCP"));
    EXPECT_EQ(conn.param("Server"), host_);
    EXPECT_FALSE(conn.hasParam("Protocol"));

    // ... and after the dead host, the dead host again.
    EXPECT_NE(conn.dbConnect(creds, db_, deadHost), "");
    EXPECT_NE(conn.dbConnect(creds, db_, ""), "");

    // Never connected to a host: the embedded engine.
    DbConnection local;
    ASSERT_EQ(local.dbConnect(creds, db_, ""), "");
    EXPECT_TRUE(protocolOf(local).isEmpty());
}

TEST_F(ServerTest, WrongPasswordIsTheServersMessage) {
    const RunContext context;
    MemTable firebird;
    makeFirebirdTable(firebird, true, "SYSDBA", "not-the-password");
    Credentials creds(&firebird, [] { return QStringLiteral("unused"); });

    DbConnection conn;
    const QString failed = conn.dbConnect(creds, db_, host_);
    EXPECT_TRUE(failed.startsWith("Failed to open new database:\r"));
    EXPECT_TRUE(failed.contains("user name and password are not defined")) << failed.toStdString();
    EXPECT_FALSE(failed.contains("not-the-password"));

    const MaintenanceResult backup =
        backupDb(context, creds, host_, db_, dir_.path("x.fbk"), false);
    EXPECT_FALSE(backup.ok);
    EXPECT_TRUE(backup.text.contains("user name and password are not defined"))
        << backup.text.toStdString();
    EXPECT_FALSE(backup.text.contains("not-the-password"));
}

TEST_F(ServerTest, BackupRestoreAndValidationThroughTheServer) {
    Credentials creds = credentials();
    RecordingLog log;
    ScriptedPrompts prompts;
    const RunContext context(prompts, log);

    const MaintenanceResult backup =
        backupDb(context, creds, host_, db_, dir_.path("SALES.fbk"), false);
    ASSERT_TRUE(backup.ok) << backup.text.toStdString();
    const QString restored = dir_.path("COPY.FDB");
    const MaintenanceResult restore =
        restoreDb(context, creds, host_, dir_.path("SALES.fbk"), restored);
    ASSERT_TRUE(restore.ok) << restore.text.toStdString();
    EXPECT_EQ(restore.text, "Database has been restored: SALES.fbk into " + restored);

    for (const char* mode : {"Check", "Repair", "Sweep", "Analyze"}) {
        const MaintenanceResult r =
            validateDb(context, creds, host_, restored, parseValidateMode(mode), {});
        EXPECT_TRUE(r.ok) << mode << ": " << r.text.toStdString();
        EXPECT_EQ(r.text, "Validation Complete: COPY.FDB");
    }
    EXPECT_TRUE(log.lines.contains("Processed index [IDX_ORDERS_CUSTOMER]"));

    DbConnection conn;
    ASSERT_EQ(conn.dbConnect(creds, restored, host_), "");
    EXPECT_EQ(conn.attachment().execute("SELECT COUNT(*) AS N FROM ORDERS").value(0, "N").toInt(),
              20);

    // The open connection makes the server refuse a validation.
    const MaintenanceResult busy =
        validateDb(context, creds, host_, restored, ValidateMode::Check, {});
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.warned) << busy.text.toStdString();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              "Validation requires exclusive access, this database is in use");
}

// The server sends the backup and this process writes it into a file of its
// own: owned here, private, never over an existing file, wherever the server
// runs.
TEST_F(ServerTest, BackupFromTheServerIsWrittenHereIntoANewFile) {
    const RunContext context;
    Credentials creds = credentials();
    const QString file = dir_.path("streamed.fbk");
    const MaintenanceResult backup = backupDbToNewFile(context, creds, host_, db_, {file, 0600});
    ASSERT_TRUE(backup.ok) << backup.text.toStdString();
    EXPECT_EQ(backup.text, "Backup created: streamed.fbk");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Private to this process's user: restored here, not by the server's account.
    const QString restored = dir_.path("RESTORED.FDB");
    const MaintenanceResult restore = restoreDb(context, creds, "", file, restored);
    ASSERT_TRUE(restore.ok) << restore.text.toStdString();
    EXPECT_EQ(countRows(restored, "CUSTOMERS"), 20);

    const QByteArray before = readAll(file);
    const MaintenanceResult again = backupDbToNewFile(context, creds, host_, db_, {file, 0600});
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.text.contains("already exists")) << again.text.toStdString();
    EXPECT_EQ(readAll(file), before);

    // The server's refusal is its message, and no file is left.
    const MaintenanceResult missing = backupDbToNewFile(
        context, creds, host_, dir_.path("missing.fdb"), {dir_.path("m.fbk"), 0600});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.text.contains("missing.fdb")) << missing.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir_.path("m.fbk")));
}

// The window's backup through a server over a file the user agreed to
// replace: that file is never written over in place. A server on this
// computer sends the backup into a private file here that replaces the
// chosen one only once complete; cut off half-way, the chosen file is as it
// was. A server elsewhere writes a name that cannot exist there yet.
TEST_F(ServerTest, AWindowBackupThroughAServerNeverWritesOverAFileInPlace) {
    const RunContext context;
    Credentials creds = credentials();
    const QString big = dir_.path("BIG.FDB");
    createRowsDatabase(big, 30000);
    // The server's account opens it too.
    ASSERT_TRUE(QFile::setPermissions(big, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::WriteGroup | QFile::ReadOther |
                                               QFile::WriteOther));
    const QString keep = dir_.path("KEEP.fbk");
    ASSERT_TRUE(writeAll(keep, "last week's backup"));
    const qsizetype slash = host_.indexOf('/');
    TcpRelay relay(slash < 0 ? 3050 : host_.mid(slash + 1).toUShort());
    const auto leftovers = [&] {
        return QDir(dir_.path("")).entryList({".*.nrv-*"}, QDir::Files | QDir::Hidden);
    };

    struct Case {
        const char* what;
        qint64 cutAfter;
    };
    for (const Case& c : {Case{"the server cut off half-way", 200000}, Case{"complete", -1}}) {
        relay.cutAfter(c.cutAfter);
        const MaintenanceResult r =
            backupDbToChosenFile(context, creds, relay.host(), big, keep, true);
        const bool complete = c.cutAfter < 0;
        EXPECT_EQ(r.ok, complete) << c.what << ": " << r.text.toStdString();
        EXPECT_EQ(relay.wasCut(), !complete) << c.what;
        EXPECT_EQ(readAll(keep) == "last week's backup", !complete) << c.what;
        EXPECT_EQ(leftovers(), QStringList()) << c.what;
        if (!complete) {
            // The message tells what became of the chosen file, not that it went.
            EXPECT_TRUE(r.text.endsWith("No backup was made; its partial copy was removed and " +
                                        keep + " is unchanged."))
                << r.text.toStdString();
        }
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(keep).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    const QString restored = dir_.path("RESTORED.FDB");
    ASSERT_TRUE(restoreDb(context, creds, "", keep, restored).ok);
    EXPECT_EQ(countRows(restored, "A"), 30000);

    // A server on another computer: a new name, told in the result.
    const QByteArray before = readAll(keep);
    const MaintenanceResult r = backupDbToChosenFile(context, creds, host_, big, keep, false);
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(readAll(keep), before);
    const QStringList written =
        QDir(dir_.path("")).entryList({"KEEP.*-" + runMark() + ".fbk"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(r.text, "Backup created: " + dir_.path(written[0]) + " on the server " + host_ +
                          " (a new name, so that no file there is written over)");
}
