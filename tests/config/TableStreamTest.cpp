/*
 * Builds binary table streams byte by byte and checks the rows that the reader makes of them. A
 * stream is an optional version header, a field count, the field descriptors and then records up
 * to the end of the data. The small builders are joined with + into such a stream, and those that
 * take a version choose the value form that goes with it. Two kinds of receiving table are used:
 * one with fields of its own, which takes values by field name, and one without, which gets its
 * fields from the descriptors. A broken start must raise an Error and leave the table alone,
 * whereas a broken record only ends the reading and keeps the rows before it.
 */
#include <gtest/gtest.h>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <optional>

#include "TempDir.h"
#include "common/Error.h"
#include "config/MemTable.h"
#include "config/TableStream.h"

using namespace nrv;

namespace {

// ---- little-endian fixture builders ------------------------------------------------------

template <typename T>
QByteArray le(T v) {
    // The bytes may start uninitialized because qToLittleEndian overwrites all sizeof(T) of them.
    QByteArray b(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(v, b.data());
    return b;
}
QByteArray u8(int v) {
    return QByteArray(1, static_cast<char>(v));
}
// Keeps the low 16 bits, so one builder serves signed and unsigned values: 0xFFFF becomes FF FF,
// the same bytes as -1.
QByteArray i16(int v) {
    return le<qint16>(static_cast<qint16>(v));
}
// Takes 64 bits so that counts such as 0xFFFFFFFF can be passed without a cast, and keeps the low
// 32. For example, -7 is stored as F9 FF FF FF.
QByteArray i32(qint64 v) {
    return le<quint32>(static_cast<quint32>(v));
}
QByteArray i64(qint64 v) {
    return le<qint64>(v);
}
QByteArray f64(double v) {
    quint64 bits;
    // Copies the bit pattern instead of converting the number, so that the integer writer can put
    // the bytes of the double in order.
    std::memcpy(&bits, &v, sizeof v);
    return le<quint64>(bits);
}
// Stops at the first zero byte, as for any C string. Data with a zero inside needs the overload
// that takes a length, as in raw("\x00\x01\xff", 3).
QByteArray raw(const char* s) {
    return QByteArray(s);
}
QByteArray raw(const char* s, int n) {
    return QByteArray(s, n);
}
QByteArray utf16(const QString& s) {
    QByteArray b;
    // Goes by UTF-16 units, not characters: a character outside the basic plane yields two units
    // and so four bytes. Neither a byte order mark nor a terminator is added; callers append the
    // zero unit where the form has one.
    for (QChar c : s) b += le<quint16>(c.unicode());
    return b;
}

// No version means a stream without header (version 0).
using Version = std::optional<double>;

// With a version the stream starts with the three letters and a float64, 11 bytes in all; without
// one it starts directly with the field count.
QByteArray header(Version v) {
    return v ? raw("Ver") + f64(*v) : QByteArray();
}

// The type is the number that the stream uses for a kind, not a FieldType, so that tests can also
// write kinds the reader does not know. The size is unsigned to allow claims up to 2^32-1.
struct Desc {
    QByteArray name;
    int type;
    quint32 size;
};

QByteArray descriptors(std::initializer_list<Desc> descs) {
    // The field count comes first, then for each field its size, type, name length, name and a
    // zero byte. The length includes that zero: {"Name", 1, 50} takes 4 + 2 + 2 + 4 + 1 = 13 bytes
    // and states a length of 5.
    QByteArray b = i32(static_cast<qint64>(descs.size()));
    for (const Desc& d : descs)
        b += i32(d.size) + i16(d.type) + i16(d.name.size() + 1) + d.name + u8(0);
    return b;
}

// Any header means has-value flags: a version below 1 counts as 1.
bool flagged(Version v) {
    return v.has_value();
}
// Separates the two string forms. From 1.85 on a string has a flag and a count of its text alone;
// before that, and without a header, it has no flag and its count includes a terminator.
bool modern(Version v) {
    return v && *v >= 1.85;
}

// A fixed-size value as the version stores it.
QByteArray fixed(Version v, const QByteArray& bytes) {
    return (flagged(v) ? u8(1) : "") + bytes;
}
QByteArray int32Value(Version v, qint32 n) {
    return fixed(v, i32(n));
}

// A single-byte string value as the version stores it.
QByteArray stringValue(Version v, const QByteArray& s) {
    // For "ok" the newer form is 01, 02 00 00 00, 6F 6B. The older one is 03 00 00 00, 6F 6B, 00,
    // where the count of 3 covers the terminator.
    if (modern(v)) return u8(1) + i32(s.size()) + s;
    return i32(s.size() + 1) + s + u8(0);
}

// Gives the table fields of its own, which a stream must then match by name. Tests that leave this
// call out read into a table without fields, which takes them from the descriptors.
void openWithFields(MemTable& t, QList<FieldDef> defs) {
    t.setFieldDefs(std::move(defs));
    t.open();
}

// The receiving table of the matching tests. The streams read into it leave out at least
// DatabasePath, so there is a field that gets no value, and its size of 50 for CompanyName cuts
// longer names.
void companyList(MemTable& t) {
    openWithFields(t, {{"CompanyName", FieldType::AnsiString, 50},
                       {"CompanyColour", FieldType::Int32},
                       {"ComputerName", FieldType::AnsiString, 50},
                       {"DatabasePath", FieldType::AnsiString, 255}});
}

// Accepts an invalid variant as well as a valid one that holds null, so that no test depends on
// which of the two the table keeps.
bool isNullCell(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

}  // namespace

// ---- the edge cases of the format -------------------------------------------------------

TEST(TableStream, NullStringBesideAnIntegerInTheCurrentVersion) {
    // A null string is the flag alone, with no count behind it. The next byte is already the flag
    // of the integer, so a reader that expected a count here would take the integer's bytes for
    // it.
    const QByteArray s = header(1.91) + descriptors({{"Name", 1, 50}, {"Colour", 3, 4}}) +
                         u8(0) +                 // string: no value
                         u8(1) + i32(0x00FF00);  // integer with value
    MemTable t;
    readTableStream(s, t);
    ASSERT_EQ(t.allRecordCount(), 1);
    EXPECT_TRUE(isNullCell(t.cell(0, 0)));
    EXPECT_EQ(t.cell(0, 1).toLongLong(), 0x00FF00);
}

TEST(TableStream, HeaderlessStringWithCountOneIsNull) {
    // A count of 1 covers only the terminator, and without flags that is how null is written. The
    // zero byte must still be consumed: read from that byte on, the integer 7 would come out as
    // 1792.
    const QByteArray s = descriptors({{"Name", 1, 50}, {"N", 3, 4}}) + i32(1) + u8(0) +
                         i32(7) +                              // null, then 7
                         i32(3) + raw("ab") + u8(0) + i32(8);  // "ab", then 8
    MemTable t;
    readTableStream(s, t);
    ASSERT_EQ(t.allRecordCount(), 2);
    EXPECT_TRUE(isNullCell(t.cell(0, 0)));
    EXPECT_EQ(t.cell(0, 1).toLongLong(), 7);
    EXPECT_EQ(t.cell(1, 0).toString(), "ab");
    EXPECT_EQ(t.cell(1, 1).toLongLong(), 8);
}

// The legacy company list: names in another case and order, a descriptor the
// table lacks (of each value form), a field the stream lacks, an overlong name.
TEST(TableStream, MatchesFieldsByNameAndDropsTheRest) {
    // The first 50 letters differ from the last 10, so a cut at the wrong place or from the wrong
    // end shows. The descriptor allows 80, and only the receiving field's 50 counts.
    const QString sixty = QString(50, QLatin1Char('a')) + QString(10, QLatin1Char('b'));
    for (Version v : {Version(), Version(1.0), Version(1.91)}) {
        SCOPED_TRACE(v ? *v : 0);
        // Three of the six values have no field to go to, yet they must be read to their exact
        // end, or the values behind them would shift. They cover the three forms: a blob with its
        // byte count, a string and a fixed-size integer. In the second record the blob and the
        // dropped string are empty, which makes them shorter but not absent. The blob has no flag
        // in any of the versions.
        const QByteArray s = header(v) +
                             descriptors({{"OBSOLETE_BLOB", 13, 0},
                                          {"computername", 1, 50},
                                          {"Dropped", 1, 20},
                                          {"COMPANYNAME", 1, 80},
                                          {"Spare", 21, 8},
                                          {"companyColour", 3, 4}}) +
                             i32(4) + raw("junk") + stringValue(v, "SRV1") +
                             stringValue(v, "gone") + stringValue(v, sixty.toLatin1()) +
                             fixed(v, i64(-1)) + int32Value(v, 255) + i32(0) +
                             stringValue(v, "SRV2") + stringValue(v, "") + stringValue(v, "Beta") +
                             fixed(v, i64(2)) + int32Value(v, 3);
        MemTable t;
        companyList(t);
        readTableStream(s, t);
        ASSERT_EQ(t.fieldCount(), 4);  // its own fields stay as they were
        ASSERT_EQ(t.allRecordCount(), 2);
        EXPECT_EQ(t.cell(0, "CompanyName").toString(), sixty.left(50));
        EXPECT_EQ(t.cell(0, "CompanyColour").toLongLong(), 255);
        EXPECT_EQ(t.cell(0, "ComputerName").toString(), "SRV1");
        EXPECT_TRUE(isNullCell(t.cell(0, "DatabasePath")));
        EXPECT_EQ(t.cell(1, "CompanyName").toString(), "Beta");
        EXPECT_EQ(t.cell(1, "CompanyColour").toLongLong(), 3);
        t.first();
        EXPECT_EQ(t.asString("CompanyName"), sixty.left(50));
    }
}

// A receiving field of another kind than the stream's gets the value in its
// own form.
TEST(TableStream, ValuesOfAnotherKindTakeTheFieldsForm) {
    // Text "42" becomes an integer, 1 becomes true, and -7 becomes "-7" and is then cut to one
    // character. A single-byte string keeps its raw byte in a blob field, while a blob is decoded
    // as text for a memo field, where 80 turns into the euro sign. The literal before "ab" is
    // split because a and b are hex digits and would otherwise join the escape.
    const QByteArray s = header(1.91) +
                         descriptors({{"Num", 1, 10},
                                      {"Flag", 3, 4},
                                      {"Text", 3, 4},
                                      {"Bytes", 1, 10},
                                      {"Memo", 13, 0},
                                      {"Big", 2, 2}}) +
                         stringValue(1.91, "42") + int32Value(1.91, 1) + int32Value(1.91, -7) +
                         stringValue(1.91, "\xe9") + i32(3) +
                         raw("\x80"
                             "ab") +
                         fixed(1.91, i16(-3));
    MemTable t;
    openWithFields(t, {{"num", FieldType::Int32},
                       {"flag", FieldType::Boolean},
                       {"text", FieldType::AnsiString, 1},
                       {"bytes", FieldType::Blob},
                       {"memo", FieldType::Memo},
                       {"big", FieldType::Double}});
    readTableStream(s, t);
    ASSERT_EQ(t.allRecordCount(), 1);
    EXPECT_EQ(t.cell(0, 0), QVariant(qlonglong(42)));
    EXPECT_EQ(t.cell(0, 1), QVariant(true));
    EXPECT_EQ(t.cell(0, 2), QVariant(QStringLiteral("-")));  // cut to size 1
    EXPECT_EQ(t.cell(0, 3), QVariant(QByteArray("\xe9")));   // the stored bytes
    EXPECT_EQ(t.cell(0, 4), QVariant(QStringLiteral("\u20acab")));
    EXPECT_EQ(t.cell(0, 5), QVariant(-3.0));
}

TEST(TableStream, LoadingReplacesEarlierRows) {
    MemTable t;
    companyList(t);
    // Only the first of the four values is given; the row is there to be replaced, not added to.
    t.appendLoadedRow({QStringLiteral("Old")});
    readTableStream(header(1.91) + descriptors({{"CompanyName", 1, 50}}) +
                        stringValue(1.91, "New1") + stringValue(1.91, "New2"),
                    t);
    ASSERT_EQ(t.allRecordCount(), 2);
    EXPECT_EQ(t.cell(0, "CompanyName").toString(), "New1");
    // Descriptors without records are a complete stream: the rows go, and the table stays open and
    // empty.
    readTableStream(header(1.91) + descriptors({{"CompanyName", 1, 50}}), t);
    EXPECT_EQ(t.allRecordCount(), 0);
    EXPECT_TRUE(t.isActive());
}

// ---- value forms by version and kind ------------------------------------------------------

namespace {

// One value in the form of one version. The stored bytes hold that value alone; the test puts the
// header and descriptors before it and an integer after it. Type and size go into the descriptor
// unchecked, so a case may state a size that does not suit its kind, such as an Int32 of two
// bytes.
struct ValueCase {
    const char* label;
    Version version;
    int type;
    quint32 size;
    QByteArray stored;
    QVariant expected;  // invalid = null
};

// Ten bytes: a 64-bit mantissa whose top bit is the integer part, then the sign bit with an
// exponent biased by 16383. Mantissa C000000000000000 with exponent 16383 is binary 1.1 times 2^0,
// or 1.5. Mantissa 8000000000000000 with the sign bit and 16384 is -1 times 2^1, or -2.
QByteArray extended(quint64 mantissa, int signExponent) {
    return le<quint64>(mantissa) + le<quint16>(static_cast<quint16>(signExponent));
}

// Packed decimal: precision, sign and places, 32 bytes of digit nibbles.
QByteArray packed(int precision, int signPlaces, const QByteArray& nibbles) {
    // The value always fills 34 bytes, the unused digits being zero. In the second byte the top
    // bit is the sign and the low bits count the decimal places: precision 5, 0x82 and the nibbles
    // 1 2 3 4 5 give -123.45.
    return u8(precision) + u8(signPlaces) + nibbles + QByteArray(32 - nibbles.size(), '\0');
}

// Six 16-bit numbers and a 32-bit one for the milliseconds, 16 bytes in all. Nothing is checked
// here, so that a month 13 or a day 40 can be written too; the reader must turn such a stamp into
// null.
QByteArray timeStamp(int y, int mo, int d, int h, int mi, int s, int ms) {
    return i16(y) + i16(mo) + i16(d) + i16(h) + i16(mi) + i16(s) + i32(ms);
}

constexpr qint64 kDay2000 = 730120;  // day number of 2000-01-01, 1 = 0001-01-01
// A stored date-time counts milliseconds on the same day scale, as a float64. kDay2000 * kMsPerDay
// + 43200000 is therefore noon of 2000-01-01, since 43200000 is half a day.
constexpr qint64 kMsPerDay = 86400000;

std::vector<ValueCase> valueCases() {
    // The versions lie on both sides of the points where the form changes: no header and no flags,
    // then 0.5 to 1.5 with flags for fixed-size values only, then 1.85, the first with the newer
    // strings, and 1.91.
    const Version v0, v05(0.5), v1(1.0), v15(1.5), v185(1.85), v191(1.91);
    // Four characters but five UTF-16 units, as the last one needs a surrogate pair. Counts of
    // wide strings are in units: 5 in the newer form, 6 with the terminator in the older one. A
    // reader that counted characters would stop two bytes early.
    const QString wide = QStringLiteral("h\u00e9\u20ac\U0001F600");  // BMP and a surrogate pair
    // Some pairs are easy to confuse. A null fixed-size value is still followed by its full size,
    // a null string by nothing. Wide strings count units, wide memos count bytes. Older wide
    // strings with text have one byte between count and text, whose value (0x55 or 0) must not
    // matter; with count 1 only two zero bytes follow. Kind 8 is packed decimal at size 34 but at
    // size 8 an integer with four decimal places, so 123400 is 12.34. Text ends at an inner zero,
    // yet all counted bytes are consumed.
    std::vector<ValueCase> c = {
        // fixed-size kinds without header: the bare bytes
        {"int16", v0, 2, 2, i16(-2), qlonglong(-2)},
        {"int32", v0, 3, 4, i32(-100000), qlonglong(-100000)},
        {"uint16", v0, 4, 2, i16(0xFFFF), qlonglong(65535)},
        {"bool true", v0, 5, 2, i16(1), true},
        {"bool false", v0, 5, 2, i16(0), false},
        {"float64", v0, 6, 8, f64(2.5), 2.5},
        {"currency", v0, 7, 8, f64(12.34), 12.34},
        {"auto-increment", v0, 12, 4, i32(42), qlonglong(42)},
        {"int64", v0, 21, 8, i64(-5000000000LL), qlonglong(-5000000000LL)},
        {"uint32", v0, 26, 4, i32(0xFFFFFFFFLL), qlonglong(0xFFFFFFFFLL)},
        {"int8", v0, 27, 1, u8(0xFF), qlonglong(-1)},
        {"byte", v0, 28, 1, u8(0xFF), qlonglong(255)},
        {"extended", v0, 29, 10, extended(0xC000000000000000ULL, 16383), 1.5},
        {"extended negative", v0, 29, 10, extended(0x8000000000000000ULL, 0x8000 | 16384), -2.0},
        {"bcd", v0, 8, 34, packed(5, 0x82, QByteArray("\x12\x34\x50", 3)), -123.45},
        {"fmt bcd", v0, 24, 34, packed(3, 0x01, QByteArray("\x12\x30", 2)), 12.3},
        {"bcd as currency", v0, 8, 8, i64(123400), 12.34},
        {"date", v0, 9, 4, i32(kDay2000), QDate(2000, 1, 1)},
        {"time", v0, 10, 4, i32(13 * 3600000 + 250), QTime(13, 0, 0, 250)},
        {"date-time", v0, 11, 8, f64(double(kDay2000 * kMsPerDay + 43200000)),
         QDateTime(QDate(2000, 1, 1), QTime(12, 0))},
        {"time stamp", v0, 23, 16, timeStamp(2021, 6, 15, 13, 45, 30, 250),
         QDateTime(QDate(2021, 6, 15), QTime(13, 45, 30, 250))},
        {"impossible time stamp", v0, 23, 16, timeStamp(2021, 13, 40, 0, 0, 0, 0), QVariant()},
        {"int32 narrower than its kind", v0, 3, 2, i16(5), QVariant()},
        {"unknown kind kept as bytes", v0, 99, 3, raw("\x01\x02\x03"), QByteArray("\x01\x02\x03")},

        // fixed-size kinds with header: flag then always the full size
        {"int32 v0.5 counts as 1", v05, 3, 4, u8(1) + i32(7), qlonglong(7)},
        {"int32 v1", v1, 3, 4, u8(1) + i32(7), qlonglong(7)},
        {"int32 null v1", v1, 3, 4, u8(0) + i32(7), QVariant()},
        {"bool null v1.5", v15, 5, 2, u8(0) + i16(1), QVariant()},
        {"float64 v1.85", v185, 6, 8, u8(1) + f64(-0.25), -0.25},
        {"int16 null v1.91", v191, 2, 2, u8(0) + i16(3), QVariant()},
        {"int64 v1.91", v191, 21, 8, u8(1) + i64(1LL << 40), qlonglong(1LL << 40)},

        // strings up to 1.85: count with the terminator, no flag
        {"string v0", v0, 1, 20, i32(4) + raw("abc") + u8(0), QStringLiteral("abc")},
        {"string count 0 v0", v0, 1, 20, i32(0), QVariant()},
        {"string negative count v0", v0, 1, 20, i32(-7), QVariant()},
        {"string v1.5", v15, 1, 20, i32(3) + raw("xy") + u8(0), QStringLiteral("xy")},
        {"string count 1 v1", v1, 1, 20, i32(1) + u8(0), QVariant()},
        {"string stops at zero v0", v0, 1, 20, i32(6) + raw("ab\0cd", 5) + u8(0),
         QStringLiteral("ab")},
        {"wide v0", v0, 20, 20, i32(wide.size() + 1) + u8(0x55) + utf16(wide) + i16(0), wide},
        {"wide count 1 v0", v0, 20, 20, i32(1) + i16(0), QVariant()},
        {"wide v1", v1, 20, 20, i32(3) + u8(0) + utf16(QStringLiteral("\u0436\u044b")) + i16(0),
         QStringLiteral("\u0436\u044b")},
        {"guid v0", v0, 22, 38, i32(5) + raw("{AB}") + u8(0), QStringLiteral("{AB}")},

        // strings from 1.85: flag, count without terminator
        {"string v1.85", v185, 1, 20, u8(1) + i32(3) + raw("abc"), QStringLiteral("abc")},
        {"string null v1.91", v191, 1, 20, u8(0), QVariant()},
        {"string empty v1.91", v191, 1, 20, u8(1) + i32(0), QString(QLatin1String(""))},
        {"wide v1.91", v191, 20, 20, u8(1) + i32(wide.size()) + utf16(wide), wide},
        {"wide null v1.91", v191, 20, 20, u8(0), QVariant()},
        {"guid v1.91", v191, 22, 38, u8(1) + i32(4) + raw("{CD}"), QStringLiteral("{CD}")},
        {"windows-1252 text", v191, 1, 20, u8(1) + i32(5) + raw("\x80\x9f\xe9\x81\x41"),
         QStringLiteral("\u20ac\u0178\u00e9\u0081A")},

        // blobs: byte count, 0 is null, in every version
        {"blob v0", v0, 13, 0, i32(3) + raw("\x00\x01\xff", 3), QByteArray("\x00\x01\xff", 3)},
        {"blob empty v0", v0, 13, 0, i32(0), QVariant()},
        {"blob v1.5", v15, 15, 0, i32(2) + raw("GI"), QByteArray("GI")},
        {"blob v1.91", v191, 19, 0, i32(1) + raw("Z"), QByteArray("Z")},
        {"blob empty v1.91", v191, 13, 0, i32(0), QVariant()},
        {"memo v0", v0, 14, 0, i32(4) + raw("\x93hi\x94"), QStringLiteral("\u201chi\u201d")},
        {"formatted memo v1.91", v191, 16, 0, i32(2) + raw("{}"), QStringLiteral("{}")},
        {"wide memo v1.91", v191, 25, 0, i32(4) + utf16(QStringLiteral("\u0436!")),
         QStringLiteral("\u0436!")},
        {"wide memo v1", v1, 25, 0, i32(2) + utf16(QStringLiteral("q")), QStringLiteral("q")},
    };
    return c;
}

}  // namespace

// Every case is followed by an integer so that a value read one byte too long
// or too short shows up there.
TEST(TableStream, ValueFormsOfEachVersionAndKind) {
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.label);
        // The tail catches a wrong length in either direction. One byte too many leaves the tail
        // short, so the record is dropped and the count is 0. One byte too few shifts the tail:
        // without a header it would begin with the stray byte and no longer read 0x5A5A.
        const QByteArray s = header(c.version) +
                             descriptors({{"V", c.type, c.size}, {"Tail", 3, 4}}) + c.stored +
                             int32Value(c.version, 0x5A5A);
        MemTable t;
        readTableStream(s, t);
        ASSERT_EQ(t.allRecordCount(), 1);
        EXPECT_EQ(t.cell(0, 1).toLongLong(), 0x5A5A);
        const QVariant got = t.cell(0, 0);
        // An expected null is checked apart, because the cell may hold null as an invalid variant
        // or as a typed one.
        if (!c.expected.isValid()) {
            EXPECT_TRUE(isNullCell(got)) << got.toString().toStdString();
        } else {
            EXPECT_EQ(got, c.expected)
                << got.toString().toStdString() << " vs " << c.expected.toString().toStdString();
        }
    }
}

