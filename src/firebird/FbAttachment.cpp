/*
 * Runs SQL on a Firebird server through its object interface and turns the rows into Qt values.
 * Connecting settles how text is encoded; after that a statement is prepared, its values are bound
 * into an input message, and its rows are read from an output message. FbAttachment gives each
 * statement a transaction of its own, while FbTransaction keeps one open over many statements and
 * reuses the prepared ones. The public methods turn the library's exceptions into FbError. A
 * process-wide set of attachments, guarded by one lock, lets another thread cancel running work.
 */
#include "FbAttachment.h"

#include <mutex>
#include <set>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>
#include <vector>

#include "FbStatus.h"
#include "NamedParams.h"
#include "common/Settings.h"

namespace nrv {

namespace fb = Firebird;
using fbdetail::Ref;
using fbdetail::Status;

namespace {

// These are Firebird's own character set ids. They are compared with what the message metadata
// reports and sent back in it, so the values are fixed by the server.
constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUnicodeFss = 3;
constexpr unsigned kCharsetUtf8 = 4;
// Largest text a VARCHAR message field can carry.
constexpr int kMaxVarchar = 32765;

// Searches one by one because an exact lookup would miss a key that differs only in case. The
// found flag separates a parameter given as null, which binds NULL, from one not given at all,
// which makes bind throw.
QVariant lookUp(const SqlParams& params, const QString& upperName, bool* found) {
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (it.key().compare(upperName, Qt::CaseInsensitive) == 0) {
            *found = true;
            return it.value();
        }
    }
    *found = false;
    return {};
}

// How text crosses the connection: as UTF-8, or in the legacy code page of a
// database whose character set is NONE.
struct TextCodec {
    // Null means UTF-8. Otherwise it points at the code page held by the attachment, which detach
    // resets, so a codec must not be kept beyond the current connection; the callers here build a
    // new one for each statement.
    const CodePage* page = nullptr;

    unsigned charset() const { return page ? page->firebirdId() : kCharsetUtf8; }
    // what: the text's place, for the message when the code page cannot hold it.
    QByteArray encode(const QString& text, const QString& what) const {
        if (!page) return text.toUtf8();
        std::optional<QByteArray> bytes = page->encode(text);
        if (!bytes)
            throw Error(QStringLiteral("%1 holds characters that the database's code page, %2, "
                                       "cannot hold")
                            .arg(what, page->name()));
        return *bytes;
    }
    // charset: what the server says the bytes are in.
    QString decode(QByteArrayView bytes, unsigned charset) const {
        // On a code page connection the label decides value by value: ids 3 and 4 are read as
        // UTF-8 and the rest, NONE included, go through the page. Without a page the label is
        // ignored.
        if (!page || charset == kCharsetUtf8 || charset == kCharsetUnicodeFss)
            return QString::fromUtf8(bytes);
        return page->decode(bytes);
    }
};

TextCodec codecOf(const FbAttachment& attachment) {
    return TextCodec{attachment.codePage() ? &*attachment.codePage() : nullptr};
}

QString parameterName(unsigned i) {
    return QStringLiteral("The value of parameter %1").arg(i + 1);
}

// Byte arrays pass through unencoded, so raw bytes reach the server unchanged. Other values go
// through their text form: the number 42 written to a blob becomes the two characters "42".
QByteArray textBytes(const TextCodec& codec, const QVariant& v, unsigned i) {
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return codec.encode(v.toString(), parameterName(i));
}

// Firebird's scale is a power of ten, negative for decimals: 12345 with scale -2 is divided by ten
// twice and gives 123.45.
double scaled(qint64 v, int scale) {
    double d = static_cast<double>(v);
    for (int s = scale; s < 0; ++s) d /= 10.0;
    for (int s = 0; s < scale; ++s) d *= 10.0;
    return d;
}

// CHAR values arrive filled with spaces up to their declared width. Only the end is cut, so
// leading spaces survive, and a value of nothing but spaces becomes empty text.
QString trimPadding(QString s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    s.truncate(n);
    return s;
}

// Values of one statement's input message, laid out after the metadata we
// chose for them.
struct InputMessage {
    // Both members stay empty when the statement has no parameters; runPrepared then passes null
    // for the metadata and the buffer.
    Ref<fb::IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
};

// Builds the input message in two passes. The first picks a type for each parameter, because the
// offsets and the total length are known only when the builder has all the types; the second
// writes the values at those offsets. Apart from nulls and blobs, the type follows the value given
// and not the declared parameter, which leaves the conversion to the column's type to the server.
class Binder {
public:
    Binder(Status& st, FbClient& client, fb::IAttachment* att, fb::ITransaction* tra,
           TextCodec codec)
        : st_(st), client_(client), att_(att), tra_(tra), codec_(codec) {}

