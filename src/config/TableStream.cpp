#include "TableStream.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

#include "MemTable.h"
#include "common/Error.h"

namespace nrv {

namespace {

const QString& invalidFormat() {
    static const QString kText = QStringLiteral("Invalid stream format");
    return kText;
}

QString& codePageSetting() {
    static QString name = QLatin1String(kDefaultTableStreamCodePage);
    return name;
}

// ---- single-byte text --------------------------------------------------------------

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. The five positions
// Windows leaves undefined map to the C1 control of the same number, as
// Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isCp1252Name(const QString& name) {
    const QString n = name.trimmed();
    return n.compare(QLatin1String("windows-1252"), Qt::CaseInsensitive) == 0 ||
           n.compare(QLatin1String("cp1252"), Qt::CaseInsensitive) == 0 ||
           n == QLatin1String("1252");
}

bool hasHighBytes(const uchar* p, qsizetype n) {
    quint64 acc = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        acc |= w;
    }
    for (; i < n; ++i) acc |= p[i];
    return (acc & 0x8080808080808080ULL) != 0;
}

class AnsiDecoder {
public:
    explicit AnsiDecoder(const QString& name) : cp1252_(isCp1252Name(name)) {
        if (cp1252_) return;
        decoder_ = QStringDecoder(name.trimmed().toLatin1().constData());
        if (name.trimmed().isEmpty() || !decoder_.isValid())
            throw Error(QStringLiteral("Unknown code page \"%1\"").arg(name));
        const auto enc = QStringConverter::encodingForName(name.trimmed().toLatin1().constData());
        oneBytePerChar_ = enc && *enc == QStringConverter::Latin1;
    }

    // Whether one stored byte is always one character, so that text can be
    // cut to a field's size before it is decoded.
    bool oneBytePerChar() const { return oneBytePerChar_; }

