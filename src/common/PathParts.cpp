#include "PathParts.h"

namespace nrv {

namespace {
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
    const qsizetype cut = dot > sep ? dot : path.size();
    return path.left(cut) + ext;
}

}  // namespace nrv
