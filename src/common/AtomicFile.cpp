#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Error.h"

namespace nrv {

void writeFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo existing(path);
    const bool hadFile = existing.exists();
    const QFileDevice::Permissions perms =
        hadFile ? QFile::permissions(path) : QFileDevice::Permissions();
    QSaveFile f(path);
    // Writing straight into the file as a fallback would defeat the point.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
    if (f.write(data) != data.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, why));
    }
    // QSaveFile::commit() renames the temporary file even when flushing its
    // buffer failed (a full disk), so the flush is checked first.
    if (!f.flush()) {
        const QString why = f.errorString();
        f.cancelWriting();
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, why));
    }
    if (!f.commit())
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.errorString()));
    if (hadFile) QFile::setPermissions(path, perms);
}

}  // namespace nrv
