#include "BackupRestore.h"

#include <fcntl.h>
#include <ibase.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "CompressedBackup.h"
#include "GbakMeter.h"
#include "GbakOutput.h"
#include "RunFiles.h"
#include "ServiceAddress.h"
#include "ThisComputer.h"
#include "common/PathParts.h"
#include "common/RunContext.h"
#include "common/Termination.h"
#include "firebird/Credentials.h"
#include "firebird/FbError.h"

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

// How a request through the services manager went, with what the caller
// needs to word a failure.
struct ServiceRun {
    MaintenanceResult result;
    ServiceOutcome outcome;
    // A restore: it did not go through to its end (an error or a prompt in
    // its output, or no normal end), whatever the status said.
    bool incomplete = false;
    QStringList trouble;
};

ServiceRun runService(const RunContext& context, Credentials& credentials, const QString& host,
                      ServiceRequest request, const QString& successText, FbClient& client,
                      Measure* measure = nullptr, bool embeddedOnly = false) {
    ServiceRun run;
    MaintenanceResult& result = run.result;
    result.text = successText;
    ServiceLogin login = addressService(credentials, host);
    login.embeddedOnly = embeddedOnly;
    const bool restoring = request.action == ServiceRequest::Action::Restore;
    // A restore tells its normal end only in its verbose output, and a
    // restore whose backup ends early may end without an error status.
    if (restoring) request.verbose = true;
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
    RestoreOutputJudge judge;
    QElapsedTimer sinceReport;
    sinceReport.start();
    auto report = [&] {
        if (!meter || !context.measures()) return;
        if (measure->position)
            if (const auto at = measure->position()) meter->setPosition(at->first, at->second);
        if (measure->engineHere) meter->setEngineReads(processReads());
        context.report(meter->report(operationName(measure->kind)));
    };
    if (meter) report();
    run.outcome = FbService(client).run(
        login, request,
        [&](const QString& line) {
            if (restoring) judge.take(line);
            // Lines that only tell of the progress are the meter's, or
            // nobody's where nothing is measured.
            const bool progressOnly = meter ? meter->takeLine(line) : isVerboseGbakLine(line);
            if (!progressOnly) context.log->append(line);
        },
        [&] {
            context.serviceIdle();
            if (meter && sinceReport.elapsed() >= 200) {
                sinceReport.restart();
                report();
            }
        });
    if (!run.outcome.ok) {
        result.ok = false;
        result.text = run.outcome.error;
    } else if (restoring && !judge.complete()) {
        result.ok = false;
        run.incomplete = true;
        run.trouble = judge.trouble();
        result.text = run.trouble.isEmpty()
                          ? QStringLiteral("the restore ended before its normal end")
                          : run.trouble.join(QLatin1Char(' '));
    }
    if (meter) {
        if (result.ok) {
            meter->finish();
            report();
        }
        result.tableCounts = meter->counts();
    }
    return run;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// " on the server HOST" for a database on a server; nothing for the engine
// in this program.
QString onServer(const QString& host) {
    return isRemoteHost(host) ? QStringLiteral(" on the server %1").arg(host.trimmed()) : QString();
}

// A message and, after it, what is left.
QString withLeft(QString text, const QString& left) {
    if (left.isEmpty()) return text;
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text + QLatin1Char(' ') + left;
}

// A failed step in words: what was being done, to what, where, the engine's
// own words, and what is left of it.
QString failureText(const QString& step, const QString& host, const ServiceRun& run,
                    const QString& left) {
    // Plain words that the engine's text came with stay in front.
    QString words;
    QString engine = run.result.text;
    const qsizetype gap = engine.indexOf(QLatin1String("\n\n"));
    if (gap > 0 && engineStateInWords(engine.mid(gap + 2)) == engine) {
        words = engine.left(gap + 2);
        engine = engine.mid(gap + 2);
    }
    QString text;
    if (run.outcome.connectionLost())
        text = QStringLiteral("The connection to the server %1 was lost while %2: %3")
                   .arg(host.trimmed(), step, engine);
    else if (run.outcome.stopped || run.outcome.timedOut)
        text = QStringLiteral("%1 was not finished%2. %3").arg(step, onServer(host), engine);
    else
        text = QStringLiteral("%1%2 failed: %3").arg(step, onServer(host), engine);
    text[0] = text[0].toUpper();
    return words + withLeft(text, left);
}

// Removes the database a failed restore began under a name that was free
// before it, where this computer can reach it. Says what became of it.
QString removePartialDatabase(const QString& host, const QString& databaseFile, bool wasTaken) {
    if (wasTaken) return QString();
    if (isRemoteHost(host) && !isThisComputer(host))
        return QStringLiteral("Whatever the restore began at %1 is on the server %2.")
            .arg(databaseFile, host.trimmed());
    if (!nameTaken(databaseFile))
        return QStringLiteral("No database was left at %1.").arg(databaseFile);
    if (::unlink(QFile::encodeName(databaseFile).constData()) != 0)
        return QStringLiteral("The partial database %1 could not be removed: %2")
            .arg(databaseFile, systemError(errno));
    return QStringLiteral("The partial database %1 was removed.").arg(databaseFile);
}

// A restore through the service connection: this process reads the backup
// and hands it over as the engine asks for it. A backup that ends early then
// ends the restore with an error, where a file read by the engine itself
// would make it ask, on the standard input of the process it runs in, for
// the backup's next volume.
ServiceRun restoreThroughConnection(const RunContext& context, Credentials& credentials,
                                    const QString& host, QIODevice& source,
                                    const QString& databaseFile, FbClient& client,
                                    const ReadProgress& progress = {}) {
    ServiceRequest request = restoreRequest(QString(), databaseFile);
    CountingReader reader(source);
    request.restoreSource = &reader;
    Measure measure;
    measure.kind = GbakMeter::Kind::Restore;
    measure.engineHere = !isRemoteHost(host);
    const qint64 size = source.isSequential() ? -1 : source.size() - source.pos();
    if (progress)
        measure.position = progress;
    else if (size > 0)
        measure.position = [&reader, size]() -> std::optional<std::pair<qint64, qint64>> {
            return std::pair(reader.taken(), size);
        };
    return runService(context, credentials, host, request, QString(), client, &measure);
}

// The words of a failed restore, and the partial database removed.
MaintenanceResult restoreFailure(const QString& host, const QString& backupName,
                                 const QString& databaseFile, bool wasTaken, ServiceRun run) {
    const QString left = removePartialDatabase(host, databaseFile, wasTaken);
    MaintenanceResult result = run.result;
    result.ok = false;
    if (run.incomplete || (!run.outcome.connectionLost() && !run.outcome.stopped &&
                           !run.outcome.timedOut && failureIsInTheBackup(run.result.text))) {
        result.text = withLeft(QStringLiteral("The backup file %1 is incomplete or damaged: %2")
                                   .arg(backupName, run.result.text),
                               left);
        return result;
    }
    result.text = failureText(QStringLiteral("restoring %1 into %2").arg(backupName, databaseFile),
                              host, run, left);
    return result;
}

// The engine makes a new database readable by its group (it sets the mode
// 0660 itself, whatever the umask), while the backup it comes from may be
// readable by its owner only. So a database that the engine in this process
// restores is made in a private folder of this run, given its mode there and
// only then moved to its name, never over anything: from its first byte it
// is no wider than the backup.
//
// The engine opens the database by name (it resolves even /proc/self/fd
// names to the folder's name), so the private folder must be somewhere no
// one else can rename anything on the way to it. Beside the database when
// the database's folder is such a place; otherwise in this user's scratch
// folder, and the restored database is then copied into the database's
// folder through descriptors, under the working name.
class PrivateRestore {
public:
    PrivateRestore(const QString& target, unsigned mode) : target_(target), mode_(mode) {
        const QFileInfo info(target);
        targetDir_ = ::open(QFile::encodeName(info.absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (targetDir_ < 0) {
            error_ =
                QStringLiteral("Cannot open the folder of %1: %2").arg(target, systemError(errno));
            return;
        }
        QString where = info.absolutePath();
        if (!foldersOthersCanChange(where).isEmpty()) {
            where = readyScratchFolder(QString(), &error_);
            if (where.isEmpty()) {
                error_ = QStringLiteral(
                             "Cannot restore %1: its folder may be changed by others, "
                             "and this user's scratch folder cannot be used: %2")
                             .arg(target, error_);
                return;
            }
            copy_ = true;
        }
        // The engine reads "/.." at the start of a name as the folder above,
        // even in "/..name": no leading dots in the folder's name.
        QString name = info.fileName();
        while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
        QString why;
        folder_ =
            WorkFile::beside(where + QLatin1Char('/') + name, QStringLiteral("restoring"), &why);
        if (folder_) folderFd_ = folder_->makeFolder(&why);
        if (folderFd_ < 0) {
            error_ = QStringLiteral("Cannot make a private folder for %1: %2").arg(target, why);
            folder_.reset();
            return;
        }
        inside_ = folder_->path() + QStringLiteral("/restored.fdb");
    }
    ~PrivateRestore() {
        if (folderFd_ >= 0) ::close(folderFd_);
        if (targetDir_ >= 0) ::close(targetDir_);
        // The private folder goes with what is in it (its WorkFile).
    }
    PrivateRestore(const PrivateRestore&) = delete;
    PrivateRestore& operator=(const PrivateRestore&) = delete;

    const QString& error() const { return error_; }
    const QString& inside() const { return inside_; }

    // The restored database takes its mode and its name.
    QString finish() {
        const int fd =
            ::openat(folderFd_, "restored.fdb", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            const int code = fd < 0 ? errno : EPERM;
            if (fd >= 0) ::close(fd);
            return QStringLiteral("The restored database for %1 is not there: %2")
                .arg(target_, systemError(code));
        }
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0)
            return QStringLiteral("Cannot set the permissions of %1: %2")
                .arg(target_, systemError(errno));
        const QByteArray to = QFile::encodeName(QFileInfo(target_).fileName());
        if (copy_) return copyInto(fd, to);
        if (const int code = renameNoReplace(folderFd_, "restored.fdb", targetDir_, to))
            return QStringLiteral("Cannot give the restored database the name %1: %2")
                .arg(target_, systemError(code));
        return named(fd, to);
    }

private:
    // Whether the name now is the file restored; the working file then
    // takes it, and no other, to its final name.
    QString named(int fd, const QByteArray& to) {
        if (!nameIsFile(targetDir_, to, fd))
            return QStringLiteral("The restored database was replaced under the name %1")
                .arg(target_);
        adoptWorkingFile(target_, fd);
        return QString();
    }

    QString copyInto(int from, const QByteArray& to) {
        const int out = ::openat(targetDir_, to.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(mode_ & 0777));
        if (out < 0) return QStringLiteral("Cannot create %1: %2").arg(target_, systemError(errno));
        const auto closeOut = qScopeGuard([out] { ::close(out); });
        const auto cannot = [&](int code) {
            if (nameIsFile(targetDir_, to, out)) ::unlinkat(targetDir_, to.constData(), 0);
            return QStringLiteral("Cannot write %1: %2. The partial database was removed.")
                .arg(target_, systemError(code));
        };
        if (::fchmod(out, static_cast<mode_t>(mode_)) != 0) return cannot(errno);
        off_t in = 0;
        for (;;) {
            const ssize_t n = ::copy_file_range(from, &in, out, nullptr, 1 << 30, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                // An older kernel or file system: through a buffer.
                std::vector<char> buffer(1 << 20);
                for (;;) {
                    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0) return cannot(errno);
                    if (got == 0) break;
                    in += got;
                    for (ssize_t done = 0; done < got;) {
                        const ssize_t w =
                            ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
                        if (w < 0 && errno == EINTR) continue;
                        if (w < 0) return cannot(errno);
                        done += w;
                    }
                }
                break;
            }
            if (n < 0) return cannot(errno);
            if (n == 0) break;
        }
        if (::fsync(out) != 0) return cannot(errno);
        return named(out, to);
    }

    QString target_;
    unsigned mode_;
    int targetDir_ = -1;
    bool copy_ = false;
    std::unique_ptr<WorkFile> folder_;
    int folderFd_ = -1;
    QString inside_;
    QString error_;
};

// A restored database is no wider than the backup it comes from, and its
// owner may always write it (the engine needs to).
unsigned restoredModeFor(const QString& backupFile) {
    struct stat st {};
    if (::stat(QFile::encodeName(openedName(backupFile)).constData(), &st) != 0) return 0600;
    return (static_cast<unsigned>(st.st_mode) & 0660) | 0600;
}

QString restoredText(const QString& backupName, const QString& databaseFile) {
    return QStringLiteral("Database has been restored: %1 into %2").arg(backupName, databaseFile);
}

// A file this process created, written from the worker thread of the
// service. Removed again unless the backup is kept.
class CreatedFile {
public:
    explicit CreatedFile(QString path, WorkFile* work = nullptr)
        : path_(std::move(path)), work_(work) {}
    ~CreatedFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !kept_) removeOwn();
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    // O_EXCL with O_CREAT refuses any existing name, a dangling link
    // included, and never follows a link in the last component.
    // The owner may write while the file is made, whatever its final mode:
    // the engine opens it again by a name of its own, which a file of mode
    // 0400 would refuse.
    QString create(unsigned mode) {
        const QByteArray name = QFile::encodeName(path_);
        mode_ = mode & 0777;
        // A working file is made in the folder its run holds open, and it
        // is this file, through its descriptor, that takes the final name.
        int code = 0;
        if (work_) {
            QString why;
            fd_ = work_->create(mode_ | 0200, &why);
            if (fd_ < 0)
                return QStringLiteral("Cannot create the backup file %1: %2").arg(path_, why);
        } else {
            fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode_ | 0200));
            code = errno;
        }
        if (fd_ < 0) {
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
        if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return writeError(errno);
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
        if (work_) {
            work_->remove();
            return;
        }
        const QByteArray name = QFile::encodeName(path_);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
            ::unlink(name.constData());
    }

    QString path_;
    WorkFile* work_ = nullptr;
    int fd_ = -1;
    unsigned mode_ = 0600;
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

