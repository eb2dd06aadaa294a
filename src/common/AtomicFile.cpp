#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "Error.h"

namespace nrv {

namespace {

// The temporary file is "<name>.tmp-" and six letters and digits, as
// mkstemp would name it.
constexpr char kTempInfix[] = ".tmp-";
constexpr int kTempRandomChars = 6;
// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

Error cannotCreate(const QString& path, int err) {
    return Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason(err)));
}

Error cannotWrite(const QString& path, int err) {
    return Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason(err)));
}

// Refused before anything is written: nothing was created.
Error refused(const QString& path, const QString& why) {
    return Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, why));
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

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A folder to walk through or write in. Opened to be read (and so synced)
// where this process may; a folder it may only pass through is held as a
// path, which serves everything but the sync.
Fd openFolder(int at, const char* name) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return Fd(fd);
    return Fd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

QString ownerName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// Why a link in this folder must not be followed, if it must not: anyone
// else who may write the folder could have made it lead anywhere, its
// target chosen to be a file this process would then replace.
std::optional<QString> linkRefusal(const struct stat& folder, const QString& link) {
    if (folder.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral(
                   "\"%1\" is a link in a folder that others can write; it is not "
                   "followed")
            .arg(link);
    if (folder.st_uid != 0 && folder.st_uid != ::geteuid())
        return QStringLiteral("\"%1\" is a link in a folder of %2; it is not followed")
            .arg(link, ownerName(folder.st_uid));
    return std::nullopt;
}

// The place a write of a path goes to, once its links are resolved: the
// folder held open and the name in it.
struct Target {
    Fd folder;
    // Only a folder opened to be read can be synced.
    bool folderReadable = false;
    struct stat folderStat {};
    QByteArray name;
    // The file's path as resolved, for messages.
    QString shown;
    bool exists = false;
    struct stat existing {};
};

QList<QByteArray> partsOf(const QByteArray& path) {
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty()) parts << part;
    return parts;
}

QString joined(const QString& folder, const QByteArray& name) {
    return QDir::cleanPath(folder + QFile::decodeName(name));
}

// Walks path one name at a time from descriptor to descriptor, the links
// that may be followed resolved here rather than by the system, so that each
// is checked where it is and nothing can be swapped in between. Returns the
// reason it stops instead (a link it refuses, or the system's error).
std::optional<QString> resolve(const QString& path, Target& t) {
    const QByteArray local = QFile::encodeName(path);
    if (local.isEmpty()) return reason(ENOENT);
    if (local.endsWith('/')) return reason(EISDIR);
    std::deque<QByteArray> parts;
    for (const QByteArray& part : partsOf(local)) parts.push_back(part);
    const bool absolute = local.startsWith('/');
    Fd folder = openFolder(AT_FDCWD, absolute ? "/" : ".");
    if (!folder.valid()) return reason(errno);
    QString shownFolder = absolute ? QStringLiteral("/") : QString();
    int links = 0;
    while (!parts.empty()) {
        const QByteArray name = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        if (last && (name == "." || name == "..")) return reason(EISDIR);
        if (name == ".") continue;
        struct stat st {};
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return reason(errno);
            t.exists = false;
        } else if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return reason(ELOOP);
            struct stat holder {};
            if (::fstat(folder.get(), &holder) != 0) return reason(errno);
            if (auto refusal = linkRefusal(holder, joined(shownFolder, name))) return refusal;
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n =
                ::readlinkat(folder.get(), name.constData(), target.data(), target.size());
            if (n < 0) return reason(errno);
            if (n >= target.size()) return reason(ENAMETOOLONG);
            target.truncate(n);
            if (target.isEmpty()) return reason(ENOENT);
            // A link to a folder ("dir/") where the file should be.
            if (last && target.endsWith('/')) return reason(EISDIR);
            const QList<QByteArray> inner = partsOf(target);
            if (last && inner.isEmpty()) return reason(EISDIR);
            for (auto it = inner.crbegin(); it != inner.crend(); ++it) parts.push_front(*it);
            if (target.startsWith('/')) {
                folder = openFolder(AT_FDCWD, "/");
                if (!folder.valid()) return reason(errno);
                shownFolder = QStringLiteral("/");
            }
            continue;
        } else if (last) {
            if (S_ISDIR(st.st_mode)) return reason(EISDIR);
            t.exists = true;
            t.existing = st;
        } else {
            if (!S_ISDIR(st.st_mode)) return reason(ENOTDIR);
            Fd next = openFolder(folder.get(), name.constData());
            if (!next.valid()) {
                // Made a link since it was looked at: look again, as a link.
                if ((errno == ELOOP || errno == ENOTDIR) && ++links <= kMaxLinks) {
                    parts.push_front(name);
                    continue;
                }
                return reason(errno);
            }
            folder = std::move(next);
            shownFolder = joined(shownFolder, name) + QLatin1Char('/');
            continue;
        }
        // The last name, a file or none yet.
        t.name = name;
        t.shown = joined(shownFolder, name);
        if (::fstat(folder.get(), &t.folderStat) != 0) return reason(errno);
        const int flags = ::fcntl(folder.get(), F_GETFL);
        t.folderReadable = flags >= 0 && (flags & O_PATH) == 0;
        t.folder = std::move(folder);
        return std::nullopt;
    }
    // Only "." and ".." (or a link to them) are left: a folder.
    return reason(EISDIR);
}

