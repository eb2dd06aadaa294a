#include <QLocale>
#include <clocale>
#include <string>

#include "ContentFixture.h"
#include "ReportStream.h"
#include "common/Error.h"
#include "common/Http.h"
#include "content/ReportData.h"
#include "content/ReportQueries.h"

using namespace nrv;
using namespace nrv::test;

// ---- the text helpers ----------------------------------------------------------------------

TEST(ReportQueries, CountAndParseAListLikeTheClientDoes) {
    EXPECT_EQ(countDelimeter(QStringLiteral("a;b;;c"), u';'), 3);
    EXPECT_EQ(countDelimeter(QString(), u';'), 0);
    const QString list = QStringLiteral("one;two;;four;");
    // parseStr counts from 1, so item i of this list is asked for as i + 1. Two adjacent
    // delimiters enclose an empty item and the closing one is followed by another, which makes
    // five items out of four delimiters.
    const QStringList items = {"one", "two", "", "four", ""};
    for (int i = 0; i < items.size(); ++i) EXPECT_EQ(parseStr(list, i + 1), items[i]) << i;
    // Positions outside 1 to 5 give an empty text and no error. The comparison can't tell that
    // from the empty items 3 and 5, so a caller that needs the difference has to count the
    // delimiters.
    EXPECT_EQ(parseStr(list, 0), QString());
    EXPECT_EQ(parseStr(list, 6), QString());
    EXPECT_EQ(parseStr(QStringLiteral("solo"), 1), QStringLiteral("solo"));
}

TEST(ReportQueries, EveryHiddenNameCountsInAnyLetterCase) {
    for (const char* name : {"RECID", "recid", "SysDateCreated", "SYSDATEMODIFIED", "sysuniqueid",
                             "SYSUSERCREATED", "SysUserModified"})
        EXPECT_TRUE(isHiddenField(QString::fromLatin1(name))) << name;
    // The whole name has to match: RECID2 only begins like a hidden name and SYS is only the
    // beginning of some, so both count as ordinary columns, as does an empty name.
    for (const char* name : {"OUTPUTNAME", "OUTPUTTYPENAME", "RECID2", "", "SYS"})
        EXPECT_FALSE(isHiddenField(QString::fromLatin1(name))) << name;
}

// A desktop in a language that writes "7,5": the Qt default locale and the
// C library's numbers both German for as long as the object lives.
class GermanDesktop {
public:
    GermanDesktop() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Only where the system has the locale; Qt's default above is German
        // in any case.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    ~GermanDesktop() {
        QLocale::setDefault(before_);
        std::setlocale(LC_NUMERIC, numeric_.c_str());
    }
    GermanDesktop(const GermanDesktop&) = delete;
    GermanDesktop& operator=(const GermanDesktop&) = delete;

private:
    // Both members are filled before the constructor's body runs, so they hold the settings from
    // before the switch. Filling them in the body after setDefault() would make the destructor
    // restore German.
    QLocale before_;
    // setlocale() returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string. The null argument only asks for the current setting and changes
    // nothing.
    std::string numeric_ = std::setlocale(LC_NUMERIC, nullptr);
};

