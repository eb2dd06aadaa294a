#include "RunFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "firebird/FbClient.h"

namespace nrv {

namespace {

constexpr int kMarkLength = 12;
// What a lock file may record: far more names than a run makes.
constexpr qint64 kMaxRecord = 64 * 1024;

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

// A working file of this process.
struct WorkEntry {
    QString folder;
    QByteArray name;
    // The file itself, once made here or handed over; -1 before.
    int fd = -1;
    bool isFolder = false;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, FolderLock>& folderLocks() {
    static QHash<QString, FolderLock> locks;
    return locks;
}
QHash<QString, WorkEntry>& workFiles() {
    static QHash<QString, WorkEntry> files;
    return files;
}

QString lockName(const QString& mark) {
    return QStringLiteral(".nrv-%1.lock").arg(mark);
}

const QRegularExpression& workingPattern() {
    static const QRegularExpression kPattern(
        QStringLiteral("^\\.(.+)\\.nrv-([a-z0-9]{%1})\\.[a-z]+[0-9]*$").arg(kMarkLength));
    return kPattern;
}

bool writeAllTo(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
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

int folderFdOf(const QString& folder) {
    std::lock_guard<std::mutex> guard(registryMutex());
    const auto it = folderLocks().constFind(folder);
    return it == folderLocks().cend() ? -1 : it->dirFd;
}

// Writes name into this run's lock file in folder before the name is made:
// the next run removes what a dead one recorded, and nothing else.
bool recordName(const QString& folder, const QByteArray& name) {
    std::lock_guard<std::mutex> guard(registryMutex());
    const auto it = folderLocks().constFind(folder);
    if (it == folderLocks().cend()) return false;
    return ::lseek(it->fd, 0, SEEK_END) >= 0 && writeAllTo(it->fd, name + '\n');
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

uid_t engineAccountUid() {
    static const uid_t kUid = [] {
        const passwd* pw = ::getpwnam(FbClient::kEngineAccount);
        return pw ? pw->pw_uid : static_cast<uid_t>(-1);
    }();
    return kUid;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool nameIsFile(int dirFd, const QByteArray& name, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &held) == 0 && sameFile(named, held);
}

namespace {

QString syncFolder(int dirFd) {
    // Some file systems cannot sync a folder and say so; nothing is lost there.
    if (::fsync(dirFd) != 0 && errno != EINVAL) return systemError(errno);
    return {};
}

}  // namespace

int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to) {
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename (NFS among them): a hard link
    // refuses an existing name just as well.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
        ::unlinkat(fromDir, from.constData(), 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    // Nor links (FAT, some SMB shares): the name is checked first, which is
    // all such a file system allows.
    if (takenIn(toDir, to)) return EEXIST;
    return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0 ? 0 : errno;
}

namespace {

// Removes a private folder of this process's making and the regular files
// of owner in it.
bool removeFolderOf(int dirFd, const QByteArray& name, uid_t owner) {
    const int inner = ::openat(dirFd, name.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (inner < 0) return false;
    struct stat self {};
    if (::fstat(inner, &self) != 0 || self.st_uid != owner) {
        ::close(inner);
        return false;
    }
    if (DIR* dir = ::fdopendir(::dup(inner))) {
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir)) {
            struct stat st {};
            if (::fstatat(inner, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode) && st.st_uid == owner)
                ::unlinkat(inner, e->d_name, 0);
        }
        ::closedir(dir);
    }
    ::close(inner);
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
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
    const QFileInfo info(path);
    const auto m = workingPattern().match(info.fileName());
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
    const int dirFd = folderFdOf(folder);
    const QString base = QLatin1Char('.') + info.fileName() + QStringLiteral(".nrv-") + runMark() +
                         QLatin1Char('.') + kind;
    QString name = base;
    for (int n = 2; takenIn(dirFd, local(name)); ++n) name = base + QString::number(n);
    if (!recordName(folder, local(name))) {
        const int code = errno;
        releaseFolder(folder);
        if (error)
            *error = QStringLiteral("Cannot create a working file in %1: %2")
                         .arg(folder, systemError(code));
        return nullptr;
    }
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

int WorkFile::folderFd() const {
    return folderFdOf(folderOf(path_));
}

int WorkFile::create(unsigned mode, QString* error) {
    const int dirFd = folderFd();
    const QByteArray name = local(fileNamePartOf(path_));
    // O_EXCL refuses any existing name, a dangling link included.
    const int fd =
        ::openat(dirFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode & 0777));
    if (fd < 0) {
        if (error) *error = systemError(errno);
        return -1;
    }
    adopt(fd);
    return fd;
}

int WorkFile::makeFolder(QString* error) {
    const int dirFd = folderFd();
    const QByteArray name = local(fileNamePartOf(path_));
    if (::mkdirat(dirFd, name.constData(), 0700) != 0) {
        if (error) *error = systemError(errno);
        return -1;
    }
    const int fd = ::openat(dirFd, name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // Ours, and no wider than made: not a folder put in its place meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        const int code = fd < 0 ? errno : EPERM;
        if (fd >= 0) ::close(fd);
        if (error) *error = systemError(code);
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        WorkEntry& entry = workFiles()[path_];
        entry.isFolder = true;
        if (entry.fd >= 0) ::close(entry.fd);
        entry.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    return fd;
}

void WorkFile::adopt(int fd) {
    std::lock_guard<std::mutex> guard(registryMutex());
    WorkEntry& entry = workFiles()[path_];
    if (entry.fd >= 0) ::close(entry.fd);
    entry.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

namespace {

// Takes the entry of path out of the registry: its descriptor is the
// caller's to close.
WorkEntry takeEntry(const QString& path) {
    std::lock_guard<std::mutex> guard(registryMutex());
    return workFiles().take(path);
}

}  // namespace

void WorkFile::remove() {
    if (done_) return;
    done_ = true;
    const QString folder = folderOf(path_);
    const WorkEntry entry = takeEntry(path_);
    const int dirFd = folderFdOf(folder);
    const QByteArray name = local(fileNamePartOf(path_));
    if (entry.isFolder) {
        removeFolderOf(dirFd, name, ::geteuid());
    } else if (entry.fd < 0 || nameIsFile(dirFd, name, entry.fd)) {
        // Only what this run made: a file put in its place stays.
        ::unlinkat(dirFd, name.constData(), 0);
    }
    if (entry.fd >= 0) ::close(entry.fd);
    releaseFolder(folder);
}

QString WorkFile::commit(bool replace) {
    if (done_) return QStringLiteral("%1 is no longer there").arg(path_);
    const QString folder = folderOf(path_);
    const int dirFd = folderFdOf(folder);
    const QByteArray from = local(fileNamePartOf(path_));
    const QByteArray to = local(fileNamePartOf(final_));
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(registryMutex());
        const auto it = workFiles().constFind(path_);
        if (it != workFiles().cend() && it->fd >= 0) fd = ::fcntl(it->fd, F_DUPFD_CLOEXEC, 0);
    }
    // A file this user may not open (written by a server under its own
    // account) was synced by the server that wrote it, and is named as it
    // is; every other is the file opened now, never a stray one that can
    // block the open.
    if (fd < 0) {
        fd = ::openat(dirFd, from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // Made by this user or by the engine's server under its own
        // account: never a file a member of the folder's group put there.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                        (st.st_uid != ::geteuid() && st.st_uid != engineAccountUid()))) {
            ::close(fd);
            return QStringLiteral("Cannot write %1: %2 is not a file of this run")
                .arg(final_, path_);
        }
        if (fd < 0 && errno != EACCES)
            return QStringLiteral("Cannot write %1: %2").arg(final_, systemError(errno));
    }
    const auto closeHeld = qScopeGuard([&fd] {
        if (fd >= 0) ::close(fd);
    });
    // On the disk before it counts as made: old backups may go once it has
    // its name.
    if (fd >= 0 && ::fsync(fd) != 0)
        return QStringLiteral("Cannot write %1: %2").arg(final_, systemError(errno));
    if (fd >= 0 && !nameIsFile(dirFd, from, fd))
        return QStringLiteral(
                   "Cannot name %1: its working file %2 was replaced by another "
                   "file; it is left as it is")
            .arg(final_, path_);

    int code = 0;
    bool linked = false;
    if (fd >= 0 && !replace) {
        // The final name is given to the file this run made, through its
        // descriptor: whatever has the working name meanwhile, it is not
        // what takes the final one.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), dirFd, to.constData(), AT_SYMLINK_FOLLOW) == 0) {
            linked = true;
            if (nameIsFile(dirFd, from, fd)) ::unlinkat(dirFd, from.constData(), 0);
        } else if (errno == EEXIST) {
            code = EEXIST;
        } else if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV &&
                   errno != EMLINK && errno != ENOENT) {
            code = errno;
        }
    }
    if (!linked && code == 0) {
        code = replace
                   ? (::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0 ? 0 : errno)
                   : renameNoReplace(dirFd, from, dirFd, to);
        // Swapped between the check and the rename: the stranger's file
        // goes back to where it was found, and nothing takes the name.
        if (code == 0 && fd >= 0 && !nameIsFile(dirFd, to, fd)) {
            renameNoReplace(dirFd, to, dirFd, from);
            return QStringLiteral(
                       "Cannot name %1: its working file %2 was replaced by another "
                       "file; it is left as it is")
                .arg(final_, path_);
        }
    }
    if (code == EEXIST)
        return QStringLiteral("%1 already exists; it is not overwritten").arg(final_);
    if (code != 0) return QStringLiteral("Cannot name %1: %2").arg(final_, systemError(code));
    done_ = true;
    const WorkEntry entry = takeEntry(path_);
    if (entry.fd >= 0) ::close(entry.fd);
    const QString synced = syncFolder(dirFd);
    releaseFolder(folder);
    if (!synced.isEmpty()) return QStringLiteral("Cannot write %1: %2").arg(final_, synced);
    return {};
}

QString openedName(const QString& path) {
    std::lock_guard<std::mutex> guard(registryMutex());
    const auto it = workFiles().constFind(path);
    if (it == workFiles().cend() || it->fd < 0 || it->isFolder) return path;
    return QStringLiteral("/proc/self/fd/%1").arg(it->fd);
}

void adoptWorkingFile(const QString& path, int fd) {
    std::lock_guard<std::mutex> guard(registryMutex());
    const auto it = workFiles().find(path);
    if (it == workFiles().end()) return;
    if (it->fd >= 0) ::close(it->fd);
    it->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

QString defaultScratchFolder() {
    return QStringLiteral("/var/tmp/norvaneconfig-%1").arg(::geteuid());
}

QString readyScratchFolder(const QString& chosen, QString* error) {
    const auto cannot = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
    if (!chosen.isEmpty()) {
        const QFileInfo info(chosen);
        if (!info.isDir()) return cannot(QStringLiteral("%1 is not a folder").arg(chosen));
        const QString unsafe = foldersOthersCanChange(chosen);
        if (!unsafe.isEmpty())
            return cannot(QStringLiteral("%1 cannot hold a private copy: %2").arg(chosen, unsafe));
        return info.canonicalFilePath();
    }
    const QString folder = defaultScratchFolder();
    if (::mkdir(local(folder).constData(), 0700) != 0 && errno != EEXIST)
        return cannot(QStringLiteral("Cannot make %1: %2").arg(folder, systemError(errno)));
    struct stat st {};
    // This user's alone, or someone may have made it first to watch what
    // is restored in it.
    if (::lstat(local(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return cannot(QStringLiteral("%1 is not a private folder of this user").arg(folder));
    const QString unsafe = foldersOthersCanChange(folder);
    if (!unsafe.isEmpty())
        return cannot(QStringLiteral("%1 cannot hold a private copy: %2").arg(folder, unsafe));
    return folder;
}

qint64 freeBytesIn(const QString& folder) {
    struct statvfs vfs {};
    if (::statvfs(local(folder).constData(), &vfs) != 0) return -1;
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

QString foldersOthersCanChange(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) return QStringLiteral("%1 does not exist").arg(folder);
    const uid_t me = ::geteuid();
    // Each folder from the root down decides who may rename what is in it:
    // its owner, and whoever it lets write, unless the sticky bit keeps them
    // to their own entries (ours and root's then stay ours).
    QString path;
    const QStringList parts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0) path += QLatin1Char('/') + parts[i];
        const QString shown = path.isEmpty() ? QStringLiteral("/") : path;
        struct stat st {};
        if (::lstat(local(shown).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QStringLiteral("%1 cannot be checked").arg(shown);
        const bool ownerTrusted = st.st_uid == 0 || st.st_uid == me;
        if (!ownerTrusted) return QStringLiteral("%1 belongs to another user").arg(shown);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
        if (!(st.st_mode & S_ISVTX))
            return QStringLiteral("%1 may be written by others").arg(shown);
        // Sticky: the next folder on the way must be ours or root's.
        if (i + 1 < parts.size()) {
            struct stat next {};
            const QString child = path + QLatin1Char('/') + parts[i + 1];
            if (::lstat(local(child).constData(), &next) != 0 ||
                (next.st_uid != 0 && next.st_uid != me))
                return QStringLiteral("%1 may be written by others").arg(shown);
        } else {
            // The folder itself: the private entries made in it are ours,
            // and the sticky bit keeps others' hands off them.
            continue;
        }
    }
    return {};
}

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
    names.sort();
    for (const QString& lockFile : std::as_const(names)) {
        const auto l = kLockPattern.match(lockFile);
        if (!l.hasMatch() || l.captured(1) == runMark()) continue;
        const QString mark = l.captured(1);
        const QByteArray lock = local(lockFile);
        // Never a stray FIFO or device that could hold this run in open().
        const int fd =
            ::openat(dirFd, lock.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // another user's run: not ours to judge
        const auto closeLock = qScopeGuard([fd] { ::close(fd); });
        struct stat st {};
        // A live run holds its lock for as long as it has files here.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            (st.st_uid != ::geteuid() && ::geteuid() != 0) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        const uid_t owner = st.st_uid;
        QStringList ofThisRun;
        QByteArray recorded;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            recorded.append(buffer, n);
            if (recorded.size() > kMaxRecord) break;
        }
        for (const QByteArray& line : recorded.split('\n')) {
            const QString name = QFile::decodeName(line);
            const auto m = workingPattern().match(name);
            // Only a name of that run's own form: a lock file names nothing else.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || !m.hasMatch() ||
                m.captured(2) != mark)
                continue;
            struct stat entry {};
            if (::fstatat(dirFd, line.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                entry.st_uid != owner)
                continue;
            bool gone = false;
            if (S_ISREG(entry.st_mode))
                gone = ::unlinkat(dirFd, line.constData(), 0) == 0;
            else if (S_ISDIR(entry.st_mode))
                gone = removeFolderOf(dirFd, line, owner);
            if (gone) ofThisRun << folder + QLatin1Char('/') + name;
        }
        ofThisRun.sort();
        removed << ofThisRun;
        // The lock is a leftover as much as what it recorded: named after them.
        if (nameIsFile(dirFd, lock, fd) && ::unlinkat(dirFd, lock.constData(), 0) == 0)
            removed << folder + QLatin1Char('/') + lockFile;
    }
    ::close(dirFd);
    return removed;
}

void removeAllWorkFiles() {
    std::lock_guard<std::mutex> guard(registryMutex());
    for (const WorkEntry& entry : std::as_const(workFiles()))
        if (const auto it = folderLocks().constFind(entry.folder); it != folderLocks().cend()) {
            if (entry.isFolder)
                removeFolderOf(it->dirFd, entry.name, ::geteuid());
            else if (entry.fd < 0 || nameIsFile(it->dirFd, entry.name, entry.fd))
                ::unlinkat(it->dirFd, entry.name.constData(), 0);
        }
    workFiles().clear();
    for (const FolderLock& held : std::as_const(folderLocks()))
        ::unlinkat(held.dirFd, local(lockName(runMark())).constData(), 0);
}

// ---- One run per database ----

QString anotherRunText(const QString& shown, qint64 pid) {
    return pid > 0 ? QStringLiteral("Another run is working on %1 (process %2)").arg(shown).arg(pid)
                   : QStringLiteral("Another run is working on %1").arg(shown);
}

QString sharedLockFolder() {
    const QString set = qEnvironmentVariable("NORVANE_LOCK_DIR");
    return set.isEmpty() ? QStringLiteral("/run/norvaneconfig") : set;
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

QString userName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// Where a lock of this user alone is kept: the last resort, for a database
// whose folder takes no lock of this user on a computer without the shared
// lock folder.
QString privateLockFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/norvaneconfig-%1").arg(::geteuid());
    const QString folder = base + QStringLiteral("/norvaneconfig-locks");
    ::mkdir(local(base).constData(), 0700);
    ::mkdir(local(folder).constData(), 0700);
    // Ours alone on both levels, or not used: someone else's folder could
    // hold a lock of theirs under every name.
    for (const QString& f : {base, folder}) {
        struct stat st {};
        if (::lstat(local(f).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
            return {};
    }
    return folder;
}

// How a lock file came out.
struct LockFile {
    int fd = -1;        // locked and ours, when >= 0
    bool held = false;  // another run has it
    qint64 pid = 0;     // that run's process, when it said
    QString owner;      // the user of a lock file that cannot be opened
    int error = 0;      // why there is no lock here (the folder takes none)
};

int openLockFile(const QString& path, mode_t mode, gid_t group, LockFile& out) {
    const QByteArray name = local(path);
    int fd = ::open(name.constData(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd >= 0) {
        // Whoever may write the database may hold its lock: its group, and
        // its mode, which the umask does not narrow.
        if (group != static_cast<gid_t>(-1)) {
            [[maybe_unused]] const int given = ::fchown(fd, static_cast<uid_t>(-1), group);
        }
        ::fchmod(fd, mode);
        return fd;
    }
    if (errno != EEXIST) {
        out.error = errno;
        return -1;
    }
    fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int code = errno;
        // There, but not to be opened by this user: another user's run,
        // which this one must not run beside.
        if (::lstat(name.constData(), &st) == 0) {
            out.held = true;
            out.owner = userName(st.st_uid);
            return -1;
        }
        out.error = code;
        return -1;
    }
    // Only a plain lock file with one name: writing the number into a file
    // linked elsewhere would change that file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        out.held = true;
        out.owner = userName(st.st_uid);
        return -1;
    }
    return fd;
}

// Opens the lock file at path and locks it. The holder removes the file
// when it ends, so a lock is good only while the name still leads to the
// file locked.
LockFile lockAt(const QString& path, mode_t mode, gid_t group) {
    LockFile out;
    for (int attempt = 0; attempt < 8; ++attempt) {
        out = LockFile{};
        const int fd = openLockFile(path, mode, group, out);
        if (fd < 0) return out;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            out.held = true;
            out.pid = pidIn(fd);
            ::close(fd);
            return out;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(local(path).constData(), &named) == 0 &&
            sameFile(held, named)) {
            out.fd = fd;
            return out;
        }
        ::close(fd);  // removed by the run that held it meanwhile: again
    }
    out.error = EAGAIN;
    return out;
}

QString hexKey(const QByteArray& key) {
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

}  // namespace

DatabaseLock::Taken DatabaseLock::take(const QString& host, const QString& path,
                                       const QString& shown, bool onThisComputer) {
    QString sharedKey;
    std::unique_ptr<DatabaseLock> lock(new DatabaseLock);
    const auto refuse = [&](const LockFile& got, const QString& lockPath) {
        Taken refused;
        if (got.owner.isEmpty())
            refused.refusal = anotherRunText(shown, got.pid);
        else
            refused.refusal =
                QStringLiteral("Another run is working on %1 (its lock file %2 belongs to %3)")
                    .arg(shown, lockPath, got.owner);
        return refused;
    };
    const auto keep = [](LockFile& got, Held& into, const QString& lockPath) {
        const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
        [[maybe_unused]] const int cut = ::ftruncate(got.fd, 0);
        [[maybe_unused]] const ssize_t written = ::pwrite(got.fd, pid.constData(), pid.size(), 0);
        into.fd = got.fd;
        into.path = lockPath;
    };
    if (onThisComputer) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        const QFileInfo db(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
        struct stat st {};
        mode_t mode = 0600;
        gid_t group = static_cast<gid_t>(-1);
        if (::stat(local(db.absoluteFilePath()).constData(), &st) == 0) {
            mode |= st.st_mode & 0660;
            group = st.st_gid;
            sharedKey = hexKey(QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
                               QByteArray::number(static_cast<qulonglong>(st.st_ino)));
        } else if (::stat(local(db.absolutePath()).constData(), &st) == 0) {
            // Not made yet (a restore onto it): its folder and its name.
            sharedKey = hexKey(QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
                               QByteArray::number(static_cast<qulonglong>(st.st_ino)) + '/' +
                               local(db.fileName()));
        }
        const QString lockPath =
            db.absolutePath() + QStringLiteral("/.") + db.fileName() + QStringLiteral(".nrvlock");
        LockFile got = lockAt(lockPath, mode, group);
        if (got.held) return refuse(got, lockPath);
        if (got.fd >= 0) keep(got, lock->held_[0], lockPath);
    } else {
        sharedKey = hexKey((host.trimmed().toLower() + QLatin1Char(':') + path).toUtf8());
    }
    // The folder every user of this computer shares; this user's own only
    // when there is no other place at all.
    if (!sharedKey.isEmpty()) {
        const bool besideHeld = lock->held_[0].fd >= 0;
        for (const QString& folder :
             {sharedLockFolder(), besideHeld ? QString() : privateLockFolder()}) {
            if (folder.isEmpty()) continue;
            const QString lockPath =
                folder + QLatin1Char('/') + sharedKey + QStringLiteral(".lock");
            LockFile got = lockAt(lockPath, 0660, static_cast<gid_t>(-1));
            if (got.held) return refuse(got, lockPath);
            if (got.fd >= 0) {
                keep(got, lock->held_[1], lockPath);
                break;
            }
        }
    }
    // Nowhere to keep a lock: the run goes ahead as it always could.
    Taken result;
    result.lock = std::move(lock);
    return result;
}

DatabaseLock::~DatabaseLock() {
    for (const Held& h : held_) {
        if (h.fd < 0) continue;
        // The name goes while the lock is held, and only if it is still this
        // file: a run that opened the file meanwhile finds its name gone and
        // takes a new one.
        struct stat held {};
        struct stat named {};
        if (::fstat(h.fd, &held) == 0 && ::lstat(local(h.path).constData(), &named) == 0 &&
            sameFile(held, named))
            ::unlink(local(h.path).constData());
        ::close(h.fd);
    }
}

}  // namespace nrv
