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

// Whether path names an existing file on this computer, or its folder holds
// one whose name differs only in case. The Windows client cannot tell such
// names apart, so a database beside one of them is no new database.
bool existsIgnoringCase(const QString& path);
// name itself when no file in folder (a folderPart, with its separator) has
// that name without regard to case; otherwise the name with "_1", "_2", ...
// before its extension, the first one that is free.
QString freeNameIgnoringCase(const QString& folder, const QString& name);

}  // namespace nrv
