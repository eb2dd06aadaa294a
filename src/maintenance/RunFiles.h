#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace nrv {

// The working files of this process: what a backup, restore or
// verification makes before it is complete. Each has a hidden name of its
// own in the folder of the file it becomes,
//   ".<final name>.nrv-<run>.<kind>"   e.g. ".ACME.FDB.20261215-020000.fbk.nrv-k2x9q0a7mz3b.part"
// and takes the final name by one rename only once it is complete, so a
// final name never stands for half a result, whatever ends the process.
//
// <run> is this process's mark. While the process has working files in a
// folder it holds a lock on ".nrv-<run>.lock" there, and writes into it each
// name it is about to create. A run that is gone holds no lock, and
// removeLeftovers removes what its lock file names: nothing it did not
// record, nothing of another owner.
//
// The folder is opened once; the working files are made, checked, renamed
// and removed through that descriptor, never by looking the folder up by
// name again. A file made with create() is reached through its own
// descriptor until it takes its final name, whatever has its name meanwhile.
class WorkFile {
public:
    // A hidden name beside finalPath, and the folder's lock taken for it.
    // Null with why in error when the folder takes no file of ours.
    static std::unique_ptr<WorkFile> beside(const QString& finalPath, const QString& kind,
                                            QString* error = nullptr);
    // Whatever still has the hidden name goes, unless it took its final name.
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const QString& path() const { return path_; }
    const QString& finalPath() const { return final_; }

    // The complete file takes its final name: synced, renamed (never over an
    // existing name unless replace), and the folder synced. An empty text on
    // success, or why not; the hidden file then stays ours to remove.
    QString commit(bool replace = false);
    // The working file goes now.
    void remove();

    // Creates the working file (never over anything, never through a link)
    // with the given mode: a descriptor of the caller's own, or -1 with
    // why in error.
    int create(unsigned mode, QString* error = nullptr);
    // Makes the working name a private folder (mode 0700) instead of a
    // file: a descriptor of the caller's own, or -1 with why in error. It
    // goes with what is in it, unless it took its final name.
    int makeFolder(QString* error = nullptr);
    // Hands this working file the descriptor of what now has its name (made
    // by the engine and moved here): from now on it is that file that takes
    // the final name, and no other. fd stays the caller's.
    void adopt(int fd);
    // The folder, as opened once: a descriptor that stays this object's.
    int folderFd() const;

private:
    WorkFile(QString path, QString finalPath);
    QString path_;
    QString final_;
    bool done_ = false;
};

// A name by which this process reads the working file at path through the
// descriptor it was made by ("/proc/self/fd/N"), whatever has its name in
// the folder now; any other path as it is.
QString openedName(const QString& path);

// Hands the working file at path (if it is one of this process) the
// descriptor of what now has its name; see WorkFile::adopt.
void adoptWorkingFile(const QString& path, int fd);

// Where a verification restores its scratch copy unless told otherwise: a
// private folder of this user ("norvaneconfig-<uid>", mode 0700) under
// /var/tmp, on this computer's own disk, never beside the backup (a backup
// folder may be small, shared or on NFS).
QString defaultScratchFolder();

// The scratch folder to use: chosen (which must exist and be a place no one
// else can change, see foldersOthersCanChange), or the default one, made
// when missing and checked to be this user's alone. Empty with why in error
// when it cannot be used.
QString readyScratchFolder(const QString& chosen, QString* error);

// Bytes free for this user in folder; -1 when it cannot be told.
qint64 freeBytesIn(const QString& folder);

// Whether name in the folder dirFd is the file open as fd (never following
// a link in its place).
bool nameIsFile(int dirFd, const QByteArray& name, int fd);

// Renames from one folder to another (each a descriptor) without ever
// replacing what has the new name meanwhile, on file systems without that
// rename (NFS, FAT) too: 0, or the errno of the failure (EEXIST: taken).
int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);

// Why a name under folder could be changed by someone else than this user
// and root (a folder on the way that others may write, without the sticky
// bit that keeps their hands off our entries), or empty when nobody could.
// What the engine must open by name is made only where this is empty.
QString foldersOthersCanChange(const QString& folder);

// The final path a working file's path stands for; any other path as it is.
QString finalNameOf(const QString& path);

// This process's mark in working-file names.
QString runMark();

// Removes what runs that are gone left in folder: the working files their
// lock files record, and the locks. Only regular files (and the private
// folders of restores) of the dead run's own user go; files of a live run
// (its lock held), of other users, unrecorded files of the same shape and
// anything opened in a way that could block stay. Returns the paths removed:
// for each dead run, what it recorded and then its lock file.
QStringList removeLeftovers(const QString& folder);

// Removes every working file of this process at once, for a process about to
// end on a signal. Safe to call from any thread.
void removeAllWorkFiles();

// One run per database: held for the length of a backup with its
// verification and pruning, or of a restore onto the database. Shared by the
// window and the runs without it, whatever user each runs as, as far as
// that user may write the database.
class DatabaseLock {
public:
    // Takes the lock on the database host:path (host blank or this computer:
    // a file here) or fails at once with "Another run is working on <shown>
    // (process N)". The lock lives beside the database (".<name>.nrvlock",
    // with the database's group and mode, so that every user who may write
    // the database shares it); where that folder takes no file of this
    // user, in the lock folder shared by every user of this computer
    // (sharedLockFolder), by the database's device and inode. A lock file
    // that exists but cannot be opened is another user's run: held.
    struct Taken {
        std::unique_ptr<DatabaseLock> lock;
        QString refusal;
    };
    static Taken take(const QString& host, const QString& path, const QString& shown,
                      bool onThisComputer);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    DatabaseLock() = default;
    // Beside the database, and in the shared lock folder: both, where both
    // can be had, so that users who can use only one of them still meet.
    struct Held {
        int fd = -1;
        QString path;
    };
    Held held_[2];
};

// The refusal's text for a database held by process pid (0: not known).
QString anotherRunText(const QString& shown, qint64 pid);

// The folder every user and the nightly units of this computer keep the
// locks of databases in whose own folder they cannot: NORVANE_LOCK_DIR, or
// /run/norvaneconfig (made by the package, writable by the group norvane).
QString sharedLockFolder();

}  // namespace nrv
