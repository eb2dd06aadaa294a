#include "RunFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace nrv {

namespace {

constexpr int kMarkLength = 12;

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

// What this process holds in each folder it has working files in.
struct FolderLock {
    int fd = -1;
    // The folder, opened once: the working files are named, renamed and
    // removed through it, wherever its name leads meanwhile.
    int dirFd = -1;
    int users = 0;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, FolderLock>& folderLocks() {
    static QHash<QString, FolderLock> locks;
    return locks;
}
// Each working file's name in its folder, by its path.
QHash<QString, std::pair<QString, QByteArray>>& workFiles() {
    static QHash<QString, std::pair<QString, QByteArray>> files;
    return files;
}

QString lockName(const QString& mark) {
    return QStringLiteral(".nrv-%1.lock").arg(mark);
}

// Takes this process's lock in folder (once; counted).
QString holdFolder(const QString& folder) {
    std::lock_guard<std::mutex> guard(registryMutex());
    FolderLock& held = folderLocks()[folder];
    if (held.fd >= 0) {
        ++held.users;
        return {};
    }
    const auto cannot = [&](int code) {
        folderLocks().remove(folder);
        return QStringLiteral("Cannot create a working file in %1: %2")
            .arg(folder, systemError(code));
    };
    const int dirFd = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return cannot(errno);
    const QByteArray lock = local(lockName(runMark()));
    // Made without a name, locked, and only then given the name cleaners
    // know: a cleaner never finds it unlocked while this run lives.
    int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::flock(fd, LOCK_EX) != 0 ||
            ::linkat(AT_FDCWD, self.constData(), dirFd, lock.constData(), AT_SYMLINK_FOLLOW) != 0) {
            const int code = errno;
            ::close(fd);
            ::close(dirFd);
            return cannot(code);
        }
    } else {
        // A file system without unnamed files: a name no cleaner looks at.
        const QByteArray fresh = lock + ".new";
        fd = ::openat(dirFd, fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0) {
            const int code = errno;
            ::close(dirFd);
            return cannot(code);
        }
        if (::flock(fd, LOCK_EX) != 0 ||
            ::renameat(dirFd, fresh.constData(), dirFd, lock.constData()) != 0) {
            const int code = errno;
            ::unlinkat(dirFd, fresh.constData(), 0);
            ::close(fd);
            ::close(dirFd);
            return cannot(code);
        }
    }
    held.fd = fd;
    held.dirFd = dirFd;
    held.users = 1;
    return {};
}

int folderFd(const QString& folder) {
    std::lock_guard<std::mutex> guard(registryMutex());
    const auto it = folderLocks().constFind(folder);
    return it == folderLocks().cend() ? -1 : it->dirFd;
}

void releaseFolder(const QString& folder) {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto it = folderLocks().find(folder);
    if (it == folderLocks().end() || --it->users > 0) return;
    // The name goes before the lock: a cleaner that opened it meanwhile
    // finds no file of this run left to remove.
    ::unlinkat(it->dirFd, local(lockName(runMark())).constData(), 0);
    ::close(it->fd);
    ::close(it->dirFd);
    folderLocks().erase(it);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

QString fileNamePartOf(const QString& path) {
    return QFileInfo(path).fileName();
}

bool takenIn(int dirFd, const QByteArray& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QString syncFolder(int dirFd) {
    // Some file systems cannot sync a folder and say so; nothing is lost there.
    if (::fsync(dirFd) != 0 && errno != EINVAL) return systemError(errno);
    return {};
}

// Renames within the folder without ever replacing what has the new name
// meanwhile.
int renameNoReplace(int dirFd, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename: a hard link refuses an existing
    // name just as well.
    if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) == 0) {
        ::unlinkat(dirFd, from.constData(), 0);
        return 0;
    }
    return errno;
}

}  // namespace

QString runMark() {
    static const QString kMark = [] {
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        QString m;
        for (int i = 0; i < kMarkLength; ++i)
            m += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(36)]);
        return m;
    }();
    return kMark;
}

QString finalNameOf(const QString& path) {
    static const QRegularExpression kWorking(
        QStringLiteral("^\\.(.+)\\.nrv-[a-z0-9]{%1}\\.[a-z]+[0-9]*$").arg(kMarkLength));
    const QFileInfo info(path);
    const auto m = kWorking.match(info.fileName());
    if (!m.hasMatch()) return path;
    return info.dir().filePath(m.captured(1));
}

WorkFile::WorkFile(QString path, QString finalPath)
    : path_(std::move(path)), final_(std::move(finalPath)) {}