    void bind(fb::IMessageMetadata* declared, const QStringList& names, const SqlParams& params,
              InputMessage& out) {
        const unsigned count = declared->getCount(st_.get());
        if (count == 0) return;
        // Names and placeholders are paired by position alone, so with differing counts a value
        // could land in the wrong parameter. A name used twice in the statement needs two entries.
        if (count != static_cast<unsigned>(names.size()))
            throw Error(QStringLiteral("The statement has %1 parameters but %2 were named")
                            .arg(count)
                            .arg(names.size()));

        std::vector<QVariant> values(count);
        std::vector<unsigned> declaredTypes(count);
        Ref<fb::IMetadataBuilder> builder(declared->getBuilder(st_.get()));
        for (unsigned i = 0; i < count; ++i) {
            bool found = false;
            values[i] = lookUp(params, names[static_cast<qsizetype>(i)], &found);
            if (!found)
                throw Error(QStringLiteral("No value given for the parameter :%1")
                                .arg(names[static_cast<qsizetype>(i)]));
            // The lowest bit of a Firebird type code means "nullable". It is cleared here so that
            // the code can be compared with the SQL_ constants, and chooseType sets it again in
            // the message.
            declaredTypes[i] = declared->getType(st_.get(), i) & ~1u;
            chooseType(builder.get(), i, declaredTypes[i], values[i]);
        }
        out.meta = builder->getMetadata(st_.get());
        // The length must come from the finished metadata. The declared layout no longer fits once
        // a type or length has been changed, for example from a 4-byte integer to an 8-byte one.
        out.buffer.assign(out.meta->getMessageLength(st_.get()), 0);

        for (unsigned i = 0; i < count; ++i) {
            unsigned char* base = out.buffer.data();
            auto* nullFlag = reinterpret_cast<short*>(base + out.meta->getNullOffset(st_.get(), i));
            const QVariant& v = values[i];
            // In Qt 6 a variant that holds a null QString is not null itself, so such a value is
            // bound as empty text; an SQL NULL needs an empty variant.
            if (v.isNull()) {
                *nullFlag = -1;
                // The value's bytes stay zero, as the flag alone tells the server that this is
                // NULL.
                continue;
            }
            *nullFlag = 0;
            write(out.meta.get(), i, declaredTypes[i], v, base + out.meta->getOffset(st_.get(), i));
        }
    }

private:
    // Two cases keep the declared type: a null value, which has no type of its own to go by, and
    // any value meant for a blob, which has to travel as a blob id. Each type chosen for a value
    // that is not null needs a matching case in write, whose default throws.
    void chooseType(fb::IMetadataBuilder* b, unsigned i, unsigned declaredType, const QVariant& v) {
        // The builder starts from the declared metadata, so subtype and scale must be cleared. A
        // parameter declared NUMERIC(9,2) carries scale -2; if that stayed, a plain 5 sent as
        // SQL_INT64 would count as 0.05.
        auto set = [&](unsigned type, unsigned length, unsigned charset = kCharsetNone) {
            b->setType(st_.get(), i, type | 1u);
            b->setSubType(st_.get(), i, 0);
            b->setScale(st_.get(), i, 0);
            b->setCharSet(st_.get(), i, charset);
            b->setLength(st_.get(), i, length);
        };
        if (v.isNull()) {
            // The declared type stays; only its null flag will be set.
            b->setType(st_.get(), i, declaredType | 1u);
            return;
        }
        // Tested before the value's own type, so that long text and byte arrays meant for a blob
        // are not held to the kMaxVarchar limit of the cases below.
        if (declaredType == SQL_BLOB) {
            b->setType(st_.get(), i, SQL_BLOB | 1u);
            return;
        }
        switch (v.typeId()) {
            case QMetaType::Bool:
                set(SQL_BOOLEAN, 1);
                return;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                set(SQL_INT64, 8);
                return;
            case QMetaType::Double:
            case QMetaType::Float:
                set(SQL_DOUBLE, 8);
                return;
            case QMetaType::QDate:
                set(SQL_TYPE_DATE, 4);
                return;
            case QMetaType::QTime:
                set(SQL_TYPE_TIME, 4);
                return;
            case QMetaType::QDateTime:
                set(SQL_TIMESTAMP, 8);
                return;
            case QMetaType::QByteArray: {
                // An empty array still declares a length of 1; its true length, 0, goes into the
                // prefix that write puts before the data. The OCTETS character set marks the bytes
                // as binary, not as text in some encoding.
                const qsizetype n = v.toByteArray().size();
                if (n > kMaxVarchar) throw Error(tooLong(i));
                set(SQL_VARYING, static_cast<unsigned>(qMax<qsizetype>(n, 1)), kCharsetOctets);
                return;
            }
            default: {
                // Strings and every type without a case above are sent as text. The length counts
                // encoded bytes, not characters: "é" takes one byte in many legacy code pages but
                // two in UTF-8.
                const qsizetype n = textBytes(codec_, v, i).size();
                if (n > kMaxVarchar) throw Error(tooLong(i));
                set(SQL_VARYING, static_cast<unsigned>(qMax<qsizetype>(n, 1)), codec_.charset());
                return;
            }
        }
    }

