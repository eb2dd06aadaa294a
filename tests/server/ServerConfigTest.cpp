/*
 * Drives ServerConfig against a real configuration file in a temporary folder, from the first
 * settings row through adding, changing, storing and exporting configurations. Answers and file
 * choices are queued on prompts before the call that will ask for them, and what was shown is read
 * back afterwards. Changes are checked in the live tables, and where storage matters the file is
 * read again through a new ConfigContainer. The export tests set the server address first, because
 * the exported host and port come from the settings row and not from the configurations.
 */
#include <QSet>

#include "ServerFixture.h"

namespace nrv::test {
namespace {

namespace sf = serverfield;

using ServerConfigTest = ServerFixture;

TEST_F(ServerConfigTest, InitialServerSettings) {
    const MemTable& s = server.settings();
    ASSERT_EQ(s.allRecordCount(), 1);
    // The password is the one SetUp hands over before loadServerConfig(true), so this also shows
    // that the first row picks up the default given to it.
    EXPECT_EQ(s.asString(sf::FBUsername), "SYSDBA");
    EXPECT_EQ(s.asString(sf::FBPassword), "fbsecret");
    EXPECT_TRUE(s.asBool(sf::Https));
    EXPECT_EQ(s.asInt(sf::HttpPort), 2001);
    // All four directories start from the same rule: the shared folder of the fixture,
    // /srv/shared, with Norvane appended.
    for (QLatin1String d :
         {sf::ArchiveDirectory, sf::DocsDirectory, sf::PublicDirectory, sf::DefautDBDirectory})
        EXPECT_EQ(s.asString(d), "/srv/shared/Norvane") << QString(d).toStdString();
    EXPECT_TRUE(server.configurations().isActive());
    EXPECT_EQ(server.configurations().allRecordCount(), 0);
    // Without init nothing is made again.
    server.settings().edit();
    server.settings().setValue(sf::Host, QStringLiteral("https://db.example"));
    server.settings().post();
    // Passing false must leave the existing row alone. A rebuilt row would lose the Host posted
    // just above.
    server.loadServerConfig(false);
    EXPECT_EQ(s.asString(sf::Host), "https://db.example");
}

// Blank means nothing but whitespace, tabs and line ends included. A value with other characters
// is kept exactly, so " /restore " keeps its outer spaces and is not trimmed.
TEST_F(ServerConfigTest, BlankDirectoriesBecomeTheSharedFolder) {
    struct Case {
        QLatin1String field;
        const char* value;
        const char* stored;
    };
    const Case cases[] = {
        {sf::ArchiveDirectory, "   ", "/srv/shared/Norvane"},
        {sf::DocsDirectory, "\t \r\n", "/srv/shared/Norvane"},
        {sf::PublicDirectory, "", "/srv/shared/Norvane"},
        {sf::DefautDBDirectory, " /restore ", " /restore "},
        {sf::ArchiveDirectory, "/archive", "/archive"},
    };
    MemTable& s = server.settings();
    // The cases run one after another on the same settings row. The archive directory therefore
    // goes from blank to the default in the first case and to /archive in the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        s.edit();
        s.setValue(c.field, QString::fromLatin1(c.value));
        s.post();
        EXPECT_EQ(s.asString(c.field), QString::fromLatin1(c.stored));
        // A posted settings row stays marked as modified. The configurations table differs: its
        // marker is back at 0 after a post, because that post has already been stored.
        EXPECT_EQ(s.modifiedMarker(), MemTable::kModified);
    }
    // Each directory on its own: the one set stays, the others keep theirs.
    EXPECT_EQ(s.asString(sf::DocsDirectory), "/srv/shared/Norvane");
    EXPECT_EQ(s.asString(sf::DefautDBDirectory), " /restore ");
}

TEST_F(ServerConfigTest, NewConfigurationsGetDistinctCompactIds) {
    addConfiguration(QStringLiteral("Alpha"));
    addConfiguration(QStringLiteral("Beta"));
    const MemTable& t = server.configurations();
    ASSERT_EQ(t.allRecordCount(), 2);
    // A set drops duplicates, so two rows with three ids each give 6 entries only if no id
    // repeats, neither within a row nor between the rows.
    QSet<QString> seen;
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(t.cell(r, sf::RecordActive).toBool());
        for (QLatin1String f : {sf::DatabaseURL, sf::ConnectionKey1, sf::ConnectionKey2}) {
            const QString v = t.cell(r, f).toString();
            EXPECT_TRUE(isCompactGuid(v)) << v.toStdString();
            seen.insert(v);
        }
    }
    EXPECT_EQ(seen.size(), 6);
}

