#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace nrv {

// Where a downloaded program goes. The Norvane programs are Windows programs
// and keep their ".exe" names; our own program is the row whose name is the
// running program's file name without extension, and it replaces the running
// file itself.
struct InstallTarget {
    QString target;  // the installed file (replaced)
    QString backup;  // the free name the installed file moves to
    bool selfUpdate = false;
};

// Empty when exeName is a plain program name; otherwise the message that
// refuses it (a name from the server must not reach outside the folder).
QString checkProgramName(const QString& exeName);

// The target and the first free backup name: name + version suffix of the
// installed file, then "_1", "_2", ... until no such file exists.
InstallTarget installTarget(const QString& programDir, const QString& exeName,
                            const QString& runningProgram);

struct InstallOutcome {
    bool installed = false;  // a new file is in place
    QString error;           // why nothing changed (empty: nothing was downloaded)
    QString backupMade;      // the name the replaced file now has, if any
};

// Writes the download into a temporary file beside the target. fetch fills
// the device it is given (leaving it empty when nothing could be fetched, and
// raising nrv::Error for a failure midway). Only a complete, flushed download
// replaces anything: the installed file moves to its backup name and the new
// file is renamed into place with the installed file's permissions (0755 for
// a first install); if that rename fails the backup is moved back. The
// temporary file is gone on every path.
InstallOutcome installDownload(const InstallTarget& target,
                               const std::function<void(QIODevice&)>& fetch);

}  // namespace nrv
