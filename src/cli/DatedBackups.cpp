#include "DatedBackups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/PathParts.h"
#include "maintenance/RunFiles.h"

namespace nrv {

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");
// A mark is one line of figures and the verification's line; anything
// longer is not one of ours.
constexpr qint64 kMarkMaxSize = 64 * 1024;

QRegularExpression datedPattern(const QString& prefix, QLatin1Char separator, bool compressedToo) {
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix + separator) +
        QStringLiteral("([0-9]{8}-[0-9]{6})\\.fbk") +
        (compressedToo ? QStringLiteral("(\\.zst)?") : QString())));
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString withoutTrailingSlash(const QString& folder) {
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

DatedBackups::FileId idOf(const struct stat& st) {
    return {static_cast<qint64>(st.st_size), static_cast<quint64>(st.st_dev),
            static_cast<quint64>(st.st_ino)};
}

// A backup this user's runs could have made: a regular file of its own
// with bytes in it.
bool ownBackupFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size > 0;
}

// The names in a folder, each with what it is (not followed if a link);
// a name that went meanwhile is left out.
struct Entry {
    QString name;
    struct stat st;
};
QList<Entry> entriesOf(int folderFd) {
    QList<Entry> entries;
    if (folderFd < 0) return entries;
    const int fd = ::dup(folderFd);
    if (fd < 0) return entries;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    // A copy of the held descriptor shares its position: read from the start.
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Entry entry{QFile::decodeName(e->d_name), {}};
        if (::fstatat(folderFd, e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0)
            entries.append(entry);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

DatedBackups::DatedBackups(const QString& databasePath)
    : folder_(folderPart(databasePath)),
      fileName_(fileNamePart(databasePath)),
      oldBaseName_(changeFileExt(fileName_, QString())) {}

DatedBackups::DatedBackups(const QString& databasePath, const QString& root,
                           const QString& companyName)
    : DatedBackups(databasePath) {
    folder_ = folderForCompany(root, companyName);
    root_ = root;
    companyFolderName_ = fileNamePart(withoutTrailingSlash(folder_));
}

QString DatedBackups::folderForCompany(const QString& root, const QString& companyName) {
    QString name;
    for (qsizetype i = 0; i < companyName.size(); ++i) {
        const QChar c = companyName[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('%') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f || (i == 0 && c == QLatin1Char('.')))
            name += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += c;
    }
    QString folder = root;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + name + QLatin1Char('/');
}

QList<QStringList> DatedBackups::sameFolders(const QList<NamedFolder>& folders) {
    QList<QStringList> groups;
    QHash<QPair<quint64, quint64>, qsizetype> groupOf;
    for (const NamedFolder& f : folders) {
        struct stat st {};
        // The last part is not followed: a link is not a company's folder.
        if (::fstatat(AT_FDCWD, QFile::encodeName(withoutTrailingSlash(f.folder)).constData(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        const QPair<quint64, quint64> key{static_cast<quint64>(st.st_dev),
                                          static_cast<quint64>(st.st_ino)};
        const auto it = groupOf.constFind(key);
        if (it == groupOf.cend()) {
            groupOf.insert(key, groups.size());
            groups.append(QStringList{f.name});
        } else {
            groups[*it] << f.name;
        }
    }
    QList<QStringList> shared;
    for (const QStringList& g : groups)
        if (g.size() > 1) shared << g;
    return shared;
}

DatedBackups::~DatedBackups() {
    if (folderFd_ >= 0) ::close(folderFd_);
    if (madeInFd_ >= 0) ::close(madeInFd_);
}

DatedBackups::Hold DatedBackups::holdFolder(bool create, QString* why) {
    if (folderFd_ >= 0) return Hold::Held;
    const auto refused = [why](const QString& text) {
        if (why) *why = text;
        return Hold::Refused;
    };
    if (root_.isEmpty()) {
        const QString folder = folder_.isEmpty() ? QStringLiteral(".") : folder_;
        folderFd_ =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ >= 0) return Hold::Held;
        const int code = errno;
        if (code == ENOENT) return Hold::Missing;
        if (code == ENOTDIR) return refused(QStringLiteral("%1 is not a folder").arg(folder));
        unreadable_ = QStringLiteral("cannot read %1: %2").arg(folder, systemError(code));
        return refused(
            QStringLiteral("Cannot open the folder %1: %2").arg(folder, systemError(code)));
    }

    // The root is the folder the administrator named, links and all; only
    // the company's folder in it must be what it seems.
    const QString shownFolder = withoutTrailingSlash(folder_);
    const int rootFd =
        ::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        const int code = errno;
        const QString shownRoot = withoutTrailingSlash(root_);
        if (code == ENOENT && !create) return Hold::Missing;
        if (code == ENOENT)
            return refused(QStringLiteral("The backup folder %1 does not exist").arg(shownRoot));
        // A file named as the backup folder is no folder that went missing.
        if (code == ENOTDIR)
            return refused(QStringLiteral("The backup folder %1 is not a folder").arg(shownRoot));
        unreadable_ = QStringLiteral("cannot read %1: %2").arg(shownRoot, systemError(code));
        return refused(QStringLiteral("Cannot open the backup folder %1: %2")
                           .arg(shownRoot, systemError(code)));
    }
    const QByteArray name = QFile::encodeName(companyFolderName_);
    // Readable by its owner only: the backups hold every row.
    bool made = false;
    if (create) {
        made = ::mkdirat(rootFd, name.constData(), 0700) == 0;
        if (!made && errno != EEXIST) {
            const int code = errno;
            ::close(rootFd);
            return refused(QStringLiteral("Cannot make the folder %1: %2")
                               .arg(shownFolder, systemError(code)));
        }
    }
    struct stat st {};
    if (::fstatat(rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        ::close(rootFd);
        if (code == ENOENT) return Hold::Missing;
        unreadable_ = QStringLiteral("cannot read %1: %2").arg(folder_, systemError(code));
        return refused(
            QStringLiteral("Cannot open the folder %1: %2").arg(shownFolder, systemError(code)));
    }
    if (S_ISLNK(st.st_mode)) {
        ::close(rootFd);
        return refused(QStringLiteral("%1 is a symbolic link, not a folder: a company's backup "
                                      "folder is never reached through a link")
                           .arg(shownFolder));
    }
    const int fd =
        ::openat(rootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int code = errno;
    if (made && fd >= 0)
        madeInFd_ = rootFd;
    else
        ::close(rootFd);
    if (fd < 0) {
        if (code == ENOTDIR || code == ELOOP)
            return refused(QStringLiteral("%1 is not a folder").arg(shownFolder));
        unreadable_ = QStringLiteral("cannot read %1: %2").arg(folder_, systemError(code));
        return refused(
            QStringLiteral("Cannot open the folder %1: %2").arg(shownFolder, systemError(code)));
    }
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        if (madeInFd_ >= 0) ::close(madeInFd_);
        madeInFd_ = -1;
        return refused(QStringLiteral("%1 belongs to another user (uid %2), not to this run's "
                                      "user (uid %3): a company's backup folder must be its own")
                           .arg(shownFolder)
                           .arg(st.st_uid)
                           .arg(::geteuid()));
    }
    folderFd_ = fd;
    return Hold::Held;
}

void DatedBackups::removeFolderIfMadeAndEmpty() {
    if (madeInFd_ < 0 || folderFd_ < 0) return;
    // Only the very folder this object made and holds: whatever has taken
    // its name meanwhile is not this run's to remove. A folder with
    // anything in it is refused by the system itself.
    const QByteArray name = QFile::encodeName(companyFolderName_);
    struct stat named {};
    struct stat held {};
    if (::fstatat(madeInFd_, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(folderFd_, &held) == 0 && S_ISDIR(named.st_mode) && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        ::unlinkat(madeInFd_, name.constData(), AT_REMOVEDIR);
    ::close(madeInFd_);
    madeInFd_ = -1;
}

QString DatedBackups::throughHeld(const QString& file) const {
    if (folderFd_ < 0) return file;
    return QStringLiteral("/proc/self/fd/%1/").arg(folderFd_) + fileNamePart(file);
}

QString DatedBackups::shown(QString text) const {
    if (folderFd_ < 0) return text;
    const QString through = QStringLiteral("/proc/self/fd/%1").arg(folderFd_);
    text.replace(through + QLatin1Char('/'), folder_);
    // The folder itself, not another descriptor whose number starts alike.
    return text.replace(
        QRegularExpression(QRegularExpression::escape(through) + QStringLiteral("(?![0-9])")),
        withoutTrailingSlash(folder_));
}

QString DatedBackups::fileFor(const QDateTime& when, bool compressed) const {
    return folder_ + fileName_ + QLatin1Char('.') + when.toString(kStampFormat) +
           (compressed ? QStringLiteral(".fbk.zst") : QStringLiteral(".fbk"));
}

std::optional<DatedBackups::FileId> DatedBackups::regularFileId(const QString& path) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return idOf(st);
}

QString DatedBackups::verifiedMarkFor(const QString& backupFile) {
    // A path of this computer: a backslash or colon in a company's folder
    // name is part of the name.
    const qsizetype slash = backupFile.lastIndexOf(QLatin1Char('/'));
    return backupFile.left(slash + 1) + QLatin1Char('.') + backupFile.mid(slash + 1) +
           QStringLiteral(".verified");
}

DatedBackups::Found DatedBackups::find(const QDateTime& now) const {
    Found found;
    const QList<Entry> entries = entriesOf(folderFd_);

    // Every name, links and special files too: any of them may be a
    // database whose old backups look like ours.
    for (const Entry& e : entries) {
        const QString& name = e.name;
        if (name == fileName_ ||
            QFileInfo(name).suffix().compare(QLatin1String("fbk"), Qt::CaseInsensitive) == 0 ||
            name.endsWith(QLatin1String(".fbk.zst"), Qt::CaseInsensitive))
            continue;
        if (changeFileExt(name, QString()) == oldBaseName_) {
            found.oldNamesLeft =
                QStringLiteral(
                    "%1 in the same folder has the same name before its extension, so "
                    "the backups named %2-YYYYMMDD-HHMMSS.fbk may be its own; they are "
                    "left alone")
                    .arg(name, oldBaseName_);
            break;
        }
    }

    const QRegularExpression current = datedPattern(fileName_, QLatin1Char('.'), true);
    const QRegularExpression old = datedPattern(oldBaseName_, QLatin1Char('-'), false);
    for (const Entry& e : entries) {
        QRegularExpressionMatch m = current.match(e.name);
        if (!m.hasMatch() && found.oldNamesLeft.isEmpty()) m = old.match(e.name);
        if (!m.hasMatch()) continue;
        const QDateTime stamp = QDateTime::fromString(m.captured(1), kStampFormat);
        // Not a real time (a 31st of February): not one of ours.
        if (!stamp.isValid()) continue;
        const QString path = folder_ + e.name;
        if (e.st.st_uid != ::geteuid()) {
            found.foreign.append({path, static_cast<uint>(e.st.st_uid)});
            continue;
        }
        // A link, a folder, a special file or an empty file: never a backup
        // this user's runs made.
        if (!ownBackupFile(e.st)) continue;
        if (stamp > now)
            found.future << path;
        else
            found.dated.append({path, stamp, idOf(e.st)});
    }
    std::sort(found.dated.begin(), found.dated.end(), [](const Backup& a, const Backup& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.path < b.path;
    });
    return found;
}

QString DatedBackups::markVerified(const QString& backupFile, const QString& line,
                                   const std::optional<FileId>& expected) const {
    if (folderFd_ < 0) return QStringLiteral("the folder %1 is not open").arg(folder_);
    const QByteArray backupName = QFile::encodeName(fileNamePart(backupFile));
    struct stat st {};
    if (::fstatat(folderFd_, backupName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QStringLiteral("%1: %2").arg(backupFile, systemError(errno));
    if (!ownBackupFile(st))
        return QStringLiteral("%1 is not a backup of this user").arg(backupFile);
    if (expected && idOf(st) != *expected)
        return QStringLiteral("%1 is no longer the file that was verified").arg(backupFile);

    // A working file of this run (removed by the next run if this one is
    // ended by force), created new and private through the held folder,
    // and renamed over whatever has the mark's name: never written through
    // a link or into a file someone else made.
    const QString mark = verifiedMarkFor(backupFile);
    QString why;
    const std::unique_ptr<WorkFile> work =
        WorkFile::beside(throughHeld(mark), QStringLiteral("mark"), &why);
    if (!work) return shown(why);
    const QByteArray workName = QFile::encodeName(fileNamePart(work->path()));
    const QByteArray markName = QFile::encodeName(fileNamePart(mark));
    const int fd = ::openat(folderFd_, workName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return QStringLiteral("%1: %2").arg(mark, systemError(errno));
    const FileId id = idOf(st);
    const QByteArray text = QStringLiteral("size=%1 device=%2 inode=%3\n")
                                .arg(id.size)
                                .arg(id.device)
                                .arg(id.inode)
                                .toUtf8() +
                            line.toUtf8() + '\n';
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    const int writeError = errno;
    const bool synced = written && ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!written || !synced)
        return QStringLiteral("%1: %2").arg(mark, systemError(!written ? writeError : syncError));
    if (::renameat(folderFd_, workName.constData(), folderFd_, markName.constData()) != 0)
        return QStringLiteral("%1: %2").arg(mark, systemError(errno));
    // Some file systems cannot sync a folder; the mark is only a mark.
    ::fsync(folderFd_);
    return {};
}

bool DatedBackups::markMatches(const Backup& backup) const {
    if (folderFd_ < 0) return false;
    const QByteArray markName = QFile::encodeName(fileNamePart(verifiedMarkFor(backup.path)));
    // Not blocked by a pipe put in its place, nor led anywhere by a link.
    const int fd = ::openat(folderFd_, markName.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size <= kMarkMaxSize) {
        text.resize(static_cast<qsizetype>(st.st_size));
        const ssize_t n = ::read(fd, text.data(), static_cast<size_t>(text.size()));
        text.resize(n < 0 ? 0 : static_cast<qsizetype>(n));
    }
    ::close(fd);
    static const QRegularExpression kFigures(
        QStringLiteral("^size=([0-9]+) device=([0-9]+) inode=([0-9]+)$"));
    const QRegularExpressionMatch m =
        kFigures.match(QString::fromUtf8(text.left(text.indexOf('\n'))));
    if (text.indexOf('\n') < 0 || !m.hasMatch()) return false;
    const FileId vouched{m.captured(1).toLongLong(), m.captured(2).toULongLong(),
                         m.captured(3).toULongLong()};
    return vouched == backup.id;
}

DatedBackups::Pruning DatedBackups::prune(int keep, const QString& justMade, const QDateTime& now,
                                          bool verifiedOnly) const {
    Pruning p;
    if (folderFd_ < 0) {
        p.refused = QStringLiteral("the folder %1 is not open").arg(folder_);
        return p;
    }
    const Found found = find(now);
    p.future = found.future;
    p.foreign = found.foreign;
    p.oldNamesLeft = found.oldNamesLeft;
    const auto made = std::find_if(found.dated.cbegin(), found.dated.cend(),
                                   [&](const Backup& b) { return b.path == justMade; });
    if (made == found.dated.cend()) {
        p.refused = QStringLiteral("%1 is not a backup of this user in the folder that was opened")
                        .arg(justMade);
        return p;
    }
    QList<Backup> older;
    for (const Backup& b : found.dated) {
        if (b.path == justMade) continue;
        if (b.stamp > made->stamp)
            p.newer << b.path;
        else
            older << b;
    }
    const auto counts = [&](const Backup& b) { return !verifiedOnly || markMatches(b); };
    // From the newest down: each backup that counts takes a place until
    // all keep are taken; every one older than that goes.
    int counted = counts(*made) ? 1 : 0;
    qsizetype firstKept = older.size();
    while (firstKept > 0 && counted < keep) {
        --firstKept;
        if (counts(older[firstKept])) ++counted;
    }
    for (qsizetype i = 0; i < firstKept; ++i) {
        const Backup& b = older[i];
        const QByteArray name = QFile::encodeName(fileNamePart(b.path));
        // Through the folder held since the run began, and only the file
        // that was counted: whatever took its name meanwhile stays.
        struct stat st {};
        if (::fstatat(folderFd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !ownBackupFile(st) || idOf(st) != b.id) {
            p.failures
                << QStringLiteral("%1: it changed while the backups were counted").arg(b.path);
            continue;
        }
        if (::unlinkat(folderFd_, name.constData(), 0) != 0) {
            p.failures << QStringLiteral("%1: %2").arg(b.path, systemError(errno));
            continue;
        }
        p.removed << b.path;
        // Its mark goes with it, when it is this user's own.
        const QByteArray markName = QFile::encodeName(fileNamePart(verifiedMarkFor(b.path)));
        if (::fstatat(folderFd_, markName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(folderFd_, markName.constData(), 0);
    }
    return p;
}

}  // namespace nrv
