#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nrv {

// The nightly backups of one company, kept beside its database as
// "<database file name>.YYYYMMDD-HHMMSS.fbk" (local time), for example
// "ACME.FDB.20261215-020000.fbk". The whole file name, extension included,
// tells the backups of ACME.FDB from those of ACME.GDB in the same folder.
//
// Earlier versions named them "<name without extension>-YYYYMMDD-HHMMSS.fbk"
// (never compressed). Those still count as this database's backups, unless
// another file in the folder has the same name before its extension: then
// nobody can tell whose they are, and they are left alone. The two forms
// never name the same file (a dot before the stamp against a hyphen),
// whatever the databases are called.
//
// A compressed backup carries ".zst" after the name
// ("ACME.FDB.20261215-020000.fbk.zst") and counts as the others do.
//
// The folders are shared: a group of administrators may write them, and
// several users run backups in them. So only what this user's runs could
// have made counts as a backup: a regular file, not empty, of this user,
// under one of those names. A link, a folder, a special file or an empty
// file is never counted nor removed, whatever its name; a file of another
// user is neither counted nor removed, and is reported.
//
// With a folder of their own (--to-dir), each company's backups go into a
// folder named after the company (folderForCompany), under the same names.
// That folder must be a real folder of this user: a link in its place, or
// a folder of another user, is refused.
class DatedBackups {
public:
    // databasePath: the company's DatabasePath, a path as its server sees it.
    explicit DatedBackups(const QString& databasePath);
    // The backups of the company named companyName in its folder under root
    // (--to-dir) instead of the database's folder.
    DatedBackups(const QString& databasePath, const QString& root, const QString& companyName);
    ~DatedBackups();
    DatedBackups(const DatedBackups&) = delete;
    DatedBackups& operator=(const DatedBackups&) = delete;

    // The folder, with its trailing separator, that holds the dated backups
    // of the company named companyName under root. Two names never give the
    // same path: "/", "%", control characters and a leading "." are written
    // as %XX.
    static QString folderForCompany(const QString& root, const QString& companyName);

    // Which of the named folders are one folder (the same device and inode):
    // two names on a file system that does not tell case apart, or a folder
    // mounted twice. Each group lists its names in the given order; folders
    // that do not exist, and links, are in none.
    struct NamedFolder {
        QString name;
        QString folder;
    };
    static QList<QStringList> sameFolders(const QList<NamedFolder>& folders);

    // Opens the folder once: from then on the backups are found, marked and
    // removed through it, never by looking the folder up by name again
    // (where a link may have taken its place). The database's folder is
    // opened as its path leads; a company's folder under root is opened
    // without following a link in its place and must belong to this user,
    // and with create it is made (mode 0700, through root) when missing.
    // Missing: there is no such folder (and create was not asked); Refused:
    // why says what is wrong, naming the folder.
    enum class Hold { Held, Missing, Refused };
    Hold holdFolder(bool create = false, QString* why = nullptr);
    bool held() const { return folderFd_ >= 0; }
    // Why the folder (or the root it is looked for in) could not be read,
    // as "cannot read FOLDER: REASON", when holdFolder was refused for
    // that: its backups are then unknown, not missing. Empty otherwise.
    const QString& unreadable() const { return unreadable_; }
    // Removes the company's folder under root again when this object made
    // it (holdFolder with create) and it is still empty: a run that failed
    // leaves no empty folder of its own behind. A folder it did not make,
    // or one that now holds anything, stays.
    void removeFolderIfMadeAndEmpty();

    // A file of the held folder by a path that leads through this process's
    // descriptor of it ("/proc/self/fd/N/NAME"), so that whoever opens it
    // reaches that folder whatever has its name meanwhile; the file's own
    // path while the folder is not held.
    QString throughHeld(const QString& file) const;
    // Text that names files through the held folder, with the folder's own
    // path instead.
    QString shown(QString text) const;

    // The backup file for a backup made at the given local time.
    QString fileFor(const QDateTime& when, bool compressed = false) const;
    const QString& folder() const { return folder_; }

    // What a file is: a verified mark vouches for exactly this.
    struct FileId {
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileId&) const = default;
    };
    // The regular file at path (not followed if it is a link); nullopt for
    // anything else or nothing.
    static std::optional<FileId> regularFileId(const QString& path);

    struct Backup {
        QString path;
        QDateTime stamp;
        FileId id;
    };
    struct Foreign {
        QString path;
        uint owner;
    };
    // The company's backups in the held folder (nothing while it is not
    // held).
    struct Found {
        QList<Backup> dated;     // stamped no later than now, oldest first
        QStringList future;      // stamped after now: a clock once set ahead, or a planted file
        QList<Foreign> foreign;  // named as a backup but another user's
        QString oldNamesLeft;    // why the old names are left alone; empty when they count
    };
    Found find(const QDateTime& now) const;

    // The hidden file beside a backup that records that it was verified:
    // the backup's size, device and inode, and the verification's line. It
    // goes when the backup is pruned.
    static QString verifiedMarkFor(const QString& backupFile);
    // Writes the mark of backupFile, a backup of the held folder, as a new
    // private file renamed over whatever had the mark's name. expected: the
    // file that was verified; a backup that is not that file is not marked.
    // Empty on success, else why not.
    QString markVerified(const QString& backupFile, const QString& line,
                         const std::optional<FileId>& expected = std::nullopt) const;
    // Whether the backup has a mark of this user that vouches for it as it
    // is now (a mark of another backup, of an earlier file under its name,
    // or of another user does not).
    bool markMatches(const Backup& backup) const;

    struct Pruning {
        // Why nothing was removed; empty when the pruning went ahead.
        QString refused;
        QStringList removed;
        QStringList failures;  // a file that could not be removed, with the reason
        QStringList future;    // neither counted nor removed
        QStringList newer;     // stamped after the one just made: neither counted nor removed
        QList<Foreign> foreign;
        QString oldNamesLeft;  // as in Found
    };
    // Keeps justMade, the backup just written, and the newest others up to
    // keep backups that count (verifiedOnly: only those whose mark matches
    // them count); removes the older ones beyond. justMade is never removed,
    // and nothing is removed unless it is a backup of the held folder. A
    // backup stamped after justMade (another run's, made meanwhile) or after
    // now is neither counted nor removed.
    Pruning prune(int keep, const QString& justMade, const QDateTime& now,
                  bool verifiedOnly = false) const;

private:
    QString folder_;
    // Under --to-dir: the root and the company's folder's name in it.
    QString root_;
    QString companyFolderName_;
    int folderFd_ = -1;
    // The root, held open while the company's folder made here may still
    // have to be removed.
    int madeInFd_ = -1;
    QString unreadable_;
    QString fileName_;
    QString oldBaseName_;
};

}  // namespace nrv
