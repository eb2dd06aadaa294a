/*
 * Checks the text form of a single table in both directions, writing with writeTableDocument() and
 * reading with readTableDocument(). Exact bytes are compared for the writer, since other programs
 * read them too; for the reader the tests compare cells and columns, or write the table again and
 * compare the two documents. That second way needs no comparison of tables but relies on the
 * writer, whose output is pinned down by literal text in its own tests. Documents that cannot be
 * read must throw a FormatError with a stated reason and leave the target table as it was.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "config/Container.h"
#include "config/MemTable.h"

using namespace nrv;

namespace {

QByteArray bytes(const char* s) {
    return QByteArray(s);
}

// Opens the table as its last step, so a table name is set before this call.
void companyLayout(MemTable& t) {
    t.setFieldDefs({{"CompanyName", FieldType::AnsiString, 50},
                    {"DatabasePath", FieldType::AnsiString, 500},
                    {"RemoteDatabase", FieldType::Boolean},
                    {"CompanyColour", FieldType::Int32},
                    {"RecID", FieldType::Int32, 0, true}});
    t.open();
}

// An invalid QVariant leaves its column unset, and so do values missing at the end of the list.
// Unset columns get no member in the written row. RecID is not passed by callers here and is
// numbered by the table: 1, 2, 3.
void addRow(MemTable& t, const QVariantList& values) {
    t.append();
    for (int i = 0; i < values.size(); ++i)
        if (values[i].isValid()) t.setValue(i, values[i]);
    t.post();
}

// A table whose values need every kind of escape the writer knows.
void trickyCompanies(MemTable& t) {
    t.setTableName("tblCompanies_");
    companyLayout(t);
    addRow(t, {QString("A \"quoted\" name"), QString("C:\\Data\\Norvane.fdb"), false, 255});
    addRow(t,
           {QString::fromUtf16(u"l1\r\nl2\t\b\f\x01\x1F\x7F"), QString("http://host/a"), {}, {}});
    // The length of 12 carries the zero character into the string: 4 letters, the zero and 7 more
    // letters. The document holds just "kept", the text before the zero. Characters beyond ASCII
    // are written as UTF-8 bytes, not as escapes.
    addRow(t, {QString::fromUtf16(u"Caf\u00E9 \u20AC \U0001F600"),
               QString::fromUtf16(u"kept\0dropped", 12), true, -1});
}

// The raw literals are broken off around the byte escapes, which would be plain text inside them.
// The second row has no RemoteDatabase or CompanyColour member because neither was set, and
// slashes are written as \/.
const char* const kTrickyDocument =
    R"json({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"tblCompanies_","TabID":0,)json"
    R"json("ColumnList":[)json"
    R"json({"class":"Column","Name":"CompanyName","DataType":"AnsiString","Size":50,"AllowNull":true},)json"
    R"json({"class":"Column","Name":"DatabasePath","DataType":"AnsiString","Size":500,"AllowNull":true},)json"
    R"json({"class":"Column","Name":"RemoteDatabase","DataType":"Boolean","AllowNull":true},)json"
    R"json({"class":"Column","Name":"CompanyColour","DataType":"Int32","AllowNull":true},)json"
    R"json({"class":"Column","Name":"RecID","DataType":"Int32","AllowNull":true,"AutoInc":true}],)json"
    R"json("ConstraintList":[],"ViewList":[],"RowList":[)json"
    R"json({"RowID":0,"Original":{"CompanyName":"A \"quoted\" name","DatabasePath":"C:\\Data\\Norvane.fdb","RemoteDatabase":false,"CompanyColour":255,"RecID":1}},)json"
    R"json({"RowID":1,"Original":{"CompanyName":"l1\r\nl2\t\b\f\u0001\u001F)json"
    "\x7F"
    R"json(","DatabasePath":"http:\/\/host\/a","RecID":2}},)json"
    R"json({"RowID":2,"Original":{"CompanyName":"Caf)json"
    "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"
    R"json(","DatabasePath":"kept","RemoteDatabase":true,"CompanyColour":-1,"RecID":3}}]}],)json"
    R"json("RelationList":[]}}})json";

}  // namespace

TEST(DocumentFormat, WriterEmitsExactBytes) {
    MemTable t;
    trickyCompanies(t);
    EXPECT_EQ(writeTableDocument(t), bytes(kTrickyDocument));
}

TEST(DocumentFormat, WriterStoresEveryRowWhateverTheFilterAndNoPendingEdit) {
    MemTable t;
    companyLayout(t);
    addRow(t, {QString("Local"), {}, false});
    addRow(t, {QString("Remote"), {}, true});
    // This filter hides the Remote row. RowID 1 must still be written for it, which shows that
    // rows are counted over the whole table and not over the visible part.
    t.setFilterText("RemoteDatabase=False");
    t.setFiltered(true);
    t.first();
    // Opens an edit on the first visible row, Local, and leaves it unposted; the document must
    // keep the old name.
    t.setValue("CompanyName", "Not posted");
    ASSERT_TRUE(t.isEditing());
    const QByteArray doc = writeTableDocument(t);
    EXPECT_TRUE(doc.contains(R"({"RowID":0,"Original":{"CompanyName":"Local")"));
    EXPECT_TRUE(doc.contains(R"({"RowID":1,"Original":{"CompanyName":"Remote")"));
    EXPECT_FALSE(doc.contains("Not posted"));
}

TEST(DocumentFormat, EveryFieldTypeHasItsValueForm) {
    // The column members after "DataType", and the row member's value.
    const char* const plain = R"(,"AllowNull":true})";
    const char* const blob = R"(,"AllowNull":true,"BlobData":true})";
    struct Case {
        FieldType type;
        QVariant value;
        const char* written;
        const char* columnTail;
    };
    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 5, 9));
    // Values sit at the edges of their types. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so a detour through floating point would change it. The UInt64 maximum does not fit a
    // signed 64-bit number. Single writes 0.1 with the digits a float needs, not the longer ones
    // of the float widened to double. The empty HBFile value is not null and is therefore written
    // as "".
    const Case cases[] = {
        {FieldType::Boolean, true, "true", plain},
        {FieldType::SByte, -128, "-128", plain},
        {FieldType::Int16, 32767, "32767", plain},
        {FieldType::Int32, qlonglong(-2147483648LL), "-2147483648", plain},
        {FieldType::Int64, qlonglong(9007199254740993LL), "9007199254740993", plain},
        {FieldType::Byte, 255, "255", plain},
        {FieldType::UInt16, 65535, "65535", plain},
        {FieldType::UInt32, qlonglong(4294967295LL), "4294967295", plain},
        {FieldType::UInt64, qulonglong(18446744073709551615ULL), "18446744073709551615", plain},
        {FieldType::Single, 0.1, "0.1", plain},
        {FieldType::Double, 0.1, "0.1", plain},
        {FieldType::Extended, 2.5e-3, "0.0025", plain},
        {FieldType::Currency, 12.34, "12.34", plain},
        {FieldType::BCD, -2.5, "-2.5", plain},
        {FieldType::FmtBCD, 3.0, "3", plain},
        {FieldType::DateTime, stamp, "\"20240229T130509\"", plain},
        {FieldType::DateTimeStamp, stamp, "\"20240229T130509\"", plain},
        {FieldType::Date, QDate(2024, 2, 29), "\"20240229\"", plain},
        {FieldType::Time, QTime(13, 5, 9), "\"130509\"", plain},
        {FieldType::AnsiString, QString("a/b"), "\"a\\/b\"", R"(,"Size":10,"AllowNull":true})"},
        {FieldType::Memo, QString::fromUtf16(u"\u00E9"), "\"\xC3\xA9\"", blob},
        {FieldType::HMemo, QString("m"), "\"m\"", blob},
        {FieldType::WideString, QString::fromUtf16(u"\u0416"), "\"\xD0\x96\"", plain},
        {FieldType::WideMemo, QString("w"), "\"w\"", blob},
        {FieldType::XML, QString("<a/>"), "\"<a\\/>\"", blob},
        {FieldType::WideHMemo, QString("h"), "\"h\"", blob},
        {FieldType::ByteString, QByteArray("\x00\xAB\xFF", 3), "\"00ABFF\"", blob},
        {FieldType::Blob, QByteArray("\x01\x7f", 2), "\"017F\"", blob},
        {FieldType::HBlob, QByteArray("z"), "\"7A\"", blob},
        {FieldType::HBFile, QByteArray(""), "\"\"", blob},
        {FieldType::GUID, QString("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"),
         "\"{6F9619FF-8B86-D011-B42D-00CF4FC964FF}\"", plain},
    };
    for (const Case& c : cases) {
        const QString typeName = fieldTypeName(c.type);
        SCOPED_TRACE(typeName.toStdString());
        MemTable t;
        // Size is given for AnsiString alone, the one type here whose column is expected to have a
        // "Size" member.
        t.setFieldDefs({FieldDef("V", c.type, c.type == FieldType::AnsiString ? 10 : 0)});
        t.open();
        t.appendLoadedRow({c.value});
        const QByteArray doc = writeTableDocument(t);
        EXPECT_TRUE(doc.contains(R"({"class":"Column","Name":"V","DataType":")" +
                                 typeName.toUtf8() + '"' + c.columnTail))
            << doc.toStdString();
        // The two closing braces are part of the search text, so the value must end there and be
        // the only member of the row.
        EXPECT_TRUE(doc.contains(R"("Original":{"V":)" + QByteArray(c.written) + "}}"))
            << doc.toStdString();

        // Read back, the table has the same type and writes the same bytes.
        MemTable back;
        readTableDocument(doc, back);
        ASSERT_EQ(back.fieldCount(), 1);
        EXPECT_EQ(back.field(0).type, c.type);
        ASSERT_EQ(back.allRecordCount(), 1);
        // Comparing the second document with the first covers value, type and column flags at
        // once, without a rule for comparing each kind of QVariant.
        EXPECT_EQ(writeTableDocument(back), doc);
    }
}

TEST(DocumentFormat, FloatingPointValuesArePlainDecimalsThatReadBackEqual) {
    // Readers of the document (the client among them) expect digits and a
    // "." only: an exponent is never written, however large or small.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        FieldType type;
        double value;
        QByteArray written;
    };
    // The digits are the shortest that read back to the same value, with zeros filled in around
    // them. The smallest double needs just the digit 5 at the 324th decimal place, hence 323 zeros
    // before it. The largest has 17 digits followed by 292 zeros, 309 in all, which is the length
    // of a number near 1.8e308.
    const Case cases[] = {
        {FieldType::Double, 1e-7, "0.0000001"},
        {FieldType::Double, 1e21, "1000000000000000000000"},
        {FieldType::Double, 123456789012.5, "123456789012.5"},
        {FieldType::Double, -0.5, "-0.5"},
        {FieldType::Double, 100.0, "100"},
        {FieldType::Currency, 1e15, "1000000000000000"},
        {FieldType::BCD, -1.25e-5, "-0.0000125"},
        {FieldType::Extended, 1e300, "1" + QByteArray(300, '0')},
        {FieldType::Double, -tiny, "-0." + QByteArray(323, '0') + "5"},
        {FieldType::Double, huge, "17976931348623157" + QByteArray(292, '0')},
        {FieldType::Single, 1e-7, "0.0000001"},
        {FieldType::Single, 3e38, "300000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        MemTable t;
        t.setFieldDefs({FieldDef("V", c.type)});
        t.open();
        t.appendLoadedRow({c.value});
        const QByteArray doc = writeTableDocument(t);
        EXPECT_TRUE(doc.contains(R"("Original":{"V":)" + c.written + "}}")) << doc.toStdString();

        MemTable back;
        readTableDocument(doc, back);
        ASSERT_EQ(back.allRecordCount(), 1);
        // A Single is compared after narrowing both sides to float. The decimal text is short
        // enough for a float only, so as doubles the two need not be equal.
        if (c.type == FieldType::Single)
            EXPECT_EQ(float(back.cell(0, 0).toDouble()), float(c.value));
        else
            EXPECT_EQ(back.cell(0, 0).toDouble(), c.value);
        EXPECT_EQ(writeTableDocument(back), doc);
    }
}

TEST(DocumentFormat, EveryFiniteDoubleSurvivesThePlainDecimalForm) {
    // Bit patterns spread over every exponent, subnormals included.
    MemTable t;
    t.setFieldDefs({FieldDef("V", FieldType::Double)});
    t.open();
    QVector<double> values;
    // A fixed start value and a fixed step formula give the same sequence in every run, so a
    // failing row can be found again. Overflow is intended: unsigned 64-bit arithmetic wraps.
    quint64 state = 0x9E3779B97F4A7C15ULL;
    while (values.size() < 20000) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        double d;
        // Copies the bits as they are; converting the number would give large positive values and
        // miss small exponents and negative ones.
        std::memcpy(&d, &state, sizeof d);
        // Infinities and NaN have no decimal form, so they are passed over. The loop counts
        // accepted values, and a value goes into the list and the table together, which keeps row
        // r equal to values[r].
        if (!std::isfinite(d)) continue;
        values.append(d);
        t.appendLoadedRow({d});
    }
    const QByteArray doc = writeTableDocument(t);
    // The search for an exponent is limited to the rows. Words in the column part such as "Name"
    // and "DataType" contain an e, while the member names inside the rows contain none in either
    // case.
    const qsizetype from = doc.indexOf("\"RowList\"");
    const qsizetype to = doc.indexOf("\"RelationList\"");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    const QByteArray rows = doc.mid(from, to - from);
    EXPECT_FALSE(rows.contains('e'));
    EXPECT_FALSE(rows.contains('E'));

    MemTable back;
    readTableDocument(doc, back);
    ASSERT_EQ(back.allRecordCount(), values.size());
    for (int r = 0; r < values.size(); ++r) {
        const double got = back.cell(r, 0).toDouble();
        // Compared bit by bit, because == would accept 0.0 for -0.0 and hide a lost sign.
        ASSERT_EQ(std::memcmp(&got, &values[r], sizeof got), 0)
            << "row " << r << ": " << values[r] << " read back as " << got;
    }
}

TEST(DocumentFormat, WhitespaceAndByteOrderMarkReadLikeCompact) {
    MemTable t;
    trickyCompanies(t);
    const QByteArray compact = writeTableDocument(t);
    // An independent writer spreads the same document over lines, with tabs
    // and its own (equivalent) escapes.
    const std::string pretty = nlohmann::ordered_json::parse(compact.toStdString()).dump(1, '\t');
    QByteArray spread = "\xEF\xBB\xBF \r\n" + QByteArray::fromStdString(pretty) + "\r\n\t ";
    // Changes line breaks between tokens only: those inside strings are written as a backslash and
    // an n and do not match. The breaks that already had a carriage return get a second one, which
    // is still white space.
    spread.replace("\n", "\r\n");
    // Makes sure that the two inputs really differ; with equal bytes the comparison below would
    // prove nothing.
    ASSERT_NE(spread, compact);

    MemTable fromCompact, fromSpread;
    readTableDocument(compact, fromCompact);
    readTableDocument(spread, fromSpread);
    // Both tables are written again by the same writer, so equal bytes mean equal columns and
    // values whatever the input looked like.
    EXPECT_EQ(writeTableDocument(fromSpread), writeTableDocument(fromCompact));
    EXPECT_EQ(fromSpread.allRecordCount(), 3);
}

TEST(DocumentFormat, MembersAreTakenInOrderAndMissingOrNullOnesReadAsDefaults) {
    // Column 2 has no name; column 4 gives "Size" before "Name" and
    // "DataType", so those two fall back to their defaults. Rows: values out
    // of column order are lost the same way, a deleted row is not loaded, a
    // current version wins over the original, unknown members are passed over.
    const QByteArray doc = R"({"FDBS":{"Version":99,"Manager":{
      "TableList":[{"class":"Table","ColumnList":[
        {"class":"Column","Name":"A","DataType":"AnsiString","Size":null,"Unknown":[[]]},
        {"class":"Column","DataType":"Int32","AllowNull":null},
        {"class":"Column","Name":"C","Size":10,"AllowNull":true,"AutoIncrement":null},
        {"class":"Column","Size":5,"Name":"D","DataType":"Int32"}],
       "RowList":[
        {"RowID":0,"Original":{"A":"x","Column2":5,"C":null}},
        {"RowID":1,"Original":{"Column2":1,"A":"lost","C":"lost"}},
        {"RowID":2,"RowState":"Deleted","Original":{"A":"gone"}},
        {"RowID":3,"RowState":"Modified","Original":{"A":"old"},"Current":{"A":"new"}},
        {}]},
       {"class":"Table","Name":"second table, ignored"}],
      "Extra":{"a":[1,{"b":null}]}}}})";
    MemTable t;
    // Within a column or a row the reader moves forward through the members it expects. One that
    // comes after its turn is not gone back for: in the row with RowID 1, Column2 is found first,
    // so A is too late, and C, which follows A, is lost with it.
    readTableDocument(doc, t);
    ASSERT_EQ(t.fieldCount(), 4);
    EXPECT_EQ(t.field(0).name, "A");
    EXPECT_EQ(t.field(0).type, FieldType::AnsiString);
    EXPECT_EQ(t.field(0).size, 0);
    // A column without a name is called after its position, counted from 1, so the second is
    // Column2. Row values are then looked up under that name.
    EXPECT_EQ(t.field(1).name, "Column2");
    EXPECT_EQ(t.field(1).type, FieldType::Int32);
    EXPECT_TRUE(t.field(1).required);  // "AllowNull" absent: flag not set
    EXPECT_EQ(t.field(2).size, 10);
    EXPECT_FALSE(t.field(2).required);
    EXPECT_FALSE(t.field(2).autoInc);
    EXPECT_EQ(t.field(3).name, "Column4");
    EXPECT_EQ(t.field(3).type, FieldType::Unknown);
    EXPECT_EQ(t.field(3).size, 5);

    // Five rows are listed and four are loaded. The deleted one is left out, which puts RowID 3 at
    // index 2, and the empty object becomes a row without values at index 3.
    ASSERT_EQ(t.allRecordCount(), 4);
    EXPECT_EQ(t.cell(0, 0).toString(), "x");
    EXPECT_EQ(t.cell(0, 1).toLongLong(), 5);
    EXPECT_FALSE(t.cell(0, 2).isValid());
    EXPECT_FALSE(t.cell(1, 0).isValid());
    EXPECT_EQ(t.cell(1, 1).toLongLong(), 1);
    EXPECT_FALSE(t.cell(1, 2).isValid());  // "C" came after the out-of-order "A"
    EXPECT_EQ(t.cell(2, 0).toString(), "new");
    EXPECT_FALSE(t.cell(3, 0).isValid());
}

TEST(DocumentFormat, UnreadableDocumentsThrowFormatErrorAndLeaveTheTable) {
    const QByteArray good = [] {
        MemTable t;
        trickyCompanies(t);
        return writeTableDocument(t);
    }();
    // Wraps the given columns and rows in the least a readable document needs, so the fault in a
    // case is the one named by its reason.
    auto table = [](const QByteArray& columns, const QByteArray& rows) {
        return QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[)") + columns +
               R"(],"RowList":[)" + rows + "]}]}}}";
    };
    QByteArray garbage(512, '\0');
    // The first byte is 13, a carriage return, which is skipped as white space. The second is
    // (7919 + 13) % 251 = 151, which cannot begin an object, so the reason is "not an object".
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
    QByteArray manyColumns, manyRows;
    // The columns take 13 to 17 bytes each and an empty row takes 3 with its comma. A document of
    // some tens of kilobytes thus asks for 2000 x 600 = 1,200,000 cells, which the reader must
    // refuse before making room for them.
    for (int i = 0; i < 2000; ++i)
        manyColumns += (i ? "," : "") + QByteArray(R"({"Name":"c)") + QByteArray::number(i) + "\"}";
    for (int i = 0; i < 600; ++i) manyRows += i ? ",{}" : "{}";

    struct Case {
        const char* name;
        QByteArray doc;
        const char* reason;
    };
    // Reasons are matched as parts of the message, and offsets count from the first byte: in "bad
    // syntax" the brace after the comma is at 22. Limits are tried just past their edge where
    // there is one, such as 2147483648 for Int32, or 1e39 for Single, whose largest value is about
    // 3.4e38. Seventy brackets are refused although they are closed properly, so the depth itself
    // is limited. Column names that differ only in case count as duplicates.
    const Case cases[] = {
        {"empty", "", "the document is empty"},
        {"only a byte-order mark", "\xEF\xBB\xBF  ", "the document is empty"},
        {"bad syntax", R"({"FDBS":{"Version":15,}})", "syntax error at offset 22"},
        {"root is an array", "[1]", "not an object at offset 0"},
        {"root is a string", R"("FDBS")", "not an object"},
        {"root is a number", "15", "not an object"},
        {"truncated", good.left(good.size() / 2), "unexpected end of the document"},
        {"binary garbage", garbage, "not an object"},
        {"garbage inside", "{\x01\x02\xFF}", "syntax error at offset 1"},
        {"data after the document", good + "x", "unexpected data after the document"},
        {"no table", "{}", "holds no table"},
        {"empty table list", R"({"FDBS":{"Manager":{"TableList":[]}}})", "holds no table"},
        {"table list not an array", R"({"FDBS":{"Manager":{"TableList":{}}}})",
         "\"TableList\" is not an array"},
        {"nested arrays", "{\"x\":" + QByteArray(100000, '['), "nested too deeply"},
        {"nested objects", QByteArray("{\"a\":").repeated(100000), "nested too deeply"},
        {"nested unknown member", "{\"x\":" + QByteArray(70, '[') + QByteArray(70, ']') + "}",
         "nested too deeply"},
        {"huge version", R"({"FDBS":{"Version":1e999999}})", "number out of range"},
        {"huge size", table(R"({"Name":"A","Size":99999999999999999999})", ""),
         "number out of range"},
        {"negative size", table(R"({"Name":"A","Size":-1})", ""), "number out of range"},
        {"long number", "{\"x\":" + QByteArray(500, '1') + "}", "number too long"},
        {"Int32 too large",
         table(R"({"Name":"A","DataType":"Int32"})", R"({"Original":{"A":2147483648}})"),
         "number out of range"},
        {"Int32 fraction", table(R"({"Name":"A","DataType":"Int32"})", R"({"Original":{"A":1.5}})"),
         "not an integer"},
        {"Single overflow",
         table(R"({"Name":"A","DataType":"Single"})", R"({"Original":{"A":1e39}})"),
         "number out of range"},
        {"Double overflow",
         table(R"({"Name":"A","DataType":"Double"})", R"({"Original":{"A":1e400}})"),
         "number out of range"},
        {"number as text", table(R"({"Name":"A","DataType":"Int32"})", R"({"Original":{"A":"5"}})"),
         "column \"A\": expected a number"},
        {"text as number",
         table(R"({"Name":"A","DataType":"AnsiString"})", R"({"Original":{"A":5}})"),
         "column \"A\": expected a string"},
        {"blob not hexadecimal",
         table(R"({"Name":"A","DataType":"Blob"})", R"({"Original":{"A":"0G"}})"),
         "column \"A\": not hexadecimal"},
        {"blob odd digits",
         table(R"({"Name":"A","DataType":"Blob"})", R"({"Original":{"A":"ABC"}})"),
         "odd number of hexadecimal digits"},
        {"bad date", table(R"({"Name":"A","DataType":"Date"})", R"({"Original":{"A":"20230230"}})"),
         "not a valid Date value"},
        {"bad escape", R"({"x":"\q"})", "bad escape sequence"},
        {"raw line break in a string", "{\"x\":\"a\nb\"}", "control character in a string"},
        {"duplicate column", table(R"({"Name":"A"},{"Name":"a"})", ""), "duplicate column \"a\""},
        {"rows times columns beyond the document's size", table(manyColumns, manyRows),
         "too many rows and columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemTable t;
        companyLayout(t);
        // One row and a layout unlike those in the documents. If a failing read had begun to
        // change the table, the five columns, the row count or the text would differ.
        addRow(t, {QString("keep")});
        try {
            readTableDocument(c.doc, t);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
        }
        EXPECT_EQ(t.fieldCount(), 5);
        ASSERT_EQ(t.allRecordCount(), 1);
        EXPECT_EQ(t.cell(0, 0).toString(), "keep");
    }
}

TEST(DocumentFormat, EscapesAndSurrogatesAreDecoded) {
    // The string for A has a proper surrogate pair, then a high surrogate followed by "!", then an
    // escaped zero. The one for B writes its first hexadecimal digit as an escape.
    const QByteArray doc =
        R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"A","DataType":"WideString"},{"Name":"B","DataType":"Blob"}],)"
        R"("RowList":[{"Original":{"A":"\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\ud83d!\u0000x","B":"\u0041b"}}]}]}}})";
    MemTable t;
    readTableDocument(doc, t);
    // The pair becomes one character, stored as two units, and the lone surrogate becomes U+FFFD
    // without swallowing the "!". The zero and the x behind it are kept by the reader, so the
    // expected string needs its length of 16 units stated.
    EXPECT_EQ(t.cell(0, 0).toString(),
              QString::fromUtf16(u"\"\\/\b\f\n\r\t\u00E9\u20AC\U0001F600\uFFFD!\0x", 16));
    EXPECT_EQ(t.cell(0, 1).toByteArray(), QByteArray("\xAB"));
}
