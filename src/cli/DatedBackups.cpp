#include "DatedBackups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/PathParts.h"

namespace nrv {

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");

QRegularExpression datedPattern(const QString& prefix, QLatin1Char separator) {
    return QRegularExpression(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix + separator) +
                                            QStringLiteral("([0-9]{8}-[0-9]{6})\\.fbk(\\.zst)?")));
}

}  // namespace

DatedBackups::DatedBackups(const QString& databasePath)
    : folder_(folderPart(databasePath)),
      fileName_(fileNamePart(databasePath)),
      oldBaseName_(changeFileExt(fileName_, QString())) {}

DatedBackups::DatedBackups(const QString& databasePath, const QString& folder)
    : DatedBackups(databasePath) {
    folder_ = folder;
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

DatedBackups::~DatedBackups() {
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool DatedBackups::holdFolder() {
    if (folderFd_ >= 0) return true;
    const QString folder = folder_.isEmpty() ? QStringLiteral(".") : folder_;
    folderFd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folderFd_ >= 0;
}

QStringList DatedBackups::entries(bool filesOnly) const {
    const QString folder = folder_.isEmpty() ? QStringLiteral(".") : folder_;
    const int fd = folderFd_ >= 0 ? ::dup(folderFd_)
                                  : ::open(QFile::encodeName(folder).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QStringList names;
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    // A copy of the held descriptor shares its position: read from the start.
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        struct stat st {};
        // A folder named like a backup is not ours to remove; a link to a
        // file and a dangling one count, as any file would.
        if (filesOnly && ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            continue;
        names << QFile::decodeName(raw);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

QString DatedBackups::fileFor(const QDateTime& when, bool compressed) const {
    return folder_ + fileName_ + QLatin1Char('.') + when.toString(kStampFormat) +
           (compressed ? QStringLiteral(".fbk.zst") : QStringLiteral(".fbk"));
}

QString DatedBackups::verifiedMarkFor(const QString& backupFile) {
    // A path of this computer: a backslash or colon in a company's folder
    // name is part of the name.
    const qsizetype slash = backupFile.lastIndexOf(QLatin1Char('/'));
    return backupFile.left(slash + 1) + QLatin1Char('.') + backupFile.mid(slash + 1) +
           QStringLiteral(".verified");
}

DatedBackups::Found DatedBackups::find(const QDateTime& now) const {
    const QRegularExpression current = datedPattern(fileName_, QLatin1Char('.'));
    const QRegularExpression old = datedPattern(oldBaseName_, QLatin1Char('-'));
    // Every name, links and special files too: any of them may be a
    // database whose old backups look like ours.
    const QStringList entries = this->entries(false);

    Found found;
    for (const QString& name : entries) {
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

    // A backup is a file; a folder named like one is not ours to remove.
    const QStringList files = this->entries(true);
    for (const QString& name : files) {
        QRegularExpressionMatch m = current.match(name);
        if (!m.hasMatch() && found.oldNamesLeft.isEmpty()) m = old.match(name);
        if (!m.hasMatch()) continue;
        const QDateTime stamp = QDateTime::fromString(m.captured(1), kStampFormat);
        // Not a real time (a 31st of February): not one of ours.
        if (!stamp.isValid()) continue;
        if (stamp > now)
            found.future << folder_ + name;
        else
            found.dated.append({folder_ + name, stamp});
    }
    std::sort(found.dated.begin(), found.dated.end(), [](const Backup& a, const Backup& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.path < b.path;
    });
    found.future.sort();
    return found;
}

DatedBackups::Pruning DatedBackups::prune(int keep, const QString& justMade,
                                          const QDateTime& now) const {
    const Found found = find(now);
    Pruning p;
    p.future = found.future;
    p.oldNamesLeft = found.oldNamesLeft;
    QStringList others;
    for (const Backup& b : found.dated)
        if (b.path != justMade) others << b.path;
    // The one just made counts as the newest.
    const qsizetype keepOthers = std::max(0, keep - 1);
    for (qsizetype i = 0; i + keepOthers < others.size(); ++i) {
        // Through the folder held since the run began: a link put in the
        // folder's place meanwhile leads nowhere else.
        const QByteArray name = QFile::encodeName(fileNamePart(others[i]));
        const int removed = folderFd_ >= 0 ? ::unlinkat(folderFd_, name.constData(), 0)
                                           : ::unlink(QFile::encodeName(others[i]).constData());
        if (removed == 0) {
            p.removed << others[i];
            // Its mark of verification goes with it.
            const QString mark = verifiedMarkFor(others[i]);
            const QByteArray markName = QFile::encodeName(fileNamePart(mark));
            if (folderFd_ >= 0)
                ::unlinkat(folderFd_, markName.constData(), 0);
            else
                ::unlink(QFile::encodeName(mark).constData());
        } else {
            p.failures << QStringLiteral("%1: %2").arg(
                others[i], QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return p;
}

}  // namespace nrv