TEST(ReportQueries, VersionTextIsTheShortestFormWhateverTheDesktopsLanguage) {
    const struct {
        double version;
        const char* text;
    } cases[] = {{7, "7"}, {7.5, "7.5"}, {7.1, "7.1"}, {1234.25, "1234.25"}, {0, "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(reportVersionText(c.version), QString::fromLatin1(c.text)) << c.version;
        GermanDesktop german;
        // Makes sure the switch took hold; without it the second check would only repeat the
        // first.
        ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
        EXPECT_EQ(reportVersionText(c.version), QString::fromLatin1(c.text)) << c.version;
    }
}

// ---- loads on real databases ---------------------------------------------------------------

namespace {

using Field = ReportStream::Field;

// The columns of OUTPUTMASTER plus the layout and its type, as the content
// server sends them, with bookkeeping values the load must not write and a
// column the table lacks.
const QList<Field> kReportFields = {
    {"OUTPUTNAME", 1, 60},    {"OUTPUTLEVEL", 1, 10}, {"OUTPUTTYPE", 3, 4},
    {"LAYOUTID", 1, 36},      {"DESCRIPTION", 1, 50}, {"COPIES", 3, 4},
    {"PRINTPREVIEW", 5, 2},   {"ACTIVE", 5, 2},       {"OUTPUTTYPENAME", 1, 30},
    {"RECID", 3, 4},          {"SYSUNIQUEID", 3, 4},  {"NOTINTABLE", 1, 10},
    {"LAYOUTSTORAGE", 13, 0},
};

// name: an invalid QVariant is a report without a name.
QVariantList report(QVariant name, const char* level, QVariant type, QVariant layoutId,
                    QVariant description, QVariant copies, QVariant layout) {
    // The values stand in the order of kReportFields, since the stream gives a record no names.
    // 999 and 555 go to RECID and SYSUNIQUEID, numbers that can be told from the database's own if
    // a load copied them.
    return {name, QString::fromLatin1(level), type, layoutId, description,         copies, true,
            true, QStringLiteral("Printed"),  999,  555,      QStringLiteral("x"), layout};
}

// Tests pick the columns by position, such as 2 for LAYOUTID and 8 for RECID, so a new column
// belongs at the end. systemReport() puts its where clause in front of " order by" by text
// replacement, so those words may occur only once.
const char kReports[] =
    "select OUTPUTNAME, OUTPUTLEVEL, LAYOUTID, DESCRIPTION, COPIES, PRINTPREVIEW, ACTIVE, "
    "OUTPUTTYPENAME, RECID, SYSUNIQUEID, SYSDATEMODIFIED from OUTPUTMASTER order by RECID";
const char kLayouts[] =
    "select LAYOUTID, OUTPUTNAME, LAYOUTDESCRIPTION, LAYOUTSTORAGE, OUTPUTLEVEL "
    "from OUTPUTMASTERLAYOUTS order by LAYOUTID";

}  // namespace

class ReportDataLoad : public ContentTest {
protected:
    void SetUp() override {
        createClientDatabase(database(), 7.5, 3, QStringLiteral("Calverin Trading"));
        FbAttachment att;
        att.attach(database(), kUser, kPassword);
        const auto addReport = [&](const char* name, const char* level, const char* layoutId,
                                   const char* description) {
            att.execute(QStringLiteral("insert into OUTPUTMASTER (OUTPUTNAME, OUTPUTLEVEL, "
                                       "LAYOUTID, DESCRIPTION) values (:N, :L, :I, :D)"),
                        {{"N", name}, {"L", level}, {"I", layoutId}, {"D", description}});
        };
        const auto addLayout = [&](const char* id, const char* name, const char* level,
                                   const char* bytes) {
            att.execute(QStringLiteral("insert into OUTPUTMASTERLAYOUTS (LAYOUTID, OUTPUTNAME, "
                                       "LAYOUTDESCRIPTION, LAYOUTSTORAGE, OUTPUTLEVEL) values "
                                       "(:I, :N, :N, :B, :L)"),
                        {{"I", id}, {"N", name}, {"B", QByteArray(bytes)}, {"L", level}});
        };
        // The starting rows give the load a System report with a System layout, a User report of
        // the same name that has to survive, and a System report whose layout has the level User.
        // SYS-ORPHAN belongs to no report, so it goes only if System layouts are deleted by their
        // level and not by following the reports.
        addReport("Invoice", "System", "SYS-OLD-1", "old invoice");
        addReport("Invoice", "User", "USER-1", "my invoice");
        addReport("Custom", "System", "USER-2", "custom");
        addLayout("SYS-OLD-1", "Invoice", "System", "old");
        addLayout("SYS-ORPHAN", "Gone", "System", "gone");
        addLayout("USER-1", "Invoice", "User", "mine");
        addLayout("USER-2", "Custom", "User", "custom v1");
    }

    QString database() const { return db(QStringLiteral("NEW.FDB")); }

    void serve(const QByteArray& stream) {
        server_.setReply("/reportupdate",
                         StandInReply(200, stream.toStdString(), "application/octet-stream"));
    }
    ReportDataResult load() { return loadReportData(session_, database()); }

    QStringList reports() const { return snapshot(database(), QString::fromLatin1(kReports)); }
    QStringList layouts() const { return snapshot(database(), QString::fromLatin1(kLayouts)); }

    // One System report by name.
    QVariantList systemReport(const QString& name) const {
        const SqlResult r =
            query(database(),
                  QString::fromLatin1(kReports).replace(
                      QStringLiteral(" order by"),
                      QStringLiteral(" where OUTPUTLEVEL = 'System' and OUTPUTNAME = :N order by")),
                  {{"N", name}});
        EXPECT_EQ(r.rowCount(), 1) << name;
        return r.rows.value(0);
    }
    QVariantList layout(const QString& id) const {
        const SqlResult r =
            query(database(),
                  QString::fromLatin1(kLayouts).replace(
                      QStringLiteral(" order by"), QStringLiteral(" where LAYOUTID = :I order by")),
                  {{"I", id}});
        return r.rows.value(0);
    }
};

TEST_F(ReportDataLoad, ReplacesTheSystemReportsAndTheirLayouts) {
    // For OUTPUTTYPE 0 the LAYOUTID in the set, here "ignored" or null, must not reach the table:
    // the report keeps a layout of another level or gets a new id.
    ReportStream stream(kReportFields);
    stream.add(report("Invoice", "System", 0, "ignored", "Invoice v2", 2, QByteArray("inv v2")))
        .add(report("Custom", "System", 0, "ignored", "Custom v2", 1, QByteArray("custom v2")))
        .add(report("Statement", "System", 0, {}, "A description longer than twenty", 1,
                    QByteArray("stmt")))
        .add(report("Label", "System", 1, "EXT-LABEL", "Label", 1, QByteArray("not stored")))
        .add(report("lower", "system", 0, {}, "skipped", 1, QByteArray("skipped")))
        .add(report("Dup", "System", 1, "D1", "first", 1, {}))
        .add(report("Dup", "System", 1, "D2", "second", {}, {}));
    serve(stream.bytes());

    const ReportDataResult r = load();
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.text, QStringLiteral("\r\rLoaded Report Data"));
    EXPECT_EQ(r.versionText, QStringLiteral("7.5"));
    EXPECT_EQ(server_.lastRequest().target, "/reportupdate?majorversion=7.5");
    // The seven records are three inserts (Statement, Label and the first Dup), three updates
    // (Invoice, Custom and the second Dup) and one skip.
    EXPECT_EQ(r.records, 7);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.inserted, 3);
    EXPECT_EQ(r.updated, 3);
    // SYS-OLD-1 and SYS-ORPHAN are deleted, Invoice and Statement get new layouts, and Custom's
    // USER-2 is rewritten in place. Label and both Dup records have OUTPUTTYPE 1 and so add
    // nothing here.
    EXPECT_EQ(r.layoutsDeleted, 2);
    EXPECT_EQ(r.layoutsAdded, 2);
    EXPECT_EQ(r.layoutsUpdated, 1);
    EXPECT_TRUE(connection_.connected());

    // An existing report is updated in place and points at a new layout:
    // its old System layout went with the others.
    const QVariantList invoice = systemReport(QStringLiteral("Invoice"));
    const QString invoiceLayout = invoice[2].toString();
    // The test can't know the new id beforehand, so it checks the length and then uses the id to
    // look up the layout.
    EXPECT_EQ(invoiceLayout.size(), 36);
    EXPECT_EQ(invoice[3].toString(), QStringLiteral("Invoice v2"));
    EXPECT_EQ(invoice[4].toInt(), 2);
    EXPECT_EQ(invoice[5].toInt(), 1);      // a Boolean into a SMALLINT column
    EXPECT_EQ(invoice[6].toBool(), true);  // and into a BOOLEAN one
    EXPECT_FALSE(invoice[7].isValid());    // OUTPUTTYPENAME is never written
    EXPECT_EQ(invoice[8].toInt(), 1);      // the database's own RECID and SYSUNIQUEID
    EXPECT_EQ(invoice[9].toInt(), 1);
    EXPECT_TRUE(invoice[10].isValid());  // the update trigger ran
    EXPECT_EQ(layout(invoiceLayout), (QVariantList{invoiceLayout, "Invoice", "Invoice [System]",
                                                   QByteArray("inv v2"), "System"}));

    // A System report pointing at a layout of another level keeps it, and
    // that layout takes the new bytes.
    EXPECT_EQ(systemReport(QStringLiteral("Custom"))[2].toString(), QStringLiteral("USER-2"));
    EXPECT_EQ(layout(QStringLiteral("USER-2"))[3].toByteArray(), QByteArray("custom v2"));

    // A new report: text cut to its column, bookkeeping from the database.
    const QVariantList statement = systemReport(QStringLiteral("Statement"));
    // The set declares 50 for DESCRIPTION, yet only 20 characters are stored: the limit comes from
    // the table's column and not from the field size in the stream.
    EXPECT_EQ(statement[3].toString(), QStringLiteral("A description longer"));
    EXPECT_NE(statement[8].toInt(), 999);
    EXPECT_EQ(statement[9].toInt(), statement[8].toInt());
    EXPECT_EQ(layout(statement[2].toString())[2].toString(), QStringLiteral("Statement [System]"));

    // OUTPUTTYPE 1: the layout id comes from the data set, no layout is stored.
    EXPECT_EQ(systemReport(QStringLiteral("Label"))[2].toString(), QStringLiteral("EXT-LABEL"));
    EXPECT_TRUE(layout(QStringLiteral("EXT-LABEL")).isEmpty());

    // The second record of a name updates the row the first inserted.
    const QVariantList dup = systemReport(QStringLiteral("Dup"));
    EXPECT_EQ(dup[2].toString(), QStringLiteral("D2"));
    EXPECT_EQ(dup[3].toString(), QStringLiteral("second"));
    // The null COPIES of the second record has replaced the 1 of the first, so an update writes
    // nulls too and doesn't keep the old value.
    EXPECT_FALSE(dup[4].isValid());

    // The lower-case level was skipped; the User rows were not touched.
    EXPECT_EQ(query(database(), QStringLiteral("select count(*) from OUTPUTMASTER where "
                                               "OUTPUTNAME = 'lower'"))
                  .rows[0][0]
                  .toInt(),
              0);
    EXPECT_EQ(layout(QStringLiteral("USER-1")),
              (QVariantList{"USER-1", "Invoice", "Invoice", QByteArray("mine"), "User"}));
    EXPECT_TRUE(layout(QStringLiteral("SYS-OLD-1")).isEmpty());
    EXPECT_TRUE(layout(QStringLiteral("SYS-ORPHAN")).isEmpty());
    const SqlResult user =
        query(database(), QStringLiteral("select DESCRIPTION, LAYOUTID from "
                                         "OUTPUTMASTER where OUTPUTLEVEL = 'User'"));
    EXPECT_EQ(user.rows, (QList<QVariantList>{{"my invoice", "USER-1"}}));
    EXPECT_EQ(query(database(), QStringLiteral("select count(*) from OUTPUTMASTER")).rows[0][0],
              qlonglong(6));
}