    static QString tooLong(unsigned i) {
        return QStringLiteral("The value of parameter %1 is too long for a text parameter")
            .arg(i + 1);
    }

    void write(fb::IMessageMetadata* meta, unsigned i, unsigned declaredType, const QVariant& v,
               unsigned char* p) {
        const unsigned type = meta->getType(st_.get(), i) & ~1u;
        switch (type) {
            case SQL_BLOB: {
                (void)declaredType;
                // A blob's content is stored on its own and the message receives only its id. The
                // blob is created in tra_, which has to be the transaction the statement then runs
                // in.
                const QByteArray bytes = textBytes(codec_, v, i);
                ISC_QUAD id{};
                Ref<fb::IBlob> blob(att_->createBlob(st_.get(), tra_, &id, 0, nullptr));
                // 70000 bytes go out as segments of 32768, 32768 and 4464. With an empty value the
                // loop does not run, and the result is an empty blob, not NULL.
                for (qsizetype at = 0; at < bytes.size(); at += 32768) {
                    const auto len =
                        static_cast<unsigned>(qMin<qsizetype>(32768, bytes.size() - at));
                    blob->putSegment(st_.get(), len, bytes.constData() + at);
                }
                blob->close(st_.get());
                // In Firebird's interface a successful close also releases the object, so the Ref
                // must let go of it or it would be released twice. If close throws, this line is
                // skipped and the Ref still holds its reference. Statements, cursors and
                // transactions below follow the same pattern.
                blob.forget();
                std::memcpy(p, &id, sizeof id);
                return;
            }
            case SQL_BOOLEAN:
                *p = v.toBool() ? 1 : 0;
                return;
            case SQL_INT64: {
                const qint64 x = v.toLongLong();
                std::memcpy(p, &x, sizeof x);
                return;
            }
            case SQL_DOUBLE: {
                const double x = v.toDouble();
                std::memcpy(p, &x, sizeof x);
                return;
            }
            case SQL_TYPE_DATE: {
                const QDate d = v.toDate();
                const ISC_DATE x = client_.util()->encodeDate(static_cast<unsigned>(d.year()),
                                                              static_cast<unsigned>(d.month()),
                                                              static_cast<unsigned>(d.day()));
                std::memcpy(p, &x, sizeof x);
                return;
            }
            case SQL_TYPE_TIME: {
                const ISC_TIME x = encodeTime(v.toTime());
                std::memcpy(p, &x, sizeof x);
                return;
            }
            case SQL_TIMESTAMP: {
                // The date and time are taken as the QDateTime shows them; its time zone is not
                // sent.
                const QDateTime dt = v.toDateTime();
                ISC_TIMESTAMP x;
                const QDate d = dt.date();
                x.timestamp_date = client_.util()->encodeDate(static_cast<unsigned>(d.year()),
                                                              static_cast<unsigned>(d.month()),
                                                              static_cast<unsigned>(d.day()));
                x.timestamp_time = encodeTime(dt.time());
                std::memcpy(p, &x, sizeof x);
                return;
            }
            case SQL_VARYING: {
                // This repeats the conversion made in chooseType, so the bytes fit the length
                // declared there. At most 32765 of them can arrive, which the 16-bit prefix holds.
                const QByteArray bytes = textBytes(codec_, v, i);
                const auto len = static_cast<unsigned short>(bytes.size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + sizeof len, bytes.constData(), len);
                return;
            }
            default:
                throw Error(QStringLiteral("Cannot pass a value for parameter %1").arg(i + 1));
        }
    }

    // Firebird counts fractions in ten-thousandths of a second and Qt in thousandths, hence the
    // factor: 250 ms becomes 2500.
    ISC_TIME encodeTime(const QTime& t) {
        return client_.util()->encodeTime(
            static_cast<unsigned>(t.hour()), static_cast<unsigned>(t.minute()),
            static_cast<unsigned>(t.second()), static_cast<unsigned>(t.msec()) * 10u);
    }

    Status& st_;
    FbClient& client_;
    fb::IAttachment* att_;
    fb::ITransaction* tra_;
    TextCodec codec_;
};

// Holds one output buffer that each fetch overwrites. row copies the values out, so it has to be
// called before the next fetch. A blob column leaves only an id in the buffer, and row reads the
// content from the server at once, which requires the transaction to be still open.
class Reader {
public:
    Reader(Status& st, FbClient& client, fb::IAttachment* att, fb::ITransaction* tra,
           fb::IMessageMetadata* meta, TextCodec codec)
        : st_(st), client_(client), att_(att), tra_(tra), meta_(meta), codec_(codec) {
        count_ = meta->getCount(st.get());
        buffer_.assign(meta->getMessageLength(st.get()), 0);
    }