MaintenanceResult backupDbToNewFile(const RunContext& context, Credentials& credentials,
                                    const QString& host, const QString& databaseFile,
                                    const NewBackupFile& file, FbClient& client) {
    MaintenanceResult result;
    result.ok = false;
    CreatedFile out(file.path, file.work);
    result.text = out.create(file.mode);
    if (!result.text.isEmpty()) return result;

    ServiceRequest request;
    const bool embedded = !isRemoteHost(host);
    std::optional<ZstdWriter> compressor;
    std::optional<CompressingPipe> pipe;
    if (file.compress && embedded) {
        // Written by the engine into a pipe, as into the file otherwise; the
        // pipe's name, like the file's, means this process only.
        pipe.emplace(out);
        result.text = pipe->open();
        if (!result.text.isEmpty()) return result;
        request = backupRequest(databaseFile, pipe->engineName(), file.structureOnly);
    } else if (file.compress) {
        // The server sends the backup to this process, which compresses it
        // on its way into the file.
        compressor.emplace(
            [&out](const char* data, qsizetype size) { return out.write(data, size); });
        request = backupRequest(databaseFile, file.path, file.structureOnly);
        request.dataSink = [&compressor](const char* data, qsizetype size) {
            return compressor->write(data, size);
        };
    } else if (!embedded) {
        // The server, whatever its account, sends the backup to this process.
        request = backupRequest(databaseFile, file.path, file.structureOnly);
        request.dataSink = [&out](const char* data, qsizetype size) {
            return out.write(data, size);
        };
    } else {
        // The embedded engine runs in this process and writes the file
        // itself, at the speed of a file backup, through the descriptor of
        // the file created here: no name in the folder is opened again. That
        // name means this process's descriptor only, so the request is
        // pinned to the engine in this process.
        request = backupRequest(databaseFile, out.ownName(), file.structureOnly);
    }
    Measure measure = backupMeasure(host, databaseFile);
    if (request.dataSink) measure.tablesFile.clear();  // no verbose output to follow
    ServiceRun run = runService(context, credentials, host, request,
                                QStringLiteral("Backup created: ") + fileNamePart(file.path),
                                client, &measure, embedded);
    result = run.result;
    QString failure = pipe ? pipe->finish() : QString();
    const QString step = QStringLiteral("backing up %1").arg(databaseFile);
    const QString removed =
        QStringLiteral("No backup was made; the partial file %1 was removed.").arg(file.path);
    if (!result.ok) {
        result.text = failureText(step, host, run, removed);
        return result;
    }
    if (!request.dataSink && !pipe && !out.holdsData())
        failure = QStringLiteral("The backup was not written into %1").arg(file.path);
    if (failure.isEmpty() && compressor) failure = compressor->finish();
    if (failure.isEmpty()) failure = out.finish();
    if (!failure.isEmpty()) {
        result.ok = false;
        result.text = withLeft(failure, removed);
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

QString stoppedText(const QString& finalPath) {
    return QStringLiteral("Stopped before the end: %1 was not made").arg(finalPath);
}

// The engine speaks of the file it wrote; the user knows it by its final name.
MaintenanceResult underFinalName(MaintenanceResult r, const WorkFile& work) {
    // The partial file removed was the working file, never the one the user
    // named: say what became of that one instead.
    const QString partial = QStringLiteral("the partial file %1 was removed.").arg(work.path());
    if (r.text.contains(partial))
        r.text.replace(partial, QFileInfo::exists(work.finalPath())
                                    ? QStringLiteral("its partial copy was removed and %1 is "
                                                     "unchanged.")
                                          .arg(work.finalPath())
                                    : QStringLiteral("its partial copy was removed."));
    r.text.replace(work.path(), work.finalPath());
    r.text.replace(fileNamePart(work.path()), fileNamePart(work.finalPath()));
    return r;
}

}  // namespace

namespace {

NewBackupFile compressedIf(WorkFile& work, const BackupTarget& target) {
    NewBackupFile file{work.path(), target.mode};
    file.compress = target.compress;
    file.work = &work;
    return file;
}

}  // namespace

MaintenanceResult backupDbToFile(const RunContext& context, Credentials& credentials,
                                 const QString& host, const QString& databaseFile,
                                 const BackupTarget& target, const BackupCheck& check,
                                 FbClient& client) {
    const QString finalPath = QFileInfo(target.path).absoluteFilePath();
    if (!target.replace && nameTaken(finalPath))
        return failure(QStringLiteral("The backup file %1 already exists; it is not overwritten")
                           .arg(finalPath));
    QString why;
    const std::unique_ptr<WorkFile> work =
        WorkFile::beside(finalPath, QStringLiteral("part"), &why);
    if (!work) return failure(why);
    MaintenanceResult made = backupDbToNewFile(context, credentials, host, databaseFile,
                                               compressedIf(*work, target), client);
    if (!made.ok) return underFinalName(made, *work);
    made.text = QStringLiteral("Backup created: ") + fileNamePart(finalPath);
    MaintenanceResult result = made;
    if (check) {
        result = check(work->path(), made);
        // A check that could not run says nothing against the backup: it
        // keeps its name, unmarked. One that failed takes it away.
        if (!result.ok && !result.inconclusive) return result;
    }
    // A run told to stop keeps nothing it made meanwhile under a final name.
    if (terminationRequested()) return failure(stoppedText(finalPath));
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

MaintenanceResult backupDbToChosenFile(const RunContext& context, Credentials& credentials,
                                       const QString& host, const QString& databaseFile,
                                       const QString& backupFile, bool serverHere,
                                       const BackupCheck& check, FbClient& client) {
    // A name ending ".zst" is a compressed backup, as the nightly job makes
    // them: the name must not promise what the bytes are not.
    const bool compress = backupFile.endsWith(QLatin1String(".zst"), Qt::CaseInsensitive);
    if (!isRemoteHost(host) || serverHere) {
        // The embedded engine writes as this user: private like the
        // database. A server's backup comes here through its connection and
        // is written by this process, owner-only like every other.
        const unsigned mode = isRemoteHost(host) ? 0600 & backupFileModeFor(databaseFile)
                                                 : backupFileModeFor(databaseFile);
        return backupDbToFile(context, credentials, host, databaseFile,
                              {backupFile, mode, true, compress}, check, client);
    }
    if (compress) {
        MaintenanceResult refused;
        refused.ok = false;
        refused.text = QStringLiteral(
                           "A compressed backup is made on this computer only, and the server %1 "
                           "writes this one on its own: choose a name that does not end in .zst")
                           .arg(host.trimmed());
        return refused;
    }
    // The server writes on its own computer, where no name can be checked
    // from here: it gets one that no earlier file can have.
    const QString written = uniqueServerBackupName(backupFile);
    MaintenanceResult made =
        backupDb(context, credentials, host, databaseFile, written, false, client);
    if (!made.ok) return made;
    made.text = QStringLiteral(
                    "Backup created: %1 on the server %2 (a new name, so that no file "
                    "there is written over)")
                    .arg(written, host.trimmed());
    return check ? check(written, made) : made;
}

namespace {

// A server on this computer creates the database itself, by name, under its
// own account: a name nobody can tell in advance (the run's mark shows in
// its lock file's name), so that nobody can put a link there first.
QString restoreKind(const QString& host) {
    if (!isRemoteHost(host)) return QStringLiteral("restore");
    return QStringLiteral("restore%1")
        .arg(QRandomGenerator::system()->bounded(100000000, 999999999));
}

}  // namespace

MaintenanceResult restoreDbToNewFile(const RunContext& context, Credentials& credentials,
                                     const QString& host, const QString& restoreFile,
                                     const QString& databaseFile, bool serverHere,
                                     FbClient& client) {
    if (isRemoteHost(host) && !serverHere)
        return restoreDb(context, credentials, host, restoreFile, databaseFile, client);
    const QString finalPath = QFileInfo(databaseFile).absoluteFilePath();
    if (nameTaken(finalPath)) return failure(QString::fromLatin1(kDatabaseExistsRefusal));
    QString why;
    const std::unique_ptr<WorkFile> work = WorkFile::beside(finalPath, restoreKind(host), &why);
    if (!work) return failure(why);
    MaintenanceResult result =
        restoreDb(context, credentials, host, restoreFile, work->path(), client);
    if (!result.ok) return underFinalName(result, *work);
    if (terminationRequested()) return failure(stoppedText(finalPath));
    const QString named = work->commit(false);
    if (!named.isEmpty()) return failure(named);
    return underFinalName(result, *work);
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

MaintenanceResult backupDb(const RunContext& context, Credentials& credentials, const QString& host,
                           const QString& databaseFile, const QString& backupFile, bool blankDB,
                           FbClient& client) {
    Measure measure = backupMeasure(host, databaseFile);
    ServiceRun run =
        runService(context, credentials, host, backupRequest(databaseFile, backupFile, blankDB),
                   QStringLiteral("Backup created: ") + fileNamePart(backupFile), client, &measure);
    if (!run.result.ok) {
        run.result.text =
            failureText(QStringLiteral("backing up %1").arg(databaseFile), host, run, QString());
    }
    return run.result;
}

MaintenanceResult restoreDb(const RunContext& context, Credentials& credentials,
                            const QString& host, const QString& restoreFile,
                            const QString& databaseFile, FbClient& client) {
    const QString backupName = fileNamePart(restoreFile);
    const bool here = !isRemoteHost(host) || isThisComputer(host);
    const bool wasTaken = here && nameTaken(databaseFile);
    MaintenanceResult failed;
    failed.ok = false;
    if (wasTaken && !isRemoteHost(host)) {
        failed.text = QString::fromLatin1(kDatabaseExistsRefusal);
        return failed;
    }
    ServiceRun run;
    // A compressed backup (told by its first bytes, whatever its name) is
    // read here and uncompressed as the engine asks for it; nothing
    // uncompressed is written anywhere.
    // A working file of this run is read through the descriptor it was made
    // by: what verification reads is what this run wrote.
    const QString readFrom = openedName(restoreFile);
    QFile plain(readFrom);
    ZstdReader compressed(readFrom);
    const bool isCompressed = here && isCompressedFile(readFrom);
    QIODevice& source = isCompressed ? static_cast<QIODevice&>(compressed) : plain;
    const auto openSource = [&] {
        return isCompressed ? compressed.openFile() : plain.open(QIODevice::ReadOnly);
    };
    // Compressed data found cut short or damaged as it was read stops the
    // restore wherever the engine was: the backup is at fault, and says why.
    const auto blameCompressedData = [&] {
        if (!isCompressed || run.result.ok || compressed.contentFault().isEmpty()) return;
        run.incomplete = true;
        run.result.text = compressed.contentFault();
    };
    ReadProgress progress;
    if (isCompressed)
        progress = [&compressed]() -> std::optional<std::pair<qint64, qint64>> {
            return std::pair(compressed.compressedTaken(), compressed.compressedSize());
        };
    // The backup is on this computer: read here and handed over. A server on
    // this computer may read a file of its own account that this user
    // cannot: it then reads it itself.
    if (here && (!isRemoteHost(host) || openSource())) {
        if (!source.isOpen() && !openSource()) {
            failed.text = QStringLiteral("The backup file %1 cannot be read: %2")
                              .arg(restoreFile, source.errorString());
            return failed;
        }
        if (!isRemoteHost(host)) {
            PrivateRestore target(databaseFile, restoredModeFor(restoreFile));
            if (!target.error().isEmpty()) {
                failed.text = target.error();
                return failed;
            }
            run = restoreThroughConnection(context, credentials, host, source, target.inside(),
                                           client, progress);
            blameCompressedData();
            if (run.result.ok) {
                const QString moved = target.finish();
                if (!moved.isEmpty()) {
                    failed.text = moved;
                    return failed;
                }
            } else {
                // The private folder goes with what the restore began in it.
                run.result.text.replace(target.inside(), databaseFile);
                MaintenanceResult r = restoreFailure(host, backupName, databaseFile, true, run);
                r.text = withLeft(r.text, QStringLiteral("The partial database was removed."));
                return r;
            }
        } else {
            run = restoreThroughConnection(context, credentials, host, source, databaseFile, client,
                                           progress);
            blameCompressedData();
        }
    } else {
        Measure measure;
        measure.kind = GbakMeter::Kind::Restore;
        // A server reads the file where nothing of its reading can be seen.
        run = runService(context, credentials, host, restoreRequest(restoreFile, databaseFile),
                         QString(), client, &measure);
    }
    if (!run.result.ok) return restoreFailure(host, backupName, databaseFile, wasTaken, run);
    run.result.text = restoredText(backupName, databaseFile);
    return run.result;
}

MaintenanceResult backupDbInto(const RunContext& context, Credentials& credentials,
                               const QString& host, const QString& databaseFile, QIODevice& sink,
                               const QString& backupName, bool blankDB, FbClient& client) {
    ServiceRequest request = backupRequest(databaseFile, QString(), blankDB);
    request.dataSink = [&sink](const char* data, qsizetype size) -> QString {
        if (sink.write(data, size) != size)
            return QStringLiteral("The backup cannot be written on this computer: %1")
                .arg(sink.errorString());
        return {};
    };
    Measure measure;  // the output is the backup: the tables are not told
    ServiceRun run = runService(context, credentials, host, request,
                                QStringLiteral("Backup created: ") + backupName, client, &measure);
    if (!run.result.ok) {
        run.result.text =
            failureText(QStringLiteral("backing up %1").arg(databaseFile), host, run, QString());
    }
    return run.result;
}

MaintenanceResult restoreDbFrom(const RunContext& context, Credentials& credentials,
                                const QString& host, QIODevice& source, const QString& backupName,
                                const QString& databaseFile, FbClient& client,
                                const ReadProgress& progress) {
    const bool wasTaken = (!isRemoteHost(host) || isThisComputer(host)) && nameTaken(databaseFile);
    ServiceRun run = restoreThroughConnection(context, credentials, host, source, databaseFile,
                                              client, progress);
    if (!run.result.ok) return restoreFailure(host, backupName, databaseFile, wasTaken, run);
    run.result.text = restoredText(backupName, databaseFile);
    return run.result;
}

}  // namespace nrv