bool inGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Why the file at the target must not be replaced, if it must not.
//
// A file of another owner is not replaced. Root may replace its own files
// and those of the folder's owner, who could replace them anyway; the file
// keeps its owner. The one other file replaced is one its owner shared with
// the group that keeps the folder (a set-group-ID folder the group may
// write, without the sticky bit, as the administrators' folder of the
// company list is): of that group and writable by it, replaced by a member
// or by root. Every member may remove and recreate such a file by the
// folder's permissions alone, so this grants nobody anything; a file its
// owner kept to itself, a file in a sticky folder and a file of any other
// group stay as they are.
std::optional<QString> replaceRefusal(const Target& t) {
    if (!t.exists) return std::nullopt;
    const struct stat& st = t.existing;
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("\"%1\" is not a regular file; it is not replaced").arg(t.shown);
    const uid_t euid = ::geteuid();
    const struct stat& folder = t.folderStat;
    const bool groupFolder =
        (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP) && !(folder.st_mode & S_ISVTX);
    const bool sharedWithTheGroup = groupFolder && st.st_gid == folder.st_gid &&
                                    (st.st_mode & S_IWGRP) && (euid == 0 || inGroup(st.st_gid));
    if (st.st_uid == euid) {
        // Renaming would replace a file its owner made read-only.
        if (euid != 0 && !(st.st_mode & S_IWUSR)) return reason(EACCES);
        return std::nullopt;
    }
    if (euid == 0 && (st.st_uid == 0 || st.st_uid == folder.st_uid)) return std::nullopt;
    if (sharedWithTheGroup) return std::nullopt;
    return QStringLiteral("\"%1\" belongs to %2; a file of another owner is not replaced")
        .arg(t.shown, ownerName(st.st_uid));
}

// A new temporary file "<name>.tmp-XXXXXX" in the target's folder, at most
// 0600 (a umask can only narrow it), or none with errno set.
Fd createTemp(const Target& t, QByteArray& tempName) {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = t.name + kTempInfix;
        for (int i = 0; i < kTempRandomChars; ++i)
            tempName += kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))];
        const int fd = ::openat(t.folder.get(), tempName.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return Fd(fd);
        if (errno != EEXIST) return Fd();
    }
    errno = EEXIST;
    return Fd();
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

bool isTempNameFor(const QByteArray& candidate, const QByteArray& fileName) {
    const QByteArray prefix = fileName + kTempInfix;
    if (candidate.size() != prefix.size() + kTempRandomChars || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i) {
        const char c = candidate[i];
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data,
                         const AtomicWriteOptions& options) {
    Target t;
    if (auto why = resolve(path, t)) throw refused(path, *why);
    if (auto why = replaceRefusal(t)) throw refused(path, *why);

    QByteArray temp;
    Fd fd = createTemp(t, temp);
    if (!fd.valid()) throw cannotCreate(path, errno);
    const int dir = t.folder.get();
    auto fail = [&](int err) {
        ::unlinkat(dir, temp.constData(), 0);
        return cannotWrite(path, err);
    };
    // Held until the file is renamed or removed, so that the start-up clean-up
    // of another instance leaves a write in progress alone.
    ::flock(fd.get(), LOCK_EX);
    mode_t mode = modeOf(options.newFilePermissions);
    if (!t.exists && options.shareInGroupFolder && (t.folderStat.st_mode & S_ISGID) &&
        (t.folderStat.st_mode & S_IWGRP))
        mode |= S_IRGRP | S_IWGRP;
    if (t.exists) {
        // A file of data never runs as anyone: no set-ID bits come along.
        mode = t.existing.st_mode & 0777;
        // Only root may give a file away; anyone else keeps at most the
        // group. Failing it opens nothing up: the file is then ours.
        const uid_t owner = ::geteuid() == 0 ? t.existing.st_uid : uid_t(-1);
        [[maybe_unused]] const int kept = ::fchown(fd.get(), owner, t.existing.st_gid);
    }
    if (::fchmod(fd.get(), mode) != 0) throw fail(errno);
    int err = 0;
    if (!writeAllBytes(fd.get(), data, err)) throw fail(err);
    if (::fsync(fd.get()) != 0) throw fail(errno);
    // Whatever took the name meanwhile, a link included, is replaced itself:
    // the rename never writes through it.
    if (::renameat(dir, temp.constData(), dir, t.name.constData()) != 0) throw fail(errno);
    fd.reset();

    // The rename is durable only once the folder is. A folder this process
    // may write in but not read cannot be synced; nor can some file systems'
    // folders, which say so. Nothing is lost there.
    if (!t.folderReadable) return;
    if (::fsync(dir) != 0 && errno != EINVAL) throw cannotWrite(path, errno);
}

std::optional<QString> writeBlocker(const QString& path) {
    Target t;
    if (auto why = resolve(path, t)) return why;
    if (auto why = replaceRefusal(t)) return why;
    QByteArray temp;
    const Fd fd = createTemp(t, temp);
    if (!fd.valid()) return reason(errno);
    ::unlinkat(t.folder.get(), temp.constData(), 0);
    return std::nullopt;
}

int removeInterruptedWrites(const QString& path) {
    Target t;
    if (resolve(path, t)) return 0;
    const int listed = ::openat(t.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return 0;
    }
    std::vector<QByteArray> candidates;
    while (const dirent* entry = ::readdir(entries))
        if (isTempNameFor(QByteArray(entry->d_name), t.name))
            candidates.emplace_back(entry->d_name);
    ::closedir(entries);

    const int dir = t.folder.get();
    const uid_t euid = ::geteuid();
    int removed = 0;
    for (const QByteArray& name : candidates) {
        // A fifo or a device is never opened: opening either can wait, or do
        // something.
        struct stat seen {};
        if (::fstatat(dir, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(seen.st_mode) || seen.st_uid != euid) continue;
        const Fd fd(::openat(dir, name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) continue;
        struct stat st {};
        const bool ours = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == euid;
        // A write in progress holds its lock until its rename.
        if (!ours || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was checked, and not one put in its place.
        struct stat now {};
        if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dir, name.constData(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace nrv
