#include "ServerFixture.h"
#include "StandInServer.h"
#include "config/CompanyFields.h"
#include "server/ConfigLoad.h"

namespace nrv::test {
namespace {

namespace sf = serverfield;

// The same id is registered with the service, written to the file as DatabaseURL and sent as the
// id of each request, which ties the three together.
const std::string kAlpha = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
const std::string kBeta = "F9E8D7C6B5A4938271605F4E3D2C1B0A";

// A client on a workstation loading files the server side wrote.
class ConfigLoadTest : public ServerFixture {
protected:
    struct Row {
        QString description;
        QString hostAndPort;
        QString id;
    };

    // A client configuration file holding these configurations.
    QString writeFile(const QList<Row>& rows) {
        QList<FieldDef> layout = ServerConfig::dbConfigLayout();
        // The address is added to the server's own layout because a client file has to say where
        // the service is. At 500 characters the column can hold an address that is too long, so
        // refusing it is left to the loader.
        layout.append({sf::HostandPort, FieldType::AnsiString, 500});
        MemTable t;
        t.setFieldDefs(layout);
        t.open();
        for (const Row& r : rows) {
            t.append();
            t.setValue(sf::DatabaseDescription, r.description);
            t.setValue(sf::HostandPort, r.hostAndPort);
            t.setValue(sf::DatabaseURL, r.id);
            // The keys are built from the id, so a key that lands in the wrong company is noticed.
            t.setValue(sf::ConnectionKey1, QStringLiteral("K1") + r.id);
            t.setValue(sf::ConnectionKey2, QStringLiteral("K2") + r.id);
            t.post();
        }
        ConfigContainer c;
        c.clear();
        // Only fills the container in memory; writeFile below puts it on disk under a name of our
        // own.
        saveTableToContainer(t, QStringLiteral("DBCONFIG"), c, {.toFile = false});
        // The counter gives each call its own file, clientconfig1.txt first, so a test can write a
        // second file without losing the first.
        const QString file = path(QStringLiteral("clientconfig%1.txt").arg(++files_));
        c.writeFile(file);
        return file;
    }

    // The callback stands in for the password dialog. Returning false means cancelled. A blank
    // entry returns true but leaves password as it was, so the loader sends the password typed
    // before once more.
    bool load(const QString& file) {
        return loadClientConfigurationFile(client, file, [this](QString& password) {
            ++dialogs;
            // An empty queue counts as a cancel, so a dialog that a test did not expect cannot
            // block it; the dialogs counter reveals it.
            if (typed.empty()) return false;  // cancelled
            const QString text = typed.front();
            typed.pop_front();
            if (!isBlank(text)) password = text;
            return true;
        });
    }

    // Remote companies as (name, address, id, key1).
    QList<QStringList> remoteCompanies() const {
        QList<QStringList> out;
        const MemTable& c = client.companies();
        for (int r = 0; r < c.allRecordCount(); ++r) {
            // Local companies are skipped, so a test can compare the whole list with just the
            // configurations it loaded.
            if (!c.cell(r, field::RemoteDatabase).toBool()) continue;
            out.append({c.cell(r, field::CompanyName).toString(),
                        c.cell(r, field::ComputerName).toString(),
                        c.cell(r, field::DatabasePath).toString(),
                        c.cell(r, field::ConnectionKey1).toString()});
        }
        return out;
    }

    // Path and query of each request in the order of arrival, so a test can check the sequence as
    // well as the content.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) out.push_back(r.target);
        return out;
    }

