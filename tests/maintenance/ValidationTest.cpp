/*
 * Checks validation from the mode text to its effect on real databases. The first tests need no
 * server: they turn a mode and five flags into a service request and compare its options word. The
 * others create a sample database in a folder of their own and call validateDb with a RunContext
 * that joins the prompts and the log. What the user is shown, what is logged and what the result
 * says are checked separately, since a failure may reach only one of them.
 */
#include <gtest/gtest.h>

#include "FbFixture.h"
#include "ScriptedPrompts.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "maintenance/Validation.h"

using namespace nrv;
using namespace nrv::test;

namespace {
// Keeps the table rows short: 0 and 1 convert to bool, in the order full, pages, mend, checksum,
// shadows.
RepairOptions opts(bool full, bool pages, bool mend, bool checksum, bool shadows) {
    return RepairOptions{full, pages, mend, checksum, shadows};
}
}  // namespace

TEST(Validation, ModeTextsWithoutRegardToCase) {
    const std::pair<const char*, ValidateMode> cases[] = {
        {"check", ValidateMode::Check},     {"Check", ValidateMode::Check},
        {"CHECK", ValidateMode::Check},     {"REPAIR", ValidateMode::Repair},
        {"analyze", ValidateMode::Analyze}, {"sweep", ValidateMode::Sweep},
        {" Check", ValidateMode::Unknown},  {"checks", ValidateMode::Unknown},
        {"", ValidateMode::Unknown},        {"validate", ValidateMode::Unknown},
    };
    // Only case is ignored. The text is not trimmed, so a leading space already makes the mode
    // Unknown.
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(parseValidateMode(QString::fromLatin1(text)), mode) << '"' << text << '"';
}

TEST(Validation, OptionsWordOfEachModeAndFlagSet) {
    struct Case {
        const char* what;
        const char* mode;
        RepairOptions o;
        unsigned word;
    };
    // The word is a sum. Every Check row has 16, and full adds 128. Mend turns the 1 into 4 only
    // when neither full nor pages is ticked: Repair with mend alone is 4, with full it is 1 + 128
    // = 129. Pages alone changes nothing, and Sweep is 2 whatever is ticked.
    const Case cases[] = {
        {"check, nothing ticked", "Check", opts(0, 0, 0, 0, 0), 16 + 1},
        {"repair, nothing ticked", "Repair", opts(0, 0, 0, 0, 0), 1},
        {"check, only mend", "Check", opts(0, 0, 1, 0, 0), 16 + 4},
        {"repair, only mend", "Repair", opts(0, 0, 1, 0, 0), 4},
        {"repair, full and mend: no mend", "Repair", opts(1, 0, 1, 0, 0), 1 + 128},
        {"repair, pages and mend: no mend", "Repair", opts(0, 1, 1, 0, 0), 1},
        {"check, pages only", "Check", opts(0, 1, 0, 0, 0), 16 + 1},
        {"check, checksum and shadows", "check", opts(0, 0, 0, 1, 1), 16 + 1 + 32 + 64},
        {"check, everything", "Check", opts(1, 1, 1, 1, 1), 16 + 1 + 128 + 32 + 64},
        {"sweep ignores the flags", "Sweep", opts(1, 1, 1, 1, 1), 2},
        {"typed sweep", "sweep", opts(0, 0, 0, 0, 0), 2},
    };
    for (const Case& c : cases) {
        const auto r = validationRequest("/data/SALES.FDB", parseValidateMode(c.mode), c.o);
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->action, ServiceRequest::Action::Repair) << c.what;
        EXPECT_EQ(r->database, "/data/SALES.FDB") << c.what;
        ASSERT_TRUE(r->options.has_value()) << c.what;
        EXPECT_EQ(*r->options, c.word) << c.what;
    }
    // These two modes have no service request, so a caller must test the optional before using it.
    EXPECT_FALSE(validationRequest("x", ValidateMode::Analyze, {}).has_value());
    EXPECT_FALSE(validationRequest("x", ValidateMode::Unknown, {}).has_value());
}

TEST(Validation, IdentifiersAreQuoted) {
    // Inner quotes are doubled and the whole is wrapped in quotes, so a name cannot end early and
    // let its rest run as SQL. The sample database has such an index, which the Analyze test below
    // meets.
    EXPECT_EQ(quoteIdentifier("IDX_A"), "\"IDX_A\"");
    EXPECT_EQ(quoteIdentifier("Odd \"Name\" Idx"), "\"Odd \"\"Name\"\" Idx\"");
    EXPECT_EQ(quoteIdentifier("x\"; DROP TABLE T; --"), "\"x\"\"; DROP TABLE T; --\"");
}

