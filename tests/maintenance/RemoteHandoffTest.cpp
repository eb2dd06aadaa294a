#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTest>

#include "ScriptedPrompts.h"
#include "StandInOpener.h"
#include "TempDir.h"
#include "common/RunContext.h"
#include "config/MemTable.h"
#include "maintenance/RemoteHandoff.h"

using namespace nrv;

namespace {

// The company row the hand-off reads: its server and its database id.
void oneCompany(MemTable& companies, const QString& host, const QString& id) {
    companies.setFieldDefs({{"ComputerName", FieldType::AnsiString, 50},
                            {"DatabasePath", FieldType::AnsiString, 500}});
    companies.open();
    companies.append();
    companies.setValue("ComputerName", host);
    companies.setValue("DatabasePath", id);
    companies.post();
}

}  // namespace

TEST(RemoteHandoff, AddressesKeepHostAndIdAsStored) {
    struct Case {
        RemoteCommand command;
        QString host, id, expected;
    };
    const QList<Case> cases = {
        {RemoteCommand::Validate, "http://srv:8080", "7",
         "http://srv:8080/api?cmd=admintools&action=validate&dbid=7"},
        {RemoteCommand::Backup, " http://srv:8080", "7",
         " http://srv:8080/api?cmd=admintools&action=backup&dbid=7"},
        {RemoteCommand::Copy, "http://srv:8080", "a&b c",
         "http://srv:8080/api?cmd=admintools&action=copy&dbid=a&b c"},
        {RemoteCommand::Create, "http://srv:8080", "12",
         "http://srv:8080/api?cmd=admintools&action=create&dbid=12"},
        {RemoteCommand::Restore, "http://srv:8080", "12",
         "http://srv:8080/api?cmd=admintools&action=restore"},
        {RemoteCommand::AdminTools, "myserver:8080", "12", "myserver:8080/api?cmd=admintools"},
        {RemoteCommand::Backup, "   ", "12", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remoteHandoffAddress(c.command, c.host, c.id), c.expected)
            << c.expected.toStdString();
}

TEST(RemoteHandoff, HandsTheAddressUnchangedToTheOpener) {
    test::StandInOpener opener;
    ASSERT_TRUE(opener.ready());
    test::ScriptedPrompts prompts;
    const RunContext context(prompts);
    MemTable companies;
    oneCompany(companies, " http://127.0.0.1:8080", "3&x=1");
    const QString sent = remoteHandoff(context, RemoteCommand::Validate, companies);
    EXPECT_EQ(sent, " http://127.0.0.1:8080/api?cmd=admintools&action=validate&dbid=3&x=1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(opener.recordFile()); }, 5000));
    EXPECT_EQ(opener.recorded(), sent + "\n");
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A host taken from a configuration or an import may name anything the
// opener can act on; only a plain web address of a host is handed over.
TEST(RemoteHandoff, OpensOnlyWebAddressesOfAHost) {
    test::StandInOpener opener;
    ASSERT_TRUE(opener.ready());
    // A local program on PATH beside the opener that the hand-off must never run.
    const QString program = opener.folder() + "/tool";
    const QString ran = opener.folder() + "/ran.txt";
    ASSERT_TRUE(test::writeAll(program, "#!/bin/sh\ntouch '" + ran.toUtf8() + "'\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString refused[] = {
        "file:///etc/passwd",
        "smb://fileserver/share",
        "ssh://srv:22",
        "ftp://srv:21",
        "javascript:alert(1)",
        "x-norvane-handler://srv:8080",
        "myserver:8080",
        program,
        "./tool",
        "http:srv:8080",
        "https://",
        "https://:8080",
        "https://user:secret@srv:8080",
        "https://srv:8080/admin",
        "https://srv:8080/",
        "https://srv:8080?x=1",
        "https://srv:8080#x",
        "https://srv:99999",
        "https://s rv:8080",
        "https://srv\t:8080",
    };
    test::ScriptedPrompts prompts;
    const RunContext context(prompts);
    MemTable companies;
    oneCompany(companies, QString(), "7");
    for (const QString& host : refused) {
        SCOPED_TRACE(host.toStdString());
        companies.edit();
        companies.setValue("ComputerName", host);
        companies.post();
        prompts.shown.clear();
        EXPECT_EQ(remoteHandoff(context, RemoteCommand::Backup, companies), QString());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
        EXPECT_TRUE(prompts.shown[0].text.contains(host)) << prompts.shown[0].text.toStdString();
        EXPECT_TRUE(prompts.shown[0].text.contains("Nothing was opened"));
    }

    // What is accepted goes through, and it is the only thing the opener saw.
    const QString accepted[] = {"http://srv", "https://srv.example.com:8443", "HTTPS://[::1]:9",
                                " http://127.0.0.1:8080"};
    QString expected;
    for (const QString& host : accepted) {
        SCOPED_TRACE(host.toStdString());
        companies.edit();
        companies.setValue("ComputerName", host);
        companies.post();
        prompts.shown.clear();
        const QString sent = remoteHandoff(context, RemoteCommand::Restore, companies);
        EXPECT_EQ(sent, host + "/api?cmd=admintools&action=restore");
        EXPECT_TRUE(prompts.shown.isEmpty());
        expected += sent + "\n";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return opener.recorded().toUtf8().size() >= expected.toUtf8().size(); }, 5000));
    }
    EXPECT_EQ(opener.recorded(), expected);
    EXPECT_FALSE(QFile::exists(ran));
}
