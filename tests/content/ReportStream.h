/*
 * Builds a report data set in memory for a test to serve as a reply. The constructor writes the
 * header with the field definitions, each add() appends one record behind it, and bytes() gives
 * the stream as it stands. The fields passed at construction also decide how the values of every
 * record are encoded.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include "LittleEndian.h"

namespace nrv::test {

// Writes report data sets in the table stream form the content server sends
// (version 1.91: has-value flags, strings without terminator). Only the
// kinds the report sets use: string (1), 16-bit (2) and 32-bit integer (3),
// Boolean (5), float (6) and blob (13).
class ReportStream {
public:
    struct Field {
        QString name;
        int type;
        quint32 size = 0;
    };

    explicit ReportStream(QList<Field> fields) : fields_(std::move(fields)) {
        bytes_ = QByteArray("Ver") + f64(1.91) + i32(static_cast<qint32>(fields_.size()));
        for (const Field& f : fields_) {
            const QByteArray name = f.name.toLatin1();
            // The stored length counts the closing zero, so COPIES goes out as 7, then its six
            // letters and a zero byte.
            bytes_ += i32(static_cast<qint32>(f.size)) + i16(static_cast<qint16>(f.type)) +
                      i16(static_cast<qint16>(name.size() + 1)) + name + QByteArray(1, '\0');
        }
    }

    // One value per field, in field order; an invalid QVariant is null.
    ReportStream& add(const QVariantList& values) {
        for (qsizetype i = 0; i < fields_.size(); ++i) {
            const QVariant v = i < values.size() ? values[i] : QVariant();
            const bool null = !v.isValid();
            switch (fields_[i].type) {
                case 1: {
                    bytes_ += flag(!null);
                    // A null string is the flag alone, with no length after it.
                    if (null) break;
                    const QByteArray s = v.toString().toLatin1();
                    // The text goes out whole even when it is longer than the field's declared
                    // size.
                    bytes_ += i32(static_cast<qint32>(s.size())) + s;
                    break;
                }
                case 2:
                    // Numbers and Booleans keep their width when null: an invalid QVariant
                    // converts to 0, which follows the false flag.
                    bytes_ += flag(!null) + i16(static_cast<qint16>(v.toInt()));
                    break;
                case 3:
                    bytes_ += flag(!null) + i32(v.toInt());
                    break;
                case 5:
                    bytes_ += flag(!null) + i16(v.toBool() ? 1 : 0);
                    break;
                case 6:
                    bytes_ += flag(!null) + f64(v.toDouble());
                    break;
                case 13: {
                    // Blobs have no flag, so a null one and an empty one look the same in the
                    // stream, a length of 0.
                    const QByteArray b = null ? QByteArray() : v.toByteArray();
                    bytes_ += i32(static_cast<qint32>(b.size())) + b;
                    break;
                }
                default:
                    break;
            }
        }
        return *this;
    }

    const QByteArray& bytes() const { return bytes_; }

private:
    static QByteArray i16(qint16 v) { return bytes::i16(v); }
    static QByteArray i32(qint32 v) { return bytes::i32(v); }
    static QByteArray f64(double v) { return bytes::f64(v); }
    static QByteArray flag(bool has) { return bytes::flag(has); }

    QList<Field> fields_;
    QByteArray bytes_;
};

}  // namespace nrv::test
