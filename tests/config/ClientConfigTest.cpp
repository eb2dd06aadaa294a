/*
 * Writes configuration files whose rows are partly unreadable, loads them through ClientConfig and
 * checks what is judged, what is carried along and what stands on disk afterwards. The helpers
 * build the rows through ConfigContainer and read them back the same way, so the tests compare
 * stored bytes and not only loaded values. One test follows the whole path of load, initialize,
 * edit and store at close; the other stops at the load error and shows that closing then leaves
 * the file alone.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "config/ClientConfig.h"
#include "config/Container.h"

using namespace nrv;
using nrv::test::readAll;

namespace {

// The row has to be posted before the table is written, because the writer leaves a pending edit
// out.
QByteArray companiesDocument(const QString& name) {
    MemTable t;
    t.setFieldDefs(ClientConfig::companiesLayout());
    t.open();
    t.append();
    t.setValue(QStringLiteral("CompanyName"), name);
    t.setValue(QStringLiteral("RemoteDatabase"), false);
    t.setValue(QStringLiteral("Default"), true);
    t.post();
    return writeTableDocument(t);
}

// Container rows in the given order, written as the file.
void writeContainer(const QString& path, const QList<QPair<QString, QByteArray>>& rows) {
    // Rows are appended without looking for an equal key, so "COMPANIES" and "Companies" can stand
    // side by side in one file.
    ConfigContainer c;
    for (const auto& [key, data] : rows) {
        c.table().append();
        c.table().setValue(QStringLiteral("TableName"), key);
        c.table().setValue(QStringLiteral("TableData"), data);
        c.table().post();
    }
    c.writeFile(path);
}

QList<QPair<QString, QByteArray>> rowsOf(const QString& path) {
    ConfigContainer c;
    c.readFile(path);
    QList<QPair<QString, QByteArray>> out;
    for (int r = 0; r < c.table().allRecordCount(); ++r)
        out.append({c.table().cell(r, QStringLiteral("TableName")).toString(),
                    c.table().cell(r, QStringLiteral("TableData")).toByteArray()});
    return out;
}

// What other programs keep under their own keys: nothing this reader could
// load as one table.
struct Foreign {
    const char* name;
    QByteArray data;
};

// The first entry must stay first: the second test takes it by position and expects the error that
// trailing data gives. The binary entry states its length of 6 because its first byte is zero and
// would otherwise end the text at once.
QList<Foreign> foreignMembers() {
    const QByteArray table = companiesDocument(QStringLiteral("Theirs"));
    return {
        {"two tables back to back", table + table},
        {"a JSON array", R"([{"FDBS":{"Version":15}},{"FDBS":{"Version":16}}])"},
        {"plain text", "client cache v2\r\nlast=2024-02-29\r\n"},
        {"binary", QByteArray("\x00\xFF\xFE{\x80\"", 6)},
    };
}

}  // namespace

TEST(ClientConfig, ForeignMembersAreCarriedByteForByteAndNeverJudged) {
    for (const Foreign& foreign : foreignMembers()) {
        SCOPED_TRACE(foreign.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        test::ScriptedPrompts prompts;
        ClientConfig config;
        // The path is given with its closing slash, and before configFilePath() is asked for,
        // since the file has to land in this test's own folder.
        config.setAppPath(dir.path() + QLatin1Char('/'));
        writeContainer(config.configFilePath(),
                       {{"CLIENTCACHE", foreign.data},
                        {"COMPANIES", companiesDocument(QStringLiteral("Alpha"))},
                        {"Companies", foreign.data},
                        // The server pages' member: read when those pages are
                        // reached, never at start.
                        {"DBCONFIG", foreign.data}});

        ASSERT_NO_THROW(ASSERT_TRUE(config.loadConfigFile()));
        config.initializeConfig();
        EXPECT_TRUE(config.canSave());
        ASSERT_TRUE(config.companies().first());
        EXPECT_EQ(config.companies().asString(QStringLiteral("CompanyName")), "Alpha");

        config.companies().setValue(QStringLiteral("CompanyName"), QStringLiteral("Renamed"));
        config.companies().post();
        ASSERT_TRUE(config.storeAtClose());
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.texts().join('\n').toStdString();

        const auto rows = rowsOf(config.configFilePath());
        // At least four rows, not exactly four: the store may add members of its own behind them.
        // The rows that were there keep their places, and only COMPANIES has new data.
        ASSERT_GE(rows.size(), 4);
        EXPECT_EQ(rows[0].first, "CLIENTCACHE");
        EXPECT_EQ(rows[0].second, foreign.data);
        EXPECT_EQ(rows[1].first, "COMPANIES");
        EXPECT_TRUE(rows[1].second.contains("\"Renamed\""));
        EXPECT_EQ(rows[2].first, "Companies");
        EXPECT_EQ(rows[2].second, foreign.data);
        EXPECT_EQ(rows[3].first, "DBCONFIG");
        EXPECT_EQ(rows[3].second, foreign.data);
    }
}

TEST(ClientConfig, AMemberTheProgramLoadsIsStillCheckedBeforeAnyTableIsTaken) {
    // Two complete documents back to back. The first one reads well, so the failure comes from the
    // data that follows it.
    const QByteArray bad = foreignMembers().first().data;
    for (const char* key : {"COMPANIES", "FIREBIRD", "OVERRIDES", "GENERAL"}) {
        SCOPED_TRACE(key);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        test::ScriptedPrompts prompts;
        ClientConfig config;
        config.setAppPath(dir.path() + QLatin1Char('/'));
        // CLIENTCACHE holds the same bad bytes and stands before the tested key, yet the error
        // must name the tested key. For the other keys a good COMPANIES row goes in front, which
        // shows that even a readable table that comes earlier is not taken once a later one fails.
        QList<QPair<QString, QByteArray>> rows = {{"CLIENTCACHE", bad}, {key, bad}};
        if (QLatin1String(key) != QLatin1String("COMPANIES"))
            rows.prepend({"COMPANIES", companiesDocument(QStringLiteral("Alpha"))});
        writeContainer(config.configFilePath(), rows);
        const QByteArray before = readAll(config.configFilePath());

        try {
            config.loadConfigFile();
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Cannot read the configuration file \"%1\": stored table \"%2\": ")
                    .arg(config.configFilePath(), QLatin1String(key))))
                << e.what();
            EXPECT_TRUE(e.message().contains("unexpected data after the document")) << e.what();
        }
        EXPECT_FALSE(config.companies().isActive());
        EXPECT_FALSE(config.canSave());
        // After a failed load, closing reports success without writing: the settings that could
        // not be read must not be replaced by empty ones.
        EXPECT_TRUE(config.storeAtClose());
        EXPECT_EQ(readAll(config.configFilePath()), before);
    }
}
