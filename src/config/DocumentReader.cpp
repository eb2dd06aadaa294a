/*
 * Turns a table document, JSON text with its members in a fixed order, into a ParsedTable in one
 * forward pass, without building a tree first. readDocument runs a Parser that descends from the
 * root object through the manager to the table, its columns and then its rows; the columns must
 * come first, because each cell is checked against its column's type. The methods share one
 * cursor, and each leaves it just past what it has read. The first fault throws FormatError with a
 * byte offset. Validate mode makes the same checks as Build but keeps no rows.
 */
#include "DocumentReader.h"

#include <QDateTime>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Container.h"

namespace nrv::document {

namespace {

using Byte = unsigned char;

// No number the format carries needs more characters than this (a double
// written as a plain decimal takes up to some 330); a longer one is refused
// before it is converted.
constexpr qsizetype kMaxNumberLength = 400;

// An auto-increment column must leave room for the id after its largest
// value (the table counts ids in a signed 64-bit integer).
constexpr qint64 kLargestId = std::numeric_limits<qint64>::max() - 1;

// Maps a byte to its hexadecimal value, or to 0xFF when it is no such digit: '7' gives 7, 'a' and
// 'A' both give 10. With an entry for each of the 256 byte values, a lookup needs no range check.
constexpr std::array<Byte, 256> kNibble = [] {
    std::array<Byte, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<Byte>(c);
    for (int c = 0; c < 6; ++c) {
        t['A' + c] = static_cast<Byte>(10 + c);
        t['a' + c] = static_cast<Byte>(10 + c);
    }
    return t;
}();

// Listed in the order the members are expected. column() goes through the list once, so a flag may
// be absent, but one that stands out of order is not picked up. The values of AllowNull and
// AutoInc are kept; the others are only checked to be true or false.
constexpr std::array<const char*, 16> kColumnFlags = {
    "Searchable", "AllowNull", "FixedLen",   "BlobData", "ReadOnly", "AutoInc", "ROWID", "Default",
    "RowVersion", "Internal",  "Calculated", "Volatile", "Unnamed",  "Virtual", "Base",  "Expr"};

// Takes an int, so that the -1 peek() returns at the end of the document is simply not a digit.
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Encodes one code point as one to four bytes: U+20AC gives E2 82 AC. string() has already joined
// or replaced surrogates, so none arrives here.
void appendUtf8(std::string& s, char32_t u) {
    if (u < 0x80) {
        s.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (u >> 6)));
        s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (u >> 12)));
        s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (u >> 18)));
        s.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Bytes that are not valid UTF-8 do not fail the document: Qt puts replacement characters in their