TEST_F(ServerConfigTest, BlankSubFoldersGetTheirDefaults) {
    ASSERT_TRUE(server.appendConfiguration());
    MemTable& t = server.configurations();
    // The appended row is still being edited, so values go in without edit(). The three spaces
    // count as blank, and the defaults are checked after the post.
    t.setValue(sf::ArchiveSubFolder, QStringLiteral("   "));
    t.setValue(sf::DocsSubFolder, QStringLiteral("Docs2"));
    t.post();
    EXPECT_EQ(t.asString(sf::ArchiveSubFolder), "Archive");
    EXPECT_EQ(t.asString(sf::DocsSubFolder), "Docs2");
    EXPECT_EQ(t.asString(sf::PublicSubFolder), "Public");
}

// Append, new keys and a new client password all need random bytes. When the source fails, each
// must report an error and leave the stored row, the row count and the edit state as they were.
TEST_F(ServerConfigTest, FailedRandomSourceChangesNothing) {
    const qlonglong id = addConfiguration(QStringLiteral("Alpha"));
    MemTable& t = server.configurations();
    const QVector<QVariant> before = t.rowValues(0);
    // Replaced only after Alpha exists, since adding a configuration draws its ids from the same
    // source.
    server.setRandomSource([](unsigned char*, std::size_t) { return false; });

    EXPECT_FALSE(server.appendConfiguration());
    EXPECT_EQ(t.allRecordCount(), 1);
    EXPECT_FALSE(t.isEditing());

    // A yes is queued so that the refusal comes from the random source and not from an unanswered
    // question.
    prompts.answerYes();
    EXPECT_FALSE(server.regenerateConnectionKeys(id));
    prompts.answerYes();
    EXPECT_FALSE(server.changeClientPassword(id).has_value());
    EXPECT_EQ(t.rowValues(0), before);
    EXPECT_FALSE(t.isEditing());
    int errors = 0;
    // Counts by kind and text, because the confirmation questions are recorded in the same list.
    // The three errors belong to the append, the keys and the password.
    for (const auto& s : prompts.shown)
        if (s.kind == MsgKind::Error && s.text.contains("secure random")) ++errors;
    EXPECT_EQ(errors, 3);

    // The new-record rule itself refuses too, for a row started any other way.
    EXPECT_THROW(t.append(), Error);
    EXPECT_EQ(t.allRecordCount(), 1);
    EXPECT_FALSE(t.isEditing());
}

TEST_F(ServerConfigTest, RegenerateKeysAsksFirst) {
    addConfiguration(QStringLiteral("Alpha"));
    const qlonglong id = addConfiguration(QStringLiteral("Beta"));
    MemTable& t = server.configurations();
    t.first();  // the action follows the RecID, not the current row
    const QString k1 = t.cell(1, sf::ConnectionKey1).toString();
    const QString k2 = t.cell(1, sf::ConnectionKey2).toString();
    // After a no the old key must still stand, which is why k1 and k2 are read before the first
    // call.
    prompts.answerNo();
    EXPECT_FALSE(server.regenerateConnectionKeys(id));
    EXPECT_EQ(t.cell(1, sf::ConnectionKey1).toString(), k1);
    prompts.answerYes();
    EXPECT_TRUE(server.regenerateConnectionKeys(id));
    EXPECT_EQ(prompts.texts().last(),
              "Are you sure? you will need to update all clients using these keys to connect");
    const QString n1 = t.cell(1, sf::ConnectionKey1).toString();
    const QString n2 = t.cell(1, sf::ConnectionKey2).toString();
    EXPECT_TRUE(isCompactGuid(n1) && isCompactGuid(n2));
    EXPECT_NE(n1, k1);
    EXPECT_NE(n2, k2);
    EXPECT_NE(n1, n2);
    EXPECT_FALSE(t.isEditing());
}

