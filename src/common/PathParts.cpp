/*
 * Splits and rebuilds path text at its last separator, and looks for names on disk without regard
 * to case. The text functions work on the string alone. existsIgnoringCase lists the folder when
 * the exact name is not there, and freeNameIgnoringCase repeats that check for each numbered name.
 */
#include "PathParts.h"

#include <QDir>
#include <QFileInfo>

namespace nrv {

namespace {
// The -1 for "no separator" lets callers add 1 and get 0: the whole path is then the name, and the
// folder is empty.
qsizetype lastSeparator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':')) return i;
    }
    return -1;
}
}  // namespace

QString fileNamePart(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

QString folderPart(const QString& path) {
    return path.left(lastSeparator(path) + 1);
}

QString changeFileExt(const QString& path, const QString& ext) {
    const qsizetype sep = lastSeparator(path);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // In "D:\a.b\file" the dot at 4 lies before the separator at 6, so nothing is cut and ext is
    // appended.
    const qsizetype cut = dot > sep ? dot : path.size();
    return path.left(cut) + ext;
}

bool existsIgnoringCase(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    if (info.fileName().isEmpty() || !folder.exists()) return false;
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        if (n.compare(info.fileName(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString freeNameIgnoringCase(const QString& folder, const QString& name) {
    // A path that is not a folder of this computer cannot be looked at.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) return name;
    if (!existsIgnoringCase(folder + name)) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 belongs to the stem: ".cfg" becomes ".cfg_1", while "a.b.fdb" becomes
    // "a.b_1.fdb".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
        if (!existsIgnoringCase(folder + candidate)) return candidate;
    }
}

}  // namespace nrv
