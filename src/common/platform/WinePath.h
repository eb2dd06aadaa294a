#pragma once

#include <QString>
#include <optional>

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

// The drive-letter form in which the Windows side reaches path, a file of
// this computer that may not exist yet: the prefix's drive whose folder holds
// it (the deepest one, as Z: usually maps the whole file system), then the
// folders and the file name. Where like, a drive-letter path on the same
// drive, names the same folders, the result spells the drive letter and
// those folders as like does ("C:\Norvane\DATA\MAIN.FDB" gives
// "C:\Norvane\DATA\copy.fdb" for drive_c/Norvane/Data/copy.fdb). nullopt
// when no drive of the prefix holds path, or a name on the way cannot be
// written in a Windows path.
std::optional<QString> windowsDrivePath(const QString& path, const QString& like = {},
                                        const QString& prefix = winePrefix());

struct RecordedPath {
    // What the company record is to hold.
    QString path;
    // Why the Windows side cannot open it; empty when it can, or when the
    // record was never the Windows side's.
    QString problem;
};

// The DatabasePath of a new company record for chosen, a file made on this
// computer from the database of a record whose DatabasePath is source. A
// source written by the Windows side (a drive-letter path) gets chosen in
// its drive form (windowsDrivePath), so that the Windows client can open
// it; chosen stays as it is when no drive holds it (problem then says so),
// and for a source in this computer's own form.
RecordedPath recordedDatabasePath(const QString& chosen, const QString& source,
                                  const QString& prefix = winePrefix());

}  // namespace nrv