    unsigned char* buffer() { return buffer_.data(); }

    QStringList columns() {
        QStringList out;
        for (unsigned i = 0; i < count_; ++i) {
            // The alias is the name the query gives the column with AS; the underlying field name
            // serves only when there is none. Both are decoded as NONE, so on a code page
            // connection the page applies to them.
            const char* alias = meta_->getAlias(st_.get(), i);
            const char* field = meta_->getField(st_.get(), i);
            out << codec_.decode(alias && *alias ? alias : field, kCharsetNone);
        }
        return out;
    }

    QVariantList row() {
        QVariantList out;
        out.reserve(count_);
        for (unsigned i = 0; i < count_; ++i) out << value(i);
        return out;
    }

private:
    // Exact numerics with a scale come back as doubles, the rest as qlonglong.
    template <typename T>
    static QVariant integer(const unsigned char* p, int scale) {
        T x;
        // Copying the bytes works at any address, whereas reading through a cast pointer would
        // depend on alignment.
        std::memcpy(&x, p, sizeof x);
        // A stored 1250 with scale -2 comes back as the double 12.5; with scale 0 it comes back as
        // the qlonglong 1250.
        return scale < 0 ? QVariant(scaled(x, scale)) : QVariant(qlonglong(x));
    }

    QVariant value(unsigned i) {
        const unsigned char* base = buffer_.data();
        short isNull = 0;
        std::memcpy(&isNull, base + meta_->getNullOffset(st_.get(), i), sizeof isNull);
        // NULL becomes an empty QVariant whatever the column's type, so callers can tell it from 0
        // or empty text.
        if (isNull) return {};
        const unsigned char* p = base + meta_->getOffset(st_.get(), i);
        const unsigned type = meta_->getType(st_.get(), i) & ~1u;
        const int scale = meta_->getScale(st_.get(), i);
        switch (type) {
            case SQL_TEXT: {
                const unsigned len = meta_->getLength(st_.get(), i);
                const auto* c = reinterpret_cast<const char*>(p);
                // Binary columns come back whole as a QByteArray. They are neither decoded nor
                // trimmed, since a final byte 0x20 may be data there.
                if (meta_->getCharSet(st_.get(), i) == kCharsetOctets)
                    return QByteArray(c, static_cast<qsizetype>(len));
                return trimPadding(codec_.decode(QByteArrayView(c, static_cast<qsizetype>(len)),
                                                 meta_->getCharSet(st_.get(), i)));
            }
            case SQL_VARYING: {
                unsigned short len = 0;
                // A VARCHAR starts with its real length in two bytes. Nothing pads it, so trailing
                // spaces are the stored ones and are kept.
                std::memcpy(&len, p, sizeof len);
                const auto* c = reinterpret_cast<const char*>(p + sizeof len);
                if (meta_->getCharSet(st_.get(), i) == kCharsetOctets) return QByteArray(c, len);
                return codec_.decode(QByteArrayView(c, len), meta_->getCharSet(st_.get(), i));
            }
            case SQL_SHORT:
                return integer<qint16>(p, scale);
            case SQL_LONG:
                return integer<qint32>(p, scale);
            case SQL_INT64:
                return integer<qint64>(p, scale);
            case SQL_FLOAT: {
                float x;
                std::memcpy(&x, p, sizeof x);
                return double(x);
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double x;
                std::memcpy(&x, p, sizeof x);
                return x;
            }
            case SQL_BOOLEAN:
                return *p != 0;
            case SQL_TYPE_DATE: {
                ISC_DATE x;
                std::memcpy(&x, p, sizeof x);
                return decodeDate(x);
            }
            case SQL_TYPE_TIME: {
                ISC_TIME x;
                std::memcpy(&x, p, sizeof x);
                return decodeTime(x);
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP x;
                std::memcpy(&x, p, sizeof x);
                return QDateTime(decodeDate(x.timestamp_date), decodeTime(x.timestamp_time));
            }
            case SQL_BLOB: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof id);
                const QByteArray bytes = readBlob(id);
                // Subtype 1 is Firebird's text blob. Blobs of other subtypes are returned as raw
                // bytes.
                if (meta_->getSubType(st_.get(), i) == 1)
                    return codec_.decode(bytes, meta_->getCharSet(st_.get(), i));
                return bytes;
            }
            default:
                // Stops the whole read, so that a result never carries made-up data for a type
                // without a case here.
                throw Error(QStringLiteral("Column %1 has a type (%2) that cannot be read")
                                .arg(i + 1)
                                .arg(type));
        }
    }

    QDate decodeDate(ISC_DATE x) {
        unsigned y = 0, m = 0, d = 0;
        client_.util()->decodeDate(x, &y, &m, &d);
        return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    }

    QTime decodeTime(ISC_TIME x) {
        unsigned h = 0, m = 0, s = 0, f = 0;
        client_.util()->decodeTime(x, &h, &m, &s, &f);
        // The last digit is cut, not rounded: 2509 ten-thousandths become 250 ms.
        return QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                     static_cast<int>(f / 10));
    }

    QByteArray readBlob(ISC_QUAD id) {
        Ref<fb::IBlob> blob(att_->openBlob(st_.get(), tra_, &id, 0, nullptr));
        QByteArray out;
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            // A segment longer than the chunk arrives in several parts, each appended with the
            // length actually received. Only RESULT_NO_DATA ends the loop; errors leave it as
            // exceptions.
            const int r = blob->getSegment(st_.get(), sizeof chunk, chunk, &got);
            if (r == fb::IStatus::RESULT_NO_DATA) break;
            out.append(chunk, static_cast<qsizetype>(got));
        }
        blob->close(st_.get());
        blob.forget();
        return out;
    }

    Status& st_;
    FbClient& client_;
    fb::IAttachment* att_;
    fb::ITransaction* tra_;
    fb::IMessageMetadata* meta_;
    TextCodec codec_;
    unsigned count_ = 0;
    std::vector<unsigned char> buffer_;
};

