#include "BackupRestore.h"

#include <fcntl.h>
#include <ibase.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "CompressedBackup.h"
#include "OperationProgress.h"
#include "RunFiles.h"
#include "ServiceAddress.h"
#include "ServiceProgress.h"
#include "ThisComputer.h"
#include "common/PathParts.h"
#include "firebird/Credentials.h"

namespace nrv {

namespace {

// What follows a backup or restore while it runs; absent when nothing is
// measured.
struct Measure {
    GbakMeter::Kind kind = GbakMeter::Kind::Backup;
    // The database as this computer reads it, and the name to attach it by,
    // for the sizes of its tables (a backup).
    QString tablesFile;
    QString tablesAttachName;
    // Where the restore has read to, and the backup's size (a restore).
    std::function<std::optional<std::pair<qint64, qint64>>()> position;
    // The engine runs in this process: what it reads shows in the process's
    // own counters.
    bool engineHere = false;
};

// The bytes this process has read from files and pipes (its "rchar"); -1
// when the system does not tell.
qint64 processReads() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = io.read(512);
    const qsizetype at = text.indexOf("rchar:");
    if (at < 0) return -1;
    const qsizetype end = text.indexOf('\n', at);
    return text.mid(at + 6, end < 0 ? -1 : end - at - 6).trimmed().toLongLong();
}

// Where the engine running in this process has read a file to: the offset
// of the descriptor it opened the file with (an embedded restore).
class ReadPosition {
public:
    explicit ReadPosition(const QString& path)
        : path_(QFileInfo(path).canonicalFilePath()), size_(QFileInfo(path).size()) {}

    std::optional<std::pair<qint64, qint64>> operator()() {
        if (path_.isEmpty() || size_ <= 0) return std::nullopt;
        if (fd_ < 0 || !pointsToFile(fd_)) {
            fd_ = -1;
            // Looked for again at each report while it is not open.
            if (searched_.isValid() && searched_.elapsed() < 150) return std::nullopt;
            searched_.start();
            const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files);
            for (const QString& fd : fds)
                if (pointsToFile(fd.toInt())) fd_ = fd.toInt();
            if (fd_ < 0) return last_ < 0 ? std::nullopt : std::optional(std::pair(last_, size_));
        }
        QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd_));
        if (!info.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray text = info.read(256);
        const qsizetype at = text.indexOf("pos:");
        if (at < 0) return std::nullopt;
        const qsizetype end = text.indexOf('\n', at);
        const qint64 pos = text.mid(at + 4, end < 0 ? -1 : end - at - 4).trimmed().toLongLong();
        last_ = std::max(last_, pos);
        return std::pair(last_, size_);
    }

private:
    bool pointsToFile(int fd) const {
        char target[4096];
        const QByteArray link = QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1();
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        return n > 0 && QFile::decodeName(QByteArray(target, static_cast<qsizetype>(n))) == path_;
    }

    QString path_;
    qint64 size_ = 0;
    int fd_ = -1;
    qint64 last_ = -1;
    QElapsedTimer searched_;
};

