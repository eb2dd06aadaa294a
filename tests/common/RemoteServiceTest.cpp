/*
 * Checks the addresses RemoteService builds and how it judges the replies it gets. The address
 * test needs no server. The other two load a fixture of databases into StandInServer, query it
 * through its base URL, then override the reply for /api to vary status and body one at a time.
 * They end with a loopback port where nothing listens. The yes-or-no calls turn a failed exchange
 * into false, while configLockState reports it as a state of its own.
 */
#include "common/RemoteService.h"

#include <gtest/gtest.h>

#include "StandInServer.h"

using nrv::RemoteService;
using nrv::test::StandInReply;
using nrv::test::StandInServer;

namespace {
// The fixture has to contain both ids, the first unlocked and the second locked with kPassword;
// the tests below fail if the two drift apart.
const QString kOpenId = QStringLiteral("5F0C2A9B7E314D8C9A6B1E2F3C4D5E6F");
const QString kLockedId = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90");
const QString kPassword = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
}  // namespace

TEST(RemoteServiceTest, Addresses) {
    const RemoteService rs(QStringLiteral("http://dbhost:8080"));
    const RemoteService blank(QStringLiteral(" http://dbhost:8080"));
    struct Row {
        QString url;
        const char* expected;
    };
    // In verifyUrl the "&" and "=" of a typed password become %26 and %3D. Left as they are, "pa
    // ss&cmd=x " would end the password early and add a second cmd to the query.
    const Row rows[] = {
        {rs.presenceUrl(kOpenId), "http://dbhost:8080/api?id=5F0C2A9B7E314D8C9A6B1E2F3C4D5E6F"},
        {rs.configLockedUrl(kOpenId),
         "http://dbhost:8080/api?id=5F0C2A9B7E314D8C9A6B1E2F3C4D5E6F&cmd=configlocked"},
        {rs.verifyUrl(kLockedId, kPassword),
         "http://dbhost:8080/api?id=A1B2C3D4E5F60718293A4B5C6D7E8F90&cmd=verify&cfgpass="
         "0123456789ABCDEF0123456789ABCDEF"},
        // Typed passwords and ids are query values, whatever they contain.
        {rs.verifyUrl(QStringLiteral("a&b"), QStringLiteral("pa ss&cmd=x ")),
         "http://dbhost:8080/api?id=a%26b&cmd=verify&cfgpass=pa%20ss%26cmd%3Dx%20"},
        {rs.adminToolsUrl(), "http://dbhost:8080/api?cmd=admintools"},
        {rs.adminActionUrl(RemoteService::AdminAction::Validate, kOpenId),
         "http://dbhost:8080/api?cmd=admintools&action=validate&dbid="
         "5F0C2A9B7E314D8C9A6B1E2F3C4D5E6F"},
        {rs.adminActionUrl(RemoteService::AdminAction::Backup, QStringLiteral("X")),
         "http://dbhost:8080/api?cmd=admintools&action=backup&dbid=X"},
        {rs.adminActionUrl(RemoteService::AdminAction::Copy, QStringLiteral("X")),
         "http://dbhost:8080/api?cmd=admintools&action=copy&dbid=X"},
        // The database id of an administration page is appended as stored.
        {rs.adminActionUrl(RemoteService::AdminAction::Create, QStringLiteral("A&B C")),
         "http://dbhost:8080/api?cmd=admintools&action=create&dbid=A&B C"},
        {rs.restoreUrl(), "http://dbhost:8080/api?cmd=admintools&action=restore"},
        // The base address is used as stored, leading blank included.
        {blank.adminToolsUrl(), " http://dbhost:8080/api?cmd=admintools"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.url, QString::fromLatin1(row.expected));
}

TEST(RemoteServiceTest, ConfigurationChecksAgainstTheStandIn) {
    StandInServer server;
    server.loadRemoteDatabases(
        nrv::test::sourcePath(QStringLiteral("tests/common/fixtures/remoteservice/databases.txt")));
    const RemoteService rs(server.baseUrl());

    EXPECT_TRUE(rs.isPresent(kOpenId));
    EXPECT_TRUE(rs.isPresent(kLockedId));
    EXPECT_FALSE(rs.isPresent(QStringLiteral("00000000000000000000000000000000")));
    EXPECT_FALSE(rs.isConfigLocked(kOpenId));
    EXPECT_TRUE(rs.isConfigLocked(kLockedId));
    EXPECT_TRUE(rs.verifyPassword(kLockedId, kPassword));
    // The added blank reaches the server as %20, so the password is compared with it and fails.
    EXPECT_FALSE(rs.verifyPassword(kLockedId, kPassword + u' '));
    EXPECT_FALSE(rs.verifyPassword(kLockedId, QString()));
    // The null password above is still sent, as an empty cfgpass. The request has to be read here,
    // before later calls replace it.
    auto r = server.lastRequest();
    EXPECT_EQ(r.path, "/api");
    EXPECT_EQ(r.target, "/api?id=" + kLockedId.toStdString() + "&cmd=verify&cfgpass=");

    // Replies count only exactly, with case and without trimming.
    for (const char* reply : {"OK", "ok\n", " ok"}) {
        SCOPED_TRACE(reply);
        // This reply takes the place of the fixture's answers from here on. The same id was
        // present before, so the false below comes from the text alone.
        server.setReply("/api", {200, reply});
        EXPECT_FALSE(rs.isPresent(kOpenId));
    }
    // The body says locked, but a status of 500 outweighs it.
    server.setReply("/api", {500, "1"});
    EXPECT_FALSE(rs.isConfigLocked(kLockedId));

    // No connection is made at all; the three calls must return false and not throw.
    const RemoteService down(
        QStringLiteral("http://127.0.0.1:%1").arg(nrv::test::unusedLoopbackPort()));
    EXPECT_FALSE(down.isPresent(kOpenId));
    EXPECT_FALSE(down.isConfigLocked(kLockedId));
    EXPECT_FALSE(down.verifyPassword(kLockedId, kPassword));
}

TEST(RemoteServiceTest, LockQueryTellsAFailedExchangeApart) {
    StandInServer server;
    server.loadRemoteDatabases(
        nrv::test::sourcePath(QStringLiteral("tests/common/fixtures/remoteservice/databases.txt")));
    const RemoteService rs(server.baseUrl());
    EXPECT_EQ(rs.configLockState(kOpenId), RemoteService::LockState::Unlocked);
    EXPECT_EQ(rs.configLockState(kLockedId), RemoteService::LockState::Locked);
    // An id the server does not know counts as a failed exchange here, not as an unlocked
    // configuration.
    EXPECT_EQ(rs.configLockState(QStringLiteral("UNKNOWN")), RemoteService::LockState::NoReply);
    // An empty 200 reply is an answer: anything but "1" is not locked.
    server.setReply("/api", {200, ""});
    EXPECT_EQ(rs.configLockState(kLockedId), RemoteService::LockState::Unlocked);
    // The body is as empty as in the reply before, so the status alone turns Unlocked into
    // NoReply.
    server.setReply("/api", {500, ""});
    EXPECT_EQ(rs.configLockState(kLockedId), RemoteService::LockState::NoReply);
    const RemoteService down(
        QStringLiteral("http://127.0.0.1:%1").arg(nrv::test::unusedLoopbackPort()));
    EXPECT_EQ(down.configLockState(kLockedId), RemoteService::LockState::NoReply);
}