    QString decode(const uchar* p, qsizetype n) {
        if (!cp1252_) {
            decoder_.resetState();
            return decoder_.decode(QByteArrayView(p, n));
        }
        if (!hasHighBytes(p, n)) return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
        static const auto kTable = [] {
            std::array<char16_t, 256> t{};
            for (int c = 0; c < 256; ++c)
                t[c] = (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : char16_t(c);
            return t;
        }();
        QString s(n, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(s.data());
        for (qsizetype i = 0; i < n; ++i) out[i] = kTable[p[i]];
        return s;
    }

private:
    bool cp1252_;
    bool oneBytePerChar_ = true;
    QStringDecoder decoder_;
};

QString decodeUtf16Le(const uchar* p, qsizetype chars) {
    QString s(chars, Qt::Uninitialized);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(s.data(), p, static_cast<size_t>(chars) * 2);
    } else {
        char16_t* out = reinterpret_cast<char16_t*>(s.data());
        for (qsizetype i = 0; i < chars; ++i) out[i] = qFromLittleEndian<quint16>(p + 2 * i);
    }
    return s;
}

// Stored text ends at its first zero character, as the old record buffers
// held it.
qsizetype ansiLength(const uchar* p, qsizetype n) {
    const void* z = std::memchr(p, 0, static_cast<size_t>(n));
    return z ? static_cast<const uchar*>(z) - p : n;
}

qsizetype wideLength(const uchar* p, qsizetype chars) {
    for (qsizetype i = 0; i < chars; ++i)
        if (p[2 * i] == 0 && p[2 * i + 1] == 0) return i;
    return chars;
}

// A large blob lands in freshly mapped memory; having the kernel map its pages
// in one call is much cheaper than taking one fault per page during the copy.
QByteArray copyBytes(const uchar* p, qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
#ifdef MADV_POPULATE_WRITE
    constexpr qsizetype kPrefaultFrom = 64 * 1024;
    if (n >= kPrefaultFrom) {
        const auto page = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
        const auto begin = (reinterpret_cast<quintptr>(b.data()) + page - 1) & ~(page - 1);
        const auto end = (reinterpret_cast<quintptr>(b.data()) + n) & ~(page - 1);
        // Only pages wholly inside the buffer; failure (older kernels) is harmless.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#endif
    std::memcpy(b.data(), p, static_cast<size_t>(n));
    return b;
}

// ---- byte cursor --------------------------------------------------------------------

class Cursor {
public:
    Cursor(const uchar* begin, const uchar* end) : p_(begin), end_(end) {}

    qsizetype left() const { return end_ - p_; }
    const uchar* pos() const { return p_; }

    // Hands out n bytes, or fails when fewer remain; never reads past the end.
    bool take(quint64 n, const uchar*& out) {
        if (n > static_cast<quint64>(left())) return false;
        out = p_;
        p_ += n;
        return true;
    }
    bool skip(quint64 n) {
        const uchar* unused;
        return take(n, unused);
    }
    template <typename T>
    bool read(T& v) {
        const uchar* b;
        if (!take(sizeof(T), b)) return false;
        v = qFromLittleEndian<T>(b);
        return true;
    }

private:
    const uchar* p_;
    const uchar* end_;
};

// ---- descriptors ----------------------------------------------------------------------

enum class Form { Fixed, Text, Blob };

struct Kind {
    FieldType type;
    Form form;
    bool wide = false;     // two bytes a character
    bool autoInc = false;  // auto-increment id
};

Kind kindOf(quint16 typeNumber) {
    switch (typeNumber) {
        case 1:
            return {FieldType::AnsiString, Form::Text};
        case 2:
            return {FieldType::Int16, Form::Fixed};
        case 3:
            return {FieldType::Int32, Form::Fixed};
        case 4:
            return {FieldType::UInt16, Form::Fixed};
        case 5:
            return {FieldType::Boolean, Form::Fixed};
        case 6:
            return {FieldType::Double, Form::Fixed};
        case 7:
            return {FieldType::Currency, Form::Fixed};
        case 8:
            return {FieldType::BCD, Form::Fixed};
        case 9:
            return {FieldType::Date, Form::Fixed};
        case 10:
            return {FieldType::Time, Form::Fixed};
        case 11:
            return {FieldType::DateTime, Form::Fixed};
        case 12:
            return {FieldType::Int32, Form::Fixed, false, true};
        case 13:
            return {FieldType::Blob, Form::Blob};
        case 14:
            return {FieldType::Memo, Form::Blob};
        case 15:
            return {FieldType::Blob, Form::Blob};  // graphic
        case 16:
            return {FieldType::Memo, Form::Blob};  // formatted memo: text
        case 17:                                   // Paradox OLE
        case 18:                                   // dBASE OLE
        case 19:
            return {FieldType::Blob, Form::Blob};  // typed binary
        case 20:
            return {FieldType::WideString, Form::Text, true};
        case 21:
            return {FieldType::Int64, Form::Fixed};
        case 22:
            return {FieldType::GUID, Form::Text};
        case 23:
            return {FieldType::DateTimeStamp, Form::Fixed};
        case 24:
            return {FieldType::FmtBCD, Form::Fixed};
        case 25:
            return {FieldType::WideMemo, Form::Blob, true};
        case 26:
            return {FieldType::UInt32, Form::Fixed};
        case 27:
            return {FieldType::SByte, Form::Fixed};
        case 28:
            return {FieldType::Byte, Form::Fixed};
        case 29:
            return {FieldType::Extended, Form::Fixed};
        default:
            return {FieldType::ByteString, Form::Fixed};
    }
}

// The form a value is held in, to tell when what we read is already what the
// receiving field would make of it.
enum class Held { Text, Integer, Boolean, Float, Date, Time, DateTime, Binary, Other };

Held heldAs(FieldType t) {
    if (t == FieldType::Boolean) return Held::Boolean;
    if (t == FieldType::UInt64) return Held::Other;  // unsigned, we never read one
    if (isIntegerType(t)) return Held::Integer;
    if (isFloatType(t)) return Held::Float;
    if (t == FieldType::Date) return Held::Date;
    if (t == FieldType::Time) return Held::Time;
    if (t == FieldType::DateTime || t == FieldType::DateTimeStamp) return Held::DateTime;
    if (isBinaryType(t)) return Held::Binary;
    if (isTextType(t)) return Held::Text;
    return Held::Other;
}

struct Descriptor {
    QString name;
    quint32 size = 0;
    Kind kind{};
    int target = -1;  // receiving field, -1 = dropped
    const FieldDef* field = nullptr;
    bool targetText = false;
    bool targetBinary = false;
    bool asIs = false;     // values need no coercing into the field
    qsizetype cutTo = -1;  // characters the receiving field keeps, -1 = all
};

// ---- fixed-size values ------------------------------------------------------------------

template <typename T>
QVariant integer(const uchar* p, quint32 size) {
    if (size < sizeof(T)) return {};
    return QVariant(static_cast<qlonglong>(qFromLittleEndian<T>(p)));
}

double readDouble(const uchar* p) {
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QVariant finite(double d) {
    return std::isfinite(d) ? QVariant(d) : QVariant();
}

// 10-byte x87 extended: 64-bit mantissa with its integer bit, 15-bit biased
// exponent, sign.
QVariant extended(const uchar* p) {
    const quint64 mantissa = qFromLittleEndian<quint64>(p);
    const quint16 se = qFromLittleEndian<quint16>(p + 8);
    const int exponent = se & 0x7FFF;
    if (exponent == 0x7FFF) return {};
    const double magnitude =
        std::ldexp(static_cast<double>(mantissa), (exponent ? exponent : 1) - 16383 - 63);
    return finite((se & 0x8000) ? -magnitude : magnitude);
}

// Packed decimal: precision, sign and scale byte, then 32 bytes of digit
// nibbles, most significant first.
QVariant packedDecimal(const uchar* p) {
    const int precision = p[0];
    const int places = p[1] & 0x3F;
    if (precision > 64 || places > precision) return {};
    double v = 0;
    for (int i = 0; i < precision; ++i) {
        const int digit = (i % 2 == 0) ? (p[2 + i / 2] >> 4) : (p[2 + i / 2] & 0x0F);
        if (digit > 9) return {};
        v = v * 10 + digit;
    }
    v /= std::pow(10.0, places);
    return QVariant((p[1] & 0x80) ? -v : v);
}

constexpr qint64 kMsPerDay = 86400000;
const QDate kDayOne(1, 1, 1);

QVariant dateFromDayNumber(qint64 day) {
    if (day < 1 || day > 3652059) return {};  // 0001-01-01 .. 9999-12-31
    return QVariant(kDayOne.addDays(day - 1));
}

QVariant fixedValue(const Descriptor& d, const uchar* p) {
    const quint32 size = d.size;
    switch (d.kind.type) {
        case FieldType::Int16:
            return integer<qint16>(p, size);
        case FieldType::Int32:
            return integer<qint32>(p, size);
        case FieldType::UInt16:
            return integer<quint16>(p, size);
        case FieldType::Int64:
            return integer<qint64>(p, size);
        case FieldType::UInt32:
            return integer<quint32>(p, size);
        case FieldType::SByte:
            return integer<qint8>(p, size);
        case FieldType::Byte:
            return integer<quint8>(p, size);
        case FieldType::Boolean: {
            if (size == 0) return {};
            return QVariant(p[0] != 0 || (size > 1 && p[1] != 0));
        }
        case FieldType::Double:
        case FieldType::Currency:
            return size >= 8 ? finite(readDouble(p)) : QVariant();
        case FieldType::Extended:
            if (size >= 10) return extended(p);
            return size >= 8 ? finite(readDouble(p)) : QVariant();
        case FieldType::BCD:
        case FieldType::FmtBCD:
            if (size >= 34) return packedDecimal(p);
            if (size == 8) return QVariant(static_cast<double>(qFromLittleEndian<qint64>(p)) / 1e4);
            return {};
        case FieldType::Date:
            return size >= 4 ? dateFromDayNumber(qFromLittleEndian<qint32>(p)) : QVariant();
        case FieldType::Time: {
            if (size < 4) return {};
            const qint32 ms = qFromLittleEndian<qint32>(p);
            if (ms < 0 || ms >= kMsPerDay) return {};
            return QVariant(QTime::fromMSecsSinceStartOfDay(ms));
        }
        case FieldType::DateTime: {
            if (size < 8) return {};
            const double ms = readDouble(p);
            if (!(ms >= 0 && ms < 3652060.0 * kMsPerDay)) return {};
            const qint64 whole = static_cast<qint64>(ms);
            const QVariant date = dateFromDayNumber(whole / kMsPerDay);
            if (!date.isValid()) return {};
            return QVariant(
                QDateTime(date.toDate(), QTime::fromMSecsSinceStartOfDay(whole % kMsPerDay)));
        }
        case FieldType::DateTimeStamp: {
            if (size < 16) return {};
            const QDate date(qFromLittleEndian<qint16>(p), qFromLittleEndian<quint16>(p + 2),
                             qFromLittleEndian<quint16>(p + 4));
            const QTime time(qFromLittleEndian<quint16>(p + 6), qFromLittleEndian<quint16>(p + 8),
                             qFromLittleEndian<quint16>(p + 10),
                             static_cast<int>(qFromLittleEndian<quint32>(p + 12)));
            if (!date.isValid() || !time.isValid()) return {};
            return QVariant(QDateTime(date, time));
        }
        default:
            return QVariant(QByteArray(reinterpret_cast<const char*>(p), size));
    }
}

// ---- the reader ---------------------------------------------------------------------------

struct Header {
    bool modernText = false;  // has-value flag and count without terminator
    bool nullFlags = false;   // fixed-size values carry a has-value flag
    QList<Descriptor> descriptors;
};

class StreamReader {
public:
    StreamReader(QByteArrayView stream, const QString& codePage)
        : cur_(reinterpret_cast<const uchar*>(stream.data()),
               reinterpret_cast<const uchar*>(stream.data()) + stream.size()),
          ansi_(codePage.isEmpty() ? codePageSetting() : codePage) {}

    // Reads everything up to the first record; throws on a malformed start.
    Header readHeader() {
        Header h;
        double version = 0;
        if (cur_.left() >= 3 && std::memcmp(cur_.pos(), "Ver", 3) == 0) {
            cur_.skip(3);
            const uchar* v;
            if (!cur_.take(8, v)) throw Error(invalidFormat());
            version = readDouble(v);
            if (!(version >= 1)) version = 1;
        }
        h.nullFlags = version >= 1;
        h.modernText = version >= 1.85;

        qint32 count = 0;
        if (!cur_.read(count) || count < 0) throw Error(invalidFormat());
        // Each descriptor takes at least 8 bytes: a count beyond that cannot be
        // honest and must not size anything.
        if (static_cast<quint64>(count) > static_cast<quint64>(cur_.left()) / 8)
            throw Error(invalidFormat());
        h.descriptors.reserve(count);
        for (qint32 i = 0; i < count; ++i) {
            Descriptor d;
            quint16 type = 0, nameLength = 0;
            if (!cur_.read(d.size) || !cur_.read(type) || !cur_.read(nameLength))
                throw Error(invalidFormat());
            if (nameLength > 255) throw Error(invalidFormat());
            const uchar* name;
            if (!cur_.take(nameLength, name)) throw Error(invalidFormat());
            d.name = ansi_.decode(name, ansiLength(name, nameLength));
            d.kind = kindOf(type);
            h.descriptors.append(std::move(d));
        }
        return h;
    }

    // Reads records until the end; a record cut short ends the reading and is
    // dropped. Each whole record goes to take.
    void readRecords(Header& h, int fieldCount,
                     const std::function<void(QVector<QVariant>&&)>& take) {
        // Every value the old writer stored takes at least one byte: a flag,
        // a count or the value itself. A record that takes fewer bytes than
        // it has values was made up (thousands of empty fields over a few
        // bytes would otherwise cost hundreds of megabytes of rows for a
        // stream of kilobytes, and a record of no bytes would repeat for
        // ever), so it ends the reading like a record cut short. This keeps
        // the values read below the number of bytes read.
        const qsizetype leastRecordBytes = std::max<qsizetype>(h.descriptors.size(), 1);
        while (cur_.left() > 0) {
            const uchar* start = cur_.pos();
            QVector<QVariant> row(fieldCount);
            for (const Descriptor& d : std::as_const(h.descriptors)) {
                QVariant* slot = d.target >= 0 ? &row[d.target] : nullptr;
                if (!readValue(h, d, slot)) return;
            }
            if (cur_.pos() - start < leastRecordBytes) return;
            take(std::move(row));
        }
    }

private:
    bool readFlag(bool& has) {
        quint8 flag = 0;
        if (!cur_.read(flag)) return false;
        has = flag != 0;
        return true;
    }

    bool readValue(const Header& h, const Descriptor& d, QVariant* slot) {
        switch (d.kind.form) {
            case Form::Fixed:
                return readFixed(h, d, slot);
            case Form::Text:
                return h.modernText ? readModernText(d, slot) : readOldText(d, slot);
            case Form::Blob:
                return readBlob(d, slot);
        }
        return false;
    }

    static void store(const Descriptor& d, QVariant* slot, QVariant&& v) {
        *slot = d.asIs ? std::move(v) : d.field->coerce(v);
    }

    bool readFixed(const Header& h, const Descriptor& d, QVariant* slot) {
        bool has = true;
        if (h.nullFlags && !readFlag(has)) return false;
        const uchar* p;
        if (!cur_.take(d.size, p)) return false;
        if (slot && has) store(d, slot, fixedValue(d, p));
        return true;
    }

    // Count of characters including a terminating zero; one or less is null.
    bool readOldText(const Descriptor& d, QVariant* slot) {
        qint32 n = 0;
        if (!cur_.read(n)) return false;
        const quint64 charSize = d.kind.wide ? 2 : 1;
        if (n <= 1) return cur_.skip(static_cast<quint64>(std::max(n, 0)) * charSize);
        if (d.kind.wide && !cur_.skip(1)) return false;
        const uchar* p;
        if (!cur_.take(static_cast<quint64>(n) * charSize, p)) return false;
        if (slot) store(d, slot, text(d, p, n - 1));
        return true;
    }

    // Has-value flag, then a count of characters without a terminator.
    bool readModernText(const Descriptor& d, QVariant* slot) {
        bool has = false;
        if (!readFlag(has)) return false;
        if (!has) return true;
        quint32 n = 0;
        if (!cur_.read(n)) return false;
        const uchar* p;
        if (!cur_.take(static_cast<quint64>(n) * (d.kind.wide ? 2 : 1), p)) return false;
        if (slot) store(d, slot, text(d, p, n));
        return true;
    }

    bool readBlob(const Descriptor& d, QVariant* slot) {
        quint32 n = 0;
        if (!cur_.read(n)) return false;
        const uchar* p;
        if (!cur_.take(n, p)) return false;
        if (!slot || n == 0) return true;
        if (d.targetText)
            store(d, slot, text(d, p, d.kind.wide ? n / 2 : n));
        else
            store(d, slot, QVariant(copyBytes(p, n)));
        return true;
    }

    // Text of `chars` stored characters cut to the receiving field's size,
    // before decoding where the cut is known in bytes.
    QVariant text(const Descriptor& d, const uchar* p, qsizetype chars) {
        if (d.kind.wide) {
            chars = wideLength(p, chars);
            if (d.cutTo >= 0) chars = std::min(chars, d.cutTo);
            return QVariant(decodeUtf16Le(p, chars));
        }
        chars = ansiLength(p, chars);
        if (d.targetBinary) return QVariant(QByteArray(reinterpret_cast<const char*>(p), chars));
        if (d.cutTo >= 0 && ansi_.oneBytePerChar()) chars = std::min(chars, d.cutTo);
        QString s = ansi_.decode(p, chars);
        if (d.cutTo >= 0 && s.size() > d.cutTo) s.truncate(d.cutTo);
        return QVariant(std::move(s));
    }

    Cursor cur_;
    AnsiDecoder ansi_;
};

class BulkLoad {
public:
    explicit BulkLoad(MemTable& t) : t_(t) { t_.beginBulkLoad(); }
    ~BulkLoad() { t_.endBulkLoad(); }
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;

private:
    MemTable& t_;
};

}  // namespace

QString tableStreamCodePage() {
    return codePageSetting();
}

void setTableStreamCodePage(const QString& name) {
    AnsiDecoder check(name);  // throws for a name we cannot decode
    codePageSetting() = name.trimmed();
}

QString decodeAnsiText(QByteArrayView bytes, const QString& codePage) {
    AnsiDecoder decoder(codePage.isEmpty() ? tableStreamCodePage() : codePage);
    return decoder.decode(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
}

namespace {

void readStream(QByteArrayView stream, MemTable& table, const QString& codePage,
                const std::function<void(QVector<QVariant>&&)>* onRecord) {
    StreamReader reader(stream, codePage);
    Header header = reader.readHeader();

    // Nothing about the table changes until the descriptors are known good.
    const bool createFields = table.fieldCount() == 0;
    if (createFields) {
        QList<FieldDef> defs;
        defs.reserve(header.descriptors.size());
        for (const Descriptor& d : std::as_const(header.descriptors)) {
            FieldDef def(d.name, d.kind.type, static_cast<int>(std::min<quint32>(d.size, INT_MAX)),
                         d.kind.autoInc);
            // A memo's size is not a limit on its text.
            if (d.kind.form == Form::Blob) def.size = 0;
            defs.append(std::move(def));
        }
        table.setFieldDefs(std::move(defs));
    } else {
        table.close();
    }
    table.open();

    for (int i = 0; i < header.descriptors.size(); ++i) {
        Descriptor& d = header.descriptors[i];
        // Created fields pair with their descriptors even when two names clash.
        d.target = createFields ? i : table.fieldIndex(d.name);
        if (d.target < 0) continue;
        const FieldDef& f = table.field(d.target);
        d.field = &f;
        d.targetText = isTextType(f.type);
        d.targetBinary = isBinaryType(f.type);
        if (d.targetText && f.size > 0) d.cutTo = f.size;
        Held read = heldAs(d.kind.type);
        if (d.kind.form == Form::Text)
            read = d.targetBinary && !d.kind.wide ? Held::Binary : Held::Text;
        if (d.kind.form == Form::Blob) read = d.targetText ? Held::Text : Held::Binary;
        d.asIs = read != Held::Other && read == heldAs(f.type);
    }

    if (onRecord) {
        reader.readRecords(header, table.fieldCount(), *onRecord);
        return;
    }
    BulkLoad bulk(table);
    reader.readRecords(header, table.fieldCount(), [&table](QVector<QVariant>&& row) {
        table.appendLoadedRowAsIs(std::move(row));
    });
}

}  // namespace

void readTableStream(QByteArrayView stream, MemTable& table, const QString& codePage) {
    readStream(stream, table, codePage, nullptr);
}

void readTableStreamRecords(QByteArrayView stream, MemTable& table,
                            const std::function<void(QVector<QVariant>&&)>& onRecord,
                            const QString& codePage) {
    readStream(stream, table, codePage, &onRecord);
}

void readTableStream(QIODevice& device, MemTable& table, const QString& codePage) {
    if (!device.isReadable())
        throw Error(QStringLiteral("Stream read error: %1").arg(device.errorString()));
    // A memory buffer is read in place rather than copied first.
    if (auto* buffer = qobject_cast<QBuffer*>(&device)) {
        const QByteArray& bytes = buffer->data();
        const qint64 from = std::clamp<qint64>(buffer->pos(), 0, bytes.size());
        readTableStream(QByteArrayView(bytes).sliced(from), table, codePage);
        buffer->seek(bytes.size());
        return;
    }
    const QByteArray bytes = device.readAll();
    readTableStream(QByteArrayView(bytes), table, codePage);
}

void readTableStreamFile(const QString& path, MemTable& table, const QString& codePage) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    readTableStream(file, table, codePage);
}

}  // namespace nrv
