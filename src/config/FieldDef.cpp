/*
 * Ties each field type to its name, sorts the types into groups, and brings values into the form
 * their field holds. Name lookups in both directions scan one shared table, so the two cannot
 * drift apart. The group tests steer the conversion at the end, and the document writer picks its
 * output form with some of the same tests, so moving a type to another group changes both what is
 * held and what is written.
 */
#include "FieldDef.h"

#include <QDateTime>
#include <array>
#include <utility>

namespace nrv {

namespace {
// The array size must match the number of entries: one row too many does not compile, while a
// missing one leaves a pair with a null name at the end.
constexpr std::array<std::pair<FieldType, const char*>, 32> kNames{{
    {FieldType::Unknown, "Unknown"},
    {FieldType::Boolean, "Boolean"},
    {FieldType::SByte, "SByte"},
    {FieldType::Int16, "Int16"},
    {FieldType::Int32, "Int32"},
    {FieldType::Int64, "Int64"},
    {FieldType::Byte, "Byte"},
    {FieldType::UInt16, "UInt16"},
    {FieldType::UInt32, "UInt32"},
    {FieldType::UInt64, "UInt64"},
    {FieldType::Single, "Single"},
    {FieldType::Double, "Double"},
    {FieldType::Extended, "Extended"},
    {FieldType::Currency, "Currency"},
    {FieldType::BCD, "BCD"},
    {FieldType::FmtBCD, "FmtBCD"},
    {FieldType::DateTime, "DateTime"},
    {FieldType::DateTimeStamp, "DateTimeStamp"},
    {FieldType::Date, "Date"},
    {FieldType::Time, "Time"},
    {FieldType::AnsiString, "AnsiString"},
    {FieldType::Memo, "Memo"},
    {FieldType::HMemo, "HMemo"},
    {FieldType::WideString, "WideString"},
    {FieldType::WideMemo, "WideMemo"},
    {FieldType::XML, "XML"},
    {FieldType::WideHMemo, "WideHMemo"},
    {FieldType::ByteString, "ByteString"},
    {FieldType::Blob, "Blob"},
    {FieldType::HBlob, "HBlob"},
    {FieldType::HBFile, "HBFile"},
    {FieldType::GUID, "GUID"},
}};
}  // namespace

QString fieldTypeName(FieldType t) {
    for (const auto& [type, name] : kNames)
        if (type == t) return QLatin1String(name);
    return QStringLiteral("Unknown");
}

// The match is exact and case-sensitive: "Int32" is found, "int32" ends as Unknown.
FieldType fieldTypeFromName(const QString& name) {
    for (const auto& [type, n] : kNames)
        if (name == QLatin1String(n)) return type;
    return FieldType::Unknown;
}

bool isTextType(FieldType t) {
    switch (t) {
        case FieldType::AnsiString:
        case FieldType::Memo:
        case FieldType::HMemo:
        case FieldType::WideString:
        case FieldType::WideMemo:
        case FieldType::XML:
        case FieldType::WideHMemo:
        case FieldType::GUID:
        // Unknown counts as text, in line with coerce(), where a type that no group claims falls
        // through to the string branch.
        case FieldType::Unknown:
            return true;
        default:
            return false;
    }
}

bool isBinaryType(FieldType t) {
    return t == FieldType::ByteString || t == FieldType::Blob || t == FieldType::HBlob ||
           t == FieldType::HBFile;
}

bool isIntegerType(FieldType t) {
    switch (t) {
        case FieldType::SByte:
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64:
        case FieldType::Byte:
        case FieldType::UInt16:
        case FieldType::UInt32:
        case FieldType::UInt64:
            return true;
        default:
            return false;
    }
}

// Decimal types such as Currency and BCD belong here too, so coerce() holds them as a double.
bool isFloatType(FieldType t) {
    switch (t) {
        case FieldType::Single:
        case FieldType::Double:
        case FieldType::Extended:
        case FieldType::Currency:
        case FieldType::BCD:
        case FieldType::FmtBCD:
            return true;
        default:
            return false;
    }
}

bool isDateType(FieldType t) {
    return t == FieldType::DateTime || t == FieldType::DateTimeStamp || t == FieldType::Date ||
           t == FieldType::Time;
}

// Null or invalid input gives an invalid QVariant, which the document writer leaves out of the
// row.
QVariant FieldDef::coerce(const QVariant& v) const {
    if (!v.isValid() || v.isNull()) return {};
    if (type == FieldType::Boolean) {
        // Text needs its own test because QVariant::toBool() takes nearly any non-empty string as
        // true. Here " TRUE " and "1" give true, "yes" gives false.
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            return QVariant(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                            s == QLatin1String("1"));
        }
        return QVariant(v.toBool());
    }
    if (isIntegerType(type)) {
        // Taken before the signed path, since values above 9223372036854775807 do not fit a
        // qlonglong.
        if (type == FieldType::UInt64) return QVariant(v.toULongLong());
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok) return {};
        return QVariant(n);
    }
    if (isFloatType(type)) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    if (isBinaryType(type)) return QVariant(v.toByteArray());
    if (type == FieldType::Date) return QVariant(v.toDate());
    if (type == FieldType::Time) return QVariant(v.toTime());
    if (type == FieldType::DateTime || type == FieldType::DateTimeStamp)
        return QVariant(v.toDateTime());
    // Text: cut to the field's size.
    QString s = v.toString();
    // A size of 0 means no limit. With size 5, "ab   cd" is cut to "ab   " and ends as "ab",
    // whereas "ab   " given as such fits and keeps its blanks.
    if (size > 0 && s.size() > size) {
        s.truncate(size);
        // Blanks the cut left at the end were inside the value, not its end.
        while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    }
    return QVariant(s);
}

}  // namespace nrv
