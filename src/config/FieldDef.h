#pragma once

#include <QString>
#include <QVariant>

namespace nrv {

// Field kinds, named after the data types of the document format so that a
// table read from a file is written back with the same types.
enum class FieldType {
    Unknown,
    Boolean,
    SByte,
    Int16,
    Int32,
    Int64,
    Byte,
    UInt16,
    UInt32,
    UInt64,
    Single,
    Double,
    Extended,
    Currency,
    BCD,
    FmtBCD,
    DateTime,
    DateTimeStamp,
    Date,
    Time,
    AnsiString,
    Memo,
    HMemo,
    WideString,
    WideMemo,
    XML,
    WideHMemo,
    ByteString,
    Blob,
    HBlob,
    HBFile,
    GUID,
};

// Document name of a type ("Int32", "AnsiString", ...).
QString fieldTypeName(FieldType t);
// Inverse of fieldTypeName; Unknown for a name it does not know.
FieldType fieldTypeFromName(const QString& name);

bool isTextType(FieldType t);     // held as QString
bool isBinaryType(FieldType t);   // held as QByteArray
bool isIntegerType(FieldType t);  // held as qlonglong (UInt64 as qulonglong)
bool isFloatType(FieldType t);    // held as double
bool isDateType(FieldType t);     // held as QDateTime / QDate / QTime

struct FieldDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;  // maximum length of a text field; 0 = no limit
    int precision = 0;
    int scale = 0;
    bool autoInc = false;  // auto-increment row id
    bool required = false;
    QString caption;  // empty = the name

    FieldDef() = default;
    FieldDef(QString n, FieldType t, int sz = 0, bool ai = false)
        : name(std::move(n)), type(t), size(sz), autoInc(ai) {}

    // Brings a value into the form this field holds: text cut to the size,
    // numbers converted, and so on. An invalid QVariant is the null value.
    QVariant coerce(const QVariant& v) const;
};

}  // namespace nrv
