#include "Install.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Error.h"
#include "common/Http.h"
#include "common/Version.h"
#include "common/platform/ElfVersion.h"

namespace nrv {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// 0, or the errno the options' fault puts in place of the step.
int injectedFault(const InstallOptions& options, InstallStep step) {
    return options.fault ? options.fault(step) : 0;
}

int renameTwo(const QString& from, const QString& to, unsigned flags) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), flags) == 0)
        return 0;
    return errno;
}

// Gives the file at from the second name to; an existing to is never
// replaced (EEXIST).
int addName(const QString& from, const QString& to) {
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return 0;
    return errno;
}

// A file system that keeps no hard links (or refuses one here) answers
// with one of these; the swap then exchanges the two files instead.
bool noHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

// The download's scratch file, opened unbuffered: every write goes to the
// file at once, and a write the disk cannot take fails with the system's
// reason ("No space left on device"), where a short write through Qt's file
// engine leaves only "Unknown error". It also asks the kernel to start
// writing each finished stretch to disk while the rest still arrives, so the
// flush that must come before the new file replaces the old one finds little
// left to do.
class DownloadFile : public QTemporaryFile {
public:
    using QTemporaryFile::QTemporaryFile;

    bool openUnbuffered() {
        return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

protected:
    qint64 writeData(const char* data, qint64 len) override {
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::write(handle(), data + done, size_t(len - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                setErrorString(systemError(errno));
                return -1;
            }
            if (n == 0) {
                setErrorString(systemError(ENOSPC));
                return -1;
            }
            done += n;
        }
        written_ += done;
        if (written_ - started_ >= kStretch) {
            ::sync_file_range(handle(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return done;
    }

private:
    static constexpr qint64 kStretch = 8 << 20;
    qint64 written_ = 0;
    qint64 started_ = 0;
};

constexpr QFile::Permissions kFirstInstallPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
    QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The file a write to path replaces: a symbolic link's target, so that the
// link stays a link.
QString resolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

QString unchanged(const QString& target) {
    return QStringLiteral("Nothing was replaced: %1 is the program it was.").arg(native(target));
}

// A first install: the new file takes a name that nothing holds, and a file
// that appeared there meanwhile is never replaced.
bool placeFirst(const QString& download, const QString& target, QString& error,
                const InstallOptions& options) {
    int err = injectedFault(options, InstallStep::PutInPlace);
    if (err == 0) {
        err = renameTwo(download, target, RENAME_NOREPLACE);
        if (err == EINVAL || err == ENOSYS) {
            err = addName(download, target);
            if (err == 0) ::unlink(QFile::encodeName(download).constData());
        }
    }
    if (err == 0) return true;
    error = err == EEXIST ? QStringLiteral(
                                "%1 appeared while the download ran; it was left as it "
                                "is and nothing was installed.")
                                .arg(native(target))
                          : QStringLiteral("Cannot install %1: %2. Nothing was installed.")
                                .arg(native(target), systemError(err));
    return false;
}

// Replacing: the installed file gets its backup name as a second name, then
// the new file is renamed over the target, so the target always names a
// whole program.
bool swapLinked(const InstallTarget& t, const QString& download, QString& error, bool& fallBack,
                const InstallOptions& options) {
    int err = injectedFault(options, InstallStep::KeepBackup);
    if (err == 0) err = addName(t.target, t.backup);
    if (err != 0) {
        if (noHardLinks(err) && !options.fault) {
            fallBack = true;
            return false;
        }
        error = QStringLiteral("Cannot keep %1 as %2: %3. %4")
                    .arg(native(t.target), native(t.backup), systemError(err), unchanged(t.target));
        return false;
    }
    err = injectedFault(options, InstallStep::PutInPlace);
    if (err == 0) err = renameTwo(download, t.target, 0);
    if (err == 0) return true;
    error = QStringLiteral("Cannot put the new %1 in place: %2. %3")
                .arg(native(t.target), systemError(err), unchanged(t.target));
    int undo = injectedFault(options, InstallStep::DropBackupName);
    if (undo == 0 && ::unlink(QFile::encodeName(t.backup).constData()) != 0) undo = errno;
    if (undo != 0)
        error += QStringLiteral(" It also has the name %1 now (%2).")
                     .arg(native(t.backup), systemError(undo));
    return false;
}

// The same on a file system without hard links: the new file and the
// installed one change names in one step, then the installed one (now under
// the download's name) moves to its backup name.
bool swapExchanged(const InstallTarget& t, DownloadFile& download, QString& error) {
    int err = renameTwo(download.fileName(), t.target, RENAME_EXCHANGE);
    if (err != 0) {
        error = QStringLiteral("Cannot put the new %1 in place: %2. %3")
                    .arg(native(t.target), systemError(err), unchanged(t.target));
        return false;
    }
    download.setAutoRemove(false);  // it holds the replaced program now
    err = renameTwo(download.fileName(), t.backup, RENAME_NOREPLACE);
    if (err != 0)
        error = QStringLiteral(
                    "The new %1 is in place, but the program it replaced could not be "
                    "named %2 (%3); it is kept as %4.")
                    .arg(native(t.target), native(t.backup), systemError(err),
                         native(download.fileName()));
    return true;
}

}  // namespace

QString checkProgramName(const QString& exeName) {
    bool plain = !exeName.trimmed().isEmpty() && !exeName.contains(u'/') &&
                 !exeName.contains(u'\\') && !exeName.contains(QLatin1String("..")) &&
                 !exeName.startsWith(u'-') && !exeName.startsWith(u'.');
    for (const QChar c : exeName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            plain = false;
    if (plain) return {};
    QString shown;
    for (const QChar c : exeName)
        shown += c.isPrint() ? QString(c)
                             : QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
    return QStringLiteral("\"%1\" is not a program name that can be installed.").arg(shown);
}

QString installedProgramFile(const QString& programDir, const QString& exeName,
                             const QString& runningProgram) {
    const QFileInfo running(runningProgram);
    if (!runningProgram.isEmpty() && exeName == running.completeBaseName())
        return running.absoluteFilePath();
    return QDir(programDir).filePath(exeName + QStringLiteral(".exe"));
}

InstallTarget installTarget(const QString& programDir, const QString& exeName,
                            const QString& runningProgram) {
    InstallTarget t;
    const QFileInfo running(runningProgram);
    t.selfUpdate = !runningProgram.isEmpty() && exeName == running.completeBaseName();
    t.target = resolvedTarget(installedProgramFile(programDir, exeName, runningProgram));
    const QFileInfo target(t.target);
    const QString base = target.absolutePath() + u'/' + target.completeBaseName();
    const QString ext = target.suffix().isEmpty() ? QString() : u'.' + target.suffix();
    const QString stem = base + versionSuffix(getVersion(t.target));
    t.backup = stem + ext;
    for (int n = 1; QFileInfo::exists(t.backup) || QFileInfo(t.backup).isSymLink(); ++n)
        t.backup = stem + u'_' + QString::number(n) + ext;
    return t;
}

InstallOutcome installDownload(const InstallTarget& target,
                               const std::function<void(QIODevice&)>& fetch,
                               const InstallOptions& options) {
    InstallOutcome outcome;
    const QFileInfo targetInfo(target.target);
    DownloadFile download(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                          QStringLiteral(".XXXXXX.download"));
    if (!download.openUnbuffered()) {
        outcome.error = QStringLiteral("Cannot create a file in %1: %2")
                            .arg(native(targetInfo.absolutePath()), download.errorString());
        return outcome;
    }
    try {
        fetch(download);
    } catch (const Error& e) {
        // The user's own cancel is said as such; a transfer that broke off
        // names what was being fetched and what became of the installed file.
        if (e.message() == httpCancelledText()) {
            outcome.error = e.message();
            return outcome;
        }
        outcome.error =
            QStringLiteral("The download of %1 broke off: %2. %3")
                .arg(targetInfo.fileName(), e.message(),
                     targetInfo.exists() ? unchanged(target.target)
                                         : QStringLiteral("Nothing was installed at %1.")
                                               .arg(native(target.target)));
        return outcome;
    }
    if (download.size() == 0) return outcome;  // nothing came: nothing changes
    if (::fsync(download.handle()) != 0) {
        outcome.error = QStringLiteral("Cannot write %1: %2")
                            .arg(native(download.fileName()), systemError(errno));
        return outcome;
    }
    if (target.selfUpdate) {
        // Whatever replaces the running program must be able to start again
        // on this machine: an error page, a Windows build or a cut file would
        // leave nothing to start.
        const QString received = describeNonOwnProgram(download);
        if (!received.isEmpty()) {
            outcome.error = QStringLiteral(
                                "The download of %1 is not a program for this "
                                "computer: it is %2. %3")
                                .arg(targetInfo.fileName(), received, unchanged(target.target));
            return outcome;
        }
    }
    const bool replacing = targetInfo.exists();
    download.setPermissions(replacing ? QFile::permissions(target.target)
                                      : kFirstInstallPermissions);

    if (!replacing) {
        if (!placeFirst(download.fileName(), target.target, outcome.error, options)) return outcome;
    } else {
        bool fallBack = false;
        if (!swapLinked(target, download.fileName(), outcome.error, fallBack, options)) {
            if (!fallBack || !swapExchanged(target, download, outcome.error)) return outcome;
            outcome.installed = true;
            outcome.backupMade = outcome.error.isEmpty() ? target.backup : download.fileName();
            syncFolder(targetInfo.absolutePath());
            return outcome;
        }
    }
    download.setAutoRemove(false);  // it is the installed file now
    syncFolder(targetInfo.absolutePath());
    outcome.installed = true;
    if (replacing) outcome.backupMade = target.backup;
    return outcome;
}

}  // namespace nrv
