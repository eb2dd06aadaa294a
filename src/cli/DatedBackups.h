#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace nrv {

// The nightly backups of one company, kept beside its database as
// "<database name without extension>-YYYYMMDD-HHMMSS.fbk" (local time), so
// that their names sort in the order they were made.
class DatedBackups {
public:
    // databasePath: the company's DatabasePath, a path as its server sees it.
    explicit DatedBackups(const QString& databasePath);

    // The backup file for a backup made at the given local time.
    QString fileFor(const QDateTime& when) const;

    // The company's dated backups in the database's folder, oldest first;
    // nothing else in the folder matches (another company's backups, other
    // .fbk files). The folder is read on this computer.
    QStringList existing() const;

    // Removes the oldest of existing() beyond the newest keep. Returns the
    // files that could not be removed, with the reason, one text each.
    QStringList removeBeyond(int keep, QStringList* removed = nullptr) const;

private:
    QString folder_;
    QString baseName_;
};

}  // namespace nrv
