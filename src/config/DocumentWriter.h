#pragma once

#include <QByteArray>
#include <QStringView>

#include "MemTable.h"

namespace nrv::document {

// The table as one compact document: no whitespace, members in their fixed
// order, members equal to their default left out. A byte-order mark is put in
// front only for documents that go into a file; a document stored inside a
// container row never carries one.
QByteArray writeDocument(const MemTable& table, bool withByteOrderMark);

// A string value as the document writes it: quoted, UTF-8, the short escapes,
// "\/" for the slash, "\u00XX" (upper case) for the other control characters,
// and cut at the first NUL.
QByteArray quoteString(QStringView text);

}  // namespace nrv::document
