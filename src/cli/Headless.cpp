#include "Headless.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "DatedBackups.h"
#include "HeadlessOptions.h"
#include "common/ActivityLog.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "common/Termination.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "firebird/Credentials.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/OperationProgress.h"
#include "maintenance/RunFiles.h"
#include "maintenance/ServiceAddress.h"
#include "maintenance/ServiceProgress.h"
#include "maintenance/ThisComputer.h"
#include "maintenance/Validation.h"

namespace nrv {

namespace {

// Where the run in progress writes; set by runHeadless for its length.
std::FILE* g_out = stdout;
std::FILE* g_err = stderr;
bool g_quiet = false;
// Whether the progress line is on the terminal now (to be cleared before
// any other line).
bool g_progressShown = false;

void clearProgressLine() {
    if (!g_progressShown) return;
    std::fputs("\r\x1b[K", g_err);
    std::fflush(g_err);
    g_progressShown = false;
}

void writeLine(std::FILE* stream, const QString& text) {
    clearProgressLine();
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // A nightly job's log shows each line when it happens, not at the end.
    std::fflush(stream);
}
void out(const QString& text) {
    if (!g_quiet) writeLine(g_out, text);
}

int terminalColumns() {
    struct winsize ws {};
    if (::ioctl(::fileno(g_err), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
    return 80;
}

// The progress line: one line on the terminal, drawn over itself.
void drawProgress(const ProgressReport& r) {
    QString line = r.operation;
    if (r.fraction) line += QStringLiteral(" %1%").arg(static_cast<int>(*r.fraction * 100.0), 3);
    const QString detail = progressDetail(r);
    if (!detail.isEmpty()) line += QStringLiteral("  ") + detail;
    const int width = terminalColumns() - 1;
    if (line.size() > width) line = line.left(width);
    const QByteArray bytes = "\r" + line.toUtf8() + "\x1b[K";
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), g_err);
    std::fflush(g_err);
    g_progressShown = true;
}

// Draws the progress line for the length of a run, where it goes to a
// terminal and the run is not quiet.
class ProgressLineScope {
public:
    explicit ProgressLineScope(bool on) : on_(on) {
        if (on_) setProgressReporter(&drawProgress);
    }
    ~ProgressLineScope() {
        if (!on_) return;
        setProgressReporter({});
        setServiceIdleHandler({});
        clearProgressLine();
    }
    ProgressLineScope(const ProgressLineScope&) = delete;
    ProgressLineScope& operator=(const ProgressLineScope&) = delete;

    // What cannot be measured (a validation): how long it has run.
    void followTime(const QString& operation) {
        if (!on_) return;
        clock_.start();
        setServiceIdleHandler([this, operation] {
            QCoreApplication::processEvents();
            if (!shown_.isValid() || shown_.elapsed() >= 200) {
                shown_.start();
                ProgressReport r;
                r.operation = operation;
                r.elapsedMs = clock_.elapsed();
                drawProgress(r);
            }
            return true;
        });
    }

private:
    bool on_;
    QElapsedTimer clock_;
    QElapsedTimer shown_;
};
// Whether the run's own work has come back (after a stop: with what it left).
std::atomic<bool> g_runOver{false};
std::atomic<bool> g_stopClaimed{false};

void err(const QString& text) {
    writeLine(g_err, text);
}

// A run stopped by a signal says so, its working files go, and it ends with
// 128 + the signal's number. Whichever thread comes first does it; the other
// waits for the end.
[[noreturn]] void endStoppedRun(int signal) {
    bool expected = false;
    if (!g_stopClaimed.compare_exchange_strong(expected, true))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    clearProgressLine();
    const QByteArray text = QByteArray("Stopped by ") + signalName(signal) + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), g_err);
    removeAllWorkFiles();
    std::fflush(g_out);
    std::fflush(g_err);
    std::_Exit(128 + signal);
}

