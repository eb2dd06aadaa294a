#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace nrv {

// The nightly backups of one company, kept beside its database as
// "<database file name>.YYYYMMDD-HHMMSS.fbk" (local time), for example
// "ACME.FDB.20261215-020000.fbk". The whole file name, extension included,
// tells the backups of ACME.FDB from those of ACME.GDB in the same folder.
//
// Earlier versions named them "<name without extension>-YYYYMMDD-HHMMSS.fbk".
// Those still count as this database's backups, unless another file in the
// folder has the same name before its extension: then nobody can tell whose
// they are, and they are left alone. The two forms never name the same file
// (a dot before the stamp against a hyphen), whatever the databases are called.
//
// A compressed backup carries ".zst" after the name
// ("ACME.FDB.20261215-020000.fbk.zst") and counts as the others do.
//
// With a folder of their own (--to-dir), each company's backups go into a
// folder named after the company (folderForCompany), under the same names.
class DatedBackups {
public:
    // databasePath: the company's DatabasePath, a path as its server sees it.
    explicit DatedBackups(const QString& databasePath);
    // The backups in folder (with its trailing separator) instead of the
    // database's folder.
    DatedBackups(const QString& databasePath, const QString& folder);

    // The folder, with its trailing separator, that holds the dated backups
    // of the company named companyName under root. Two names never give the
    // same folder: "/", "%", control characters and a leading "." are
    // written as %XX.
    static QString folderForCompany(const QString& root, const QString& companyName);
    ~DatedBackups();
    DatedBackups(const DatedBackups&) = delete;
    DatedBackups& operator=(const DatedBackups&) = delete;

    // Opens the database's folder once: from then on the backups are found
    // and removed through it, never by looking the folder up by name again
    // (where a link may have taken its place). False when it cannot be
    // opened.
    bool holdFolder();

    // The backup file for a backup made at the given local time.
    QString fileFor(const QDateTime& when, bool compressed = false) const;
    const QString& folder() const { return folder_; }

    // The hidden file beside a backup that records that it was verified,
    // holding the verification's line. It goes when the backup is pruned.
    static QString verifiedMarkFor(const QString& backupFile);

    struct Backup {
        QString path;
        QDateTime stamp;
    };
    // The company's dated backups in the database's folder, as read on this
    // computer.
    struct Found {
        QList<Backup> dated;   // stamped no later than now, oldest first
        QStringList future;    // stamped after now: a clock once set ahead, or a planted file
        QString oldNamesLeft;  // why the old names are left alone; empty when they count
    };
    Found find(const QDateTime& now) const;

    struct Pruning {
        QStringList removed;
        QStringList failures;  // a file that could not be removed, with the reason
        QStringList future;    // neither counted nor removed
        QString oldNamesLeft;  // as in Found
    };
    // Keeps justMade, the backup just written, and the newest keep - 1 of
    // the others; removes the rest. justMade is never removed, and a backup
    // stamped after now is neither counted nor removed.
    Pruning prune(int keep, const QString& justMade, const QDateTime& now) const;

private:
    QStringList entries(bool filesOnly) const;

    QString folder_;
    int folderFd_ = -1;
    QString fileName_;
    QString oldBaseName_;
};

}  // namespace nrv