TEST(TableStream, TextIsCutToTheReceivingFieldSize) {
    const QString wide = QStringLiteral("\u0436\u044b\u0432\u0430\u0431");
    for (Version v : {Version(), Version(1.91)}) {
        SCOPED_TRACE(v ? *v : 0);
        // The same five letters in both forms: flag and count 5, or count 6 with the extra byte
        // before the text and a zero unit behind it.
        const QByteArray wideValue =
            modern(v) ? u8(1) + i32(5) + utf16(wide) : i32(6) + u8(0) + utf16(wide) + i16(0);
        // Needs no choice by version, since a memo is stored like a blob: a byte count and the
        // bytes, without flag or terminator.
        const QByteArray memo = i32(6) + raw("memo!!");
        const QByteArray s =
            header(v) + descriptors({{"A", 1, 60}, {"W", 20, 5}, {"M", 14, 0}, {"G", 22, 38}}) +
            stringValue(v, QByteArray(60, 'a')) + wideValue + memo + stringValue(v, "{0123}");
        MemTable t;
        // The receiving sizes decide, not those in the descriptors: 60 letters are cut to 50, five
        // wide ones to 3, "memo!!" to "memo" and "{0123}" to "{0". The last shows that GUID text
        // is cut like any other once its field is a string.
        openWithFields(t, {{"a", FieldType::AnsiString, 50},
                           {"w", FieldType::WideString, 3},
                           {"m", FieldType::Memo, 4},
                           {"g", FieldType::AnsiString, 2}});
        readTableStream(s, t);
        ASSERT_EQ(t.allRecordCount(), 1);
        EXPECT_EQ(t.cell(0, 0).toString(), QString(50, QLatin1Char('a')));
        EXPECT_EQ(t.cell(0, 1).toString(), wide.left(3));
        EXPECT_EQ(t.cell(0, 2).toString(), "memo");
        EXPECT_EQ(t.cell(0, 3).toString(), "{0");
    }
}