TEST_F(ServerConfigTest, ClientPasswordAsksOnlyWhenOneIsSet) {
    // Uses appendConfiguration directly because addConfiguration would fill in a client password,
    // and the first change has to find none.
    ASSERT_TRUE(server.appendConfiguration());
    MemTable& t = server.configurations();
    const qlonglong id = t.value(sf::RecID).toLongLong();
    t.post();
    // No answer is queued here: with no password to replace there is nothing to confirm, and the
    // empty list of messages proves that nothing was asked.
    const auto first = server.changeClientPassword(id);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_TRUE(isCompactGuid(*first));
    EXPECT_EQ(t.asString(sf::ClientPassword), *first);

    prompts.answerNo();
    EXPECT_FALSE(server.changeClientPassword(id).has_value());
    // Comparing the whole list, not just its last entry, shows that this question is the first
    // message of the test.
    EXPECT_EQ(prompts.texts(), QStringList{"Are you sure? you will need to resend new password to "
                                           "client to be able to load this company"});
    EXPECT_EQ(t.asString(sf::ClientPassword), *first);

    prompts.answerYes();
    const auto second = server.changeClientPassword(id);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_EQ(t.asString(sf::ClientPassword), *second);
}

TEST_F(ServerConfigTest, PostsAreStoredAndDeletingTheLastStoresAnEmptyMember) {
    const QString cfg = client.configFilePath();
    const qlonglong alpha = addConfiguration(QStringLiteral("Alpha"));
    addConfiguration(QStringLiteral("Beta"));
    // Reads the file afresh at each call, so the count is what is on disk and not what the live
    // table holds. The -1 keeps a member that can't be loaded apart from one with no rows.
    auto storedRows = [&] {
        ConfigContainer c;
        c.readFile(cfg);
        MemTable t;
        return loadTableFromContainer(t, QStringLiteral("DBCONFIG"), c) ? t.allRecordCount() : -1;
    };
    EXPECT_EQ(storedRows(), 2);
    EXPECT_EQ(server.configurations().modifiedMarker(), 0);

    MemTable& t = server.configurations();
    // deleteAsking takes no id and works on the current row, so Alpha has to be made current
    // first.
    ASSERT_TRUE(server.locateConfiguration(alpha));
    prompts.answerYes();
    t.deleteAsking();
    EXPECT_EQ(storedRows(), 1);
    prompts.answerYes();
    t.deleteAsking();
    EXPECT_EQ(t.allRecordCount(), 0);
    ConfigContainer c;
    c.readFile(cfg);
    MemTable stored;
    // The table gets a row of its own before loading. A load that left it untouched would give 1
    // below, so 0 can come only from the stored member.
    stored.setFieldDefs(ServerConfig::dbConfigLayout());
    stored.open();
    stored.append();
    stored.post();
    // The member is there and holds no row; loading it replaces the table.
    ASSERT_TRUE(loadTableFromContainer(stored, QStringLiteral("DBCONFIG"), c));
    EXPECT_EQ(stored.allRecordCount(), 0);
}

