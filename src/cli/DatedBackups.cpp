#include "DatedBackups.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "common/PathParts.h"

namespace nrv {

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");

QRegularExpression datedPattern(const QString& prefix, QLatin1Char separator) {
    return QRegularExpression(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix + separator) +
                                            QStringLiteral("([0-9]{8}-[0-9]{6})\\.fbk")));
}

}  // namespace

DatedBackups::DatedBackups(const QString& databasePath)
    : folder_(folderPart(databasePath)),
      fileName_(fileNamePart(databasePath)),
      oldBaseName_(changeFileExt(fileName_, QString())) {}

QString DatedBackups::fileFor(const QDateTime& when) const {
    return folder_ + fileName_ + QLatin1Char('.') + when.toString(kStampFormat) +
           QStringLiteral(".fbk");
}

DatedBackups::Found DatedBackups::find(const QDateTime& now) const {
    const QRegularExpression current = datedPattern(fileName_, QLatin1Char('.'));
    const QRegularExpression old = datedPattern(oldBaseName_, QLatin1Char('-'));
    QDir dir(folder_.isEmpty() ? QStringLiteral(".") : folder_);
    // Every name, links and special files too: any of them may be a
    // database whose old backups look like ours.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    Found found;
    for (const QString& name : entries) {
        if (name == fileName_ ||
            QFileInfo(name).suffix().compare(QLatin1String("fbk"), Qt::CaseInsensitive) == 0)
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
    const QStringList files = dir.entryList(QDir::Files | QDir::System | QDir::Hidden);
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
        QFile f(others[i]);
        if (f.remove())
            p.removed << others[i];
        else
            p.failures << QStringLiteral("%1: %2").arg(others[i], f.errorString());
    }
    return p;
}

}  // namespace nrv
