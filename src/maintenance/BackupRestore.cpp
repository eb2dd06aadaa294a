#include "BackupRestore.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "ServiceAddress.h"
#include "ServiceProgress.h"
#include "common/PathParts.h"
#include "firebird/Credentials.h"

namespace nrv {

namespace {

MaintenanceResult runService(Credentials& credentials, const QString& host,
                             const ServiceRequest& request, const QString& successText,
                             void (*progress)(const QString&), FbClient& client) {
    MaintenanceResult result;
    result.text = successText;
    const ServiceLogin login = addressService(credentials, host);
    const ServiceOutcome outcome =
        FbService(client).run(login, request, progress, [] { serviceIdle(); });
    if (!outcome.ok) {
        result.ok = false;
        result.text = outcome.error;
    }
    return result;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A file this process created, written from the worker thread of the
// service. Removed again unless the backup is kept.
class CreatedFile {
public:
    explicit CreatedFile(QString path) : path_(std::move(path)) {}
    ~CreatedFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !kept_) removeOwn();
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    // O_EXCL with O_CREAT refuses any existing name, a dangling link
    // included, and never follows a link in the last component.
    QString create(unsigned mode) {
        const QByteArray name = QFile::encodeName(path_);
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode & 0777));
        if (fd_ < 0) {
            const int code = errno;
            if (code == EEXIST)
                return QStringLiteral("The backup file %1 already exists; it is not overwritten")
                    .arg(path_);
            return QStringLiteral("Cannot create the backup file %1: %2")
                .arg(path_, systemError(code));
        }
        created_ = true;
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
        return {};
    }

    QString write(const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
            if (n < 0) {
                if (errno == EINTR) continue;
                return writeError(errno);
            }
            data += n;
            size -= n;
        }
        return {};
    }

    // Old backups may be removed once this one is there, so it must be on
    // the disk, not only in the cache, before it counts as made.
    QString finish() {
        if (::fsync(fd_) != 0) return writeError(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return writeError(errno);
        return {};
    }

    void keep() { kept_ = true; }

    // A name by which this process reaches the file it created, whatever
    // becomes of its name in the folder meanwhile.
    QString ownName() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

    // Whether what was written went into this file: an engine that replaced
    // the name with a file of its own would leave this one empty.
    bool holdsData() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && st.st_size > 0;
    }

private:
    QString writeError(int code) const {
        return QStringLiteral("Cannot write the backup file %1: %2").arg(path_, systemError(code));
    }
    // Only the file made here goes: if the name now stands for something
    // else, that is left alone.
    void removeOwn() const {
        const QByteArray name = QFile::encodeName(path_);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
            ::unlink(name.constData());
    }

    QString path_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace

bool nameTaken(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

unsigned backupFileModeFor(const QString& databaseFile) {
    struct stat st {};
    if (::stat(QFile::encodeName(databaseFile).constData(), &st) != 0) return 0600;
    return 0600 & static_cast<unsigned>(st.st_mode);
}

MaintenanceResult backupDbToNewFile(Credentials& credentials, const QString& Host,
                                    const QString& DatabaseFile, const NewBackupFile& file,
                                    FbClient& client) {
    MaintenanceResult result;
    result.ok = false;
    CreatedFile out(file.path);
    result.text = out.create(file.mode);
    if (!result.text.isEmpty()) return result;

    ServiceRequest request;
    if (isRemoteHost(Host)) {
        // The server, whatever its account, sends the backup to this process.
        request = backupRequest(DatabaseFile, file.path, false);
        request.dataSink = [&out](const char* data, qsizetype size) {
            return out.write(data, size);
        };
    } else {
        // The embedded engine runs in this process and writes the file
        // itself, at the speed of a file backup, through the descriptor of
        // the file created here: no name in the folder is opened again.
        request = backupRequest(DatabaseFile, out.ownName(), false);
    }
    result = runService(credentials, Host, request,
                        QStringLiteral("Backup created: ") + fileNamePart(file.path),
                        &backupProgressLine, client);
    if (!result.ok) return result;
    QString failure;
    if (!request.dataSink && !out.holdsData())
        failure = QStringLiteral("The backup was not written into %1").arg(file.path);
    if (failure.isEmpty()) failure = out.finish();
    if (!failure.isEmpty()) {
        result.ok = false;
        result.text = failure;
        return result;
    }
    out.keep();
    return result;
}

ServiceRequest backupRequest(const QString& databaseFile, const QString& backupFile, bool blankDB) {
    ServiceRequest r;
    r.action = ServiceRequest::Action::Backup;
    r.database = databaseFile;
    r.backupFile = backupFile;
    if (blankDB) r.options = isc_spb_bkp_metadata_only;
    return r;
}

ServiceRequest restoreRequest(const QString& restoreFile, const QString& databaseFile) {
    ServiceRequest r;
    r.action = ServiceRequest::Action::Restore;
    r.database = databaseFile;
    r.backupFile = restoreFile;
    r.options = isc_spb_res_create;
    return r;
}

MaintenanceResult backupDb(Credentials& credentials, const QString& Host,
                           const QString& DatabaseFile, const QString& sBackupFile, bool BlankDB,
                           FbClient& client) {
    return runService(credentials, Host, backupRequest(DatabaseFile, sBackupFile, BlankDB),
                      QStringLiteral("Backup created: ") + fileNamePart(sBackupFile),
                      &backupProgressLine, client);
}

MaintenanceResult restoreDb(Credentials& credentials, const QString& Host,
                            const QString& RestoreFile, const QString& DatabaseFile,
                            FbClient& client) {
    return runService(credentials, Host, restoreRequest(RestoreFile, DatabaseFile),
                      QStringLiteral("Database has been restored: ") + fileNamePart(RestoreFile),
                      &restoreProgressLine, client);
}

MaintenanceResult backupDbInto(Credentials& credentials, const QString& Host,
                               const QString& DatabaseFile, QIODevice& sink,
                               const QString& backupName, bool BlankDB, FbClient& client) {
    ServiceRequest request = backupRequest(DatabaseFile, QString(), BlankDB);
    request.dataSink = [&sink](const char* data, qsizetype size) -> QString {
        if (sink.write(data, size) != size)
            return QStringLiteral("The backup cannot be written on this computer: %1")
                .arg(sink.errorString());
        return {};
    };
    return runService(credentials, Host, request, QStringLiteral("Backup created: ") + backupName,
                      &backupProgressLine, client);
}

MaintenanceResult restoreDbFrom(Credentials& credentials, const QString& Host, QIODevice& source,
                                const QString& backupName, const QString& DatabaseFile,
                                FbClient& client) {
    ServiceRequest request = restoreRequest(QString(), DatabaseFile);
    request.restoreSource = &source;
    return runService(credentials, Host, request,
                      QStringLiteral("Database has been restored: ") + backupName,
                      &restoreProgressLine, client);
}

}  // namespace nrv
