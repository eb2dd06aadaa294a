#include "DocumentWriter.h"

#include <QDateTime>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace nrv::document {

namespace {

// Output buffer written through a raw pointer: the document of a large
// company table is megabytes of short appends, so each append only checks
// the room left.
class Out {
public:
    Out() { buf_.resize(64 * 1024); }

    char* room(qsizetype n) {
        if (len_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, len_ + n));
        return buf_.data() + len_;
    }
    void advance(qsizetype n) { len_ += n; }

    void put(char c) {
        *room(1) = c;
        ++len_;
    }
    void put(std::string_view s) {
        std::memcpy(room(static_cast<qsizetype>(s.size())), s.data(), s.size());
        len_ += static_cast<qsizetype>(s.size());
    }
    void putBytes(const QByteArray& s) { put(std::string_view(s.constData(), s.size())); }

    template <typename N>
    void number(N n) {
        char* at = room(32);
        const auto r = std::to_chars(at, at + 32, n);
        len_ += r.ptr - at;
    }

    // The shortest digits that read back as the same value, always as a
    // plain decimal: readers of the document know no exponent form. The
    // digits come from the shortest scientific form and are placed around
    // the point by hand, so 1e300 is a one and zeros rather than the exact
    // binary value's 301 digits that the fixed form would give.
    template <typename F>
    void decimal(F n) {
        char sci[48];
        const auto r = std::to_chars(sci, sci + sizeof sci, n, std::chars_format::scientific);
        const std::string_view text(sci, r.ptr - sci);
        const bool negative = text.front() == '-';
        const size_t e = text.find('e');
        const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
        char digits[24];
        size_t count = 0;
        for (const char c : mantissa)
            if (c != '.') digits[count++] = c;
        int exponent = 0;
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(),
                        exponent);

        // The longest is some 330 characters (a sign, "0.", the leading
        // zeros of a subnormal double and its digits).
        char* const start = room(400);
        char* w = start;
        if (negative) *w++ = '-';
        const auto put = [&](const char* from, size_t len) {
            std::memcpy(w, from, len);
            w += len;
        };
        if (exponent < 0) {
            *w++ = '0';
            *w++ = '.';
            std::memset(w, '0', size_t(-exponent - 1));
            w += -exponent - 1;
            put(digits, count);
        } else if (size_t(exponent) + 1 >= count) {
            put(digits, count);
            std::memset(w, '0', size_t(exponent) + 1 - count);
            w += size_t(exponent) + 1 - count;
        } else {
            put(digits, size_t(exponent) + 1);
            *w++ = '.';
            put(digits + exponent + 1, count - size_t(exponent) - 1);
        }
        len_ += w - start;
    }

    QByteArray take() {
        buf_.resize(len_);
        return std::move(buf_);
    }

private:
    QByteArray buf_;
    qsizetype len_ = 0;
};

