/*
 * Converts paths between the Windows drive-letter form and the Linux form, using the drive links
 * of a Wine prefix. Going to Linux, the drive's link gives a root folder and the remaining parts
 * are matched on disk one at a time. Going back, the file is first freed of links and then
 * compared with the root of each drive. Nothing is cached, so results follow the disk and the
 * prefix as they are at the call. Failures come back as a problem text or nullopt, which callers
 * have to check.
 */
#include "WinePath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace nrv {

QString winePrefix() {
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    return prefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : prefix;
}

bool isDriveLetterPath(const QString& path) {
    const QString p = path.trimmed();
    // The length tests come first because they guard the indexing. A path such as "C:data.fdb",
    // relative to the drive's current folder, does not count as a drive-letter path.
    return p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].unicode() < 0x80 && p[0].isLetter() &&
           (p.size() == 2 || p[2] == QLatin1Char('\\') || p[2] == QLatin1Char('/'));
}

namespace {

// The folders and file name of a drive-letter path, after its drive.
QStringList driveParts(const QString& path) {
    QStringList parts;
    // Dropping empty parts makes doubled and trailing separators harmless: "C:\a\..\b//c.fdb"
    // gives b and c.fdb.
    for (const QString& part : path.trimmed().mid(2).split(
             QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // As on Windows, ".." at the root of a drive stays at the root.
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts;
}

// path with every link and "." or ".." taken out, as far as it exists; the
// parts that do not exist yet follow as written.
QString canonicalAsFarAsItExists(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    // Moves missing parts from the end of existing to the front of rest. With only /data present,
    // /data/new/copy.fdb ends as /data plus new and copy.fdb.
    while (!QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut < 0) return {};
        rest.prepend(existing.mid(cut + 1));
        existing = cut == 0 ? QStringLiteral("/") : existing.left(cut);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return {};
    for (const QString& part : std::as_const(rest))
        canonical +=
            (canonical.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return canonical;
}

// The entry of folder named name without regard to case; name itself when
// there is none (yet).
QString matchEntry(const QString& folder, const QString& name) {
    // An exact match wins, since a Linux folder can hold both Data and DATA.
    if (QFileInfo::exists(folder + QLatin1Char('/') + name)) return name;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    return name;
}

}  // namespace

ResolvedPath resolveWindowsPath(const QString& path, const QString& prefix) {
    if (!isDriveLetterPath(path)) return {path, {}};
    const QString p = path.trimmed();
    // Wine names its drive links in lower case, and the lookup on disk is case-sensitive.
    const QString drive = p.left(2).toLower();
    const QString link = QDir(prefix).filePath(QStringLiteral("dosdevices/") + drive);
    const QString root = QFileInfo(link).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {path,
                QStringLiteral("The database path %1 is on drive %2, which the Wine prefix %3 "
                               "does not map to a folder of this computer (%4 is missing).")
                    .arg(path, p.left(2).toUpper(), QDir::toNativeSeparators(prefix),
                         QDir::toNativeSeparators(link))};
    const QStringList parts = driveParts(p);
    QString resolved = root;
    // Order matters: each part is looked up in the folder resolved so far. Below a missing folder
    // the listing is empty, so later parts stay as written.
    for (const QString& part : std::as_const(parts)) {
        const QString entry = matchEntry(resolved, part);
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + entry;
    }
    return {resolved, {}};
}

std::optional<QString> windowsDrivePath(const QString& path, const QString& like,
                                        const QString& prefix) {
    // Drive roots are compared in canonical form, so file must be too, or a link on the way would
    // hide the drive that holds it.
    const QString file = canonicalAsFarAsItExists(path);
    if (file.isEmpty()) return std::nullopt;
    const QChar likeDrive = isDriveLetterPath(like) ? like.trimmed()[0].toLower() : QChar();

    // The drive whose folder holds file: the deepest, then like's own.
    QChar drive;
    QString driveRoot;
    const QDir devices(QDir(prefix).filePath(QStringLiteral("dosdevices")));
    for (const QString& name :
         devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!isDriveLetterPath(name) || name.size() != 2) continue;
        const QFileInfo target(devices.filePath(name));
        const QString root = target.canonicalFilePath();
        if (root.isEmpty() || !QFileInfo(root).isDir()) continue;
        // The added slash keeps /mnt/data from claiming /mnt/database/x.fdb. The root "/" needs
        // its own test because "//" would match nothing.
        const bool holds =
            root == QLatin1String("/") || file == root || file.startsWith(root + QLatin1Char('/'));
        if (!holds) continue;
        const QChar letter = name[0].toLower();
        // All roots that get here lead to the same file, so the longer one is the deeper one. On a
        // tie the first drive by name stays unless like uses the other.
        const bool deeper = driveRoot.isNull() || root.size() > driveRoot.size();
        const bool sameButLikes = root.size() == driveRoot.size() && letter == likeDrive;
        if (deeper || sameButLikes) {
            drive = letter;
            driveRoot = root;
        }
    }
    if (driveRoot.isNull()) return std::nullopt;

    // A file equal to the drive's root leaves no parts, and the result is then just "C:\".
    QStringList parts = file.mid(driveRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Wine cannot give the Windows side a name that holds its separator.
    for (const QString& part : std::as_const(parts))
        if (part.contains(QLatin1Char('\\'))) return std::nullopt;

    QString out = QString(drive.toUpper()) + QLatin1Char(':');
    if (drive == likeDrive) {
        out = like.trimmed().left(2);
        // The folders like names too keep its spelling; the file name is the
        // chosen one.
        const QStringList likeParts = driveParts(like);
        // Stops at the first folder that differs, as deeper names then belong to another branch.
        // With like "c:\norvane\Old\MAIN.FDB", Norvane/Data/x.fdb becomes "c:\norvane\Data\x.fdb".
        for (qsizetype i = 0; i + 1 < parts.size() && i + 1 < likeParts.size(); ++i) {
            if (parts[i].compare(likeParts[i], Qt::CaseInsensitive) != 0) break;
            parts[i] = likeParts[i];
        }
    }
    return out + QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

RecordedPath recordedDatabasePath(const QString& chosen, const QString& source,
                                  const QString& prefix) {
    if (!isDriveLetterPath(source)) return {chosen, {}};
    // Passing source as like also settles which letter is used when two drives map the same
    // folder.
    if (const std::optional<QString> drivePath = windowsDrivePath(chosen, source, prefix))
        return {*drivePath, {}};
    return {chosen,
            QStringLiteral("The Windows side cannot open %1: no drive of the Wine prefix %2 "
                           "maps a folder that holds it. The company record keeps the path as "
                           "this computer writes it; to use the database from the Windows side, "
                           "move it below one of the prefix's drives (such as its drive_c "
                           "folder) and change the record.")
                .arg(QDir::toNativeSeparators(chosen), QDir::toNativeSeparators(prefix))};
}

}  // namespace nrv