struct BrokenSet {
    const char* name;
    QByteArray stream;
    const char* error;  // contained in the result's error text
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of BrokenSet. Failure messages then show the short name in place of the parameter's raw bytes.
void PrintTo(const BrokenSet& c, std::ostream* os) {
    *os << c.name;
}

QByteArray overlongName() {
    // One field whose name length is given as the bytes 2c 01, little-endian for 300, followed by
    // 300 letters. The literals are passed with explicit lengths because they contain zero bytes,
    // at which a plain C string would end.
    QByteArray s = QByteArray("Ver");
    const double v = 1.91;
    s += QByteArray(reinterpret_cast<const char*>(&v), 8);
    s += QByteArray("\x01\x00\x00\x00", 4) + QByteArray("\x0a\x00\x00\x00", 4) +
         QByteArray("\x01\x00", 2) + QByteArray("\x2c\x01", 2) + QByteArray(300, 'N');
    return s;
}

QByteArray failingAtTheFifthRecord() {
    ReportStream s(kReportFields);
    // Four good records come before the one without a name, so a load that writes as it reads has
    // updates of Invoice and Custom and inserts of Fresh and Other to undo.
    for (const char* name : {"Invoice", "Custom", "Fresh", "Other"})
        s.add(report(name, "System", 0, {}, "ok", 1, QByteArray("bytes")));
    s.add(report({}, "System", 0, {}, "no name", 1, QByteArray("bytes")));
    s.add(report("After", "System", 0, {}, "never", 1, QByteArray("bytes")));
    return s.bytes();
}

QByteArray withoutOutputType() {
    // This stream is well formed and can be read to its end. What fails is the lookup of a column,
    // so the set breaks later than the one from overlongName(), which the stream reader refuses.
    ReportStream s({{"OUTPUTNAME", 1, 60},
                    {"OUTPUTLEVEL", 1, 10},
                    {"LAYOUTID", 1, 36},
                    {"LAYOUTSTORAGE", 13, 0}});
    s.add({"User thing", "User", "U", QByteArray("u")});
    s.add({"Invoice", "System", "X", QByteArray("x")});
    return s.bytes();
}

class ReportDataBrokenSet : public ReportDataLoad,
                            public ::testing::WithParamInterface<BrokenSet> {};

TEST_P(ReportDataBrokenSet, LeavesReportsAndLayoutsExactlyAsTheyWere) {
    const QStringList reportsBefore = reports();
    const QStringList layoutsBefore = layouts();
    serve(GetParam().stream);

    const ReportDataResult r = load();
    EXPECT_FALSE(r.success);
    // downloaded is true although the load failed, because the set arrived whole and the fault
    // lies in its content. The tests with a 404, a dropped reply and an oversized set expect
    // false.
    EXPECT_TRUE(r.downloaded);
    EXPECT_TRUE(r.error.contains(QString::fromLatin1(GetParam().error))) << r.error;
    EXPECT_EQ(r.text, QStringLiteral("\r\r") + r.error);
    // Changes that were rolled back must not be reported as done, so these counts are zero even
    // when the fifth record is the one that failed.
    EXPECT_EQ(r.inserted + r.updated + r.layoutsAdded + r.layoutsDeleted, 0);
    EXPECT_EQ(reports(), reportsBefore);
    EXPECT_EQ(layouts(), layoutsBefore);
}

// The last argument turns each set's name into the end of its test name, where GoogleTest accepts
// letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Sets, ReportDataBrokenSet,
    ::testing::Values(BrokenSet{"Malformed", overlongName(), "Invalid stream format"},
                      BrokenSet{"FailsAtTheFifthRecord", failingAtTheFifthRecord(), "OUTPUTNAME"},
                      BrokenSet{"WithoutOutputType", withoutOutputType(),
                                "Field 'OUTPUTTYPE' not found"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ReportDataLoad, NothingPublishedLeavesTheDatabaseAlone) {
    const QStringList reportsBefore = reports();
    const QStringList layoutsBefore = layouts();
    // No reply configured: the stand-in answers 404.
    const ReportDataResult r = load();
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.downloaded);
    // A 404 leaves a lone "\r" without a message, while the other failed loads here give two
    // returns and the error text.
    EXPECT_EQ(r.text, QStringLiteral("\r"));
    EXPECT_EQ(reports(), reportsBefore);
    EXPECT_EQ(layouts(), layoutsBefore);
}

TEST_F(ReportDataLoad, ReplyBrokenOffMidwayTouchesNothingAndSaysWhy) {
    const QStringList layoutsBefore = layouts();
    ReportStream stream(kReportFields);
    // 50 layouts of 4096 bytes make 204,800 bytes, so half of the stream is more than 100,000 and
    // the connection breaks among the records, long after the header.
    for (int i = 0; i < 50; ++i)
        stream.add(report("R", "System", 0, {}, "d", 1, QByteArray(4096, 'L')));
    StandInReply reply(200, stream.bytes().toStdString(), "application/octet-stream");
    reply.kind = StandInReply::Kind::Drop;
    reply.dropAfter = stream.bytes().size() / 2;
    server_.setReply("/reportupdate", reply);

    const ReportDataResult r = load();
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.downloaded);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.text, QStringLiteral("\r\r") + r.error);
    EXPECT_EQ(layouts(), layoutsBefore);
}