// The short escapes; 0 = written as it is, 'u' = \u00XX.
constexpr std::array<char, 128> kEscape = [] {
    std::array<char, 128> t{};
    for (int c = 0; c < 32; ++c) t[c] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    t['/'] = '/';
    return t;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

void putString(Out& out, QStringView s) {
    // Worst case: six bytes (\u00XX) per UTF-16 unit, plus the quotes.
    char* const start = out.room(s.size() * 6 + 2);
    char* w = start;
    *w++ = '"';
    const char16_t* p = s.utf16();
    const char16_t* const e = p + s.size();
    for (; p < e; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            if (c == 0) break;  // a NUL ends the written value
            const char esc = kEscape[c];
            if (!esc) {
                *w++ = static_cast<char>(c);
            } else if (esc == 'u') {
                std::memcpy(w, "\\u00", 4);
                w[4] = kHexDigits[c >> 4];
                w[5] = kHexDigits[c & 0xF];
                w += 6;
            } else {
                w[0] = '\\';
                w[1] = esc;
                w += 2;
            }
        } else if (c < 0x800) {
            *w++ = static_cast<char>(0xC0 | (c >> 6));
            *w++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p + 1 < e && QChar::isLowSurrogate(p[1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            ++p;
            *w++ = static_cast<char>(0xF0 | (u >> 18));
            *w++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // A lone surrogate has no UTF-8 form; it becomes the replacement
            // character rather than invalid bytes.
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *w++ = static_cast<char>(0xE0 | (u >> 12));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *w++ = '"';
    out.advance(w - start);
}

void putHex(Out& out, const QByteArray& bytes) {
    char* const start = out.room(bytes.size() * 2 + 2);
    char* w = start;
    *w++ = '"';
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        w[0] = kHexDigits[u >> 4];
        w[1] = kHexDigits[u & 0xF];
        w += 2;
    }
    *w++ = '"';
    out.advance(w - start);
}

void putDigits(char* w, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        w[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

bool dateWritable(const QDate& d) {
    return d.isValid() && d.year() >= 0 && d.year() <= 9999;
}

// Member name and colon, written once per column and reused for every row.
QByteArray memberPrefix(const QString& name) {
    return quoteString(name) + ':';
}

bool isMemoType(FieldType t) {
    return t == FieldType::Memo || t == FieldType::HMemo || t == FieldType::WideMemo ||
           t == FieldType::WideHMemo || t == FieldType::XML;
}

void putColumn(Out& out, const FieldDef& f) {
    out.put(R"({"class":"Column")");
    if (!f.name.isEmpty()) {
        out.put(R"(,"Name":)");
        putString(out, f.name);
    }
    if (f.type != FieldType::Unknown) {
        out.put(R"(,"DataType":)");
        putString(out, fieldTypeName(f.type));
    }
    if (f.precision != 0) {
        out.put(R"(,"Precision":)");
        out.number(f.precision);
    }
    if (f.scale != 0) {
        out.put(R"(,"Scale":)");
        out.number(f.scale);
    }
    if (f.size != 0) {
        out.put(R"(,"Size":)");
        out.number(f.size);
    }
    // Attribute flags, in their fixed order. A column that accepts empty
    // values says so, so that a reader checking required columns accepts the
    // rows that leave it out.
    if (!f.required) out.put(R"(,"AllowNull":true)");
    if (isBinaryType(f.type) || isMemoType(f.type)) out.put(R"(,"BlobData":true)");
    if (f.autoInc) out.put(R"(,"AutoInc":true)");
    // "AutoIncrement" defaults to the AutoInc flag, so it is never needed.
    if (!f.caption.isEmpty() && f.caption != f.name) {
        out.put(R"(,"Caption":)");
        putString(out, f.caption);
    }
    out.put('}');
}

void putValue(Out& out, const FieldDef& f, const QVariant& v, const QByteArray& prefix,
              bool& first) {
    auto member = [&] {
        if (!first) out.put(',');
        first = false;
        out.putBytes(prefix);
    };
    const FieldType t = f.type;
    if (t == FieldType::Boolean) {
        member();
        out.put(v.toBool() ? std::string_view("true") : std::string_view("false"));
    } else if (isIntegerType(t)) {
        member();
        if (t == FieldType::UInt64)
            out.number(v.toULongLong());
        else
            out.number(v.toLongLong());
    } else if (isFloatType(t)) {
        // Infinity and NaN have no form in the document; such a value is
        // left out like a null.
        const double d = v.toDouble();
        if (!std::isfinite(d) || (t == FieldType::Single && !std::isfinite(float(d)))) return;
        member();
        if (t == FieldType::Single)
            out.decimal(static_cast<float>(d));
        else
            out.decimal(d);
    } else if (isBinaryType(t)) {
        member();
        putHex(out, v.toByteArray());
    } else if (t == FieldType::Date) {
        const QDate d = v.toDate();
        if (!dateWritable(d)) return;
        member();
        char buf[10] = {'"'};
        putDigits(buf + 1, d.year(), 4);
        putDigits(buf + 5, d.month(), 2);
        putDigits(buf + 7, d.day(), 2);
        buf[9] = '"';
        out.put(std::string_view(buf, sizeof buf));
    } else if (t == FieldType::Time) {
        const QTime tm = v.toTime();
        if (!tm.isValid()) return;
        member();
        char buf[8] = {'"'};
        putDigits(buf + 1, tm.hour(), 2);
        putDigits(buf + 3, tm.minute(), 2);
        putDigits(buf + 5, tm.second(), 2);
        buf[7] = '"';
        out.put(std::string_view(buf, sizeof buf));
    } else if (t == FieldType::DateTime || t == FieldType::DateTimeStamp) {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid() || !dateWritable(dt.date())) return;
        member();
        const QDate d = dt.date();
        const QTime tm = dt.time();
        char buf[17] = {'"'};
        putDigits(buf + 1, d.year(), 4);
        putDigits(buf + 5, d.month(), 2);
        putDigits(buf + 7, d.day(), 2);
        buf[9] = 'T';
        putDigits(buf + 10, tm.hour(), 2);
        putDigits(buf + 12, tm.minute(), 2);
        putDigits(buf + 14, tm.second(), 2);
        buf[16] = '"';
        out.put(std::string_view(buf, sizeof buf));
    } else {
        member();
        if (v.typeId() == QMetaType::QString)
            putString(out, *static_cast<const QString*>(v.constData()));
        else
            putString(out, v.toString());
    }
}

}  // namespace

QByteArray quoteString(QStringView text) {
    Out out;
    putString(out, text);
    return out.take();
}

QByteArray writeDocument(const MemTable& table, bool withByteOrderMark) {
    Out out;
    if (withByteOrderMark) out.put("\xEF\xBB\xBF");
    out.put(R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table")");
    if (!table.tableName().isEmpty()) {
        out.put(R"(,"Name":)");
        putString(out, table.tableName());
    }
    out.put(R"(,"TabID":0,"ColumnList":[)");
    const QList<FieldDef>& fields = table.fieldDefs();
    QList<QByteArray> prefixes;
    prefixes.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) out.put(',');
        putColumn(out, fields[i]);
        prefixes.append(memberPrefix(fields[i].name));
    }
    out.put(R"(],"ConstraintList":[],"ViewList":[],"RowList":[)");
    // Every row, whatever the filter shows; committed values only, so an
    // edit in progress is not part of the document.
    const int rows = table.allRecordCount();
    for (int r = 0; r < rows; ++r) {
        if (r) out.put(',');
        out.put(R"({"RowID":)");
        out.number(r);
        out.put(R"(,"Original":{)");
        const QVector<QVariant>& values = table.rowValues(r);
        bool first = true;
        for (qsizetype i = 0; i < fields.size() && i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (!v.isValid() || v.isNull()) continue;
            putValue(out, fields[i], v, prefixes[i], first);
        }
        out.put("}}");
    }
    out.put(R"(]}],"RelationList":[]}}})");
    return out.take();
}

}  // namespace nrv::document