// Binds the values to a prepared statement, runs it in tra and reads
// everything it returns.
SqlResult runPrepared(Status& st, FbClient& client, fb::IAttachment* att, fb::ITransaction* tra,
                      TextCodec codec, fb::IStatement* stmt, const QStringList& names,
                      const SqlParams& params) {
    SqlResult result;
    InputMessage in;
    {
        Ref<fb::IMessageMetadata> declared(stmt->getInputMetadata(st.get()));
        Binder(st, client, att, tra, codec).bind(declared.get(), names, params, in);
    }
    // Fetched even for statements that return nothing: an empty column list is how the execute
    // branch below knows that there is no output.
    Ref<fb::IMessageMetadata> outMeta(stmt->getOutputMetadata(st.get()));
    Reader reader(st, client, att, tra, outMeta.get(), codec);
    result.columns = reader.columns();
    void* inBuf = in.buffer.empty() ? nullptr : in.buffer.data();

    const unsigned type = stmt->getType(st.get());
    if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
        // All rows are read into the result before the cursor closes, so the result can outlive
        // the statement and its transaction, at the price of holding everything in memory.
        Ref<fb::IResultSet> cursor(
            stmt->openCursor(st.get(), tra, in.meta.get(), inBuf, outMeta.get(), 0));
        while (cursor->fetchNext(st.get(), reader.buffer()) == fb::IStatus::RESULT_OK)
            result.rows << reader.row();
        cursor->close(st.get());
        cursor.forget();
    } else {
        // Statements such as EXECUTE PROCEDURE can return values without a cursor. execute then
        // writes a single row straight into the reader's buffer, and it is read without a fetch.
        const bool hasOutput = !result.columns.isEmpty();
        stmt->execute(st.get(), tra, in.meta.get(), inBuf, hasOutput ? outMeta.get() : nullptr,
                      hasOutput ? reader.buffer() : nullptr);
        if (hasOutput) result.rows << reader.row();
        // Filled in on this branch only; after a SELECT the field keeps its initial value.
        result.rowsAffected = stmt->getAffectedRecords(st.get());
    }
    return result;
}

fb::IStatement* prepareText(Status& st, fb::IAttachment* att, fb::ITransaction* tra,
                            const QByteArray& text) {
    // The caller owns the returned statement and has to free it. The length is passed along, so
    // the text does not depend on a terminator. Prefetching brings the parameter and column
    // descriptions with the same request, and runPrepared needs both right away.
    return att->prepare(st.get(), tra, static_cast<unsigned>(text.size()), text.constData(),
                        SQL_DIALECT_V6, fb::IStatement::PREPARE_PREFETCH_METADATA);
}

// Rolls back the transaction of a statement that failed. The statement's own
// error is the one worth reporting, so a failing rollback says nothing.
void rollbackQuietly(Status& st, Ref<fb::ITransaction>& tra) {
    // Nothing is held when starting the transaction was what failed.
    if (!tra.get()) return;
    try {
        tra->rollback(st.get());
        tra.forget();
    } catch (const fb::FbException&) {
    }
}

}  // namespace