TEST_F(ReportDataLoad, ASetOverTheSizeLimitSaysSoWithTheLimit) {
    const QStringList layoutsBefore = layouts();
    ReportStream stream(kReportFields);
    for (int i = 0; i < 50; ++i)
        stream.add(report("R", "System", 0, {}, "d", 1, QByteArray(4096, 'L')));
    serve(stream.bytes());
    // The limit is 65,536 bytes against more than 204,800 in the set. It is set through a free
    // function and not on the session, so the test itself puts it back to 0 right after the load.
    setHttpMaxBodyBytes(64 * 1024);
    const ReportDataResult r = load();
    setHttpMaxBodyBytes(0);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.downloaded);
    EXPECT_TRUE(r.error.contains(QStringLiteral("larger than the limit of 65536 bytes")))
        << r.error;
    EXPECT_EQ(layouts(), layoutsBefore);
}

TEST_F(ReportDataLoad, AGermanDesktopAsksForTheSameReportSet) {
    ReportDataResult r;
    {
        // The inner scope ends the German settings before the checks. No reply is set, so this
        // load gets a 404, but the version text and the request already exist by then.
        GermanDesktop german;
        r = load();
    }
    EXPECT_EQ(r.versionText, QStringLiteral("7.5"));
    EXPECT_EQ(server_.lastRequest().target, "/reportupdate?majorversion=7.5");
}