std::unique_ptr<WorkFile> WorkFile::beside(const QString& finalPath, const QString& kind,
                                           QString* error) {
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    const QString failure = holdFolder(folder);
    if (!failure.isEmpty()) {
        if (error) *error = failure;
        return nullptr;
    }
    const int dirFd = folderFd(folder);
    const QString base = QLatin1Char('.') + info.fileName() + QStringLiteral(".nrv-") + runMark() +
                         QLatin1Char('.') + kind;
    QString name = base;
    for (int n = 2; takenIn(dirFd, local(name)); ++n) name = base + QString::number(n);
    const QString path = folder + QLatin1Char('/') + name;
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        workFiles().insert(path, {folder, local(name)});
    }
    return std::unique_ptr<WorkFile>(new WorkFile(path, info.absoluteFilePath()));
}

WorkFile::~WorkFile() {
    if (!done_) remove();
}

void WorkFile::remove() {
    if (done_) return;
    done_ = true;
    const QString folder = folderOf(path_);
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        workFiles().remove(path_);
    }
    ::unlinkat(folderFd(folder), local(fileNamePartOf(path_)).constData(), 0);
    releaseFolder(folder);
}

QString WorkFile::commit(bool replace) {
    if (done_) return QStringLiteral("%1 is no longer there").arg(path_);
    const QString folder = folderOf(path_);
    const int dirFd = folderFd(folder);
    const QByteArray from = local(fileNamePartOf(path_));
    const QByteArray to = local(fileNamePartOf(final_));
    // On the disk before it counts as made: old backups may go once it has
    // its name. A file this user may not open (written by a server under its
    // own account) was synced by the server that wrote it.
    const int fd = ::openat(dirFd, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const int synced = ::fsync(fd);
        const int code = errno;
        ::close(fd);
        if (synced != 0)
            return QStringLiteral("Cannot write %1: %2").arg(final_, systemError(code));
    } else if (errno != EACCES) {
        return QStringLiteral("Cannot write %1: %2").arg(final_, systemError(errno));
    }
    const int code =
        replace ? (::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0 ? 0 : errno)
                : renameNoReplace(dirFd, from, to);
    if (code == EEXIST)
        return QStringLiteral("%1 already exists; it is not overwritten").arg(final_);
    if (code != 0) return QStringLiteral("Cannot name %1: %2").arg(final_, systemError(code));
    done_ = true;
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        workFiles().remove(path_);
    }
    const QString synced = syncFolder(dirFd);
    releaseFolder(folder);
    if (!synced.isEmpty()) return QStringLiteral("Cannot write %1: %2").arg(final_, synced);
    return {};
}

namespace {

// A working file, or the private folder a restore works in with what is in it.
bool removeEntry(int dirFd, const QByteArray& name) {
    if (::unlinkat(dirFd, name.constData(), 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    const int inner =
        ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return false;
    if (DIR* dir = ::fdopendir(::dup(inner))) {
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ::unlinkat(inner, e->d_name, 0);
        ::closedir(dir);
    }
    ::close(inner);
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
}

}  // namespace

QStringList removeLeftovers(const QString& folderPath) {
    const QString folder = QFileInfo(folderPath).absoluteFilePath();
    QStringList removed;
    const int dirFd = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return removed;
    QStringList names;
    if (DIR* dir = ::fdopendir(::dup(dirFd))) {
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir)) names << QFile::decodeName(e->d_name);
        ::closedir(dir);
    }
    static const QRegularExpression kLockPattern(
        QStringLiteral("^\\.nrv-([a-z0-9]{%1})\\.lock$").arg(kMarkLength));
    static const QRegularExpression kFilePattern(
        QStringLiteral("^\\..+\\.nrv-([a-z0-9]{%1})\\.[a-z]+[0-9]*(\\.restoring-[A-Za-z0-9]{6})?$")
            .arg(kMarkLength));
    QHash<QString, QStringList> byRun;
    for (const QString& name : names) {
        if (const auto m = kFilePattern.match(name); m.hasMatch())
            byRun[m.captured(1)] << name;
        else if (const auto l = kLockPattern.match(name); l.hasMatch())
            byRun[l.captured(1)];
    }
    for (auto it = byRun.cbegin(); it != byRun.cend(); ++it) {
        if (it.key() == runMark()) continue;
        const QByteArray lock = local(lockName(it.key()));
        const int fd = ::openat(dirFd, lock.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT) continue;  // another user's run: not ours to judge
        if (fd >= 0) {
            struct stat st {};
            // A live run holds its lock for as long as it has files here.
            const bool gone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                              st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!gone) {
                ::close(fd);
                continue;
            }
        }
        for (const QString& name : it.value())
            if (removeEntry(dirFd, local(name))) removed << folder + QLatin1Char('/') + name;
        if (fd >= 0) {
            ::unlinkat(dirFd, lock.constData(), 0);
            ::close(fd);
        }
    }
    ::close(dirFd);
    removed.sort();
    return removed;
}