int SqlResult::columnIndex(const QString& name) const {
    // The first match wins, so when a join returns two columns called ID, only the left one can be
    // reached by name.
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

QVariant SqlResult::value(int row, const QString& column) const {
    const int c = columnIndex(column);
    if (c < 0) throw Error(QStringLiteral("The result has no column %1").arg(column));
    // Only the column is checked. The caller must pass a row from 0 to rows.size() - 1.
    return rows[row][c];
}

namespace {

// Every attachment object alive, so that an ending program can stop what
// the engine runs for any of them. The lock also guards each attachment_
// pointer while another thread may cancel through it.
std::mutex& liveLock() {
    // Local statics are created on first use, so even an FbAttachment that is itself a global
    // object finds the lock and the set ready in its constructor. Having been created before that
    // constructor ended, they are also destroyed after the object.
    static std::mutex m;
    return m;
}
std::set<FbAttachment*>& live() {
    static std::set<FbAttachment*> s;
    return s;
}

}  // namespace

FbAttachment::FbAttachment(FbClient& client) : client_(client) {
    std::lock_guard lock(liveLock());
    live().insert(this);
}

FbAttachment::~FbAttachment() {
    // Must come before the lock below: detach takes the same mutex, which is not recursive, and
    // would wait for itself forever.
    detach();
    std::lock_guard lock(liveLock());
    live().erase(this);
}

void FbAttachment::cancelOperation() {
    // Held until the request has been made, so that detach, which takes the pointer under the same
    // lock, cannot release the attachment in the meantime. execute does not hold this lock while a
    // statement runs, and that is what lets another thread get here.
    std::lock_guard lock(liveLock());
    if (!attachment_) return;
    Status st(client_);
    try {
        // Makes the running operation fail in its own thread, where execute rolls back and reports
        // it as an FbError.
        attachment_->cancelOperation(st.get(), fb_cancel_raise);
    } catch (const fb::FbException&) {
        // Nothing running, or the attachment is gone: nothing to stop.
    }
}

void FbAttachment::cancelAll() {
    std::lock_guard lock(liveLock());
    for (FbAttachment* a : live()) {
        if (!a->attachment_) continue;
        Status st(a->client_);
        // The try stands inside the loop so that an attachment that refuses the request does not
        // keep the remaining ones from being cancelled.
        try {
            a->attachment_->cancelOperation(st.get(), fb_cancel_raise);
        } catch (const fb::FbException&) {
        }
    }
}

void FbAttachment::attach(const QString& database, const QString& user, const QString& password) {
    connect(false, database, user, password, 0);
}

void FbAttachment::createDatabase(const QString& database, const QString& user,
                                  const QString& password, int pageSize) {
    connect(true, database, user, password, pageSize);
}

// A new database is made with UTF8 and needs no question. An existing one is first opened as UTF8
// and asked for its character set: with WIN1252, for example, this connection stays and the server
// converts the text. Only NONE, or no answer, leads to a second attach in the legacy code page
// from the settings.
void FbAttachment::connect(bool create, const QString& database, const QString& user,
                           const QString& password, int pageSize) {
    detach();
    const QByteArray name = database.toUtf8();
    connectAs(create, name, user, password, pageSize, "UTF8");
    if (create) return;
    // The database's default character set decides how text travels; only
    // the database can tell, so the first attachment asks it.
    QString charset;
    try {
        // detach has already cleared codePage_, so this query travels as UTF-8, matching the
        // connection just made.
        const SqlResult r =
            execute(QStringLiteral("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE"));
        if (!r.rows.isEmpty()) charset = r.rows[0][0].toString().trimmed();
    } catch (...) {
        // The first attachment is open by now; without this a failed query would leave it open
        // although attach reports an error.
        detach();
        throw;
    }
    if (!charset.isEmpty() && charset.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0)
        return;
    detach();
    const CodePage page = Settings().legacyCodePage();
    connectAs(false, name, user, password, 0, page.firebirdName().toLatin1().constData());
    // Set last, because the detach above clears it and because a failed second attach must not
    // leave a code page behind. From here on codecOf picks the page instead of UTF-8.
    codePage_ = page;
}

void FbAttachment::connectAs(bool create, const QByteArray& name, const QString& user,
                             const QString& password, int pageSize, const char* charset) {
    Status st(client_);
    try {
        fb::IXpbBuilder* dpb =
            client_.util()->getXpbBuilder(st.get(), fb::IXpbBuilder::DPB, nullptr, 0);
        // Frees the builder on every way out, exceptions included. buf points into the builder's
        // memory, so the builder has to live until the attach or create call has returned.
        struct Dispose {
            fb::IXpbBuilder* b;
            ~Dispose() { b->dispose(); }
        } guard{dpb};
        dpb->insertString(st.get(), isc_dpb_user_name, user.toUtf8().constData());
        dpb->insertString(st.get(), isc_dpb_password, password.toUtf8().constData());
        dpb->insertString(st.get(), isc_dpb_lc_ctype, charset);
        if (create) {
            // A page size of 0 is left out of the block, and the server then applies its own
            // default.
            if (pageSize > 0) dpb->insertInt(st.get(), isc_dpb_page_size, pageSize);
            dpb->insertString(st.get(), isc_dpb_set_db_charset, "UTF8");
        }
        const unsigned len = dpb->getBufferLength(st.get());
        const unsigned char* buf = dpb->getBuffer(st.get());
        fb::IAttachment* made =
            create ? client_.provider()->createDatabase(st.get(), name.constData(), len, buf)
                   : client_.provider()->attachDatabase(st.get(), name.constData(), len, buf);
        // The connection is made without the lock, which is taken only to publish the pointer. A
        // server that is slow to answer therefore does not hold up cancelling on other
        // attachments.
        std::lock_guard lock(liveLock());
        attachment_ = made;
    } catch (const fb::FbException& e) {
        attachment_ = nullptr;
        FbClient::closeDescriptorsOnExec();
        throw st.error(e);
    }
    FbClient::closeDescriptorsOnExec();
}

void FbAttachment::detach() {
    // Done even when nothing is attached, so that a later connect always starts out in UTF-8.
    codePage_.reset();
    // The pointer is taken out under the lock and closed outside it. From then on a cancel finds
    // null and returns, and it need not wait for the server to finish closing. A second detach
    // finds nothing and does no harm.
    fb::IAttachment* held = nullptr;
    {
        std::lock_guard lock(liveLock());
        held = attachment_;
        attachment_ = nullptr;
    }
    if (!held) return;
    Status st(client_);
    try {
        held->detach(st.get());  // detach released it
    } catch (const fb::FbException&) {
        // Already gone on the server's side (shut down, connection lost):
        // there is nothing left to close, only our reference to drop.
        held->release();
    }
}

SqlResult FbAttachment::execute(const QString& sql, const SqlParams& params) {
    if (!attachment_) throw Error(QStringLiteral("The database is not open"));
    const NamedParamSql parsed = parseNamedParams(sql);
    const TextCodec codec = codecOf(*this);
    // Encoded before the transaction starts, so text that the code page cannot hold fails without
    // touching the server.
    const QByteArray text = codec.encode(parsed.sql, QStringLiteral("The statement"));

    Status st(client_);
    Ref<fb::ITransaction> tra;
    try {
        // Without a parameter block Firebird starts its default transaction: a snapshot that may
        // write and waits on conflicts.
        tra = attachment_->startTransaction(st.get(), 0, nullptr);
        Ref<fb::IStatement> stmt(prepareText(st, attachment_, tra.get(), text));
        SqlResult result = runPrepared(st, client_, attachment_, tra.get(), codec, stmt.get(),
                                       parsed.names, params);
        // The statement is freed before its transaction ends. The result already holds copies of
        // the values, blobs included, so nothing in it depends on either.
        stmt->free(st.get());
        stmt.forget();
        tra->commit(st.get());
        tra.forget();
        return result;
    } catch (const fb::FbException& e) {
        // Taken out of st before the rollback, which uses the same status object and would
        // overwrite the message.
        const FbError err = st.error(e);
        rollbackQuietly(st, tra);
        throw err;
    } catch (...) {
        // Reached by errors raised on this side, such as a parameter without a value, which are
        // passed on unchanged after the rollback.
        rollbackQuietly(st, tra);
        throw;
    }
}

SqlResult FbAttachment::executeText(const QString& sql) {
    // Unlike execute, this method sends the text as it stands, without looking for named
    // parameters, so the colons in a procedure or trigger body are left alone. No names are passed
    // on either, so a statement with "?" placeholders fails the count check in bind.
    if (!attachment_) throw Error(QStringLiteral("The database is not open"));
    const TextCodec codec = codecOf(*this);
    const QByteArray text = codec.encode(sql, QStringLiteral("The statement"));
    Status st(client_);
    Ref<fb::ITransaction> tra;
    try {
        // Read committed, as a database component's auto-commit statements
        // run: a transaction for one statement gains nothing from a snapshot
        // of its own, and starting one costs a quarter of a short insert.
        static const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write,
                                             isc_tpb_read_committed, isc_tpb_rec_version,
                                             isc_tpb_wait};
        tra = attachment_->startTransaction(st.get(), sizeof kTpb, kTpb);
        Ref<fb::IStatement> stmt(prepareText(st, attachment_, tra.get(), text));
        // A script's COMMIT, ROLLBACK or SET TRANSACTION would end or replace
        // the transaction this statement runs in, behind our back. Every
        // statement here is committed on its own anyway, so they have
        // nothing left to do.
        const unsigned type = stmt->getType(st.get());
        const bool transactionControl = type == isc_info_sql_stmt_commit ||
                                        type == isc_info_sql_stmt_rollback ||
                                        type == isc_info_sql_stmt_start_trans;
        SqlResult result;
        // A skipped statement returns an empty result, but it is still freed and its unused
        // transaction committed below.
        if (!transactionControl)
            result = runPrepared(st, client_, attachment_, tra.get(), codec, stmt.get(), {}, {});
        stmt->free(st.get());
        stmt.forget();
        tra->commit(st.get());
        tra.forget();
        return result;
    } catch (const fb::FbException& e) {
        const FbError err = st.error(e);
        rollbackQuietly(st, tra);
        throw err;
    } catch (...) {
        rollbackQuietly(st, tra);
        throw;
    }
}

