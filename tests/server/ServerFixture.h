/*
 * Gives each test its own temporary program folder, a client configuration without a file and a
 * server configuration built on it. SetUp brings these to the state after a first start, and the
 * helpers then add posted rows or change the address through the same tables the tests inspect.
 */
#pragma once

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "config/ClientConfig.h"
#include "config/Container.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"

namespace nrv::test {

// A program folder with a freshly started client configuration (no file
// yet) and the server tables made as the window makes them.
class ServerFixture : public ::testing::Test {
protected:
    // The default password and shared folder must be set before loadServerConfig(true), which
    // writes them into the first settings row.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        client.setAppPath(dir.path() + QLatin1Char('/'));
        client.loadConfigFile();
        server.setDefaultDbPassword(QStringLiteral("fbsecret"));
        server.setSharedDocsDirectory(QStringLiteral("/srv/shared"));
        server.loadServerConfig(true);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The configurations' RecIDs in row order.
    QList<qlonglong> recIds() const {
        QList<qlonglong> out;
        const MemTable& t = server.configurations();
        for (int r = 0; r < t.allRecordCount(); ++r)
            out << t.cell(r, serverfield::RecID).toLongLong();
        return out;
    }

    // Appends a configuration with these values and posts it.
    qlonglong addConfiguration(const QString& description, bool active = true) {
        // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used
        // in a function that returns one.
        EXPECT_TRUE(server.appendConfiguration());
        MemTable& t = server.configurations();
        t.setValue(serverfield::DatabaseDescription, description);
        t.setValue(serverfield::DatabasePath, QStringLiteral("/data/") + description + ".fdb");
        t.setValue(serverfield::RecordActive, active);
        t.setValue(serverfield::ClientPassword, QStringLiteral("CLIENTPW") + description);
        t.setValue(serverfield::FBPassword, QStringLiteral("FBPW") + description);
        // Read before the post, while the new row is certain to be the current one.
        const qlonglong id = t.value(serverfield::RecID).toLongLong();
        t.post();
        return id;
    }

    void setServerAddress(const QString& host, const QVariant& port) {
        MemTable& s = server.settings();
        s.edit();
        s.setValue(serverfield::Host, host);
        s.setValue(serverfield::HttpPort, port);
        s.post();
    }

    // Accepts 32 uppercase hex digits, without braces or hyphens.
    static bool isCompactGuid(const QString& s) {
        static const QRegularExpression re(QStringLiteral("^[0-9A-F]{32}$"));
        return re.match(s).hasMatch();
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    ClientConfig client;
    // Must stay below client, since members are constructed in order of declaration and this one
    // takes client.
    ServerConfig server{client};
};

}  // namespace nrv::test
