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
// refuses it (a name from the server must not reach outside the folder, nor
// carry control characters into file names and messages).
QString checkProgramName(const QString& exeName);

// The installed file of a listed program: the running program itself for
// our own row (its file name without extension), otherwise programDir +
// exeName + ".exe". The update lists read the installed version from it and
// the installer replaces it.
QString installedProgramFile(const QString& programDir, const QString& exeName,
                             const QString& runningProgram);

// The target and the first free backup name: name + version suffix of the
// installed file, then "_1", "_2", ... until no such file exists. A target
// that is a symbolic link is replaced where the link points (the link stays
// a link), and the backup lies beside that file.
InstallTarget installTarget(const QString& programDir, const QString& exeName,
                            const QString& runningProgram);

struct InstallOutcome {
    bool installed = false;  // a new file is in place
    // Why nothing changed (empty: nothing was downloaded); with installed,
    // what went wrong around an install that did happen.
    QString error;
    QString backupMade;  // the name the replaced file now has, if any
};

// The file operations of the swap, each named so a test can make it fail.
enum class InstallStep {
    KeepBackup,     // the installed file gets its backup name
    PutInPlace,     // the new file takes the target name
    DropBackupName  // undoing KeepBackup after PutInPlace failed
};

// How installDownload goes about its work.
struct InstallOptions {
    // For tests: called before each step; a non-zero errno makes the step
    // fail with it. Empty (the default) fails nothing.
    std::function<int(InstallStep)> fault;
};

// Writes the download into a temporary file beside the target. fetch fills
// the device it is given (leaving it empty when nothing could be fetched, and
// raising nrv::Error for a failure midway). Only a complete, flushed download
// replaces anything, and for a self-update only one that is a program for
// this machine carrying our version note.
//
// The target path names a whole program at every moment: the installed file
// first gets its backup name as a second name (a hard link, which never
// replaces an existing file), then the new file is renamed over the target in
// one step, with the installed file's permissions (0755 for a first install).
// A first install never replaces a file that appeared meanwhile. Every error
// says what the folder holds afterwards. The temporary file is gone on every
// path.
InstallOutcome installDownload(const InstallTarget& target,
                               const std::function<void(QIODevice&)>& fetch,
                               const InstallOptions& options = {});

}  // namespace nrv
