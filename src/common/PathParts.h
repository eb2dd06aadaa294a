#pragma once

#include <QString>

namespace nrv {

// File name handling for paths that may be written for Windows
// ("D:\Data\SALES.FDB") or for Linux ("/srv/data/sales.fdb"): company
// records carry database paths as the server sees them, and a server may be
// either. Backslash, slash and the drive colon all end a folder part.

// The text after the last separator ("SALES.FDB").
QString fileNamePart(const QString& path);
// The text up to and including the last separator ("D:\Data\"); empty when
// there is none.
QString folderPart(const QString& path);
// The path with the extension of its file name (from its last dot on)
// replaced by ext, which carries its own dot or is empty to remove it. A dot
// in a folder name is not an extension.
QString changeFileExt(const QString& path, const QString& ext);

}  // namespace nrv