TEST_F(ServerConfigTest, StoredConfigurationsComeBackAndOtherMembersStayAsTheyWere) {
    // A member another program keeps in the same file, with data that is
    // not even a table document.
    ConfigContainer c;
    c.clear();
    c.table().append();
    c.table().setValue(QStringLiteral("TableName"), QStringLiteral("OTHERPROG"));
    // The length is given explicitly: 2 control bytes, 13 characters counting the spaces, and the
    // final 0xFF make 16.
    c.table().setValue(QStringLiteral("TableData"), QByteArray("\x01\x02 not a table \xff", 16));
    c.table().post();
    c.writeFile(client.configFilePath());
    ClientConfig again;
    again.setAppPath(client.appPath());
    if (again.loadConfigFile()) again.initializeConfig();
    ServerConfig first(again);
    first.loadServerConfig(true);
    ASSERT_TRUE(first.appendConfiguration());
    first.configurations().setValue(sf::DatabaseDescription, QStringLiteral("Alpha"));
    first.configurations().post();
    // The id is random and made when the row is appended, so finding it again in the second
    // session proves the row was read back and not made anew.
    const QString id = first.configurations().asString(sf::DatabaseURL);

    ClientConfig later;
    later.setAppPath(client.appPath());
    if (later.loadConfigFile()) later.initializeConfig();
    ServerConfig second(later);
    // This sets up the tables with no configurations in them; loadStoredConfigurations then fills
    // in the rows from the file.
    second.loadServerConfig(true);
    ASSERT_TRUE(second.loadStoredConfigurations());
    ASSERT_EQ(second.configurations().allRecordCount(), 1);
    EXPECT_EQ(second.configurations().asString(sf::DatabaseURL), id);
    EXPECT_EQ(second.configurations().asString(sf::DatabaseDescription), "Alpha");
    // A new row continues the ids instead of repeating one.
    ASSERT_TRUE(second.appendConfiguration());
    EXPECT_GT(second.configurations().value(sf::RecID).toLongLong(),
              second.configurations().cell(0, sf::RecID).toLongLong());
    // Drops the unposted row, so the file is read below as the first session left it.
    second.configurations().cancel();

    // The first session's post rewrote the file, and the foreign member must have come through it
    // byte for byte.
    ConfigContainer back;
    back.readFile(client.configFilePath());
    ASSERT_TRUE(back.table().locate(QStringLiteral("TableName"), QStringLiteral("OTHERPROG")));
    EXPECT_EQ(back.table().value(QStringLiteral("TableData")).toByteArray(),
              QByteArray("\x01\x02 not a table \xff", 16));
}

// ---- export ---------------------------------------------------------------------------------

std::unique_ptr<MemTable> readExport(const QString& file, QStringList* keys = nullptr) {
    // Returns a table in every case, never null, so callers judge the export by its row count. If
    // keys is given, it is emptied and receives the member names in file order.
    ConfigContainer c;
    c.readFile(file);
    if (keys) {
        keys->clear();
        for (int r = 0; r < c.table().allRecordCount(); ++r)
            *keys << c.table().cell(r, QStringLiteral("TableName")).toString();
    }
    auto t = std::make_unique<MemTable>();
    loadTableFromContainer(*t, QStringLiteral("DBCONFIG"), c);
    return t;
}

TEST_F(ServerConfigTest, ExportWritesExactlyTheChosenConfigurations) {
    const qlonglong a = addConfiguration(QStringLiteral("Alpha"));
    const qlonglong b = addConfiguration(QStringLiteral("Beta"));
    addConfiguration(QStringLiteral("Gamma"));
    const qlonglong d = addConfiguration(QStringLiteral("Delta"));
    // A null port is exported as 0, which gives the ":0" expected below.
    setServerAddress(QStringLiteral("https://db.example"), QVariant());
    const QString file = path(QStringLiteral("clientconfig.txt"));
    prompts.chooseFile(file);
    // The order a sorted grid shows them in.
    server.exportSelected({d, a, b}, client.appPath());
    EXPECT_EQ(prompts.texts(), QStringList{"Export Complete"});
    ASSERT_EQ(prompts.dialogs.size(), 1);
    EXPECT_EQ(prompts.dialogs[0].fileName, "clientconfig.txt");
    EXPECT_EQ(prompts.dialogs[0].initialDir, client.appPath());
    EXPECT_TRUE(prompts.dialogs[0].overwritePrompt);

    QStringList keys;
    auto t = readExport(file, &keys);
    EXPECT_EQ(keys, QStringList{"DBCONFIG"});
    ASSERT_EQ(t->allRecordCount(), 3);
    const MemTable& src = server.configurations();
    // Source rows are in the order added: Alpha 0, Beta 1, Gamma 2, Delta 3. Exporting {d, a, b}
    // must therefore give rows 3, 0, 1, and Gamma stays out.
    const int srcRows[] = {3, 0, 1};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(t->cell(r, sf::HostandPort).toString(), "https://db.example:0");
        for (QLatin1String f : {sf::DatabaseDescription, sf::DatabaseURL, sf::DatabasePath,
                                sf::ConnectionKey1, sf::ConnectionKey2})
            EXPECT_EQ(t->cell(r, f).toString(), src.cell(srcRows[r], f).toString());
        // These columns remain in the layout but must carry no value, even though the fixture
        // filled in both passwords.
        for (QLatin1String f : {sf::ClientPassword, sf::FBPassword, sf::FBUsername,
                                sf::ArchiveSubFolder, sf::RecordActive})
            EXPECT_TRUE(t->cell(r, f).isNull()) << QString(f).toStdString();
    }
    EXPECT_EQ(t->fieldDefs().last().name, "HostandPort");
    EXPECT_EQ(t->fieldCount(), ServerConfig::dbConfigLayout().size() + 1);
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Looks in the raw bytes for the prefixes addConfiguration puts before both passwords,
    // independent of how the table is laid out.
    EXPECT_FALSE(bytes.contains("CLIENTPW"));
    EXPECT_FALSE(bytes.contains("FBPW"));
}