// place.
QString toQString(std::string_view s) {
    return QString::fromUtf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

// A number token checked for syntax but not yet converted to its column's type. text points into
// the document, start gives the offset for errors, and integral is false once a fraction or an
// exponent was seen, even for 1.0.
struct Number {
    const Byte* start;
    std::string_view text;
    bool integral;
};

// A single pass over the document, driven by the shape the format has.
// Everything it does not keep (unknown members, later tables) is still
// checked, so a document either reads whole or is refused.
class Parser {
public:
    // The parser points into doc without copying it, so the bytes must outlive run(). The floor of
    // 1,048,576 cells applies to documents of up to 128 KiB; one of 1 MiB may have 8,388,608.
    Parser(QByteArrayView doc, ReadMode mode)
        : b_(reinterpret_cast<const Byte*>(doc.data())),
          p_(b_),
          e_(b_ + doc.size()),
          build_(mode == ReadMode::Build),
          // Rows times columns is what the reader allocates; a document of a
          // few bytes per row must not be able to ask for gigabytes by
          // declaring many columns.
          cellLimit_(std::max<qint64>(qint64(1) << 20, qint64(8) * doc.size())) {}

    // Good for one call only: the cursor is not reset and the result is moved out at the end.
    ParsedTable run() {
        // b_ stays at the first byte, so offsets in messages count the byte-order mark too.
        if (e_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
        if (peek() != '{') {
            if (p_ >= e_) fail("the document is empty");
            fail("the document is not an object");
        }
        Obj root = begin("");
        if (at(root, "FDBS")) {
            fdbs();
            next(root);
        }
        finish(root);
        // peek() passes over whitespace, so blanks and line breaks after the root object are
        // accepted.
        if (peek() != -1) fail("unexpected data after the document");
        // An object such as {} has valid syntax but would give a result without columns, which a
        // caller could not tell from a real empty table.
        if (!haveTable_) fail("the document holds no table");
        return std::move(result_);
    }

private:
    // The reading state of one open object: name is the member whose value comes next, and end is
    // set once the closing brace has been consumed. name may point into keyScratch_, which a
    // nested object's key can overwrite, so it must be compared before the value is read.
    struct Obj {
        bool end = false;
        std::string_view name;
    };

    // ---- errors -------------------------------------------------------------
    [[noreturn]] void failAt(const Byte* at, const QString& why) const {
        throw FormatError(QStringLiteral("%1 at offset %2").arg(why).arg(qint64(at - b_)));
    }
    [[noreturn]] void fail(const char* why) const { failAt(p_, QLatin1String(why)); }
    [[noreturn]] void syntax() const {
        // The cursor at the end means the document was cut short; anywhere else it stands on the
        // byte that does not fit.
        fail(p_ >= e_ ? "unexpected end of the document" : "syntax error");
    }
    [[noreturn]] void wrongValue(const FieldDef& f, const char* expected) const {
        failAt(p_, QStringLiteral("column \"%1\": %2").arg(f.name, QLatin1String(expected)));
    }

    // ---- tokens -------------------------------------------------------------
    void ws() {
        while (p_ < e_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // Returns the next byte after whitespace without consuming it, or -1 at the end. Bytes are
    // unsigned, so 0xFF comes back as 255 and is not mistaken for the end.
    int peek() {
        ws();
        return p_ < e_ ? *p_ : -1;
    }
    void expect(char c) {
        if (peek() != static_cast<Byte>(c)) syntax();
        ++p_;
    }
    // Called for each object or array opened. Reading nested values recurses, so this limit also
    // bounds the call stack; whoever consumes the closing bracket must lower depth_ again.
    void enter() {
        if (++depth_ > kMaxDepth) fail("objects and arrays nested too deeply");
    }
    // Moves the cursor only on a full match. What follows the word is not looked at: in "nullx"
    // the x fails afterwards, where a comma or a closing bracket is due.
    bool literal(std::string_view w) {
        if (e_ - p_ >= static_cast<qsizetype>(w.size()) &&
            std::memcmp(p_, w.data(), w.size()) == 0) {
            p_ += w.size();
            return true;
        }
        return false;
    }
    // No other value starts with an n, so a partial match is an error rather than a plain false.
    bool tryNull() {
        if (peek() != 'n') return false;
        if (!literal("null")) syntax();
        return true;
    }

    // Reads exactly four digits with no whitespace skipped, each one shifting the earlier ones up
    // by four bits: 00e9 gives 0xE9.
    unsigned hex4() {
        if (e_ - p_ < 4) syntax();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const Byte n = kNibble[*p_];
            if (n == 0xFF) fail("bad escape sequence");
            v = (v << 4) | n;
        }
        return v;
    }

    // The decoded bytes of a string: a view into the document when it has no
    // escapes, otherwise into scratch.
    std::string_view string(std::string& scratch) {
        // The returned view holds only until scratch is used again, so callers compare or convert
        // it before reading on. An escape can put a NUL into it; its length counts, not a
        // terminator.
        expect('"');
        const Byte* start = p_;
        while (p_ < e_) {
            const Byte c = *p_;
            if (c == '"') {
                std::string_view v(reinterpret_cast<const char*>(start), p_ - start);
                ++p_;
                return v;
            }
            if (c == '\\') break;
            if (c < 0x20) fail("control character in a string");
            ++p_;
        }
        if (p_ >= e_) syntax();
        // The first backslash ends the part that needs no copy: the bytes before it are taken
        // over, and the loop below goes on at the backslash itself.
        scratch.assign(reinterpret_cast<const char*>(start), p_ - start);
        for (;;) {
            if (p_ >= e_) syntax();
            const Byte c = *p_;
            if (c == '"') {
                ++p_;
                return scratch;
            }
            if (c < 0x20) fail("control character in a string");
            ++p_;
            if (c != '\\') {
                scratch.push_back(static_cast<char>(c));
                continue;
            }
            if (p_ >= e_) syntax();
            switch (*p_++) {
                case '"':
                    scratch.push_back('"');
                    break;
                case '\\':
                    scratch.push_back('\\');
                    break;
                case '/':
                    scratch.push_back('/');
                    break;
                case 'b':
                    scratch.push_back('\b');
                    break;
                case 'f':
                    scratch.push_back('\f');
                    break;
                case 'n':
                    scratch.push_back('\n');
                    break;
                case 'r':
                    scratch.push_back('\r');
                    break;
                case 't':
                    scratch.push_back('\t');
                    break;
                case 'u': {
                    char32_t u = hex4();
                    // A high surrogate needs a low one right behind it: D83D followed by DE00
                    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        const Byte* save = p_;
                        char32_t lo = 0;
                        if (e_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                            p_ += 2;
                            lo = hex4();
                        }
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            // The next escape, if there was one, is no low surrogate. The cursor
                            // goes back so that it is decoded as a character of its own, and only
                            // the lone high half becomes U+FFFD.
                            p_ = save;
                            u = 0xFFFD;
                        }
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        u = 0xFFFD;
                    }
                    appendUtf8(scratch, u);
                    break;
                }
                default:
                    // Steps back so that the reported offset is that of the character after the
                    // backslash.
                    --p_;
                    fail("bad escape sequence");
            }
        }
    }

    // Follows the JSON grammar, so +1, .5 and 1. are syntax errors. A leading zero stands alone:
    // 01 ends after the 0, and the 1 then fails where a comma or a closing bracket is due.
    Number number() {
        ws();
        const Byte* s = p_;
        if (p_ < e_ && *p_ == '-') ++p_;
        if (p_ >= e_) syntax();
        if (*p_ == '0') {
            ++p_;
        } else if (isDigit(*p_)) {
            while (p_ < e_ && isDigit(*p_)) ++p_;
        } else {
            syntax();
        }
        bool integral = true;
        if (p_ < e_ && *p_ == '.') {
            ++p_;
            if (p_ >= e_ || !isDigit(*p_)) syntax();
            while (p_ < e_ && isDigit(*p_)) ++p_;
            integral = false;
        }
        if (p_ < e_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < e_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= e_ || !isDigit(*p_)) syntax();
            while (p_ < e_ && isDigit(*p_)) ++p_;
            integral = false;
        }
        const qsizetype len = p_ - s;
        if (len > kMaxNumberLength) failAt(s, QStringLiteral("number too long"));
        Number n{s, std::string_view(reinterpret_cast<const char*>(s), len), integral};
        // Short integers always fit a double; everything else is checked.
        if (!integral || len > 18) (void)toDouble(n);
        return n;
    }

    // from_chars takes no notice of the locale, so the decimal separator is a point on every
    // machine. A value no double can hold, such as 1e400, is refused rather than turned into
    // infinity.
    double toDouble(const Number& n) const {
        double d = 0;
        const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), d);
        if (r.ec != std::errc() || !std::isfinite(d))
            failAt(n.start, QStringLiteral("number out of range"));
        return d;
    }

    // Plain digits are converted directly, so that large 64-bit values keep every digit; a detour
    // through a double could change them above 2^53. lo and hi are inclusive.
    qint64 toInt(const Number& n, qint64 lo, qint64 hi) const {
        qint64 v = 0;
        if (n.integral) {
            const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
            if (r.ec != std::errc()) failAt(n.start, QStringLiteral("number out of range"));
        } else {
            // 1.0 or 1e3 name an integer too; only exactly representable
            // values are taken.
            const double d = toDouble(n);
            // 1.5 stops here, while 1e3 goes on as 1000. Above 2^53 neighbouring integers can
            // share one double, so the text might name another number than the one converted.
            if (d != std::floor(d)) failAt(n.start, QStringLiteral("not an integer"));
            if (std::fabs(d) > 9007199254740992.0)
                failAt(n.start, QStringLiteral("number out of range"));
            v = static_cast<qint64>(d);
        }
        if (v < lo || v > hi) failAt(n.start, QStringLiteral("number out of range"));
        return v;
    }

    // Values above the signed maximum are taken only as plain digits, since a fraction or an
    // exponent goes through toInt() and its limits. from_chars accepts no minus sign for an
    // unsigned type, so -1 fails.
    quint64 toUInt64(const Number& n) const {
        if (!n.integral)
            return static_cast<quint64>(toInt(n, 0, std::numeric_limits<qint64>::max()));
        quint64 v = 0;
        const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
        if (r.ec != std::errc()) failAt(n.start, QStringLiteral("number out of range"));
        return v;
    }

    // ---- objects and arrays -------------------------------------------------
    // Members are taken in the order the format gives them: at() says whether
    // the member under the cursor is the expected one (a null value is passed
    // over and counts as absent), next() moves on, finish() skips the rest.
    Obj begin(const char* what) {
        // Leaves the cursor before the first member's value, or past the closing brace with end
        // set when the object is empty. An empty what asks for the general syntax message.
        const int c = peek();
        if (c != '{') {
            if (c < 0 || !*what) syntax();
            fail(what);
        }
        ++p_;
        enter();
        Obj o;
        if (peek() == '}') {
            ++p_;
            --depth_;
            o.end = true;
        } else {
            o.name = key();
        }
        return o;
    }
    // An escaped key is decoded before it is compared, so it matches the plain spelling of the
    // same name.
    std::string_view key() {
        if (peek() != '"') syntax();
        const std::string_view k = string(keyScratch_);
        expect(':');
        return k;
    }
    // Call it once the current value has been consumed. A comma must be followed by a key, so a
    // trailing comma is an error.
    void next(Obj& o) {
        const int c = peek();
        if (c == ',') {
            ++p_;
            o.name = key();
        } else if (c == '}') {
            ++p_;
            --depth_;
            o.end = true;
        } else {
            syntax();
        }
    }
    // After true the caller must read the value and then call next(); after false it must do
    // neither. A name that does not match stays under the cursor, so a member out of its order
    // keeps the later at() calls on this object from matching, and finish() checks the rest
    // without keeping it.
    bool at(Obj& o, std::string_view k) {
        if (o.end || o.name != k) return false;
        if (tryNull()) {
            next(o);
            return false;
        }
        return true;
    }
    // Expects the cursor before an unread value, as begin(), next() and a failed at() leave it.
    void finish(Obj& o) {
        while (!o.end) {
            skipValue();
            next(o);
        }
    }
    void skipMember(Obj& o, std::string_view k) {
        if (at(o, k)) {
            skipValue();
            next(o);
        }
    }

    // Calls each() with the cursor before an element, and each() must consume exactly that one.
    // After a trailing comma it meets the closing bracket instead, which the element readers
    // refuse.
    template <typename F>
    void array(const char* what, F&& each) {
        const int c = peek();
        if (c != '[') {
            if (c < 0) syntax();
            fail(what);
        }
        ++p_;
        enter();
        if (peek() == ']') {
            ++p_;
            --depth_;
            return;
        }
        for (;;) {
            each();
            const int d = peek();
            if (d == ',') {
                ++p_;
            } else if (d == ']') {
                ++p_;
                --depth_;
                return;
            } else {
                syntax();
            }
        }
    }

    // Reads a value of any kind and drops it. Syntax, escapes, nesting depth and the range of
    // numbers are checked just as for a value that is kept.
    void skipValue() {
        switch (peek()) {
            case '{': {
                Obj o = begin("");
                finish(o);
                return;
            }
            case '[':
                array("", [this] { skipValue(); });
                return;
            case '"':
                string(scratch_);
                return;
            case 't':
                if (!literal("true")) syntax();
                return;
            case 'f':
                if (!literal("false")) syntax();
                return;
            case 'n':
                if (!literal("null")) syntax();
                return;
            default:
                // An unexpected byte or the end of the document lands here as well and fails in
                // number().
                number();
        }
    }

    // ---- typed members --------------------------------------------------------
    QString text() {
        if (peek() != '"') fail("expected a string");
        return toQString(string(scratch_));
    }
    bool boolean() {
        const int c = peek();
        if (c == 't' && literal("true")) return true;
        if (c == 'f' && literal("false")) return false;
        fail("expected true or false");
    }
    // The first byte is checked here so that a value of another kind is reported as such and not
    // as a syntax error.
    qint64 integer(qint64 lo, qint64 hi) {
        const int c = peek();
        if (c != '-' && !isDigit(c)) fail("expected a number");
        return toInt(number(), lo, hi);
    }
    // The range is checked before the cast, so the cast cannot change the value.
    int nonNegative() { return static_cast<int>(integer(0, std::numeric_limits<int>::max())); }

    // ---- the format -----------------------------------------------------------
    void fdbs() {
        Obj o = begin("\"FDBS\" is not an object");
        if (at(o, "Version")) {
            // The version has to fit an int, but no particular number is required.
            integer(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            next(o);
        }
        if (at(o, "Manager")) {
            manager();
            next(o);
        }
        finish(o);
    }

    void manager() {
        Obj o = begin("\"Manager\" is not an object");
        // These stand in the order they are expected; any of them may be absent, and a value
        // present is checked and dropped.
        for (const char* m :
             {"Name", "CaseSensitive", "EnforceConstraints", "Locale", "UpdatesRegistry",
              "Round2Scale", "CheckPrecision", "StrsTrim2Len", "CheckNotNull", "CheckReadOnly"})
            skipMember(o, m);
        if (at(o, "TableList")) {
            // A table document carries one table; any further ones are
            // checked and passed over.
            array("\"TableList\" is not an array", [this] {
                if (haveTable_) {
                    skipValue();
                } else {
                    table();
                    haveTable_ = true;
                }
            });
            next(o);
        }
        finish(o);  // RelationList, UpdatesJournal
    }

    void table() {
        Obj o = begin("a table is not an object");
        skipMember(o, "class");
        if (at(o, "Name")) {
            result_.name = text();
            next(o);
        }
        for (const char* m :
             {"SourceName", "SourceID", "TabID", "CaseSensitive", "EnforceConstraints", "Locale",
              "MinimumCapacity", "Nested", "Round2Scale", "CheckPrecision", "StrsTrim2Len",
              "CheckNotNull", "CheckReadOnly", "InlineDataSize"})
            skipMember(o, m);
        if (at(o, "ColumnList")) {
            array("\"ColumnList\" is not an array", [this] { column(); });
            next(o);
        }
        // Row members are compared as UTF-8 bytes, so the names are converted once here and not
        // for each cell. Taken from the finished fields, they include names that column() cut or
        // generated; entry i belongs to field i.
        columnKeys_.clear();
        for (const FieldDef& f : std::as_const(result_.fields))
            columnKeys_.push_back(f.name.toStdString());
        skipMember(o, "ConstraintList");
        skipMember(o, "ViewList");
        if (at(o, "RowList")) {
            array("\"RowList\" is not an array", [this] { row(); });
            next(o);
        }
        finish(o);
    }

    void column() {
        // Kept because a duplicate name is found only after the whole column has been read.
        const Byte* start = p_;
        Obj o = begin("a column is not an object");
        FieldDef f;
        bool allowNull = false;
        bool autoIncFlag = false;
        bool autoIncrement = false;
        bool haveAutoIncrement = false;
        skipMember(o, "class");
        if (at(o, "Name")) {
            f.name = text();
            next(o);
        }
        skipMember(o, "SourceName");
        skipMember(o, "SourceID");
        if (at(o, "DataType")) {
            f.type = fieldTypeFromName(text());
            next(o);
        }
        if (at(o, "Precision")) {
            f.precision = nonNegative();
            next(o);
        }
        if (at(o, "Scale")) {
            f.scale = nonNegative();
            next(o);
        }
        if (at(o, "Size")) {
            f.size = nonNegative();
            next(o);
        }
        for (const char* flag : kColumnFlags) {
            if (!at(o, flag)) continue;
            const bool on = boolean();
            if (std::strcmp(flag, "AllowNull") == 0) allowNull = on;
            if (std::strcmp(flag, "AutoInc") == 0) autoIncFlag = on;
            next(o);
        }
        // When this member is present it decides, even with false; the AutoInc flag counts only
        // when it is absent or null.
        if (at(o, "AutoIncrement")) {
            autoIncrement = boolean();
            haveAutoIncrement = true;
            next(o);
        }
        skipMember(o, "AutoIncrementSeed");
        skipMember(o, "AutoIncrementStep");
        if (at(o, "Caption")) {
            f.caption = text();
            next(o);
        }
        finish(o);
        // Only integer columns count up.
        f.autoInc = (haveAutoIncrement ? autoIncrement : autoIncFlag) && isIntegerType(f.type);
        // A column that does not mention AllowNull is therefore required. This is only recorded: a
        // row that leaves the value out still reads.
        f.required = !allowNull;
        // The writer ends a string at a NUL, so a name is only what comes
        // before one; reading it the same way keeps names and row members
        // matched after the table is written back.
        const qsizetype nul = f.name.indexOf(QChar(0));
        if (nul >= 0) f.name.truncate(nul);
        // The number is the column's position counted from one, so an unnamed third column becomes
        // Column3. A generated name goes through the duplicate check below like any other.
        if (f.name.isEmpty()) f.name = QStringLiteral("Column%1").arg(result_.fields.size() + 1);
        // Field names are looked up without regard to case, so two columns
        // that differ only in case could not both be reached.
        if (!columnNames_.insert(f.name.toCaseFolded()).second)
            failAt(start, QStringLiteral("duplicate column \"%1\"").arg(f.name));
        result_.fields.append(std::move(f));
    }

    // Reads the whole row before deciding whether to keep it, so damaged values in a deleted row
    // still refuse the document.
    void row() {
        const Byte* start = p_;
        Obj o = begin("a row is not an object");
        if (at(o, "RowID")) {
            // The id is checked and dropped; rows keep the order of the list.
            integer(0, std::numeric_limits<quint32>::max());
            next(o);
        }
        bool deleted = false;
        if (at(o, "RowState")) {
            if (peek() != '"') fail("expected a string");
            // Compared exactly, case included. A row with any other state, or with none, is kept.
            deleted = string(scratch_) == "Deleted";
            next(o);
        }
        skipMember(o, "RowPriorState");
        QVector<QVariant> original, current;
        bool haveOriginal = false, haveCurrent = false;
        if (at(o, "Original")) {
            original = values();
            haveOriginal = true;
            next(o);
        }
        if (at(o, "Current")) {
            current = values();
            haveCurrent = true;
            next(o);
        }
        finish(o);  // Proposed: an edit that was never posted
        if (deleted) return;
        // Counting at least one cell keeps rows of a table without columns under the limit too.
        // With 20 columns and the limit at 1,048,576, 52,428 rows make 1,048,560 cells and pass;
        // the next row makes 1,048,580 and fails.
        const qint64 columns = std::max<qint64>(1, result_.fields.size());
        cells_ += columns;
        if (cells_ > cellLimit_)
            failAt(start, QStringLiteral("too many rows and columns for the size of the document"));
        // Validate stops only after the limit check, so it refuses oversized documents just as
        // Build does.
        if (!build_) return;
        // The current values win, the original ones stand in when there are none, and a row with
        // neither is kept with all its cells unset.
        if (haveCurrent)
            result_.rows.append(std::move(current));
        else if (haveOriginal)
            result_.rows.append(std::move(original));
        else
            result_.rows.append(QVector<QVariant>(result_.fields.size()));
    }

    // Gives one cell per column, in column order; a missing or null member leaves an invalid
    // QVariant. With columns A, B and C, a row holding A and C fills the first and third cells. In
    // Validate mode the vector stays empty.
    QVector<QVariant> values() {
        QVector<QVariant> vals;
        if (build_) vals.resize(result_.fields.size());
        Obj o = begin("row values are not an object");
        for (qsizetype i = 0; i < result_.fields.size(); ++i) {
            if (!at(o, columnKeys_[i])) continue;
            QVariant v = cell(result_.fields[i]);
            if (build_) vals[i] = std::move(v);
            next(o);
        }
        finish(o);
        return vals;
    }

    // The column's type picks the reader, not the look of the value: 0 in a Boolean column or a
    // bare number in a text column is refused. A null does not get here, because at() has passed
    // over it.
    QVariant cell(const FieldDef& f) {
        const int c = peek();
        const FieldType t = f.type;
        const bool isNumber = c == '-' || isDigit(c);
        if (t == FieldType::Boolean) {
            if (c != 't' && c != 'f') wrongValue(f, "expected true or false");
            return QVariant(boolean());
        }
        if (isIntegerType(t)) {
            if (!isNumber) wrongValue(f, "expected a number");
            const Number n = number();
            // The range check is what tells these types apart, since toInt() returns 64 bits for
            // each: 200 fails for SByte and is kept for Byte.
            switch (t) {
                case FieldType::SByte:
                    return QVariant(toInt(n, -128, 127));
                case FieldType::Int16:
                    return QVariant(toInt(n, -32768, 32767));
                case FieldType::Int32:
                    return QVariant(toInt(n, std::numeric_limits<qint32>::min(),
                                          std::numeric_limits<qint32>::max()));
                case FieldType::Byte:
                    return QVariant(toInt(n, 0, 255));
                case FieldType::UInt16:
                    return QVariant(toInt(n, 0, 65535));
                case FieldType::UInt32:
                    return QVariant(toInt(n, 0, std::numeric_limits<quint32>::max()));
                case FieldType::UInt64: {
                    const quint64 v = toUInt64(n);
                    if (f.autoInc && v == quint64(kLargestId) + 1)
                        failAt(n.start, QStringLiteral("number out of range"));
                    return QVariant(qulonglong(v));
                }
                default:
                    return QVariant(
                        toInt(n, std::numeric_limits<qint64>::min(),
                              f.autoInc ? kLargestId : std::numeric_limits<qint64>::max()));
            }
        }
        if (isFloatType(t)) {
            if (!isNumber) wrongValue(f, "expected a number");
            const Number n = number();
            const double d = toDouble(n);
            // Only the magnitude is checked, so 1e39 fails; an accepted value stays a double and
            // is not rounded to single precision.
            if (t == FieldType::Single && std::fabs(d) > std::numeric_limits<float>::max())
                failAt(n.start, QStringLiteral("number out of range"));
            return QVariant(d);
        }
        // The types left are all written as strings. Binary and date columns are taken out first
        // because their content has rules of its own; the rest is plain text.
        if (c != '"') wrongValue(f, "expected a string");
        if (isBinaryType(t)) return QVariant(hex(f));
        if (isDateType(t)) return date(f);
        const std::string_view s = string(scratch_);
        // The string has been checked in either mode; Validate only saves the conversion.
        return build_ ? QVariant(toQString(s)) : QVariant();
    }

    QByteArray hex(const FieldDef& f) {
        // cell() has peeked at the opening quote, so the cursor stands right on it. Plain digits
        // are then used in place, which spares a copy of a large blob.
        const Byte* quote = p_;
        ++p_;
        const Byte* s = p_;
        while (p_ < e_ && kNibble[*p_] != 0xFF) ++p_;
        if (p_ >= e_) syntax();
        std::string_view digits;
        if (*p_ == '"') {
            digits = std::string_view(reinterpret_cast<const char*>(s), p_ - s);
            ++p_;
        } else if (*p_ == '\\') {
            // Escaped digits are unusual but still a valid string.
            p_ = quote;
            // Reads the string again from its quote, this time with the escapes resolved. The
            // decoded characters have to be checked anew, since the scan above stopped at the
            // first backslash.
            digits = string(scratch_);
            for (const char ch : digits)
                if (kNibble[static_cast<Byte>(ch)] == 0xFF)
                    failAt(quote, QStringLiteral("column \"%1\": not hexadecimal").arg(f.name));
        } else {
            // The cursor stands on the first byte that is not a digit, so the offset points to it.
            wrongValue(f, "not hexadecimal");
        }
        // Two digits make one byte; an empty string passes and gives no bytes.
        if (digits.size() % 2)
            failAt(quote,
                   QStringLiteral("column \"%1\": odd number of hexadecimal digits").arg(f.name));
        QByteArray out;
        if (!build_) return out;
        out.resize(static_cast<qsizetype>(digits.size() / 2));
        char* w = out.data();
        // The first digit of a pair is the high half: 4A6F gives the bytes 0x4A and 0x6F.
        for (size_t i = 0; i < digits.size(); i += 2)
            *w++ = static_cast<char>((kNibble[static_cast<Byte>(digits[i])] << 4) |
                                     kNibble[static_cast<Byte>(digits[i + 1])]);
        return out;
    }

    QVariant date(const FieldDef& f) {
        const Byte* start = p_;
        const std::string_view s = string(scratch_);
        // Reads a fixed number of digits, and fails on anything else or past the end of the
        // string, so signs and blanks are not accepted.
        auto num = [&](size_t pos, size_t len, int& out) {
            if (pos + len > s.size()) return false;
            out = 0;
            for (size_t i = pos; i < pos + len; ++i) {
                if (!isDigit(static_cast<Byte>(s[i]))) return false;
                out = out * 10 + (s[i] - '0');
            }
            return true;
        };
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
        QVariant v;
        // Digits alone are not enough, the day must exist: 20240229 is taken, while 20230229 gives
        // an invalid QDate and is refused below.
        if (f.type == FieldType::Date) {
            const QDate dt = s.size() == 8 && num(0, 4, y) && num(4, 2, mo) && num(6, 2, d)
                                 ? QDate(y, mo, d)
                                 : QDate();
            if (dt.isValid()) v = QVariant(dt);
        } else if (f.type == FieldType::Time) {
            // 143005 is 14:30:05; 235960 is refused because QTime has no second 60.
            const QTime tm = s.size() == 6 && num(0, 2, h) && num(2, 2, mi) && num(4, 2, se)
                                 ? QTime(h, mi, se)
                                 : QTime();
            if (tm.isValid()) v = QVariant(tm);
        } else {
            // yyyymmddThhnnss, tolerating milliseconds after the seconds.
            bool ok = s.size() >= 15 && num(0, 4, y) && num(4, 2, mo) && num(6, 2, d) &&
                      s[8] == 'T' && num(9, 2, h) && num(11, 2, mi) && num(13, 2, se);
            // Exactly three digits must follow, with or without a point: 20240131T093015.250 and
            // 20240131T093015250 both mean 250 milliseconds.
            if (ok && s.size() > 15) {
                const size_t at = s[15] == '.' ? 16 : 15;
                ok = s.size() == at + 3 && num(at, 3, ms);
            }
            const QDate dt = ok ? QDate(y, mo, d) : QDate();
            const QTime tm = ok ? QTime(h, mi, se, ms) : QTime();
            // Stored values are wall-clock times; UTC keeps them away from
            // daylight-saving gaps of the local zone.
            if (dt.isValid() && tm.isValid()) v = QVariant(QDateTime(dt, tm, Qt::UTC));
        }
        // Wrong length, wrong characters and impossible dates or times all end up here, reported
        // at the start of the string.
        if (!v.isValid())
            failAt(start, QStringLiteral("column \"%1\": not a valid %2 value")
                              .arg(f.name, fieldTypeName(f.type)));
        return v;
    }

    // Stays at the first byte; error offsets are measured from it.
    const Byte* const b_;
    const Byte* p_;
    const Byte* const e_;
    const bool build_;
    const qint64 cellLimit_;
    // Cells of the rows that are not deleted, with every column counted whether or not the row
    // fills it.
    qint64 cells_ = 0;
    int depth_ = 0;
    bool haveTable_ = false;
    // Shared by the value readers, so a view into it does not survive the next string with
    // escapes.
    std::string scratch_;
    std::string keyScratch_;
    std::vector<std::string> columnKeys_;
    // Case-folded names of the columns so far, kept for the duplicate check: Total and TOTAL
    // clash.
    std::set<QString> columnNames_;
    ParsedTable result_;
};

}  // namespace

// Each call has a Parser of its own, so nothing carries over between documents. The result holds
// copies, so the document's bytes are needed only during the call.
ParsedTable readDocument(QByteArrayView document, ReadMode mode) {
    return Parser(document, mode).run();
}

}  // namespace nrv::document