TEST(TableStream, FieldlessTableGetsTheDescriptorsFields) {
    // The values follow the order of the descriptors. Wide and Uid are null strings and take only
    // their flag, while the null Small still has its two bytes behind the flag. The blob and the
    // memo have a byte count and no flag.
    const QByteArray s = header(1.91) +
                         descriptors({{"OUTPUTNAME", 1, 60},
                                      {"OutputType", 3, 4},
                                      {"LAYOUTSTORAGE", 13, 0},
                                      {"RecId", 12, 4},
                                      {"Wide", 20, 30},
                                      {"Notes", 14, 10},
                                      {"Flag", 5, 2},
                                      {"Small", 2, 2},
                                      {"Uid", 22, 38},
                                      {"Odd", 77, 6}}) +
                         u8(1) + i32(3) + raw("Inv") + u8(1) + i32(0) + i32(2) + raw("PK") + u8(1) +
                         i32(9) + u8(0) + i32(11) + raw("longer text") + u8(1) + i16(1) + u8(0) +
                         i16(0) + u8(0) + u8(1) + raw("abcdef");
    MemTable t;
    readTableStream(s, t);
    // Name, type, size and counter flag expected for each field. Kind 12 becomes an Int32 that
    // counts by itself, and the unknown kind 77 becomes a byte string of the stated size, so its
    // bytes are kept.
    const std::vector<std::tuple<QString, FieldType, int, bool>> want = {
        {"OUTPUTNAME", FieldType::AnsiString, 60, false},
        {"OutputType", FieldType::Int32, 4, false},
        {"LAYOUTSTORAGE", FieldType::Blob, 0, false},
        {"RecId", FieldType::Int32, 4, true},
        {"Wide", FieldType::WideString, 30, false},
        {"Notes", FieldType::Memo, 0, false},  // a memo's size does not cut its text
        {"Flag", FieldType::Boolean, 2, false},
        {"Small", FieldType::Int16, 2, false},
        {"Uid", FieldType::GUID, 38, false},
        {"Odd", FieldType::ByteString, 6, false},
    };
    ASSERT_EQ(t.fieldCount(), static_cast<int>(want.size()));
    for (int i = 0; i < t.fieldCount(); ++i) {
        SCOPED_TRACE(i);
        // The name is compared exactly: a new field keeps the spelling of the stream, although
        // lookups such as the one for OUTPUTTYPE below ignore case.
        EXPECT_EQ(t.field(i).name, std::get<0>(want[i]));
        EXPECT_EQ(t.field(i).type, std::get<1>(want[i]));
        EXPECT_EQ(t.field(i).size, std::get<2>(want[i]));
        EXPECT_EQ(t.field(i).autoInc, std::get<3>(want[i]));
    }
    ASSERT_EQ(t.allRecordCount(), 1);
    EXPECT_EQ(t.cell(0, "OUTPUTNAME").toString(), "Inv");
    EXPECT_EQ(t.cell(0, "OUTPUTTYPE").toLongLong(), 0);
    EXPECT_EQ(t.cell(0, "LayoutStorage").toByteArray(), "PK");
    EXPECT_EQ(t.cell(0, "RecId").toLongLong(), 9);
    EXPECT_TRUE(isNullCell(t.cell(0, "Wide")));
    EXPECT_EQ(t.cell(0, "Notes").toString(), "longer text");
    EXPECT_EQ(t.cell(0, "Flag").toBool(), true);
    // Null although two bytes were stored for it; Uid and Odd behind it read correctly only if
    // those bytes were consumed.
    EXPECT_TRUE(isNullCell(t.cell(0, "Small")));
    EXPECT_TRUE(isNullCell(t.cell(0, "Uid")));
    t.first();
    EXPECT_EQ(t.asString("OUTPUTNAME"), "Inv");
}

