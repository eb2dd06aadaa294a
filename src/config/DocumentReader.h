#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include "FieldDef.h"

namespace nrv::document {

// What a document holds: the first table of its table list, with its fields
// and its rows (values in field order, already in the form each field holds).
struct ParsedTable {
    QString name;
    QList<FieldDef> fields;
    QVector<QVector<QVariant>> rows;
};

enum class ReadMode {
    Build,     // fill ParsedTable
    Validate,  // check the whole document, keep no rows (same errors as Build)
};

// Objects and arrays nested deeper than this are refused: the format itself
// needs fewer than ten levels.
inline constexpr int kMaxDepth = 64;

// Reads a document (an optional byte-order mark, whitespace between tokens).
// Members are taken in their fixed order; a missing or null member reads as
// its default, members the reader does not know are skipped. Throws
// FormatError with the reason and the byte offset.
ParsedTable readDocument(QByteArrayView document, ReadMode mode = ReadMode::Build);

}  // namespace nrv::document
