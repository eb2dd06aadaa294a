/*
 * Stores tables in a configuration container, writes the container to a real file in a temporary
 * folder, and reads both back. A MemTable becomes a document, that document becomes the TableData
 * of the row with its key, and the container with its rows becomes the file; the tests check each
 * of these steps on its own. Stores go to the container's `filePath`, so it must be set before a
 * store that reaches the disk. Other tests make reads and writes fail and check that the old file,
 * the rows in memory and the table's modified marker are left so that a later store can succeed.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <csignal>

#include "TempDir.h"
#include "config/Container.h"
#include "config/MemTable.h"

using namespace nrv;
using nrv::test::readAll;
using nrv::test::writeAll;

namespace {

// These three bytes count in error positions, so a fault in the first character after them is
// reported at offset 3.
const QByteArray kBom = "\xEF\xBB\xBF";

// RecID is the auto-increment column and is given no value here. The row is posted, so the writer
// will include it.
void generalTable(MemTable& t, bool selectCompany = false) {
    t.setTableName("tblGeneral_");
    t.setFieldDefs({{"SelectCompany", FieldType::Boolean}, {"RecID", FieldType::Int32, 0, true}});
    t.useStoredTableRules();
    t.open();
    t.append();
    t.setValue("SelectCompany", selectCompany);
    t.post();
}

// RecID is left to the table here too. The last row is posted before returning, so a caller starts
// without a pending edit.
void companiesTable(MemTable& t, const QStringList& names) {
    t.setTableName("tblCompanies_");
    t.setFieldDefs({{"CompanyName", FieldType::AnsiString, 50},
                    {"DatabasePath", FieldType::AnsiString, 500},
                    {"RemoteDatabase", FieldType::Boolean},
                    {"RecID", FieldType::Int32, 0, true}});
    t.useStoredTableRules();
    t.open();
    for (const QString& n : names) {
        t.append();
        t.setValue("CompanyName", n);
        t.setValue("DatabasePath", QString("C:\\Data\\%1.fdb").arg(n));
        t.setValue("RemoteDatabase", false);
        t.post();
    }
}

// A container document written by hand, with one row holding the given
// TableData text.
QByteArray containerWithData(const QByteArray& tableData) {
    // The text goes in as it is, without being turned into hexadecimal. Callers pass toHex()
    // output for a well-formed row, or text such as "ZZ" to make a row that the container itself
    // cannot read.
    return kBom +
           R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","TabID":0,"ColumnList":[)"
           R"({"class":"Column","Name":"TableName","DataType":"AnsiString","Size":50},)"
           R"({"class":"Column","Name":"TableData","DataType":"Blob","BlobData":true}],)"
           R"("RowList":[{"RowID":0,"Original":{"TableName":"COMPANIES","TableData":")" +
           tableData + R"("}}]}]}}})";
}

// Gives the bytes after hexadecimal decoding, so they compare directly with writeTableDocument().
// The key is compared exactly and the first match wins. An absent row and a row with empty data
// both give an empty result.
QByteArray storedData(const ConfigContainer& c, const QString& key) {
    const MemTable& t = c.table();
    for (int r = 0; r < t.allRecordCount(); ++r)
        if (t.cell(r, "TableName").toString() == key) return t.cell(r, "TableData").toByteArray();
    return {};
}

// Keys come in row order, so a comparison with a list also checks that a store has not moved or
// doubled a row.
QStringList keys(const ConfigContainer& c) {
    QStringList out;
    for (int r = 0; r < c.table().allRecordCount(); ++r)
        out << c.table().cell(r, "TableName").toString();
    return out;
}

// The file does not exist until a test stores or writes it. The folder and what is in it go away
// with the fixture, so bytes needed later have to be read out first.
struct Fixture {
    QTemporaryDir dir;
    ConfigContainer config;
    Fixture() { config.filePath = dir.filePath("nrvconfig.cfg"); }
};

// Makes every file write of this process beyond `bytes` fail with EFBIG, the
// way a full disk does. This works for root as well, where a read-only
// folder would not stop the write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The whole old limit is kept, and only the soft value is lowered below. The hard value
        // stays, which is what lets the destructor raise the limit again without special rights.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
        // that the code under test can handle.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    // The limit goes back before the signal handler, so there is no moment in which the low limit
    // stands with the default handler. Both belong to the whole process, so an object of this
    // class should live no longer than the one store it is meant to break.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // Has to be checked by the test: if the limit was not lowered, the store would succeed and the
    // test would fail for the wrong reason.
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace

TEST(Container, FileIsByteOrderMarkThenContainerWithTheTableAsHexadecimal) {
    Fixture f;
    MemTable t("tblGeneral_");
    t.setFieldDefs({{"Path", FieldType::AnsiString, 20}});
    t.open();
    // The value holds a slash and a backslash because both are escaped in the document: a/b\c is
    // written as a\/b\\c.
    t.appendLoadedRow({QString("a/b\\c")});
    saveTableToContainer(t, "GENERAL", f.config);

    const QByteArray table =
        R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"tblGeneral_","TabID":0,)"
        R"("ColumnList":[{"class":"Column","Name":"Path","DataType":"AnsiString","Size":20,"AllowNull":true}],)"
        R"("ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"Path":"a\/b\\c"}}]}],)"
        R"("RelationList":[]}}})";
    // The stored document appears as hexadecimal digits in upper case, two for each byte, so none
    // of its quotes or backslashes needs escaping inside the outer document.
    const QByteArray expected =
        kBom +
        R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"tblConfig_","TabID":0,)"
        R"("ColumnList":[{"class":"Column","Name":"TableName","DataType":"AnsiString","Size":50,"AllowNull":true},)"
        R"({"class":"Column","Name":"TableData","DataType":"Blob","AllowNull":true,"BlobData":true}],)"
        R"("ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"TableName":"GENERAL","TableData":")" +
        table.toHex().toUpper() + R"("}}]}],"RelationList":[]}}})";
    EXPECT_EQ(readAll(f.config.filePath), expected);
    // The byte-order mark belongs to files only, never to a stored table.
    EXPECT_EQ(storedData(f.config, "GENERAL"), table);
    EXPECT_FALSE(writeTableDocument(t).startsWith(kBom));

    ConfigContainer back;
    back.readFile(f.config.filePath);
    MemTable loaded;
    ASSERT_TRUE(loadTableFromContainer(loaded, "GENERAL", back));
    EXPECT_EQ(loaded.cell(0, 0).toString(), "a/b\\c");
}

TEST(Container, KeysAreExactAndAStoreReplacesItsRow) {
    Fixture f;
    MemTable companies, general;
    companiesTable(companies, {"Alpha", "Beta"});
    generalTable(general, true);
    // With toFile off the row is placed in the container in memory only. The next store writes the
    // whole container, which brings COMPANIES to the disk together with GENERAL.
    saveTableToContainer(companies, "COMPANIES", f.config, {.toFile = false});
    saveTableToContainer(general, "GENERAL", f.config);

    ConfigContainer c;
    c.readFile(f.config.filePath);
    MemTable lc, lg, lf;
    // A column and a value that the stored tables do not have, so a load that touched this table
    // would show at once.
    lf.setFieldDefs({{"Marker", FieldType::Int32}});
    lf.open();
    lf.appendLoadedRow({7});
    ASSERT_TRUE(loadTableFromContainer(lc, "COMPANIES", c));
    ASSERT_TRUE(loadTableFromContainer(lg, "GENERAL", c));
    EXPECT_EQ(lc.allRecordCount(), 2);
    EXPECT_EQ(lc.cell(1, "CompanyName").toString(), "Beta");
    EXPECT_TRUE(lg.cell(0, "SelectCompany").toBool());
    // A key that is not stored, or differs in case, leaves the table alone.
    EXPECT_FALSE(loadTableFromContainer(lf, "FIREBIRD", c));
    EXPECT_FALSE(loadTableFromContainer(lf, "general", c));
    EXPECT_EQ(lf.fieldCount(), 1);
    EXPECT_EQ(lf.cell(0, 0).toInt(), 7);

    general.first();
    // The edit is left unposted on purpose: a store posts it by default. The second store finds
    // the key already there, and the list of keys still has one GENERAL.
    general.setValue("SelectCompany", false);
    saveTableToContainer(general, "GENERAL", f.config);
    saveTableToContainer(general, "GENERAL", f.config);
    EXPECT_EQ(keys(f.config), QStringList({"COMPANIES", "GENERAL"}));
    EXPECT_EQ(storedData(f.config, "GENERAL"), writeTableDocument(general));
}

TEST(Container, RowsWithUnknownKeysSurviveEveryStore) {
    Fixture f;
    MemTable other("tblOther");
    other.setFieldDefs({{"Anything", FieldType::WideMemo}});
    other.open();
    other.appendLoadedRow({QString("kept\r\nas it was")});
    MemTable companies;
    companiesTable(companies, {"Alpha"});
    saveTableToContainer(other, "FUTUREKEY", f.config, {.toFile = false});
    saveTableToContainer(companies, "COMPANIES", f.config);
    const QByteArray otherData = storedData(f.config, "FUTUREKEY");

    // Next run: read the file, store again (twice, and after a change).
    ConfigContainer c;
    // The store further down writes to `filePath`, so this container is pointed at the same file
    // it reads.
    c.filePath = f.config.filePath;
    c.readFile(c.filePath);
    MemTable again;
    ASSERT_TRUE(loadTableFromContainer(again, "COMPANIES", c));
    again.useStoredTableRules();
    again.first();
    again.setValue("CompanyName", "Renamed");
    saveTableToContainer(again, "COMPANIES", c);
    // A second store without a change in between must not add a row or disturb the foreign one.
    saveTableToContainer(again, "COMPANIES", c);

    ConfigContainer last;
    last.readFile(c.filePath);
    EXPECT_EQ(keys(last), QStringList({"FUTUREKEY", "COMPANIES"}));
    EXPECT_EQ(storedData(last, "FUTUREKEY"), otherData);
}

TEST(Container, OnlyTheCheckedMembersAreReadThroughWithTheContainer) {
    // Proper hexadecimal of something that is no document. The container can therefore be read,
    // and the fault appears when the stored table itself is parsed.
    const QByteArray damaged = QByteArray("not a document").toHex();
    Fixture f;
    ASSERT_TRUE(writeAll(f.config.filePath, containerWithData(damaged)));

    // Not asked for: taken in as it is, and refused only when loaded.
    ConfigContainer c;
    c.filePath = f.config.filePath;
    // Neither name leads to a check of the bad row: GENERAL is not in the file, which is no error,
    // and "companies" differs from the stored key in case.
    ASSERT_NO_THROW(c.readFile(c.filePath, {"GENERAL", "companies"}));
    EXPECT_EQ(storedData(c, "COMPANIES"), "not a document");
    MemTable t;
    t.setFieldDefs({{"Old", FieldType::Int32}});
    try {
        loadTableFromContainer(t, "COMPANIES", c);
        ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
        EXPECT_TRUE(
            e.message().contains("stored table \"COMPANIES\": the document is not an object"))
            << e.what();
    }
    // The failed load has left the old columns in place.
    EXPECT_EQ(t.field(0).name, "Old");

    ConfigContainer checked;
    EXPECT_THROW(checked.readFile(f.config.filePath, {"COMPANIES"}), FormatError);
    // A failed check takes in nothing, not even the rows of a container that is itself well
    // formed.
    EXPECT_TRUE(keys(checked).isEmpty());
}

TEST(Container, ATableWithoutRowsIsStoredAndReadBack) {
    Fixture f;
    MemTable companies;
    companiesTable(companies, {"Alpha", "Beta"});
    saveTableToContainer(companies, "COMPANIES", f.config);
    companies.first();
    // After the first delete the cursor stands on the next record, so the second call removes Beta
    // without moving first.
    companies.deleteCurrent();
    companies.deleteCurrent();
    ASSERT_EQ(companies.allRecordCount(), 0);
    saveTableToContainer(companies, "COMPANIES", f.config);

    ConfigContainer c;
    c.readFile(f.config.filePath);
    MemTable back;
    back.setFieldDefs({{"Old", FieldType::Int32}});
    ASSERT_TRUE(loadTableFromContainer(back, "COMPANIES", c));
    EXPECT_TRUE(back.isActive());
    EXPECT_EQ(back.allRecordCount(), 0);
    // The columns are stored even when there are no rows. The load therefore succeeds and replaces
    // the single column "Old" with the four of the companies table.
    EXPECT_EQ(back.fieldCount(), 4);
    EXPECT_EQ(back.field(0).name, "CompanyName");
}

TEST(Container, EmptyTableDataCountsAsMissing) {
    Fixture f;
    writeAll(f.config.filePath, containerWithData(""));
    ConfigContainer c;
    c.readFile(f.config.filePath);
    // The row is there under its key, but without data it has no table to give. The load below
    // returns false and leaves the target alone, just as for a key that is not stored.
    ASSERT_EQ(keys(c), QStringList({"COMPANIES"}));
    MemTable t;
    t.setFieldDefs({{"Old", FieldType::Int32}});
    EXPECT_FALSE(loadTableFromContainer(t, "COMPANIES", c));
    EXPECT_EQ(t.field(0).name, "Old");
}

TEST(Container, PendingEditIsStoredOnlyWhenAskedToPostIt) {
    Fixture f;
    MemTable companies;
    companiesTable(companies, {"Alpha"});
    companies.setModifiedMarker(0);
    companies.first();
    companies.setValue("CompanyName", "Typing");

    // The posted values are written while the edit stays open: the file's row says Alpha, and the
    // user's "Typing" remains in the edit buffer.
    saveTableToContainer(companies, "COMPANIES", f.config, {.postPending = false});
    EXPECT_TRUE(companies.isEditing());
    EXPECT_EQ(companies.value("CompanyName").toString(), "Typing");
    EXPECT_TRUE(storedData(f.config, "COMPANIES").contains("\"Alpha\""));
    EXPECT_FALSE(storedData(f.config, "COMPANIES").contains("Typing"));

    // The default posts the edit first. Posting marks the table as modified, so the marker is 0
    // afterwards only because the store clears it once the file is written.
    saveTableToContainer(companies, "COMPANIES", f.config);
    EXPECT_FALSE(companies.isEditing());
    EXPECT_EQ(companies.modifiedMarker(), 0);
    EXPECT_TRUE(storedData(f.config, "COMPANIES").contains("\"Typing\""));
}

TEST(Container, ReplacedFileKeepsItsPermissions) {
    Fixture f;
    MemTable general;
    generalTable(general);
    saveTableToContainer(general, "GENERAL", f.config);
    // A store puts a new file in place of the old one, so the old permissions must be carried
    // over. Owner read and write with group read is unlikely to be what a new file gets by itself.
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(f.config.filePath, perms));
    general.first();
    general.setValue("SelectCompany", true);
    saveTableToContainer(general, "GENERAL", f.config);
    // Owner, group and other bits; Qt adds the "user" bits of the caller.
    const auto modeBits = QFileDevice::Permissions(0x7077);
    EXPECT_EQ(QFile::permissions(f.config.filePath) & modeBits, perms);
}

TEST(Container, UnreadableFilesAreRefusedWithTheirNameAndReason) {
    // The bytes are read inside the lambda because its Fixture removes the folder on return.
    const QByteArray good = [] {
        Fixture f;
        MemTable companies;
        companiesTable(companies, {"Alpha"});
        saveTableToContainer(companies, "COMPANIES", f.config);
        return readAll(f.config.filePath);
    }();
    ASSERT_FALSE(good.isEmpty());
    QByteArray garbage(300, '\0');
    // The factor 131 is odd, so 256 steps in a row give every byte value once. The first byte is
    // 7, neither white space nor "{", and the reader stops there with "not an object".
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) % 256);

    struct Case {
        const char* name;
        QByteArray file;
        const char* reason;
    };
    // Offsets count from the start of the file, mark included. In "bad syntax" the text up to the
    // missing comma is 22 characters long, and with the 3 bytes of the mark the unexpected quote
    // is at 25. Rows made by containerWithData() fail one level deeper, so their reasons name the
    // stored table or its column.
    const Case cases[] = {
        {"bad syntax", kBom + R"({"FDBS":{"Version":15 "Manager":{}}})",
         "syntax error at offset 25"},
        {"root not an object", kBom + "[]", "the document is not an object at offset 3"},
        {"truncated", good.left(good.size() - 10), "unexpected end of the document"},
        {"binary garbage", garbage, "the document is not an object"},
        {"no byte-order mark, still bad", "{", "unexpected end of the document at offset 1"},
        {"TableData not hexadecimal", containerWithData("ZZ"),
         "column \"TableData\": not hexadecimal"},
        {"TableData not a document", containerWithData(QByteArray("not a document").toHex()),
         "stored table \"COMPANIES\": the document is not an object at offset 0"},
        {"TableData nested too deeply",
         containerWithData(("{\"x\":" + QByteArray(5000, '[')).toHex()),
         "stored table \"COMPANIES\": objects and arrays nested too deeply"},
        {"absurd number", containerWithData(QByteArray(R"({"FDBS":{"Version":1e400}})").toHex()),
         "stored table \"COMPANIES\": number out of range"},
        {"not a container",
         kBom + R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"A"}]}]}}})",
         "not a configuration container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(writeAll(f.config.filePath, c.file));
        MemTable general;
        generalTable(general);
        // Gives the container a row in memory before the bad read, without touching the bad file.
        // The row must still be the only one afterwards.
        saveTableToContainer(general, "GENERAL", f.config, {.toFile = false});
        try {
            // COMPANIES is named for checking; without that, a stored table that is hexadecimal
            // but no document would pass here and fail only when loaded.
            f.config.readFile(f.config.filePath, {"COMPANIES"});
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            const QString want =
                QString("Cannot read the configuration file \"%1\": ").arg(f.config.filePath);
            EXPECT_TRUE(e.message().startsWith(want)) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
        }
        // Nothing of the bad file was taken in.
        EXPECT_EQ(keys(f.config), QStringList({"GENERAL"}));
        EXPECT_EQ(readAll(f.config.filePath), c.file);
    }
}

TEST(Container, MissingFileIsAnErrorNamingIt) {
    ConfigContainer c;
    const QString path = QDir::temp().filePath("no-such-folder-nrv/nrvconfig.cfg");
    try {
        c.readFile(path);
        FAIL() << "no error";
    } catch (const FormatError&) {
        FAIL() << "a missing file is not a format error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
}

// A store that fails to reach the file (here: the disk is "full") throws,
// leaves the previous file whole and the table marked, and the next store
// writes it. The write fails while QSaveFile flushes its buffer, which
// QSaveFile::commit() (Qt 6.4) does not notice by itself: it would rename the
// cut-short temporary file over the old one unless the flush is checked.
TEST(Container, FailedStoreKeepsTheOldFileAndTheMarkerThenRetries) {
    Fixture f;
    MemTable companies;
    companiesTable(companies, {"Alpha"});
    saveTableToContainer(companies, "COMPANIES", f.config);
    const QByteArray before = readAll(f.config.filePath);
    ASSERT_EQ(companies.modifiedMarker(), 0);

    // Fifty more rows make the new file much longer than the old one. Each row adds far more than
    // 64 bytes once written as hexadecimal, so the limit below is sure to be reached partway
    // through the write.
    for (int i = 0; i < 50; ++i) {
        companies.append();
        companies.setValue("CompanyName", QString("Company %1").arg(i));
        companies.post();
    }
    ASSERT_EQ(companies.modifiedMarker(), MemTable::kModified);
    {
        // The limit lives in a block of its own, because the retry further down needs full-sized
        // writes again.
        FileSizeLimit limit(before.size() + 64);
        ASSERT_TRUE(limit.ok()) << "cannot lower the file size limit";
        EXPECT_THROW(saveTableToContainer(companies, "COMPANIES", f.config), Error);
    }
    EXPECT_EQ(readAll(f.config.filePath), before);
    EXPECT_EQ(companies.modifiedMarker(), MemTable::kModified);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList({"nrvconfig.cfg"}))
        << "no temporary file is left behind";

    // Nothing is edited between the two attempts. The same call now succeeds, clears the marker
    // and writes the first row with the fifty added ones, 51 in all.
    saveTableToContainer(companies, "COMPANIES", f.config);
    EXPECT_EQ(companies.modifiedMarker(), 0);
    ConfigContainer c;
    c.readFile(f.config.filePath);
    MemTable back;
    ASSERT_TRUE(loadTableFromContainer(back, "COMPANIES", c));
    EXPECT_EQ(back.allRecordCount(), 51);
}

// Paths that cannot be written even by root: a file where the folder should
// be, and a folder where the file should be. A delete posts nothing, so the
// marker must be set by the failed store itself for the retry to happen.
TEST(Container, FailedStoreAfterADeleteIsRetriedOnceWritable) {
    // `block` makes the path unusable and returns it, and `unblock` clears the way at that same
    // path. The lambdas capture nothing, which is what allows them to be plain function pointers.
    struct Case {
        const char* name;
        QString (*block)(const QString& dir);  // returns the config file path
        void (*unblock)(const QString& dir);
    };
    const Case cases[] = {
        {"file in place of the folder",
         [](const QString& d) {
             writeAll(d + "/sub", "a file, not a folder");
             return d + "/sub/nrvconfig.cfg";
         },
         [](const QString& d) {
             QFile::remove(d + "/sub");
             QDir(d).mkdir("sub");
         }},
        {"folder in place of the file",
         [](const QString& d) {
             QDir(d).mkdir("nrvconfig.cfg");
             return d + "/nrvconfig.cfg";
         },
         [](const QString& d) { QDir(d).rmdir("nrvconfig.cfg"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ConfigContainer config;
        config.filePath = c.block(dir.path());
        MemTable companies;
        companiesTable(companies, {"Alpha", "Beta"});
        // Clears the mark left by filling the table. deleteCurrent() does not set it again, so a
        // marker seen after the failed store can only come from that store.
        companies.setModifiedMarker(0);
        companies.first();
        companies.deleteCurrent();
        ASSERT_EQ(companies.modifiedMarker(), 0);

        EXPECT_THROW(saveTableToContainer(companies, "COMPANIES", config), Error);
        EXPECT_EQ(companies.modifiedMarker(), MemTable::kModified);
        // The container in memory already holds the change.
        EXPECT_EQ(keys(config), QStringList({"COMPANIES"}));

        // Once the path is free, the store has to reach the disk with the delete in it: Alpha is
        // gone and Beta is the one row left.
        c.unblock(dir.path());
        saveTableToContainer(companies, "COMPANIES", config);
        EXPECT_EQ(companies.modifiedMarker(), 0);
        ConfigContainer back;
        back.readFile(config.filePath);
        MemTable loaded;
        ASSERT_TRUE(loadTableFromContainer(loaded, "COMPANIES", back));
        ASSERT_EQ(loaded.allRecordCount(), 1);
        EXPECT_EQ(loaded.cell(0, "CompanyName").toString(), "Beta");
    }
}
