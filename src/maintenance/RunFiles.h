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
// folder it holds a lock on ".nrv-<run>.lock" there; a run that is gone
// holds none, and removeLeftovers tells its files from those of a live run
// by that lock alone.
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

private:
    WorkFile(QString path, QString finalPath);
    QString path_;
    QString final_;
    bool done_ = false;
};

// The final path a working file's path stands for; any other path as it is.
QString finalNameOf(const QString& path);

// This process's mark in working-file names.
QString runMark();

// Removes what runs that are gone left in folder: working files, and their
// locks. Files of a live run (its lock held), of other users, and anything
// not named as a working file stay. Returns the paths removed.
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
    // (process N)".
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
    DatabaseLock(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    QString path_;
};

// The refusal's text for a database held by process pid (0: not known).
QString anotherRunText(const QString& shown, qint64 pid);

}  // namespace nrv