// ---- FbTransaction ------------------------------------------------------------------------

FbTransaction::FbTransaction(FbAttachment& attachment) : attachment_(attachment) {
    if (!attachment_.attachment_) throw Error(QStringLiteral("The database is not open"));
    Status st(attachment_.client_);
    try {
        // If this throws, the constructor does not finish and the destructor will not run, which
        // is right because there is no transaction to end.
        transaction_ = attachment_.attachment_->startTransaction(st.get(), 0, nullptr);
    } catch (const fb::FbException& e) {
        throw st.error(e);
    }
}

FbTransaction::~FbTransaction() {
    // Leaving the scope without a commit undoes the work. After commit or rollback the pointer is
    // null and nothing is left to do. An exception must not leave a destructor, hence the catch.
    if (!transaction_) return;
    try {
        rollback();
    } catch (const Error&) {
        // The attachment is already gone; so is the transaction with it.
    }
}

FbTransaction::Prepared& FbTransaction::prepared(const QString& sql) {
    // The key is the exact SQL text, so an insert repeated in a loop is parsed and prepared once,
    // while a text that differs by a single space gets a statement of its own. Entries stay until
    // freeStatements.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return *it;
    const NamedParamSql parsed = parseNamedParams(sql);
    Status st(attachment_.client_);
    Prepared p;
    try {
        p.statement =
            prepareText(st, attachment_.attachment_, transaction_,
                        codecOf(attachment_).encode(parsed.sql, QStringLiteral("The statement")));
    } catch (const fb::FbException& e) {
        throw st.error(e);
    }
    p.names = parsed.names;
    // Stored only after prepare has succeeded, so a text that failed is prepared anew on the next
    // call and the cache holds no null statement.
    return *statements_.insert(sql, p);
}

