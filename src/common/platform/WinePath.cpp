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
    return p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].unicode() < 0x80 && p[0].isLetter() &&
           (p.size() == 2 || p[2] == QLatin1Char('\\') || p[2] == QLatin1Char('/'));
}

namespace {

// The entry of folder named name without regard to case; name itself when
// there is none (yet).
QString matchEntry(const QString& folder, const QString& name) {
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
    const QString drive = p.left(2).toLower();
    const QString link = QDir(prefix).filePath(QStringLiteral("dosdevices/") + drive);
    const QString root = QFileInfo(link).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {path,
                QStringLiteral("The database path %1 is on drive %2, which the Wine prefix %3 "
                               "does not map to a folder of this computer (%4 is missing).")
                    .arg(path, p.left(2).toUpper(), QDir::toNativeSeparators(prefix),
                         QDir::toNativeSeparators(link))};
    QStringList parts;
    for (const QString& part :
         p.mid(2).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // As on Windows, ".." at the root of a drive stays at the root.
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << part;
    }
    QString resolved = root;
    for (const QString& part : std::as_const(parts)) {
        const QString entry = matchEntry(resolved, part);
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + entry;
    }
    return {resolved, {}};
}

}  // namespace nrv
