#pragma once

#include <QString>
#include <QStringList>

namespace nrv {

// Position (from 0) of the first entry of caseList equal to selector when case
// is ignored; -1 if there is none.
int StringToCaseSelect(const QString& selector, const QStringList& caseList);

// Folder part of a path written with either separator, including the
// trailing separator ("D:\Data\SALES.FDB" → "D:\Data\"); empty when the path
// has no folder part.
QString ExtractFilePath(const QString& path);
// Name part of such a path ("D:\Data\SALES.FDB" → "SALES.FDB").
QString ExtractFileName(const QString& path);

}  // namespace nrv