SqlResult FbTransaction::execute(const QString& sql, const SqlParams& params) {
    if (!transaction_) throw Error(QStringLiteral("The transaction is over"));
    // The attachment can be closed while this object lives on, so it is checked apart from the
    // transaction.
    if (!attachment_.attachment_) throw Error(QStringLiteral("The database is not open"));
    Prepared& p = prepared(sql);
    Status st(attachment_.client_);
    try {
        return runPrepared(st, attachment_.client_, attachment_.attachment_, transaction_,
                           codecOf(attachment_), p.statement, p.names, params);
    } catch (const fb::FbException& e) {
        // No rollback happens here, unlike in FbAttachment::execute. The transaction stays open
        // after a failed statement, and the caller decides whether to go on, commit or roll back.
        throw st.error(e);
    }
}

void FbTransaction::freeStatements() {
    Status st(attachment_.client_);
    for (Prepared& p : statements_) {
        // Each statement has its own try, so one that fails to free does not leave the others
        // behind.
        try {
            p.statement->free(st.get());
        } catch (const fb::FbException&) {
            // Freed with its attachment; only our reference is left.
            p.statement->release();
        }
    }
    // The pointers are dead after the loop; a later lookup must not find them.
    statements_.clear();
}

// Ends the transaction in either case: transaction_ is null afterwards even if the commit failed,
// so a further commit or rollback does nothing and execute reports that the transaction is over.
void FbTransaction::commit() {
    if (!transaction_) return;
    freeStatements();
    Status st(attachment_.client_);
    try {
        transaction_->commit(st.get());
        transaction_ = nullptr;
    } catch (const fb::FbException& e) {
        // Saved first because the rollback below reuses st, and the reason the commit failed is
        // what the caller needs.
        const FbError err = st.error(e);
        // A transaction that cannot commit is undone, so that nothing of it
        // stays pending on the attachment.
        try {
            transaction_->rollback(st.get());
        } catch (const fb::FbException&) {
            transaction_->release();
        }
        transaction_ = nullptr;
        throw err;
    }
}

void FbTransaction::rollback() {
    if (!transaction_) return;
    freeStatements();
    Status st(attachment_.client_);
    try {
        transaction_->rollback(st.get());
        transaction_ = nullptr;
    } catch (const fb::FbException& e) {
        // With no further way to end the transaction, only the reference is dropped. The pointer
        // is cleared before the throw, so the destructor will not try again.
        transaction_->release();
        transaction_ = nullptr;
        throw st.error(e);
    }
}

}  // namespace nrv