TEST(TableStream, DuplicateDescriptorNamesEachGetTheirField) {
    MemTable t;
    // Lookup by name ignores case, so it could not tell A from a. The values must go by position
    // here, and the checks below read them by index for the same reason.
    readTableStream(descriptors({{"A", 3, 4}, {"a", 3, 4}}) + i32(1) + i32(2), t);
    ASSERT_EQ(t.fieldCount(), 2);
    ASSERT_EQ(t.allRecordCount(), 1);
    EXPECT_EQ(t.cell(0, 0).toLongLong(), 1);
    EXPECT_EQ(t.cell(0, 1).toLongLong(), 2);
}

// ---- malformed streams -----------------------------------------------------------------------

TEST(TableStream, MalformedStartIsRejectedAndLeavesTheTableAlone) {
    // One more than the longest name length accepted. The length on the stream includes the zero
    // byte, so name255 has only 254 letters.
    const QByteArray longName(256, 'n');
    const QByteArray name255 = QByteArray(254, 'n');  // plus the zero byte: 255
    // A sound field list that the cases damage: cut short, or stripped of its four-byte count by
    // mid(4) so that another count can stand in front.
    const QByteArray good = descriptors({{"CompanyName", 1, 50}});
    // All of these break before the first record. In the first case a whole descriptor for
    // CompanyName comes before the bad one, so a reader that added fields as it went would leave
    // one behind in the table without fields.
    struct Case {
        const char* label;
        QByteArray stream;
    } cases[] = {
        {"name length 256", header(1.91) + i32(2) + i32(50) + i16(1) + i16(12) +
                                raw("CompanyName") + u8(0) + i32(4) + i16(3) + i16(256) + longName +
                                u8(1) + i32(1)},
        {"name length 256 without header", i32(1) + i32(4) + i16(3) + i16(256) + longName + i32(1)},
        {"empty stream", QByteArray()},
        {"header cut short", raw("Ver") + f64(1.91).left(5)},
        {"field count cut short", header(1.91) + raw("\x01\x00")},
        {"negative field count", header(1.91) + i32(-1) + good},
        {"field count beyond the stream", header(1.91) + i32(0x7FFFFFFF) + good.mid(4)},
        {"descriptor cut short", header(1.91) + good.left(good.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemTable withFields;
        companyList(withFields);
        // Shows that the old rows are cleared only once the start of the stream has proved sound.
        withFields.appendLoadedRow({QStringLiteral("Kept")});
        MemTable fieldless;
        for (MemTable* t : {&withFields, &fieldless}) {
            // Reaching the line after the call means that nothing was thrown, which is a failure
            // here. Any exception other than Error passes this handler and fails the test as well.
            try {
                readTableStream(c.stream, *t);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.message(), "Invalid stream format");
            }
        }
        EXPECT_EQ(withFields.fieldCount(), 4);
        ASSERT_EQ(withFields.allRecordCount(), 1);
        EXPECT_EQ(withFields.cell(0, 0).toString(), "Kept");
        EXPECT_EQ(fieldless.fieldCount(), 0);
    }
    // 255, the zero byte included, is still a name.
    MemTable t;
    // The limit itself: 254 letters and the zero byte make 255. The value behind the descriptor
    // must load too, which shows that the name was consumed to its end.
    readTableStream(
        header(1.91) + i32(1) + i32(4) + i16(3) + i16(255) + name255 + u8(0) + int32Value(1.91, 5),
        t);
    ASSERT_EQ(t.fieldCount(), 1);
    EXPECT_EQ(t.field(0).name.size(), 254);
    EXPECT_EQ(t.allRecordCount(), 1);
}

// Cutting the stream anywhere inside the last record keeps the records before it.
TEST(TableStream, StreamCutInsideARecordKeepsTheRecordsBefore) {
    for (Version v : {Version(), Version(1.5), Version(1.91)}) {
        SCOPED_TRACE(v ? *v : 0);
        // The columns cover the forms that can be cut in different ways: counted text, counted
        // wide text, a fixed size, and a blob at the end.
        const QByteArray head =
            header(v) + descriptors({{"Name", 1, 20}, {"Wide", 20, 5}, {"N", 3, 4}, {"B", 13, 0}});
        const QByteArray wide = modern(v) ? u8(1) + i32(2) + utf16(QStringLiteral("wi"))
                                          : i32(3) + u8(0) + utf16(QStringLiteral("wi")) + i16(0);
        // The blob closes the record, so even a cut that loses only its last byte makes the whole
        // record incomplete.
        auto record = [&](const QByteArray& name, int n) {
            return stringValue(v, name) + wide + int32Value(v, n) + i32(3) + raw("xyz");
        };
        const QByteArray two = head + record("one", 1) + record("two", 2);
        const QByteArray third = record("three", 3);
        // Runs from nothing of the third record to all of it. Without a header that record has 10
        // + 11 + 4 + 7 = 32 bytes, so cuts 0 to 31 must give two rows and only cut 32 gives three.
        for (int cut = 0; cut <= third.size(); ++cut) {
            SCOPED_TRACE(cut);
            MemTable t;
            readTableStream(two + third.left(cut), t);
            ASSERT_EQ(t.allRecordCount(), cut == third.size() ? 3 : 2);
            // Looks at the last whole row, where values of a half-read third record would show if
            // they were written over it.
            EXPECT_EQ(t.cell(1, "Name").toString(), "two");
            EXPECT_EQ(t.cell(1, "Wide").toString(), "wi");
            EXPECT_EQ(t.cell(1, "N").toLongLong(), 2);
            EXPECT_EQ(t.cell(1, "B").toByteArray(), "xyz");
        }
    }
}

// Counts and sizes that claim more than the stream holds end the reading like
// a short stream. Under the sanitizers an allocation of the claimed size fails
// the test.
TEST(TableStream, OversizedCountsEndTheReading) {
    const QByteArray wideO = utf16(QStringLiteral("o"));
    struct Case {
        const char* label;
        Version version;
        int type;
        quint32 size;
        QByteArray good;  // a sound value of that descriptor for the first record
        QByteArray bad;
        // Rows expected: 1 where only the second record claims too much, 0 where the size in the
        // descriptor itself is impossible. In the latter case even a null value cannot be read, as
        // its full size would have to follow the flag.
        int records;
    } cases[] = {
        {"string count 2^31-1", 1.91, 1, 10, stringValue(1.91, "ok"),
         u8(1) + i32(0x7FFFFFFF) + raw("abc"), 1},
        {"string count 2^32-1", 1.91, 1, 10, stringValue(1.91, "ok"),
         u8(1) + i32(0xFFFFFFFFLL) + raw("abc"), 1},
        {"wide count 2^31-1", 1.91, 20, 10, u8(1) + i32(1) + wideO,
         u8(1) + i32(0x7FFFFFFF) + raw("abcd"), 1},
        {"old wide count 2^31-1", 1.0, 20, 10, i32(2) + u8(0) + wideO + i16(0),
         i32(0x7FFFFFFF) + raw("abcd"), 1},
        {"old string count 2^31-1", Version(), 1, 10, stringValue(Version(), "ok"),
         i32(0x7FFFFFFF) + raw("abc"), 1},
        {"blob count 2^32-1", 1.91, 13, 0, i32(2) + raw("ok"), i32(0xFFFFFFFFLL) + raw("abc"), 1},
        {"wide memo count 2^31-1", Version(), 25, 0, i32(2) + wideO, i32(0x7FFFFFFF) + raw("abc"),
         1},
        // A fixed size is the same for every record, so none can be whole.
        {"fixed size 2^32-1", 1.91, 6, 0xFFFFFFFFu, {}, u8(1) + raw("12345678"), 0},
        {"fixed size 2^32-1 null", 1.91, 99, 0xFFFFFFFFu, {}, u8(0) + raw("12345678"), 0},
        {"fixed size 2^32-1 no header", Version(), 3, 0xFFFFFFFFu, {}, raw("12345678"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An integer comes before the value under test, so that the bad record starts with a part
        // that reads well.
        QByteArray s = header(c.version) + descriptors({{"N", 3, 4}, {"V", c.type, c.size}});
        if (c.records) s += int32Value(c.version, 1) + c.good;
        // The 2 can be read, but the value behind it cannot. The record must be dropped as a
        // whole, not kept with a null.
        s += int32Value(c.version, 2) + c.bad;
        MemTable t;
        readTableStream(s, t);
        ASSERT_EQ(t.allRecordCount(), c.records);
        if (c.records) {
            EXPECT_EQ(t.cell(0, 0).toLongLong(), 1);
        }
    }
}

// Records that take no bytes would otherwise repeat until memory runs out.
TEST(TableStream, RecordsOfNoBytesEndTheReading) {
    // No header here, since flags would give each value a byte. The three streams have no fields,
    // one field of size 0, and two such fields of different kinds; bytes remain after the
    // descriptors, so the end of the data alone would not stop the reading.
    for (const QByteArray& s :
         {descriptors({}) + raw("trailing bytes"), descriptors({{"Empty", 3, 0}}) + raw("trailing"),
          descriptors({{"Empty", 99, 0}, {"Nothing", 6, 0}}) + u8(1)}) {
        MemTable t;
        readTableStream(s, t);
        EXPECT_EQ(t.allRecordCount(), 0);
    }
}

// Thousands of empty fields over a few bytes of records: each record would
// take one byte and make a row of thousands of values, so a stream of tens of
// kilobytes would build rows of hundreds of megabytes. Values never outnumber
// the bytes read.
TEST(TableStream, ValuesNeverOutnumberTheStreamsBytes) {
    // Builds a list of empty Int32 fields and one Byte field, so that a record is a single byte.
    // The name length is 0 and no zero byte follows, which keeps each descriptor at 8 bytes.
    auto emptyFields = [](int count, int recordBytes) {
        QByteArray s = i32(count + 1);
        for (int i = 0; i < count; ++i) s += i32(0) + i16(3) + i16(0);        // Int32 of size 0
        return s + i32(1) + i16(28) + i16(0) + QByteArray(recordBytes, 'x');  // one Byte
    };
    // The stream has 4 + 2001 * 8 + 2000 = 18012 bytes. Read without a limit it would give 2000
    // rows of 2001 values, about four million.
    const QByteArray crafted = emptyFields(2000, 2000);
    MemTable fieldless;
    readTableStream(crafted, fieldless);
    // The descriptors are sound, so the fields are still taken over; only the rows are refused.
    EXPECT_EQ(fieldless.fieldCount(), 2001);
    EXPECT_EQ(fieldless.allRecordCount(), 0);
    MemTable withFields;
    companyList(withFields);
    // None of the stream's fields matches this table, whose rows would have just four values. The
    // limit goes by the values in the stream, so no rows come here either.
    readTableStream(crafted, withFields);
    EXPECT_EQ(withFields.allRecordCount(), 0);

    // An empty value beside values that pay for it is still read.
    struct Case {
        const char* label;
        QByteArray stream;
        // Follows from values against bytes. Two values in four bytes load, three values in two
        // bytes do not, and two values in two bytes are just enough. With a header the flags count
        // as bytes: four flags make two records of two nulls.
        int records;
    } cases[] = {
        {"one empty field beside an integer",
         descriptors({{"N", 3, 4}, {"Empty", 3, 0}}) + i32(1) + i32(2) + i32(3), 3},
        {"two empty fields beside a two-byte value",
         descriptors({{"E1", 99, 0}, {"B", 5, 2}, {"E2", 99, 0}}) + i16(1) + i16(0), 0},
        {"two values in two bytes, then a cut record",
         descriptors({{"E", 99, 0}, {"B", 28, 2}}) + raw("abc"), 1},
        {"flags pay for empty values",
         header(1.0) + descriptors({{"E1", 3, 0}, {"E2", 3, 0}}) + u8(0) + u8(1) + u8(1) + u8(0),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemTable t;
        readTableStream(c.stream, t);
        EXPECT_EQ(t.allRecordCount(), c.records);
    }
}

// ---- code page -----------------------------------------------------------------------------

TEST(TableStream, SingleByteTextFollowsTheConfiguredCodePage) {
    // Field names are in the code page too.
    const QByteArray s = header(1.91) +
                         descriptors({{"Gr\xf6\xdf"
                                       "e",
                                       1, 10}}) +
                         stringValue(1.91, "\x80\xe9");
    // The page is a setting of its own and not part of a table. The first block and many tests
    // above rely on this default.
    ASSERT_EQ(tableStreamCodePage(), "windows-1252");
    {
        MemTable t;
        readTableStream(s, t);
        EXPECT_EQ(t.field(0).name, QStringLiteral("Gr\u00f6\u00dfe"));
        EXPECT_EQ(t.cell(0, 0).toString(), QStringLiteral("\u20ac\u00e9"));
    }
    {
        MemTable t;
        // The stream spells the name in mixed case, so the match has to ignore case beyond ASCII
        // as well, after decoding the name with the page given.
        openWithFields(t, {{QStringLiteral("GR\u00d6\u00dfE"), FieldType::AnsiString, 10}});
        // A page passed to the call applies in place of the setting. Byte 80 is the control
        // character U+0080 in ISO-8859-1, not the euro sign.
        readTableStream(s, t, QStringLiteral("ISO-8859-1"));
        EXPECT_EQ(t.cell(0, 0).toString(), QStringLiteral("\u0080\u00e9"));
    }
    {
        setTableStreamCodePage(QStringLiteral("UTF-8"));
        MemTable t;
        // The two bytes C3 A9 are one character in UTF-8; under the default page they would give
        // two.
        readTableStream(header(1.91) + descriptors({{"A", 1, 10}}) + stringValue(1.91, "\xc3\xa9"),
                        t);
        // Set back before the check, because the setting would otherwise carry over to the reads
        // that follow.
        setTableStreamCodePage(QLatin1String(kDefaultTableStreamCodePage));
        EXPECT_EQ(t.cell(0, 0).toString(), QStringLiteral("\u00e9"));
    }
    MemTable t;
    companyList(t);
    t.appendLoadedRow({QStringLiteral("Kept")});
    // An unknown page must be refused before the table is touched: the row Kept is still there
    // below.
    EXPECT_THROW(readTableStream(s, t, QStringLiteral("klingon")), Error);
    // A refused name leaves the setting as it was, which the next check confirms.
    EXPECT_THROW(setTableStreamCodePage(QStringLiteral("klingon")), Error);
    EXPECT_EQ(tableStreamCodePage(), "windows-1252");
    EXPECT_EQ(t.allRecordCount(), 1);
}

// ---- sources ---------------------------------------------------------------------------------

TEST(TableStream, LoadsFromFileAndFromDevices) {
    const QByteArray s = header(1.0) + descriptors({{"CompanyName", 1, 50}}) +
                         stringValue(1.0, "Alpha") + stringValue(1.0, "Beta");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("multico.dat"));
    ASSERT_TRUE(test::writeAll(path, s));
    {
        MemTable t;
        companyList(t);
        readTableStreamFile(path, t);
        ASSERT_EQ(t.allRecordCount(), 2);
        EXPECT_EQ(t.cell(1, 0).toString(), "Beta");
    }
    {
        // A memory stream is read from its current position.
        QByteArray bytes = raw("skip") + s;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // Steps over the four bytes of "skip". A reader that went back to the start would find
        // neither a header nor a sound field count there.
        buffer.seek(4);
        MemTable t;
        readTableStream(buffer, t);
        ASSERT_EQ(t.allRecordCount(), 2);
        EXPECT_EQ(t.cell(0, 0).toString(), "Alpha");
        // The records have no count of their own, so the reader must go on to the end of the
        // device.
        EXPECT_TRUE(buffer.atEnd());
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        MemTable t;
        readTableStream(file, t);
        EXPECT_EQ(t.allRecordCount(), 2);
    }
    MemTable t;
    try {
        // Only the beginning of the message is compared, since the rest may differ with the path
        // and the system.
        readTableStreamFile(dir.filePath(QStringLiteral("missing.dat")), t);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot open file")) << e.message().toStdString();
    }
    // Never opened, so nothing can be read from it; that must be an Error and not an empty table.
    QBuffer closed;
    EXPECT_THROW(readTableStream(closed, t), Error);
}

// Inputs the fuzz target keeps (seeds and inputs that once found a fault) must
// load or fail with an Error, never crash.
TEST(TableStream, ReplaysFuzzCorpus) {
    // The test's own source folder is known at build time; the environment
    // may point elsewhere.
    QString root = QString::fromLocal8Bit(qgetenv("NRV_TEST_SOURCE_DIR"));
    // The compiled-in folder is that of this test, two levels below the root that holds the fuzz
    // folder.
    if (root.isEmpty()) root = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../..");
    const QDir corpus(root + QStringLiteral("/fuzz/tablestream/corpus"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    // With a wrong root the loop would have nothing to read and the test would pass without
    // checking anything.
    ASSERT_FALSE(files.isEmpty()) << corpus.path().toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = test::readAll(corpus.filePath(name));
        MemTable fieldless;
        MemTable withFields;
        companyList(withFields);
        // Both kinds of table are tried, because fields made from descriptors and fields matched
        // by name are handled differently.
        for (MemTable* t : {&fieldless, &withFields}) {
            try {
                readTableStream(bytes, *t);
            } catch (const Error& e) {
                // Of all errors only this one is accepted for bad input; another message would
                // mean that a stream failed in an unexpected place.
                EXPECT_EQ(e.message(), "Invalid stream format");
            }
        }
        // The rows cost memory in proportion to the stream, whatever it declares.
        EXPECT_LE(qint64(fieldless.allRecordCount()) * fieldless.fieldCount(), bytes.size());
        // Here the fields are always the four of the table, so the number of rows alone is
        // compared.
        EXPECT_LE(withFields.allRecordCount(), bytes.size());
    }
}

// The seeds are written by an encoder of their own (fuzz/tablestream/make_seeds.py):
// the same record in three versions must read the same.
TEST(TableStream, EveryKindSeedReadsTheSameInEachVersion) {
    QString root = QString::fromLocal8Bit(qgetenv("NRV_TEST_SOURCE_DIR"));
    if (root.isEmpty()) root = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../..");
    const QString corpus = root + QStringLiteral("/fuzz/tablestream/corpus/");
    MemTable v0, v15, v191;
    readTableStreamFile(corpus + QStringLiteral("seed-every-kind-v0"), v0);
    readTableStreamFile(corpus + QStringLiteral("seed-every-kind-v1.5"), v15);
    readTableStreamFile(corpus + QStringLiteral("seed-every-kind-v1.91"), v191);
    ASSERT_EQ(v0.fieldCount(), 29);
    ASSERT_EQ(v0.allRecordCount(), 1);
    // The stream without header is the reference; the other two are compared with it field by
    // field, in type and in value.
    for (MemTable* t : {&v15, &v191}) {
        ASSERT_EQ(t->fieldCount(), 29);
        ASSERT_EQ(t->allRecordCount(), 1);
        for (int i = 0; i < 29; ++i) {
            SCOPED_TRACE(v0.field(i).name.toStdString());
            EXPECT_EQ(t->field(i).type, v0.field(i).type);
            EXPECT_EQ(t->cell(0, i), v0.cell(0, i));
            // Only the empty blob is null.
            EXPECT_EQ(isNullCell(t->cell(0, i)), v0.field(i).name == "Ole");
        }
    }
    // Comparing the versions with one another would also pass if all three were wrong in the same
    // way, so a few values are checked against what they should be.
    EXPECT_EQ(v0.cell(0, "S").toString(), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(v0.cell(0, "Memo").toString(), QStringLiteral("m\u20ac"));
    EXPECT_EQ(v0.cell(0, "WMemo").toString(), QStringLiteral("w\u0436"));
    EXPECT_EQ(v0.cell(0, "W").toString(), QStringLiteral("\u0436\u044b"));
    EXPECT_EQ(v0.cell(0, "X").toDouble(), 1.5);
    EXPECT_EQ(v0.cell(0, "DT").toDateTime(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}
