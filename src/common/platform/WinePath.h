#pragma once

#include <QString>

namespace nrv {

// Paths that the Windows side writes ("C:\Norvane\Data\MAIN.FDB") name files
// of the Wine prefix the Windows programs run in on this computer. Wine
// keeps its drives as links in the prefix's "dosdevices" folder ("c:" ->
// "../drive_c") and matches the rest of a path without regard to case; so do
// we, each time such a path is used here.

// The prefix: $WINEPREFIX, or ~/.wine without the variable.
QString winePrefix();

// Whether path starts with a drive letter and a colon ("C:\", "d:/", "E:").
bool isDriveLetterPath(const QString& path);

struct ResolvedPath {
    // The Linux path; path as given when it names no drive.
    QString path;
    // Why the drive cannot be reached; empty when path is good.
    QString problem;
};

// path as a file of this computer: a drive-letter path through the prefix's
// drive links, each existing folder and file matched without regard to case
// (parts that do not exist yet, as a file about to be made, stay as
// written); any other path unchanged.
ResolvedPath resolveWindowsPath(const QString& path, const QString& prefix = winePrefix());

}  // namespace nrv