TEST(Validation, EachModeRunsOnARealDatabase) {
    DbFolder dir;
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);
    ScriptedPrompts prompts;

    const char* modes[] = {"Check", "Repair", "Sweep", "sweep", "CHECK"};
    // All modes run on the same file one after another. An attachment left open by one pass would
    // make the next Check fail as in use.
    for (const char* mode : modes) {
        // A new log for each mode, so a line can be blamed on the mode that wrote it.
        RecordingLog log;
        const RunContext context(prompts, log);
        const MaintenanceResult r =
            validateDb(context, creds, "", db, parseValidateMode(mode), opts(1, 0, 0, 0, 0));
        EXPECT_TRUE(r.ok) << mode << ": " << r.text.toStdString();
        EXPECT_EQ(r.text, "Validation Complete: SALES.FDB") << mode;
        EXPECT_TRUE(log.lines.isEmpty()) << mode << ": a healthy database reports nothing";
    }
    {  // Mend and the other flags are accepted by the server as well.
        const RunContext context(prompts);
        const MaintenanceResult r =
            validateDb(context, creds, "", db, ValidateMode::Repair, opts(0, 0, 1, 1, 1));
        EXPECT_TRUE(r.ok) << r.text.toStdString();
    }
    {  // A mode that is none of the four runs nothing and logs nothing.
        RecordingLog log;
        const RunContext context(prompts, log);
        const MaintenanceResult r = validateDb(context, creds, "", db, ValidateMode::Unknown, {});
        EXPECT_TRUE(r.text.isEmpty());
        EXPECT_TRUE(log.lines.isEmpty());
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The sample rows are still there after all the runs, Repair and Mend included.
    EXPECT_EQ(countRows(db, "CUSTOMERS"), 20);
}

TEST(Validation, AnalyzeRecomputesEveryIndexOfTheUserTables) {
    DbFolder dir;
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);
    RecordingLog log;
    const RunContext context(silentPrompts(), log);

    const MaintenanceResult r = validateDb(context, creds, "", db, ValidateMode::Analyze, {});
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(r.text, "Validation Complete: SALES.FDB");

    FbAttachment att;
    att.attach(db, kUser, kPassword);
    // Asks the database itself which indices exist instead of listing them here. System tables are
    // left out by their RDB$ prefix, and TRIM removes the padding of the name column.
    const SqlResult indices = att.execute(
        "SELECT TRIM(RDB$INDEX_NAME) AS NAME, RDB$STATISTICS AS S FROM RDB$INDICES "
        "WHERE RDB$RELATION_NAME NOT LIKE 'RDB$%'");
    QStringList expected;
    for (int i = 0; i < indices.rowCount(); ++i) {
        expected << QStringLiteral("Processed index [%1]").arg(indices.value(i, "NAME").toString());
        // Statistics were computed: 20 distinct keys give a selectivity of 1/20.
        EXPECT_NEAR(indices.value(i, "S").toDouble(), 0.05, 1e-6)
            << indices.value(i, "NAME").toString().toStdString();
    }
    EXPECT_EQ(indices.rowCount(), 4);  // two primary keys and two indices of our own
    // Both lists are sorted because the query has no ORDER BY, so the order of processing is not
    // part of the check.
    QStringList sortedLog = log.lines;
    sortedLog.sort();
    expected.sort();
    EXPECT_EQ(sortedLog, expected);
    EXPECT_TRUE(log.lines.contains("Processed index [Odd \"Name\" Idx]"));
}

TEST(Validation, InUseDatabaseGivesTheExclusiveAccessWarning) {
    DbFolder dir;
    const QString db = dir.path("SALES.FDB");
    createSampleDatabase(db);
    Credentials creds = credentialsWith(kPassword);
    RecordingLog log;
    ScriptedPrompts prompts;
    const RunContext context(prompts, log);

    // Stays attached until the test ends, which denies Check the exclusive access it needs.
    FbAttachment other;
    other.attach(db, kUser, kPassword);
    const MaintenanceResult r = validateDb(context, creds, "", db, ValidateMode::Check, {});
    EXPECT_FALSE(r.ok);
    // warned records that the user has already seen a box. reportFailure relies on it below and
    // adds no second one, so the count stays at 1.
    EXPECT_TRUE(r.warned);
    EXPECT_TRUE(r.text.contains("secondary server attachments cannot validate databases"))
        << r.text.toStdString();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              "Validation requires exclusive access, this database is in use");
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Warning);
    reportFailure(context, r);  // no second box
    EXPECT_EQ(prompts.shown.size(), 1);
}

TEST(Validation, MissingFileIsTheServersMessage) {
    DbFolder dir;
    Credentials creds = credentialsWith(kPassword);
    ScriptedPrompts prompts;
    const RunContext context(prompts);
    const QString missing = dir.path("GONE.FDB");
    for (const char* mode : {"Check", "Sweep", "Analyze"}) {
        const MaintenanceResult r =
            validateDb(context, creds, "", missing, parseValidateMode(mode), {});
        EXPECT_FALSE(r.ok) << mode;
        // No box was shown here, so warned stays false and telling the user is left to the caller.
        EXPECT_FALSE(r.warned) << mode;
        EXPECT_TRUE(r.text.contains(missing)) << mode << ": " << r.text.toStdString();
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}