// On the signal's thread: the work in progress stops at once and says what
// it stopped; it gets a moment to come back and say so before the run ends
// here regardless.
void stopRun(int signal) {
    for (int waited = 0; waited < 100 && !g_runOver.load(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    endStoppedRun(signal);
}

// The services' output lines, as they arrive.
class ConsoleLog : public ActivityLog {
public:
    void begin(LogKind) override {}
    void append(const QString& line) override { out(line); }
    void setKind(LogKind) override {}
    void end() override {}
};

// Nobody is there to answer: notices go to standard error, questions are
// answered No and file choices cancelled. The headless commands ask nothing;
// this only makes sure a notice from a shared function is not lost.
class ConsolePrompts : public Prompts {
public:
    MsgResult message(const QString& text, MsgKind, MsgButtons buttons) override {
        err(text);
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::OK;
    }
    std::optional<QString> openFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> pickFolder(const QString&, const QString&) override {
        return std::nullopt;
    }
};

// Installs the console log and prompts for the length of a run.
class ConsoleScope {
public:
    ConsoleScope() {
        setActivityLog(&log_);
        setPrompts(&prompts_);
    }
    ~ConsoleScope() {
        setActivityLog(nullptr);
        setPrompts(nullptr);
    }
    ConsoleScope(const ConsoleScope&) = delete;
    ConsoleScope& operator=(const ConsoleScope&) = delete;

private:
    ConsoleLog log_;
    ConsolePrompts prompts_;
};

QString text(const MemTable& t, int row, QLatin1String name) {
    const int i = t.fieldIndex(name);
    return i < 0 ? QString() : t.cell(row, i).toString();
}
bool isRemoteCompany(const MemTable& t, int row) {
    const int i = t.fieldIndex(field::RemoteDatabase);
    return i >= 0 && t.cell(row, i).toBool();
}

// The database as the list shows it: SERVER:PATH for a company on a server.
QString databaseText(const MemTable& t, int row) {
    const QString host = text(t, row, field::ComputerName);
    const QString path = text(t, row, field::DatabasePath);
    return isRemoteHost(host) ? host + QLatin1Char(':') + path : path;
}

// A remote company shows the address its service answers under.
QString remoteText(const MemTable& t, int row) {
    return text(t, row, field::ComputerName) + QStringLiteral("/api?id=") +
           text(t, row, field::DatabasePath);
}

QString listLine(const MemTable& t, int row) {
    const bool remote = isRemoteCompany(t, row);
    return text(t, row, field::CompanyName) + QLatin1Char('\t') +
           (remote ? remoteText(t, row) : databaseText(t, row)) + QLatin1Char('\t') +
           (remote ? QStringLiteral("remote") : QStringLiteral("local"));
}

class Runner {
public:
    Runner(const QString& programDir, std::function<bool(const QString&)> isThisComputer,
           bool terminal, std::function<void(const QString&)> afterBackup)
        : isThisComputer_(std::move(isThisComputer)),
          terminal_(terminal),
          afterBackup_(std::move(afterBackup)) {
        config_.appPath = QDir(programDir).absolutePath() + QLatin1Char('/');
    }

    HeadlessExit run(const HeadlessOptions& o) {
        using Command = HeadlessOptions::Command;
        if (!loadConfig()) return HeadlessExit::Failed;
        ProgressLineScope progressLine(terminal_ && !o.quiet);
        if (o.command == Command::Validate) progressLine.followTime(QStringLiteral("Validating"));
        switch (o.command) {
            case Command::List:
                return list();
            case Command::Backup:
                return backup(o);
            case Command::Validate:
                return validate(o);
            case Command::Restore:
                return restore(o);
            case Command::Help:
            case Command::Version:
                break;
        }
        return HeadlessExit::Usage;
    }

private:
    bool loadConfig() {
        try {
            config_.loadReadOnly();
        } catch (const Error& e) {
            // The reader's message names the file and what is wrong with it.
            err(e.message());
            return false;
        }
        return true;
    }

    HeadlessExit list() {
        const MemTable& t = config_.companies();
        for (int row = 0; row < t.allRecordCount(); ++row) out(listLine(t, row));
        return HeadlessExit::Ok;
    }

    // The row of the company named exactly so; an error naming the
    // candidates when there is none or more than one.
    std::optional<int> findCompany(const QString& name) {
        const MemTable& t = config_.companies();
        QList<int> rows;
        for (int row = 0; row < t.allRecordCount(); ++row)
            if (text(t, row, field::CompanyName) == name) rows << row;
        if (rows.size() == 1) return rows.first();

        QString message;
        QList<int> candidates = rows;
        if (rows.isEmpty()) {
            if (t.allRecordCount() == 0) {
                err(QStringLiteral("No company is named \"%1\": %2 lists no companies")
                        .arg(name, config_.configFilePath()));
                return std::nullopt;
            }
            message = QStringLiteral("No company is named \"%1\". The companies are:").arg(name);
            for (int row = 0; row < t.allRecordCount(); ++row) candidates << row;
        } else {
            message = QStringLiteral(
                          "%1 companies are named \"%2\"; give each a name of its own in the "
                          "configuration window. They are:")
                          .arg(rows.size())
                          .arg(name);
        }
        for (int row : candidates) message += QStringLiteral("\n  ") + listLine(t, row);
        err(message);
        return std::nullopt;
    }

    // The local company to work on; nullopt (with the message given, and
    // exit set) when there is none.
    std::optional<CompanyDatabase> localCompany(const QString& name, HeadlessExit& exit) {
        const std::optional<int> row = findCompany(name);
        if (!row) {
            exit = HeadlessExit::Usage;
            return std::nullopt;
        }
        const MemTable& t = config_.companies();
        exit = HeadlessExit::Failed;
        if (isRemoteCompany(t, *row)) {
            err(QStringLiteral("\"%1\" is a remote company: its database is maintained by the "
                               "remote database service, not from here")
                    .arg(name));
            return std::nullopt;
        }
        const CompanyDatabase db = companyDatabaseAt(t, *row);
        if (!db.problem.isEmpty()) {
            err(db.problem);
            return std::nullopt;
        }
        if (db.path.trimmed().isEmpty()) {
            err(QStringLiteral("\"%1\" has no database path").arg(name));
            return std::nullopt;
        }
        return db;
    }

    // What runs that were ended by force left in folder goes, and is told.
    void removeLeftoversIn(const QString& folder) {
        for (const QString& f : removeLeftovers(folder))
            out(QStringLiteral("Removed what an ended run left: %1").arg(f));
    }

    HeadlessExit backup(const HeadlessOptions& o) {
        HeadlessExit exit = HeadlessExit::Failed;
        const std::optional<CompanyDatabase> db = localCompany(o.company, exit);
        if (!db) return exit;
        // Whether the database's folder is the folder seen here.
        const bool here = isThisComputer_(db->host);
        DatedBackups dated(db->path);
        Credentials credentials(&config_.alternateUser());
        if (o.verify && o.to.isEmpty() && !here) {
            err(QStringLiteral("--verify needs the backup on this computer: the database's server "
                               "%1 is another computer; give --to FILE")
                    .arg(db->host.trimmed()));
            return HeadlessExit::Usage;
        }
        // Held until the pruning is over: no other run prunes this run's
        // backup, or backs up while this one counts.
        const QString shown =
            isRemoteHost(db->host) ? db->host.trimmed() + QLatin1Char(':') + db->path : db->path;
        const DatabaseLock::Taken lock = DatabaseLock::take(db->host, db->path, shown, here);
        if (!lock.lock) {
            err(lock.refusal);
            return HeadlessExit::Busy;
        }
        if (here && o.to.isEmpty()) dated.holdFolder();

        MaintenanceResult result;
        QString file;
        bool verifying = false;
        if (!o.to.isEmpty() || here) {
            // Written by this process into a file it creates, whatever the
            // server: never over an existing file, never through a link, and
            // under a working name until it is complete (and verified).
            file = o.to.isEmpty() ? dated.fileFor(QDateTime::currentDateTime())
                                  : QFileInfo(o.to).absoluteFilePath();
            removeLeftoversIn(QFileInfo(file).absolutePath());
            const unsigned mode = here ? backupFileModeFor(db->path) : 0600;
            const BackupCheck check = [&](const QString& written, const MaintenanceResult& made) {
                out(made.text);
                if (afterBackup_) afterBackup_(written);
                if (!o.verify) return made;
                verifying = true;
                MaintenanceResult verified = verifyBackup(credentials, written, made.tableCounts);
                if (!verified.ok)
                    verified.text += QStringLiteral(
                        "\nThe backup was removed: a backup that is not "
                        "verified never keeps a backup's name");
                return verified;
            };
            result = backupDbToFile(credentials, db->host, db->path, {file, mode, false}, check);
        } else {
            // Beside the database on the other computer, written by its server.
            file = dated.fileFor(QDateTime::currentDateTime());
            result = backupDb(credentials, db->host, db->path, file, false);
        }
        if (!result.ok) {
            err(result.text);
            if (verifying && o.keep)
                err(
                    QStringLiteral("Old backups were not removed (--keep): the new backup is "
                                   "not verified"));
            return HeadlessExit::Failed;
        }
        if (o.verify || (o.to.isEmpty() && !here)) out(result.text);
        if (o.to.isEmpty() && !here && afterBackup_) afterBackup_(file);

        if (!o.keep) return HeadlessExit::Ok;
        if (!here) {
            err(QStringLiteral("Old backups were not removed (--keep): the database's folder is "
                               "on the server %1, not on this computer")
                    .arg(db->host.trimmed()));
            return HeadlessExit::Ok;
        }
        const DatedBackups::Pruning p = dated.prune(*o.keep, file, QDateTime::currentDateTime());
        for (const QString& f : p.future)
            err(QStringLiteral("A backup dated in the future is neither counted nor removed: %1")
                    .arg(f));
        if (!p.oldNamesLeft.isEmpty()) err(p.oldNamesLeft);
        for (const QString& f : p.removed) out(QStringLiteral("Removed old backup: %1").arg(f));
        for (const QString& f : p.failures)
            err(QStringLiteral("Cannot remove an old backup: %1").arg(f));
        return p.failures.isEmpty() ? HeadlessExit::Ok : HeadlessExit::Failed;
    }

    HeadlessExit validate(const HeadlessOptions& o) {
        HeadlessExit exit = HeadlessExit::Failed;
        const std::optional<CompanyDatabase> db = localCompany(o.company, exit);
        if (!db) return exit;
        Credentials credentials(&config_.alternateUser());
        const MaintenanceResult result =
            validateDb(credentials, db->host, db->path, parseValidateMode(o.mode), {});
        if (!result.ok) {
            err(result.text);
            return HeadlessExit::Failed;
        }
        out(result.text);
        return HeadlessExit::Ok;
    }

    HeadlessExit restore(const HeadlessOptions& o) {
        const QString backupFile = QFileInfo(o.backupFile).absoluteFilePath();
        const QString database = QFileInfo(o.to).absoluteFilePath();
        if (!QFileInfo::exists(backupFile)) {
            err(QStringLiteral("The backup file %1 does not exist").arg(backupFile));
            return HeadlessExit::Failed;
        }
        const DatabaseLock::Taken lock = DatabaseLock::take(QString(), database, database, true);
        if (!lock.lock) {
            err(lock.refusal);
            return HeadlessExit::Busy;
        }
        removeLeftoversIn(QFileInfo(database).absolutePath());
        // A link counts as taken, a dangling one too: the engine would create
        // the file it points to.
        if (nameTaken(database)) {
            err(QString::fromLatin1(kDatabaseExistsRefusal));
            return HeadlessExit::Failed;
        }
        Credentials credentials(&config_.alternateUser());
        // Made under a working name, and named so only once complete.
        const MaintenanceResult result =
            restoreDbToNewFile(credentials, QString(), backupFile, database, true);
        if (!result.ok) {
            err(result.text);
            return HeadlessExit::Failed;
        }
        out(result.text);
        return HeadlessExit::Ok;
    }

    std::function<bool(const QString&)> isThisComputer_;
    bool terminal_ = false;
    std::function<void(const QString&)> afterBackup_;
    ClientConfig config_;
};

}  // namespace

HeadlessExit runHeadless(const QStringList& args, const QString& programDir) {
    return runHeadless(args, programDir, HeadlessSystem{&isThisComputer, stdout, stderr, {}, {}});
}

HeadlessExit runHeadless(const QStringList& args, const QString& programDir,
                         const HeadlessSystem& system) {
    struct Streams {
        Streams(std::FILE* o, std::FILE* e) {
            g_out = o;
            g_err = e;
        }
        ~Streams() {
            g_out = stdout;
            g_err = stderr;
            g_quiet = false;
            g_progressShown = false;
        }
    } streams(system.out, system.err);
    const HeadlessParse parsed = parseHeadlessOptions(args);
    const QString program = QCoreApplication::applicationName();
    if (!parsed.options) {
        err(QStringLiteral("%1: %2\nTry '%1 --help' for more information.")
                .arg(program, parsed.error));
        return HeadlessExit::Usage;
    }
    const HeadlessOptions& o = *parsed.options;
    if (o.command == HeadlessOptions::Command::Help) {
        std::fputs(headlessUsage(program).toUtf8().constData(), g_out);
        std::fflush(g_out);
        return HeadlessExit::Ok;
    }
    if (o.command == HeadlessOptions::Command::Version) {
        out(program + QLatin1Char(' ') + QCoreApplication::applicationVersion());
        return HeadlessExit::Ok;
    }
    ConsoleScope console;
    g_quiet = o.quiet;
    struct StopScope {
        StopScope() { setStopAction(&stopRun); }
        ~StopScope() { setStopAction({}); }
    } stops;
    const bool terminal =
        system.isTerminal ? system.isTerminal(g_err) : ::isatty(::fileno(g_err)) == 1;
    const HeadlessExit exit =
        Runner(programDir, system.isThisComputer ? system.isThisComputer : &isThisComputer,
               terminal, system.afterBackup)
            .run(o);
    g_runOver = true;
    if (terminationRequested() && terminationSignal() != 0) endStoppedRun(terminationSignal());
    return exit;
}

}  // namespace nrv