    StandInServer service;
    std::deque<QString> typed;  // what the password dialog gets, in order
    int dialogs = 0;
    int files_ = 0;
};

TEST_F(ConfigLoadTest, TwoConfigurationsAddedThenUpdatedOnlyWhenAsked) {
    service.addRemoteDatabase(kAlpha);
    service.addRemoteDatabase(kBeta);
    const QString base = service.baseUrl();
    // Both rows have the same address and differ only in the id, so the id has to be part of what
    // identifies a configuration.
    const QString file = writeFile({{"Alpha", base, QString::fromStdString(kAlpha)},
                                    {"Beta", base, QString::fromStdString(kBeta)}});
    EXPECT_TRUE(load(file));
    EXPECT_EQ(prompts.texts(), QStringList{"Company configurations were loaded"});
    const QList<QStringList> expected = {
        {"Alpha", base, QString::fromStdString(kAlpha), "K1" + QString::fromStdString(kAlpha)},
        {"Beta", base, QString::fromStdString(kBeta), "K1" + QString::fromStdString(kBeta)}};
    EXPECT_EQ(remoteCompanies(), expected);
    EXPECT_EQ(dialogs, 0);
    // Presence, then the lock query, for each.
    const std::string a = "/api?id=" + kAlpha, b = "/api?id=" + kBeta;
    EXPECT_EQ(targets(),
              (std::vector<std::string>{a, a + "&cmd=configlocked", b, b + "&cmd=configlocked"}));

    // The second time each one asks; No to both changes nothing, and says so.
    prompts.shown.clear();
    // One answer for each question, queued in advance. The address and the id appear in the
    // question joined together, with nothing between them.
    prompts.answerNo();
    prompts.answerNo();
    EXPECT_FALSE(load(file));
    EXPECT_EQ(prompts.texts(),
              (QStringList{
                  "The company configuration - Alpha, exists with the same remote "
                  "location (" +
                      base + QString::fromStdString(kAlpha) + "), would you like to update Alpha?",
                  "The company configuration - Beta, exists with the same remote "
                  "location (" +
                      base + QString::fromStdString(kBeta) + "), would you like to update Beta?",
                  "No company configurations were loaded"}));
    EXPECT_EQ(remoteCompanies(), expected);

    // Yes updates the company in place.
    const QString renamed = writeFile({{"Alpha Ltd", base, QString::fromStdString(kAlpha)}});
    prompts.answerYes();
    EXPECT_TRUE(load(renamed));
    ASSERT_EQ(remoteCompanies().size(), 2);
    EXPECT_EQ(remoteCompanies()[0][0], "Alpha Ltd");
    // Posted, so stored at once: the file holds the new name.
    EXPECT_FALSE(client.companies().isModified());
    ConfigContainer stored;
    // Read into a new container and table, so the check sees what is on disk and not the client's
    // memory.
    stored.readFile(client.configFilePath());
    MemTable back;
    ASSERT_TRUE(loadTableFromContainer(back, QStringLiteral("COMPANIES"), stored));
    EXPECT_EQ(back.cell(0, field::CompanyName).toString(), "Alpha Ltd");
}

TEST_F(ConfigLoadTest, LockedConfigurations) {
    // The password ends with a space and holds characters that must be
    // encoded to arrive as typed.
    const QString password = QStringLiteral("Se+cr&t=1 ");
    service.addRemoteDatabase(kAlpha, password.toStdString());
    service.addRemoteDatabase(kBeta, password.toStdString());
    const std::string gamma = "00112233445566778899AABBCCDDEEFF";
    service.addRemoteDatabase(gamma, "other");
    const QString base = service.baseUrl();
    const QString file = writeFile({{"Alpha", base, QString::fromStdString(kAlpha)},
                                    {"Beta", base, QString::fromStdString(kBeta)},
                                    {"Gamma", base, QString::fromStdString(gamma)}});
    // Typed for the first; confirmed blank for the second (the one typed
    // before goes again); confirmed blank for the third, whose password
    // differs.
    typed = {password, QStringLiteral("   "), QString()};
    EXPECT_TRUE(load(file));
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(prompts.texts(),
              (QStringList{"Incorrect password", "Company configurations were loaded"}));
    ASSERT_EQ(remoteCompanies().size(), 2);
    // Plus becomes %2B, ampersand %26, equals %3D and the final space %20. Sent raw, the ampersand
    // would end the parameter and the plus could arrive as a space.
    const std::string encoded = "Se%2Bcr%26t%3D1%20";
    int verifies = 0;
    for (const std::string& t : targets()) {
        if (t.find("cmd=verify") == std::string::npos) continue;
        ++verifies;
        EXPECT_NE(t.find("&cmd=verify&cfgpass=" + encoded), std::string::npos) << t;
    }
    // The loop above would pass without a single verify request, so their number is checked too:
    // one for each dialog.
    EXPECT_EQ(verifies, 3);

    // A cancelled dialog skips silently; with nothing accepted the load says so.
    prompts.shown.clear();
    service.clearRequests();
    dialogs = 0;
    const QString one = writeFile({{"Gamma", base, QString::fromStdString(gamma)}});
    // The queue is empty by now, so this dialog is cancelled. The password from the load before
    // must not be tried instead, hence no verify request at all.
    EXPECT_FALSE(load(one));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(prompts.texts(), QStringList{"No company configurations were loaded"});
    for (const std::string& t : targets()) EXPECT_EQ(t.find("verify"), std::string::npos) << t;
}

TEST_F(ConfigLoadTest, UnreachableOrSilentServiceSkipsTheConfiguration) {
    service.addRemoteDatabase(kAlpha);
    service.addRemoteDatabase(kBeta, "secret");
    service.failLockQuery(kBeta);
    // Three ways to fail: nothing listens at this address, the service does not know the id, and
    // the lock query gets a failing reply.
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(unusedLoopbackPort());
    const std::string unknown = "11111111111111111111111111111111";
    const QString file =
        writeFile({{"Down", down, QString::fromStdString(kAlpha)},
                   {"Unknown", service.baseUrl(), QString::fromStdString(unknown)},
                   {"NoLockReply", service.baseUrl(), QString::fromStdString(kBeta)}});
    EXPECT_FALSE(load(file));
    EXPECT_EQ(
        prompts.texts(),
        (QStringList{
            "Sorry, unable to the connect to the remote configuration [Down], will be skipped",
            "Sorry, unable to the connect to the remote configuration [Unknown], will be "
            "skipped",
            "Sorry, unable to the connect to the remote configuration [NoLockReply], will "
            "be skipped",
            "No company configurations were loaded"}));
    // Beta has a password, but without an answer to the lock query the loader skips it before
    // asking for one.
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(remoteCompanies().isEmpty());
}

TEST_F(ConfigLoadTest, AnEmptyLockReplyMeansNotLocked) {
    // A service whose lock query says nothing (status 200, empty body) has
    // answered: the configuration is not locked and is added unasked.
    service.addRemoteDatabase(kAlpha, "secret");
    // Unlike the failing reply in the test before, the status here is 200, and that alone decides
    // between skipping and adding.
    service.failLockQuery(kAlpha, 200);
    const QString base = service.baseUrl();
    EXPECT_TRUE(load(writeFile({{"Alpha", base, QString::fromStdString(kAlpha)}})));
    EXPECT_EQ(prompts.texts(), QStringList{"Company configurations were loaded"});
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(remoteCompanies().size(), 1);
    EXPECT_EQ(remoteCompanies()[0][0], "Alpha");
}

TEST_F(ConfigLoadTest, AddressesThatCannotBeUsedAsTheyStandAreRefused) {
    service.addRemoteDatabase(kAlpha);
    const QString hostPort = service.baseUrl().mid(QStringLiteral("http://").size());
    // The 40 extra characters and the slash take the address past the limit of 50 that the message
    // names.
    const QString longAddress = service.baseUrl() + QStringLiteral("/") + QString(40, u'x');
    const QString file = writeFile({{"NoScheme", hostPort, QString::fromStdString(kAlpha)},
                                    {"TooLong", longAddress, QString::fromStdString(kAlpha)}});
    EXPECT_FALSE(load(file));
    const QStringList t = prompts.texts();
    ASSERT_EQ(t.size(), 3);
    EXPECT_TRUE(t[0].contains("[NoScheme]") && t[0].contains("http://")) << t[0].toStdString();
    EXPECT_TRUE(t[1].contains("[TooLong]") && t[1].contains("50")) << t[1].toStdString();
    EXPECT_EQ(t[2], "No company configurations were loaded");
    // Both rows were refused from their text alone, before anything was sent to the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ConfigLoadTest, FilesWithoutConfigurations) {
    // Counts local companies too, so a failed load that removed or added any record would show.
    const int companiesBefore = client.companies().allRecordCount();
    // A container without the member.
    ConfigContainer other;
    other.clear();
    MemTable general;
    general.setFieldDefs(ClientConfig::generalLayout());
    general.open();
    saveTableToContainer(general, QStringLiteral("GENERAL"), other, {.toFile = false});
    const QString noMember = path(QStringLiteral("other.txt"));
    other.writeFile(noMember);
    EXPECT_FALSE(load(noMember));
    EXPECT_EQ(prompts.texts(), QStringList{"No company configurations were loaded"});

    // Not a container at all, and a file that is not there.
    for (const QString& bad : {path(QStringLiteral("garbage.txt")), path(QStringLiteral("none"))}) {
        SCOPED_TRACE(bad.toStdString());
        // Only garbage.txt is written, so the second path stays a file that does not exist.
        writeAll(path(QStringLiteral("garbage.txt")), "{\"not\": [a container");
        prompts.shown.clear();
        EXPECT_FALSE(load(bad));
        // Exactly one box, the error. The message that no configurations were loaded belongs to
        // files that could be read and must not follow here.
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
        EXPECT_EQ(client.companies().allRecordCount(), companiesBefore);
    }
}

TEST_F(ConfigLoadTest, ExportedFileLoadsOnTheClient) {
    service.addRemoteDatabase(kAlpha);
    // Leaves a new record open for editing; the fields are set next, and post stores them. The id
    // is read before that, while the record is certainly the current one.
    ASSERT_TRUE(server.appendConfiguration());
    MemTable& t = server.configurations();
    t.setValue(sf::DatabaseDescription, QStringLiteral("Alpha"));
    t.setValue(sf::DatabaseURL, QString::fromStdString(kAlpha));
    const qlonglong id = t.value(sf::RecID).toLongLong();
    t.post();
    // Address and port are set apart from each other, and the export has to join them: the loaded
    // company below must hold the full base URL of the service.
    setServerAddress(QStringLiteral("http://127.0.0.1"), service.port());
    const QString file = path(QStringLiteral("exported.txt"));
    ASSERT_EQ(server.writeExportFile({id}, file), 1);
    EXPECT_TRUE(load(file));
    ASSERT_EQ(remoteCompanies().size(), 1);
    // This test sets no connection key. The key is read from the server's own record, so the check
    // shows that it came through export and load unchanged.
    EXPECT_EQ(remoteCompanies()[0],
              (QStringList{"Alpha", service.baseUrl(), QString::fromStdString(kAlpha),
                           t.asString(sf::ConnectionKey1)}));
}

}  // namespace
}  // namespace nrv::test
