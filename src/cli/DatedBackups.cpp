#include "DatedBackups.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "common/PathParts.h"

namespace nrv {

DatedBackups::DatedBackups(const QString& databasePath)
    : folder_(folderPart(databasePath)),
      baseName_(changeFileExt(fileNamePart(databasePath), QString())) {}

QString DatedBackups::fileFor(const QDateTime& when) const {
    return folder_ + baseName_ + QLatin1Char('-') +
           when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".fbk");
}

QStringList DatedBackups::existing() const {
    const QRegularExpression own(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(baseName_) + QStringLiteral("-[0-9]{8}-[0-9]{6}\\.fbk")));
    QDir dir(folder_.isEmpty() ? QStringLiteral(".") : folder_);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : entries)
        if (own.match(name).hasMatch()) names << name;
    // The stamp is the only part that differs, so the name order is the time order.
    names.sort();
    QStringList paths;
    for (const QString& name : names) paths << folder_ + name;
    return paths;
}

QStringList DatedBackups::removeBeyond(int keep, QStringList* removed) const {
    QStringList failures;
    const QStringList files = existing();
    for (qsizetype i = 0; i + keep < files.size(); ++i) {
        QFile f(files[i]);
        if (f.remove()) {
            if (removed) *removed << files[i];
        } else {
            failures << QStringLiteral("%1: %2").arg(files[i], f.errorString());
        }
    }
    return failures;
}

}  // namespace nrv
