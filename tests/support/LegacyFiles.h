/*
 * Builds the byte images of old-format files in memory, so that tests can feed them to the reading
 * code. The LegacyTable constructor writes the version mark and the field descriptions, and each
 * add() then appends one row, so bytes() is a complete stream at any moment and rows stand in call
 * order. Layout decides both the opening mark and how null and text are written. The registry text
 * is built apart from the tables and shares nothing with them.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include "LittleEndian.h"

#include "config/TableStream.h"

namespace nrv::test {

// Writes files of the previous client generation: tables in the old memory
// table stream form, in each of its three value layouts. Only the kinds
// those files use: string (1), 32-bit integer (3) and Boolean (5).
class LegacyTable {
public:
    // NoHeader writes neither a version nor null flags. Version150 flags integers and Booleans,
    // while its strings keep the older terminated form. Version191 flags strings too and drops
    // their terminator.
    enum class Layout { NoHeader, Version150, Version191 };
    struct Field {
        QString name;
        int type;
        // Only written into the description: add() does not cut a longer string to it.
        quint32 size = 0;
    };

    LegacyTable(Layout layout, QList<Field> fields) : layout_(layout), fields_(std::move(fields)) {
        if (layout_ != Layout::NoHeader)
            bytes_ = QByteArray("Ver") + f64(layout_ == Layout::Version150 ? 1.5 : 1.91);
        bytes_ += i32(qint32(fields_.size()));
        for (const Field& f : fields_) {
            const QByteArray name = f.name.toLatin1();
            // The name's length counts its terminating zero, so a three-letter name is written as
            // 4.
            bytes_ += i32(qint32(f.size)) + i16(qint16(f.type)) + i16(qint16(name.size() + 1)) +
                      name + QByteArray(1, '\0');
        }
    }

    // One value per field, in field order; an invalid QVariant is null.
    LegacyTable& add(const QVariantList& values) {
        for (qsizetype i = 0; i < fields_.size(); ++i) {
            // A short list is filled up with nulls, and values beyond the last field are ignored.
            const QVariant v = i < values.size() ? values[i] : QVariant();
            const bool null = !v.isValid();
            const bool flags = layout_ != Layout::NoHeader;
            switch (fields_[i].type) {
                case 1: {
                    const QByteArray s = null ? QByteArray() : cp1252(v.toString());
                    // "AB" takes seven bytes either way: here flag 1, length 2 and the text; in
                    // the older layouts length 3, the text and a zero byte. There an empty string
                    // has length 1, which keeps it apart from null with length 0.
                    if (layout_ == Layout::Version191) {
                        bytes_ += flag(!null);
                        if (!null) bytes_ += i32(qint32(s.size())) + s;
                    } else if (null) {
                        bytes_ += i32(0);
                    } else {
                        bytes_ += i32(qint32(s.size() + 1)) + s + QByteArray(1, '\0');
                    }
                    break;
                }
                case 3:
                    if (flags) bytes_ += flag(!null);
                    // A null still takes its four bytes, as zero, so the following fields keep
                    // their place. Without flags it reads the same as 0.
                    bytes_ += i32(v.toInt());
                    break;
                case 5:
                    if (flags) bytes_ += flag(!null);
                    bytes_ += i16(v.toBool() ? 1 : 0);
                    break;
                default:
                    break;
            }
        }
        return *this;
    }

    const QByteArray& bytes() const { return bytes_; }

    // The company list: CompanyName, CompanyColour, ComputerName, DatabasePath.
    static LegacyTable companies(Layout layout) {
        return LegacyTable(layout, {{QStringLiteral("CompanyName"), 1, 50},
                                    {QStringLiteral("CompanyColour"), 3, 4},
                                    {QStringLiteral("ComputerName"), 1, 50},
                                    {QStringLiteral("DatabasePath"), 1, 255}});
    }
    // The company defaults: SingleUser, UseAlternate, DBUser, DBPass.
    static LegacyTable defaults(Layout layout) {
        return LegacyTable(layout, {{QStringLiteral("SingleUser"), 5, 2},
                                    {QStringLiteral("UseAlternate"), 5, 2},
                                    {QStringLiteral("DBUser"), 1, 50},
                                    {QStringLiteral("DBPass"), 1, 100}});
    }

private:
    static QByteArray cp1252(const QString& s) {
        QByteArray out;
        for (QChar c : s) {
            // The euro sign is the one character mapped specially; others below 256 keep their
            // code and the rest become a question mark.
            if (c == QChar(0x20AC))
                out += char(0x80);
            else
                out += char(c.unicode() < 256 ? c.unicode() : '?');
        }
        return out;
    }
    static QByteArray i16(qint16 v) { return bytes::i16(v); }
    static QByteArray i32(qint32 v) { return bytes::i32(v); }
    static QByteArray f64(double v) { return bytes::f64(v); }
    static QByteArray flag(bool has) { return bytes::flag(has); }

    Layout layout_;
    QList<Field> fields_;
    QByteArray bytes_;
};

// A Wine system.reg holding the previous generation's registry key with the
// given DefaultDatabase, in the 32-bit view of a 64-bit prefix.
inline QByteArray wineSystemReg(const QString& defaultDatabase) {
    // Registry text doubles each backslash: C:\data is written as C:\\data.
    QString escaped = defaultDatabase;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QByteArray(
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
               "#arch=win64\n\n"
               "[Software\\\\Wow6432Node\\\\Calverin Limited\\\\Norvane] 1700000000\n"
               "#time=1d9f0e1a2b3c4d5\n\"DefaultDatabase\"=\"") +
           escaped.toUtf8() + "\"\n";
}

}  // namespace nrv::test