void removeAllWorkFiles() {
    std::lock_guard<std::mutex> guard(registryMutex());
    for (const auto& [folder, name] : std::as_const(workFiles()))
        if (const auto it = folderLocks().constFind(folder); it != folderLocks().cend())
            ::unlinkat(it->dirFd, name.constData(), 0);
    workFiles().clear();
    for (const FolderLock& held : std::as_const(folderLocks()))
        ::unlinkat(held.dirFd, local(lockName(runMark())).constData(), 0);
}

// ---- One run per database ----

QString anotherRunText(const QString& shown, qint64 pid) {
    return pid > 0 ? QStringLiteral("Another run is working on %1 (process %2)").arg(shown).arg(pid)
                   : QStringLiteral("Another run is working on %1").arg(shown);
}

namespace {

qint64 pidIn(int fd) {
    // The holder writes its number just after it takes the lock.
    for (int attempt = 0; attempt < 20; ++attempt) {
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            const qint64 pid = QByteArray(text, n).trimmed().toLongLong();
            if (pid > 0) return pid;
        }
        QThread::msleep(10);
    }
    return 0;
}

// Where a lock of this user alone is kept: a database this process cannot
// place a lock beside.
QString privateLockFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/norvaneconfig-%1").arg(::geteuid());
    const QString folder = base + QStringLiteral("/norvaneconfig-locks");
    ::mkdir(local(base).constData(), 0700);
    ::mkdir(local(folder).constData(), 0700);
    struct stat st {};
    if (::lstat(local(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return {};
    return folder;
}

int openLockFile(const QString& path, mode_t mode) {
    const QByteArray name = local(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
        // Whoever may write the database may hold its lock; the umask does
        // not narrow that.
        ::fchmod(fd, mode);
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

namespace {

// Opens the lock file at path and locks it: the open descriptor, -1 when the
// file cannot be had, or -2 with holder set when another run holds it. The
// holder removes the file when it ends, so a lock is good only while the
// name still leads to the file locked.
int lockAt(const QString& path, mode_t mode, qint64& holder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = openLockFile(path, mode);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            holder = pidIn(fd);
            ::close(fd);
            return -2;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(local(path).constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);  // removed by the run that held it meanwhile: again
    }
    return -1;
}

}  // namespace

DatabaseLock::Taken DatabaseLock::take(const QString& host, const QString& path,
                                       const QString& shown, bool onThisComputer) {
    Taken result;
    int fd = -1;
    qint64 holder = 0;
    QString lockPath;
    if (onThisComputer) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        const QFileInfo db(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
        struct stat st {};
        mode_t mode = 0600;
        if (::stat(local(db.absoluteFilePath()).constData(), &st) == 0) mode |= st.st_mode & 0660;
        lockPath =
            db.absolutePath() + QStringLiteral("/.") + db.fileName() + QStringLiteral(".nrvlock");
        fd = lockAt(lockPath, mode, holder);
    }
    if (fd == -1) {
        const QString folder = privateLockFolder();
        const QByteArray key =
            QCryptographicHash::hash((host.trimmed().toLower() + QLatin1Char(':') + path).toUtf8(),
                                     QCryptographicHash::Sha1)
                .toHex();
        lockPath = folder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".lock");
        if (!folder.isEmpty()) fd = lockAt(lockPath, 0600, holder);
    }
    if (fd == -2) {
        result.refusal = anotherRunText(shown, holder);
        return result;
    }
    if (fd < 0) {
        // Nowhere to keep a lock: the run goes ahead as it always could.
        result.lock.reset(new DatabaseLock(-1, {}));
        return result;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), pid.size(), 0);
    result.lock.reset(new DatabaseLock(fd, lockPath));
    return result;
}

DatabaseLock::~DatabaseLock() {
    if (fd_ < 0) return;
    // The name goes while the lock is held: a run that opened the file
    // meanwhile finds its name gone and takes a new one.
    ::unlink(local(path_).constData());
    ::close(fd_);
}

}  // namespace nrv