TEST_F(ReportDataLoad, DatabaseThatCannotBeOpenedRaisesItsConnectText) {
    try {
        // A database that can't be opened is reported by an exception, while failed downloads and
        // broken sets come back in the result. A caller has to handle both.
        loadReportData(session_, db(QStringLiteral("MISSING.FDB")));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to open new database:\r")))
            << e.message();
    }
    // The request carries the version read from the database, so nothing may be asked of the
    // server before the database is open.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ReportDataLoad, GeneratedStatementsLeaveHiddenColumnsOutInAnyLetterCase) {
    // Firebird stores unquoted names in capitals and keeps quoted ones as written, so this table
    // has hidden columns in both forms.
    query(database(), QStringLiteral("create table MIXEDCASE (SYSUNIQUEID BIGINT, \"RecId\" "
                                     "INTEGER, NAME VARCHAR(10), \"sysDateCreated\" TIMESTAMP, "
                                     "AMOUNT INTEGER, \"SysUserModified\" VARCHAR(31))"));
    connection_.dbConnect(credentials_, database(), QString());
    FbTransaction tra(connection_.attachment());
    // The last argument decides about the hidden columns: false leaves NAME and AMOUNT, true lists
    // all six in table order.
    EXPECT_EQ(insertQueryString(tra, QStringLiteral("MIXEDCASE"), false),
              QStringLiteral("Insert into MIXEDCASE (NAME,AMOUNT) Values (:NAME,:AMOUNT)"));
    EXPECT_EQ(insertQueryString(tra, QStringLiteral("MIXEDCASE"), true),
              QStringLiteral("Insert into MIXEDCASE (SYSUNIQUEID,RecId,NAME,sysDateCreated,AMOUNT,"
                             "SysUserModified) Values (:SYSUNIQUEID,:RecId,:NAME,:sysDateCreated,"
                             ":AMOUNT,:SysUserModified)"));
    // The text ends without a where clause. The caller has to add one before running it, or the
    // statement changes every row of the table.
    EXPECT_EQ(updateQueryString(tra, QStringLiteral("MIXEDCASE")),
              QStringLiteral("Update MIXEDCASE set NAME =:NAME, AMOUNT =:AMOUNT"));
    EXPECT_TRUE(systemReportExists(tra, QStringLiteral("Invoice")));
    EXPECT_FALSE(systemReportExists(tra, QStringLiteral("  ")));
    EXPECT_FALSE(systemReportExists(tra, QStringLiteral("Nowhere")));
    EXPECT_EQ(systemReportLayoutID(tra, QStringLiteral("Invoice")), QStringLiteral("SYS-OLD-1"));
    EXPECT_EQ(systemReportLayoutID(tra, QString()), QString());
    EXPECT_TRUE(reportLayoutExists(tra, QStringLiteral("USER-1")));
    EXPECT_FALSE(reportLayoutExists(tra, QStringLiteral(" ")));
    EXPECT_DOUBLE_EQ(getDBVersion(tra), 7.5);
}