TEST_F(ServerConfigTest, ExportRefusesWithoutAUsableHost) {
    const qlonglong a = addConfiguration(QStringLiteral("Alpha"));
    const QString file = path(QStringLiteral("clientconfig.txt"));
    struct Case {
        const char* host;
        QVariant port;
        const char* says;
        MsgKind kind;
    };
    // The last case is one character too long: the host has 41, and the colon and nine digits
    // bring it to 51. A blank host is only a reminder, while the other two are errors.
    const Case cases[] = {
        {"  ", 2001, "You must set a Host in Server Settings", MsgKind::Information},
        {"db.example", 2001, "must start with http:// or https://", MsgKind::Error},
        {"https://a-very-long-host-name.example.com", 123456789, "longer than the 50",
         MsgKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        prompts.shown.clear();
        setServerAddress(QString::fromLatin1(c.host), c.port);
        // A file is offered although the export should refuse, so that an export that went ahead
        // would have somewhere to write and be noticed.
        prompts.chooseFile(file);
        server.exportSelected({a}, client.appPath());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown[0].text.contains(QLatin1String(c.says)))
            << prompts.shown[0].text.toStdString();
        EXPECT_EQ(prompts.shown[0].kind, c.kind);
        EXPECT_FALSE(QFile::exists(file));
        // Removes a choice that was not used, which would otherwise be waiting in the next round.
        prompts.files.clear();
    }
}

TEST_F(ServerConfigTest, ExportAsksAboutInactiveConfigurations) {
    const qlonglong a = addConfiguration(QStringLiteral("Alpha"));
    const qlonglong b = addConfiguration(QStringLiteral("Beta"), false);
    setServerAddress(QStringLiteral("http://db.example"), 2001);
    // Only the ids passed in count, so the inactive Beta does not matter while Alpha alone is
    // selected.
    EXPECT_FALSE(server.haveSelectedInactive({a}));
    EXPECT_TRUE(server.haveSelectedInactive({a, b}));
    const QString file = path(QStringLiteral("clientconfig.txt"));
    prompts.answerNo();
    server.exportSelected({a, b}, client.appPath());
    EXPECT_EQ(prompts.texts(), QStringList{"One or more configurations you have selected is not "
                                           "active, do you wish to continue?"});
    // The question comes before the file dialog, so a no ends the export without one.
    EXPECT_TRUE(prompts.dialogs.isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    prompts.answerYes();
    prompts.chooseFile(file);
    server.exportSelected({a, b}, client.appPath());
    EXPECT_EQ(prompts.texts().last(), "Export Complete");
    EXPECT_EQ(readExport(file)->allRecordCount(), 2);

    // A cancelled file choice writes and says nothing.
    prompts.shown.clear();
    // No file is queued, which stands for a cancelled dialog. Writing Alpha alone would have left
    // 1 row, so the 2 below show the earlier export is untouched.
    server.exportSelected({a}, client.appPath());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(readExport(file)->allRecordCount(), 2);
}

}  // namespace
}  // namespace nrv::test
