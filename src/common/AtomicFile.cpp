#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "Error.h"

namespace nrv {

namespace {

// mkstemp fills the six X with letters and digits.
constexpr char kTempInfix[] = ".tmp-";
constexpr int kTempRandomChars = 6;

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

Error cannotCreate(const QString& path, int err) {
    return Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason(err)));
}

Error cannotWrite(const QString& path, int err) {
    return Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason(err)));
}

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t m = 0;
    if (p & QFileDevice::ReadOwner) m |= S_IRUSR;
    if (p & QFileDevice::WriteOwner) m |= S_IWUSR;
    if (p & QFileDevice::ExeOwner) m |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
    if (p & QFileDevice::ReadOther) m |= S_IROTH;
    if (p & QFileDevice::WriteOther) m |= S_IWOTH;
    if (p & QFileDevice::ExeOther) m |= S_IXOTH;
    return m;
}

// The file the write replaces: a symlink's target, so that the link stays.
QString finalPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

bool writeAllBytes(int fd, const QByteArray& data, int& err) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool isTempNameFor(const QString& candidate, const QString& fileName) {
    const QString prefix = fileName + QLatin1String(kTempInfix);
    if (candidate.size() != prefix.size() + kTempRandomChars || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i) {
        const char16_t c = candidate[i].unicode();
        const bool alnum =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data,
                         const AtomicWriteOptions& options) {
    const QString target = finalPath(path);
    const QByteArray local = QFile::encodeName(target);
    struct stat existing {};
    const bool hadFile = ::stat(local.constData(), &existing) == 0;
    if (hadFile && S_ISDIR(existing.st_mode)) throw cannotCreate(path, EISDIR);
    // Renaming would replace a file its owner made read-only.
    if (hadFile && ::access(local.constData(), W_OK) != 0) throw cannotCreate(path, errno);

    // mkostemp creates the file with mode 0600, whatever the umask.
    QByteArray temp = local + kTempInfix + QByteArray(kTempRandomChars, 'X');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw cannotCreate(path, errno);
    auto fail = [&](int err) {
        ::unlink(temp.constData());
        ::close(fd);
        return cannotWrite(path, err);
    };
    // Held until the file is renamed or removed, so that the start-up clean-up
    // of another instance leaves a write in progress alone.
    ::flock(fd, LOCK_EX);
    mode_t mode = modeOf(options.newFilePermissions);
    if (!hadFile && options.shareInGroupFolder) {
        struct stat folder {};
        const QByteArray folderPath = QFile::encodeName(QFileInfo(target).absolutePath());
        if (::stat(folderPath.constData(), &folder) == 0 && (folder.st_mode & S_ISGID) &&
            (folder.st_mode & S_IWGRP))
            mode |= S_IRGRP | S_IWGRP;
    }
    if (hadFile) {
        mode = existing.st_mode & 07777;
        // Only root may give a file away; for anyone else this keeps at most
        // the group. Failing it opens nothing up: the file is then ours.
        [[maybe_unused]] const int kept = ::fchown(fd, existing.st_uid, existing.st_gid);
    }
    if (::fchmod(fd, mode) != 0) throw fail(errno);
    int err = 0;
    if (!writeAllBytes(fd, data, err)) throw fail(err);
    if (::fsync(fd) != 0) throw fail(errno);
    if (::rename(temp.constData(), local.constData()) != 0) throw fail(errno);
    ::close(fd);

    // The rename is durable only once the folder is.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) throw cannotWrite(path, errno);
    const int synced = ::fsync(dirFd);
    err = errno;
    ::close(dirFd);
    // Some file systems cannot sync a folder and say so; nothing is lost there.
    if (synced != 0 && err != EINVAL) throw cannotWrite(path, err);
}

std::optional<QString> writeBlocker(const QString& path) {
    const QByteArray local = QFile::encodeName(finalPath(path));
    struct stat existing {};
    const bool hadFile = ::stat(local.constData(), &existing) == 0;
    if (hadFile && S_ISDIR(existing.st_mode)) return reason(EISDIR);
    if (hadFile && ::access(local.constData(), W_OK) != 0) return reason(errno);
    QByteArray temp = local + kTempInfix + QByteArray(kTempRandomChars, 'X');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return reason(errno);
    ::unlink(temp.constData());
    ::close(fd);
    return std::nullopt;
}

int removeInterruptedWrites(const QString& path) {
    const QFileInfo info(finalPath(path));
    const QDir folder = info.absoluteDir();
    const QString fileName = info.fileName();
    int removed = 0;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isTempNameFor(name, fileName)) continue;
        const QByteArray local = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        // A write in progress holds its lock until its rename.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(local.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace nrv