// A backup read for a restore through the service connection, counting what
// the worker thread has taken so far.
class CountingReader : public QIODevice {
public:
    explicit CountingReader(QIODevice& source) : source_(source) {
        open(QIODevice::ReadOnly);
        setErrorString(source.errorString());
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return QIODevice::bytesAvailable() + source_.bytesAvailable();
    }
    bool atEnd() const override { return QIODevice::bytesAvailable() == 0 && source_.atEnd(); }
    qint64 taken() const { return taken_.load(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = source_.read(data, maxSize);
        if (n > 0) taken_ += n;
        if (n < 0) setErrorString(source_.errorString());
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& source_;
    std::atomic<qint64> taken_{0};
};

// A backup's measure: the sizes of the tables where the database file is
// on this computer.
Measure backupMeasure(const QString& host, const QString& databaseFile) {
    Measure m;
    m.kind = GbakMeter::Kind::Backup;
    if (!isRemoteHost(host)) {
        m.tablesFile = databaseFile;
        m.tablesAttachName = databaseFile;
    } else if (isThisComputer(host)) {
        m.tablesFile = databaseFile;
        m.tablesAttachName = host.trimmed() + QLatin1Char(':') + databaseFile;
    }
    return m;
}

QString operationName(GbakMeter::Kind kind) {
    return kind == GbakMeter::Kind::Backup ? QStringLiteral("Backing up")
                                           : QStringLiteral("Restoring");
}

MaintenanceResult runService(Credentials& credentials, const QString& host, ServiceRequest request,
                             const QString& successText, void (*progress)(const QString&),
                             FbClient& client, Measure* measure = nullptr) {
    MaintenanceResult result;
    result.text = successText;
    const ServiceLogin login = addressService(credentials, host);
    if (!progressMeasuring()) measure = nullptr;
    std::optional<GbakMeter> meter;
    if (measure) {
        meter.emplace(measure->kind);
        // The verbose lines tell which table is being worked on and its
        // rows; a streamed backup's output is the backup itself.
        if (!request.dataSink) request.verbose = true;
        if (!measure->tablesFile.isEmpty())
            if (const auto tables = measureTables(measure->tablesFile, measure->tablesAttachName,
                                                  login.user, login.password, client))
                meter->setTables(*tables);
    }
    QElapsedTimer sinceReport;
    sinceReport.start();
    auto report = [&] {
        if (!meter || !hasProgressReporter()) return;
        if (measure->position)
            if (const auto at = measure->position()) meter->setPosition(at->first, at->second);
        if (measure->engineHere) meter->setEngineReads(processReads());
        reportProgress(meter->report(operationName(measure->kind)));
    };
    if (meter) report();
    const ServiceOutcome outcome = FbService(client).run(
        login, request,
        [&](const QString& line) {
            if (!meter || !meter->takeLine(line)) progress(line);
        },
        [&] {
            serviceIdle();
            if (meter && sinceReport.elapsed() >= 200) {
                sinceReport.restart();
                report();
            }
        });
    if (!outcome.ok) {
        result.ok = false;
        result.text = outcome.error;
    }
    if (meter) {
        if (result.ok) {
            meter->finish();
            report();
        }
        result.tableCounts = meter->counts();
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

// A compressed backup through the embedded engine: the engine writes the
// backup into a pipe as into a file, at the speed of a file backup, and a
// thread here compresses what comes out of it into the file. The pipe is
// always drained to its end, so the engine is never left blocked on it.
class CompressingPipe {
public:
    explicit CompressingPipe(CreatedFile& out)
        : writer_([&out](const char* data, qsizetype size) { return out.write(data, size); }) {}
    ~CompressingPipe() {
        finishing_ = true;
        closeWriteEnd();
        if (thread_.joinable()) thread_.join();
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    CompressingPipe(const CompressingPipe&) = delete;
    CompressingPipe& operator=(const CompressingPipe&) = delete;

    QString open() {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            return QStringLiteral("Cannot compress the backup: %1").arg(systemError(errno));
        thread_ = std::thread([this] { drain(); });
        return {};
    }
    // The name the engine opens the pipe by.
    QString engineName() const { return QStringLiteral("/proc/self/fd/%1").arg(fds_[1]); }

    // Once the engine is done: the rest of the pipe, and the end of the
    // compressed stream.
    QString finish() {
        finishing_ = true;
        closeWriteEnd();
        if (thread_.joinable()) thread_.join();
        if (!failure_.isEmpty()) return failure_;
        if (taken_ == 0) return QStringLiteral("The engine wrote no backup");
        return writer_.finish();
    }

private:
    void closeWriteEnd() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    void drain() {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            // Once the engine is done, whatever it wrote is in the pipe
            // already; a descriptor it left open must not hold the thread.
            pollfd p{fds_[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, finishing_ ? 500 : 200);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) {
                if (finishing_) break;
                continue;
            }
            const ssize_t n = ::read(fds_[0], buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            taken_ += n;
            if (failure_.isEmpty()) failure_ = writer_.write(buffer.data(), n);
        }
    }

    ZstdWriter writer_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> finishing_{false};
    qint64 taken_ = 0;
    QString failure_;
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

MaintenanceResult backupDbToNewFile(Credentials& credentials, const QString& host,
                                    const QString& databaseFile, const NewBackupFile& file,
                                    FbClient& client) {
    MaintenanceResult result;
    result.ok = false;
    CreatedFile out(file.path);
    result.text = out.create(file.mode);
    if (!result.text.isEmpty()) return result;

    ServiceRequest request;
    std::optional<ZstdWriter> compressor;
    std::optional<CompressingPipe> pipe;
    if (file.compress && !isRemoteHost(host)) {
        pipe.emplace(out);
        result.text = pipe->open();
        if (!result.text.isEmpty()) return result;
        request = backupRequest(databaseFile, pipe->engineName(), false);
    } else if (file.compress) {
        // The server sends the backup to this process, which compresses it
        // on its way into the file.
        compressor.emplace(
            [&out](const char* data, qsizetype size) { return out.write(data, size); });
        request = backupRequest(databaseFile, file.path, false);
        request.dataSink = [&compressor](const char* data, qsizetype size) {
            return compressor->write(data, size);
        };
    } else if (isRemoteHost(host)) {
        // The server, whatever its account, sends the backup to this process.
        request = backupRequest(databaseFile, file.path, false);
        request.dataSink = [&out](const char* data, qsizetype size) {
            return out.write(data, size);
        };
    } else {
        // The embedded engine runs in this process and writes the file
        // itself, at the speed of a file backup, through the descriptor of
        // the file created here: no name in the folder is opened again.
        request = backupRequest(databaseFile, out.ownName(), false);
    }
    Measure measure = backupMeasure(host, databaseFile);
    if (request.dataSink) measure.tablesFile.clear();  // no verbose output to follow
    result = runService(credentials, host, request,
                        QStringLiteral("Backup created: ") + fileNamePart(file.path),
                        &backupProgressLine, client, &measure);
    QString failure = pipe ? pipe->finish() : QString();
    if (!result.ok) return result;
    if (!request.dataSink && !pipe && !out.holdsData())
        failure = QStringLiteral("The backup was not written into %1").arg(file.path);
    if (failure.isEmpty() && compressor) failure = compressor->finish();
    if (failure.isEmpty()) failure = out.finish();
    if (!failure.isEmpty()) {
        result.ok = false;
        result.text = failure;
        return result;
    }
    out.keep();
    return result;
}

namespace {

MaintenanceResult failure(const QString& text) {
    MaintenanceResult r;
    r.ok = false;
    r.text = text;
    return r;
}

// The engine speaks of the file it wrote; the user knows it by its final name.
MaintenanceResult underFinalName(MaintenanceResult r, const WorkFile& work) {
    r.text.replace(work.path(), work.finalPath());
    r.text.replace(fileNamePart(work.path()), fileNamePart(work.finalPath()));
    return r;
}

}  // namespace

MaintenanceResult backupDbToFile(Credentials& credentials, const QString& host,
                                 const QString& databaseFile, const BackupTarget& target,
                                 const BackupCheck& check, FbClient& client) {
    const QString finalPath = QFileInfo(target.path).absoluteFilePath();
    if (!target.replace && nameTaken(finalPath))
        return failure(QStringLiteral("The backup file %1 already exists; it is not overwritten")
                           .arg(finalPath));
    QString why;
    const std::unique_ptr<WorkFile> work =
        WorkFile::beside(finalPath, QStringLiteral("part"), &why);
    if (!work) return failure(why);
    NewBackupFile file{work->path(), target.mode};
    file.compress = target.compress;
    MaintenanceResult made = backupDbToNewFile(credentials, host, databaseFile, file, client);
    if (!made.ok) return underFinalName(made, *work);
    made.text = QStringLiteral("Backup created: ") + fileNamePart(finalPath);
    MaintenanceResult result = made;
    if (check) {
        result = check(work->path(), made);
        if (!result.ok) return result;  // the working file goes with work
    }
    const QString named = work->commit(target.replace);
    if (!named.isEmpty()) return failure(named);
    return result;
}

QString uniqueServerBackupName(const QString& backupFile) {
    const QString folder = folderPart(backupFile);
    const QString name = fileNamePart(backupFile);
    const QString stem = changeFileExt(name, QString());
    const QString ext = name.mid(stem.size());
    return folder + stem + QLatin1Char('.') +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QLatin1Char('-') + runMark() + (ext.isEmpty() ? QStringLiteral(".fbk") : ext);
}

MaintenanceResult backupDbToChosenFile(Credentials& credentials, const QString& host,
                                       const QString& databaseFile, const QString& backupFile,
                                       bool serverHere, const BackupCheck& check,
                                       FbClient& client) {
    if (!isRemoteHost(host) || serverHere) {
        // The embedded engine writes as this user: private like the
        // database. A server's backup comes here through its connection and
        // is written by this process, owner-only like every other.
        const unsigned mode = isRemoteHost(host) ? 0600 & backupFileModeFor(databaseFile)
                                                 : backupFileModeFor(databaseFile);
        return backupDbToFile(credentials, host, databaseFile, {backupFile, mode, true}, check,
                              client);
    }
    // The server writes on its own computer, where no name can be checked
    // from here: it gets one that no earlier file can have.
    const QString written = uniqueServerBackupName(backupFile);
    MaintenanceResult made = backupDb(credentials, host, databaseFile, written, false, client);
    if (!made.ok) return made;
    made.text = QStringLiteral(
                    "Backup created: %1 on the server %2 (a new name, so that no file "
                    "there is written over)")
                    .arg(written, host.trimmed());
    return check ? check(written, made) : made;
}

MaintenanceResult restoreDbToNewFile(Credentials& credentials, const QString& host,
                                     const QString& restoreFile, const QString& databaseFile,
                                     bool serverHere, FbClient& client) {
    if (isRemoteHost(host) && !serverHere)
        return restoreDb(credentials, host, restoreFile, databaseFile, client);
    const QString finalPath = QFileInfo(databaseFile).absoluteFilePath();
    if (nameTaken(finalPath)) return failure(QString::fromLatin1(kDatabaseExistsRefusal));
    QString why;
    const std::unique_ptr<WorkFile> work =
        WorkFile::beside(finalPath, QStringLiteral("restore"), &why);
    if (!work) return failure(why);
    MaintenanceResult result = restoreDb(credentials, host, restoreFile, work->path(), client);
    if (!result.ok) return underFinalName(result, *work);
    const QString named = work->commit(false);
    if (!named.isEmpty()) return failure(named);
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

MaintenanceResult backupDb(Credentials& credentials, const QString& host,
                           const QString& databaseFile, const QString& backupFile, bool blankDB,
                           FbClient& client) {
    Measure measure = backupMeasure(host, databaseFile);
    return runService(credentials, host, backupRequest(databaseFile, backupFile, blankDB),
                      QStringLiteral("Backup created: ") + fileNamePart(backupFile),
                      &backupProgressLine, client, &measure);
}

MaintenanceResult restoreDb(Credentials& credentials, const QString& host,
                            const QString& restoreFile, const QString& databaseFile,
                            FbClient& client) {
    if ((!isRemoteHost(host) || isThisComputer(host)) && isCompressedFile(restoreFile)) {
        // No engine reads zstd: the backup is uncompressed here as the
        // restore asks for it, and nothing uncompressed is written anywhere.
        ZstdReader reader(restoreFile);
        if (!reader.openFile()) {
            MaintenanceResult failed;
            failed.ok = false;
            failed.text = reader.errorString();
            return failed;
        }
        MaintenanceResult result =
            restoreDbFrom(credentials, host, reader, fileNamePart(restoreFile), databaseFile,
                          client, [&reader]() -> std::optional<std::pair<qint64, qint64>> {
                              return std::pair(reader.compressedTaken(), reader.compressedSize());
                          });
        return result;
    }
    Measure measure;
    measure.kind = GbakMeter::Kind::Restore;
    // The embedded engine reads the file in this process; a server reads it
    // where nothing of its reading can be seen.
    if (!isRemoteHost(host)) {
        measure.position = ReadPosition(restoreFile);
        measure.engineHere = true;
    }
    return runService(credentials, host, restoreRequest(restoreFile, databaseFile),
                      QStringLiteral("Database has been restored: ") + fileNamePart(restoreFile),
                      &restoreProgressLine, client, &measure);
}

MaintenanceResult backupDbInto(Credentials& credentials, const QString& host,
                               const QString& databaseFile, QIODevice& sink,
                               const QString& backupName, bool blankDB, FbClient& client) {
    ServiceRequest request = backupRequest(databaseFile, QString(), blankDB);
    request.dataSink = [&sink](const char* data, qsizetype size) -> QString {
        if (sink.write(data, size) != size)
            return QStringLiteral("The backup cannot be written on this computer: %1")
                .arg(sink.errorString());
        return {};
    };
    Measure measure;  // the output is the backup: the tables are not told
    return runService(credentials, host, request, QStringLiteral("Backup created: ") + backupName,
                      &backupProgressLine, client, &measure);
}

MaintenanceResult restoreDbFrom(Credentials& credentials, const QString& host, QIODevice& source,
                                const QString& backupName, const QString& databaseFile,
                                FbClient& client, const ReadProgress& progress) {
    ServiceRequest request = restoreRequest(QString(), databaseFile);
    CountingReader reader(source);
    request.restoreSource = &reader;
    Measure measure;
    measure.kind = GbakMeter::Kind::Restore;
    const qint64 size = source.isSequential() ? -1 : source.size() - source.pos();
    if (progress)
        measure.position = progress;
    else if (size > 0)
        measure.position = [&reader, size]() -> std::optional<std::pair<qint64, qint64>> {
            return std::pair(reader.taken(), size);
        };
    return runService(credentials, host, request,
                      QStringLiteral("Database has been restored: ") + backupName,
                      &restoreProgressLine, client, &measure);
}

}  // namespace nrv
