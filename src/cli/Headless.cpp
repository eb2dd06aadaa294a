#include "Headless.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "DatedBackups.h"
#include "HeadlessOptions.h"
#include "common/ActivityLog.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "common/RunContext.h"
#include "common/Termination.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "firebird/Credentials.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/BackupVerify.h"
#include "maintenance/CompressedBackup.h"
#include "maintenance/MaintenanceResult.h"
#include "maintenance/RunFiles.h"
#include "maintenance/ServiceAddress.h"
#include "maintenance/ThisComputer.h"
#include "maintenance/Validation.h"

namespace nrv {

namespace {

// The journal's priorities (syslog's levels) that the lines carry.
enum class LinePriority { Error = 3, Warning = 4, Info = 6 };

QString hexDigits(char16_t u, int width) {
    return QString::number(u, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// Text as a line may show it: every control character (an escape sequence
// would drive the terminal, a line break would start a line of its own)
// written as \n, \r, \t or \xHH, and the line and paragraph separators
// as \uHHHH. keep: the characters left as they are (a message's own line
// breaks, the tabs between the columns of --list). withBackslash: a
// backslash is doubled, so that what is shown tells the characters apart.
QString escapedText(const QString& text, bool withBackslash, const QString& keep = {}) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (keep.contains(c))
            shown += c;
        else if (u == u'\\' && withBackslash)
            shown += QStringLiteral("\\\\");
        else if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            shown += QStringLiteral("\\x") + hexDigits(u, 2);
        else if (u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u") + hexDigits(u, 4);
        else
            shown += c;
    }
    return shown;
}

// A company's name in a line: anyone who may change the company list names
// the companies, so no name may forge a line or reach the terminal.
QString shownName(const QString& name) {
    return escapedText(name, true);
}

// Where one run writes: its output and error streams, whether it is quiet,
// whether its lines carry the journal's priorities (under systemd), and the
// progress line on the terminal.
class Console {
public:
    Console(std::FILE* out, std::FILE* err)
        : out_(out), err_(err), journal_(!qEnvironmentVariableIsEmpty("JOURNAL_STREAM")) {}

    std::FILE* outStream() const { return out_; }
    std::FILE* errStream() const { return err_; }
    bool journal() const { return journal_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // How the lines name the files that the run reaches by a path of its
    // own (through a folder it holds open); empty: as they are.
    void setPathsShown(std::function<QString(QString)> shown) { pathsShown_ = std::move(shown); }

    void clearProgressLine() {
        if (!progressShown_) return;
        std::fputs("\r\x1b[K", err_);
        std::fflush(err_);
        progressShown_ = false;
    }

    void writeLine(std::FILE* stream, const QString& given, LinePriority priority) {
        clearProgressLine();
        // Whatever a line quotes (a company's database, a server's message)
        // drives no terminal; the message's own line breaks and the tabs
        // of --list stay.
        const QString text =
            escapedText(pathsShown_ ? pathsShown_(given) : given, false, QStringLiteral("\n\t"));
        QByteArray bytes;
        if (journal_) {
            // The journal reads a priority at the start of every line, so
            // each line of a message carries it.
            const QByteArray mark = '<' + QByteArray::number(static_cast<int>(priority)) + '>';
            for (const QString& line : text.split(QLatin1Char('\n')))
                bytes += mark + line.toUtf8() + '\n';
        } else {
            bytes = text.toUtf8() + '\n';
        }
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
        // A nightly job's log shows each line when it happens, not at the end.
        std::fflush(stream);
    }
    void out(const QString& text) {
        if (!quiet_) writeLine(out_, text, LinePriority::Info);
    }
    // What went on but needs a look: printed when quiet too.
    void warn(const QString& text) { writeLine(err_, text, LinePriority::Warning); }
    void err(const QString& text) { writeLine(err_, text, LinePriority::Error); }

    // The progress line: one line on the terminal, drawn over itself.
    void drawProgress(const ProgressReport& r) {
        QString line = r.operation;
        if (r.fraction)
            line += QStringLiteral(" %1%").arg(static_cast<int>(*r.fraction * 100.0), 3);
        const QString detail = progressDetail(r);
        if (!detail.isEmpty()) line += QStringLiteral("  ") + detail;
        line = escapedText(line, false);
        const int width = terminalColumns() - 1;
        if (line.size() > width) line = line.left(width);
        const QByteArray bytes = "\r" + line.toUtf8() + "\x1b[K";
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), err_);
        std::fflush(err_);
        progressShown_ = true;
    }

private:
    int terminalColumns() const {
        struct winsize ws {};
        if (::ioctl(::fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
        return 80;
    }

    std::FILE* out_;
    std::FILE* err_;
    bool quiet_ = false;
    bool journal_ = false;
    std::function<QString(QString)> pathsShown_;
    // Whether the progress line is on the terminal now (to be cleared
    // before any other line).
    bool progressShown_ = false;
};

// A run's progress: the progress line, where it goes to a terminal and the
// run is not quiet (on); nothing otherwise.
class TerminalProgress final : public Progress {
public:
    TerminalProgress(Console& console, bool on) : console_(console), on_(on) {}

    bool measures() const override { return on_; }
    void measure(const ProgressReport& report) override {
        if (on_) console_.drawProgress(report);
    }

private:
    Console& console_;
    bool on_;
};

// How the run ends, decided once, when its own work comes back: kWorking
// until then; kStopped when a stopping signal came before (the work was
// stopped, or may have been); else the run's own exit status. A signal
// that comes after that changes nothing: the work it would stop is done.
constexpr int kWorking = -1;
constexpr int kStopped = -2;
std::atomic<int> g_runEnd{kWorking};
std::atomic<bool> g_stopClaimed{false};

// Ends the process with the status of a run that was over before it was
// told to stop.
[[noreturn]] void endFinishedRun(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

// A run stopped by a signal says so, its working files go, and it ends with
// 128 + the signal's number. Whichever thread comes first does it; the other
// waits for the end.
[[noreturn]] void endStoppedRun(Console& console, int signal) {
    bool expected = false;
    if (!g_stopClaimed.compare_exchange_strong(expected, true))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    console.clearProgressLine();
    const QByteArray text =
        QByteArray(console.journal() ? "<3>" : "") + "Stopped by " + signalName(signal) + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), console.errStream());
    removeAllWorkFiles();
    std::fflush(console.outStream());
    std::fflush(console.errStream());
    std::_Exit(128 + signal);
}

// On the signal's thread: the work in progress stops at once and says what
// it stopped; it gets a moment to come back and say so before the run ends
// here regardless. A run whose work was over before the signal ends with
// its own status.
void stopRun(Console& console, int signal) {
    for (int waited = 0; waited < 100 && g_runEnd.load() == kWorking; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int end = g_runEnd.load();
    if (end >= 0) endFinishedRun(end);
    endStoppedRun(console, signal);
}

// The services' output lines, as they arrive.
class ConsoleLog : public ActivityLog {
public:
    explicit ConsoleLog(Console& console) : console_(console) {}
    void begin(LogKind) override {}
    void append(const QString& line) override { console_.out(line); }
    void setKind(LogKind) override {}
    void end() override {}

private:
    Console& console_;
};

// Nobody is there to answer: notices go to standard error, questions are
// answered No and file choices cancelled. The headless commands ask nothing;
// this only makes sure a notice from a shared function is not lost.
class ConsolePrompts : public Prompts {
public:
    explicit ConsolePrompts(Console& console) : console_(console) {}
    MsgResult message(const QString& text, MsgKind, MsgButtons buttons) override {
        console_.err(text);
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::OK;
    }
    std::optional<QString> openFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> pickFolder(const QString&, const QString&) override {
        return std::nullopt;
    }

private:
    Console& console_;
};

// A company whose name is empty or blanks only.
constexpr const char* kNamelessRefusal =
    "a company without a name cannot be told apart; name it in the configuration window";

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

// A column of --list: a tab or line break in it would make columns or
// lines of its own.
QString shownColumn(const QString& text) {
    return escapedText(text, false);
}

QString listLine(const MemTable& t, int row) {
    const bool remote = isRemoteCompany(t, row);
    return shownName(text(t, row, field::CompanyName)) + QLatin1Char('\t') +
           shownColumn(remote ? remoteText(t, row) : databaseText(t, row)) + QLatin1Char('\t') +
           (remote ? QStringLiteral("remote") : QStringLiteral("local"));
}

class Runner {
public:
    Runner(Console& console, const QString& programDir,
           std::function<bool(const QString&)> isThisComputer, QString program, bool terminal,
           std::function<void(const QString&)> afterBackup)
        : console_(console),
          log_(console),
          prompts_(console),
          isThisComputer_(std::move(isThisComputer)),
          program_(std::move(program)),
          terminal_(terminal),
          afterBackup_(std::move(afterBackup)) {
        config_.setAppPath(QDir(programDir).absolutePath() + QLatin1Char('/'));
    }

    HeadlessExit run(const HeadlessOptions& o) {
        using Command = HeadlessOptions::Command;
        if (!loadConfig()) return HeadlessExit::Failed;
        // This run's context: its lines and notices go to the console, its
        // progress to the progress line where it goes to a terminal and the
        // run is not quiet.
        const bool progressLine = terminal_ && !o.quiet;
        TerminalProgress progress(console_, progressLine);
        RunContext context(prompts_, log_, progress);
        // What cannot be measured (a validation): how long it has run.
        QElapsedTimer clock;
        QElapsedTimer shown;
        if (progressLine && o.command == Command::Validate) {
            clock.start();
            context.idle = [this, &clock, &shown] {
                QCoreApplication::processEvents();
                if (!shown.isValid() || shown.elapsed() >= 200) {
                    shown.start();
                    ProgressReport r;
                    r.operation = QStringLiteral("Validating");
                    r.elapsedMs = clock.elapsed();
                    console_.drawProgress(r);
                }
                return true;
            };
        }
        const HeadlessExit exit = runCommand(context, o);
        if (progressLine) console_.clearProgressLine();
        return exit;
    }

private:
    HeadlessExit runCommand(const RunContext& context, const HeadlessOptions& o) {
        using Command = HeadlessOptions::Command;
        switch (o.command) {
            case Command::List:
                return list();
            case Command::Backup:
                return backup(context, o);
            case Command::Validate:
                return validate(context, o);
            case Command::Restore:
                return restore(context, o);
            case Command::Status:
                return status(o);
            case Command::Help:
            case Command::Version:
                break;
        }
        return HeadlessExit::Usage;
    }

    void out(const QString& text) { console_.out(text); }
    void warn(const QString& text) { console_.warn(text); }
    void err(const QString& text) { console_.err(text); }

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
                        .arg(shownName(name), config_.configFilePath()));
                return std::nullopt;
            }
            message = QStringLiteral("No company is named \"%1\". The companies are:")
                          .arg(shownName(name));
            for (int row = 0; row < t.allRecordCount(); ++row) candidates << row;
        } else {
            message = QStringLiteral(
                          "%1 companies are named \"%2\"; give each a name of its own in the "
                          "configuration window. They are:")
                          .arg(rows.size())
                          .arg(shownName(name));
        }
        for (int row : candidates) message += QStringLiteral("\n  ") + listLine(t, row);
        err(message);
        return std::nullopt;
    }

    // The local company to work on; nullopt (with the message given, and
    // exit set) when there is none.
    std::optional<CompanyDatabase> localCompany(const QString& name, HeadlessExit& exit) {
        if (name.trimmed().isEmpty()) {
            QString refusal = QString::fromLatin1(kNamelessRefusal);
            refusal[0] = refusal[0].toUpper();
            err(refusal);
            exit = HeadlessExit::Usage;
            return std::nullopt;
        }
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
                    .arg(shownName(name)));
            return std::nullopt;
        }
        const CompanyDatabase db = companyDatabaseAt(t, *row);
        if (!db.problem.isEmpty()) {
            err(db.problem);
            return std::nullopt;
        }
        if (db.path.trimmed().isEmpty()) {
            err(QStringLiteral("%1: no database path in the company list").arg(shownName(name)));
            return std::nullopt;
        }
        return db;
    }

    // What runs that were ended by force left in folder goes, and is told.
    void removeLeftoversIn(const QString& folder) {
        for (const QString& f : removeLeftovers(folder))
            out(QStringLiteral("Removed what an ended run left: %1").arg(f));
    }

    HeadlessExit backup(const RunContext& context, const HeadlessOptions& o) {
        if (o.all) return backupAll(o);
        HeadlessExit exit = HeadlessExit::Failed;
        const std::optional<CompanyDatabase> db = localCompany(o.company, exit);
        if (!db) return exit;
        // Whether the database's folder is the folder seen here.
        const bool here = isThisComputer_(db->host);
        // Whether this process writes the backup file: always but for a
        // dated backup beside a database on another computer.
        const bool writtenHere = !o.to.isEmpty() || !o.toDir.isEmpty() || here;
        const QString root = o.toDir.isEmpty() ? QString() : QFileInfo(o.toDir).absoluteFilePath();
        DatedBackups dated =
            root.isEmpty() ? DatedBackups(db->path) : DatedBackups(db->path, root, o.company);
        Credentials credentials(&config_.alternateUser());
        for (const auto& [asked, what] :
             {std::pair{o.verify, "--verify"}, std::pair{o.compress, "--compress"}}) {
            if (asked && !writtenHere) {
                err(QStringLiteral("%1 needs the backup on this computer: the database's server "
                                   "%2 is another computer; give --to FILE or --to-dir DIR")
                        .arg(QLatin1String(what), db->host.trimmed()));
                return HeadlessExit::Usage;
            }
        }
        if (!root.isEmpty()) {
            // The company's own folder, made when missing: a link in its
            // place, or a folder of another user, would take the backups
            // (and the pruning) where it leads.
            QString why;
            if (dated.holdFolder(true, &why) != DatedBackups::Hold::Held) {
                err(why.isEmpty() ? QStringLiteral("Cannot make the folder %1").arg(dated.folder())
                                  : why);
                return HeadlessExit::Failed;
            }
            const QString shared = sharedFolderRefusal(root, o.company);
            if (!shared.isEmpty()) {
                err(shared);
                dated.removeFolderIfMadeAndEmpty();
                return HeadlessExit::Failed;
            }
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
        // The folder of the dated backups beside the database, when it is
        // one of this computer.
        QString notHeld;
        if (o.to.isEmpty() && here && root.isEmpty() &&
            dated.holdFolder(false, &notHeld) == DatedBackups::Hold::Missing)
            notHeld = QStringLiteral("the folder %1 does not exist").arg(dated.folder());
        // The lines name the files of the held folder by its own path.
        console_.setPathsShown([&dated](QString text) { return dated.shown(std::move(text)); });
        struct PathsShownScope {
            Console& console;
            ~PathsShownScope() { console.setPathsShown({}); }
        } pathsShown{console_};

        MaintenanceResult result;
        QString file;
        bool verifying = false;
        // The file that was verified, as it was then.
        std::optional<DatedBackups::FileId> verifiedFile;
        if (writtenHere) {
            // Written by this process into a file it creates, whatever the
            // server: never over an existing file, never through a link, and
            // under a working name until it is complete (and verified). A
            // dated backup goes through the folder held open, wherever its
            // name leads meanwhile.
            file = o.to.isEmpty() ? dated.fileFor(QDateTime::currentDateTime(), o.compress)
                                  : QFileInfo(o.to).absoluteFilePath();
            const QString target = o.to.isEmpty() ? dated.throughHeld(file) : file;
            removeLeftoversIn(QFileInfo(target).absolutePath());
            // And the copies that verifications ended by force left.
            if (o.verify) {
                QString unusable;
                const QString scratch = readyScratchFolder(
                    o.scratch.isEmpty() ? QString() : QFileInfo(o.scratch).absoluteFilePath(),
                    &unusable);
                if (!scratch.isEmpty()) removeLeftoversIn(scratch);
            }
            const unsigned mode = here ? backupFileModeFor(db->path) : 0600;
            const BackupCheck check = [&](const QString& written, const MaintenanceResult& made) {
                out(made.text);
                if (afterBackup_) afterBackup_(written);
                if (!o.verify) return made;
                verifying = true;
                const VerifyOptions scratch{
                    o.scratch.isEmpty() ? QString() : QFileInfo(o.scratch).absoluteFilePath()};
                MaintenanceResult verified =
                    verifyBackup(context, credentials, written, made.tableCounts, scratch);
                if (verified.ok)
                    verifiedFile = DatedBackups::regularFileId(written);
                else if (!verified.inconclusive)
                    verified.text += QStringLiteral(
                        "\nThe backup was removed: a backup that is not "
                        "verified never keeps a backup's name");
                return verified;
            };
            result = backupDbToFile(context, credentials, db->host, db->path,
                                    {target, mode, false, o.compress}, check);
        } else {
            // Beside the database on the other computer, written by its server.
            file = dated.fileFor(QDateTime::currentDateTime());
            result = backupDb(context, credentials, db->host, db->path, file, false);
        }
        if (!result.ok) {
            err(result.text);
            // A company's folder this run made holds nothing of a backup
            // that failed. It goes while this run still holds the database,
            // so no other run of the company is working in it.
            dated.removeFolderIfMadeAndEmpty();
            // A verification that could not run says nothing against the
            // backup: it keeps its name, but nothing vouches for it.
            if (verifying && result.inconclusive &&
                DatedBackups::regularFileId(o.to.isEmpty() ? dated.throughHeld(file) : file))
                warn(QStringLiteral("The backup was kept, not verified: %1").arg(file));
            if (verifying && o.keep)
                err(
                    QStringLiteral("Old backups were not removed (--keep): the new backup is "
                                   "not verified"));
            return HeadlessExit::Failed;
        }
        // A backup written here said so as it was made.
        if (o.verify || !writtenHere) out(result.text);
        if (!writtenHere && afterBackup_) afterBackup_(file);
        // --status and --keep tell a verified backup by this mark; without
        // it the backup only counts as not verified.
        if (o.verify && o.to.isEmpty()) {
            const QString failure =
                !verifiedFile
                    ? QStringLiteral("%1 could not be looked at after it was verified").arg(file)
                    : dated.markVerified(file, result.text, verifiedFile);
            if (!failure.isEmpty())
                warn(QStringLiteral("The backup is not marked as verified: %1").arg(failure));
        }

        if (!o.keep) return HeadlessExit::Ok;
        if (!here && root.isEmpty()) {
            warn(QStringLiteral("Old backups were not removed (--keep): the database's folder is "
                                "on the server %1, not on this computer")
                     .arg(db->host.trimmed()));
            return HeadlessExit::Ok;
        }
        // With --verify only backups proved so count: the newest N of them
        // are kept, whatever came between.
        const DatedBackups::Pruning p =
            dated.prune(*o.keep, file, QDateTime::currentDateTime(), o.verify);
        if (!p.refused.isEmpty() || !dated.held()) {
            err(QStringLiteral("Old backups were not removed (--keep): %1")
                    .arg(notHeld.isEmpty() ? p.refused : notHeld));
            return HeadlessExit::Failed;
        }
        for (const DatedBackups::Foreign& f : p.foreign) warn(foreignText(f, true));
        for (const QString& f : p.future)
            warn(QStringLiteral("A backup dated in the future is neither counted nor removed: %1")
                     .arg(f));
        for (const QString& f : p.newer)
            out(QStringLiteral("A backup made after this one is neither counted nor removed: %1")
                    .arg(f));
        if (!p.oldNamesLeft.isEmpty()) warn(p.oldNamesLeft);
        for (const QString& f : p.removed) out(QStringLiteral("Removed old backup: %1").arg(f));
        for (const QString& f : p.failures)
            err(QStringLiteral("Cannot remove an old backup: %1").arg(f));
        return p.failures.isEmpty() ? HeadlessExit::Ok : HeadlessExit::Failed;
    }

    // A file of another user under a backup's name: not this run's to
    // count, show or remove.
    static QString foreignText(const DatedBackups::Foreign& f, bool pruning) {
        return QStringLiteral(
                   "A file named as a backup belongs to another user (uid %1): it is "
                   "%2: %3")
            .arg(f.owner)
            .arg(pruning ? QStringLiteral("neither counted nor removed")
                         : QStringLiteral("not counted"),
                 f.path);
    }

    // Two companies whose folders under root are one folder (as "Acme" and
    // "ACME" are where case is not told apart) would count and remove each
    // other's backups.
    static QString sharedFolderText(const QString& company, const QStringList& group,
                                    const QString& root) {
        QStringList others;
        for (const QString& name : group)
            if (name != company) others << QLatin1Char('"') + shownName(name) + QLatin1Char('"');
        return QStringLiteral(
                   "the backup folder of \"%1\" under %2 is also the folder of %3 (one folder "
                   "by two names, as on a file system that does not tell upper and lower case "
                   "apart): their backups could not be told apart")
            .arg(shownName(company), root, others.join(QStringLiteral(" and ")));
    }

    // Why the company's folder under root may not take its backups: another
    // company's folder there is the same folder. Empty when none is.
    QString sharedFolderRefusal(const QString& root, const QString& company) const {
        const MemTable& t = config_.companies();
        QList<DatedBackups::NamedFolder> folders{
            {company, DatedBackups::folderForCompany(root, company)}};
        for (int row = 0; row < t.allRecordCount(); ++row) {
            const QString name = text(t, row, field::CompanyName);
            if (!name.trimmed().isEmpty() && name != company)
                folders.append({name, DatedBackups::folderForCompany(root, name)});
        }
        for (const QStringList& group : DatedBackups::sameFolders(folders))
            if (group.contains(company)) {
                QString refusal = sharedFolderText(company, group, root);
                refusal[0] = refusal[0].toUpper();
                return refusal + QStringLiteral("; nothing was backed up");
            }
        return {};
    }

    // Every local company, each backed up by a run of this program of its
    // own (--backup COMPANY with the same options): one company's failure,
    // crash or stop cannot cut another's backup, and each run's lines are
    // its own. Up to o.jobs runs at once; each company's lines are printed
    // together, each starting with its name, when its run ends.
    HeadlessExit backupAll(const HeadlessOptions& o) {
        const MemTable& t = config_.companies();
        QHash<QString, int> namesUsed;
        for (int row = 0; row < t.allRecordCount(); ++row)
            ++namesUsed[text(t, row, field::CompanyName)];

        QList<CompanyRun> runs;
        QStringList failures;
        int skipped = 0;
        // The databases already taken, by where they are, with the first
        // company on each.
        QHash<QString, QString> databases;
        for (int row = 0; row < t.allRecordCount(); ++row) {
            const QString name = text(t, row, field::CompanyName);
            // A name of blanks only names nothing anybody could tell apart.
            const bool nameless = name.trimmed().isEmpty();
            const QString shown = nameless ? QStringLiteral("(no name)") : shownName(name);
            auto fail = [&](const QString& why) {
                err(shown + QStringLiteral(": ") + why);
                failures << failureEntry(shown, why);
            };
            if (isRemoteCompany(t, row)) {
                out(shown + QStringLiteral(": skipped, a remote company (its database is "
                                           "maintained by the remote database service)"));
                ++skipped;
                continue;
            }
            if (nameless) {
                fail(QString::fromLatin1(kNamelessRefusal));
                continue;
            }
            if (namesUsed.value(name) > 1) {
                fail(QStringLiteral("%1 companies have this name; give each a name of its own "
                                    "in the configuration window")
                         .arg(namesUsed.value(name)));
                continue;
            }
            const CompanyDatabase db = companyDatabaseAt(t, row);
            if (!db.problem.isEmpty()) {
                fail(db.problem);
                continue;
            }
            if (db.path.trimmed().isEmpty()) {
                fail(QStringLiteral("no database path in the company list"));
                continue;
            }
            const QString key = databaseKey(db);
            if (databases.contains(key)) {
                out(QStringLiteral("%1: the same database as %2 (%3), backed up once with it")
                        .arg(shown, shownName(databases.value(key)), databaseText(t, row)));
                continue;
            }
            databases.insert(key, name);
            runs.append(CompanyRun{name, {}, {}, nullptr});
        }
        // Companies whose folders under --to-dir are one folder would
        // count and remove each other's backups: none of them starts.
        if (!o.toDir.isEmpty()) {
            const QString root = QFileInfo(o.toDir).absoluteFilePath();
            QList<DatedBackups::NamedFolder> folders;
            for (const CompanyRun& r : runs)
                folders.append({r.name, DatedBackups::folderForCompany(root, r.name)});
            QStringList refused;
            for (const QStringList& group : DatedBackups::sameFolders(folders)) {
                for (const QString& name : group) {
                    const QString why = sharedFolderText(name, group, root);
                    err(shownName(name) + QStringLiteral(": ") + why);
                    failures << failureEntry(shownName(name), why);
                    refused << name;
                }
            }
            runs.removeIf([&](const CompanyRun& r) { return refused.contains(r.name); });
        }

        QStringList passed;
        if (o.verify) passed << QStringLiteral("--verify");
        if (!o.scratch.isEmpty())
            passed << QStringLiteral("--scratch=") + QFileInfo(o.scratch).absoluteFilePath();
        if (o.compress) passed << QStringLiteral("--compress");
        if (o.quiet) passed << QStringLiteral("--quiet");
        if (o.keep) passed << QStringLiteral("--keep=%1").arg(*o.keep);
        if (!o.toDir.isEmpty())
            passed << QStringLiteral("--to-dir=") + QFileInfo(o.toDir).absoluteFilePath();

        int done = 0;
        {
            // A stop is taken by the loop below: it tells the companies'
            // runs to stop too and waits for them, so that each one's end is
            // told; only then does this run end.
            setStopAction([](int) {});
            runCompanies(runs, passed, o.jobs);
            setStopAction([this](int signal) { stopRun(console_, signal); });
        }
        for (const CompanyRun& r : runs) {
            if (r.failure.isEmpty())
                ++done;
            else
                failures << failureEntry(shownName(r.name), r.failure);
        }

        QString summary =
            QStringLiteral("%1 %2 backed up")
                .arg(done)
                .arg(done == 1 ? QStringLiteral("company") : QStringLiteral("companies"));
        if (!failures.isEmpty())
            summary += QStringLiteral(", %1 failed: %2")
                           .arg(failures.size())
                           .arg(failures.join(QStringLiteral(", ")));
        if (skipped > 0)
            summary +=
                QStringLiteral("; %1 remote %2 skipped")
                    .arg(skipped)
                    .arg(skipped == 1 ? QStringLiteral("company") : QStringLiteral("companies"));
        if (failures.isEmpty()) {
            out(summary);
            return HeadlessExit::Ok;
        }
        err(summary);
        return HeadlessExit::Failed;
    }

    // A failed company in the line that sums up a night: its name and the
    // gist of its error (the first sentence of its first line), as its own
    // lines above already give the whole text.
    static QString failureEntry(const QString& shown, const QString& why) {
        constexpr qsizetype kLongest = 100;
        QString reason = why.section(QLatin1Char('\n'), 0, 0).trimmed();
        const qsizetype end = reason.indexOf(QLatin1String(". "));
        if (end > 0) reason.truncate(end);
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        if (reason.size() > kLongest) {
            reason.truncate(kLongest);
            const qsizetype space = reason.lastIndexOf(QLatin1Char(' '));
            if (space > kLongest / 2) reason.truncate(space);
            reason += QStringLiteral("...");
        }
        return QStringLiteral("%1 (%2)").arg(shown, reason);
    }

    // What tells two companies on one database apart from two databases:
    // the file itself where it is seen here, else the server and its path.
    QString databaseKey(const CompanyDatabase& db) const {
        if (isThisComputer_(db.host)) {
            const QFileInfo info(db.path);
            const QString canonical = info.canonicalFilePath();
            return QStringLiteral("here:") +
                   (canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
        }
        return serverMachineName(db.host).toLower() + QLatin1Char(':') + db.path;
    }

    struct CompanyRun {
        QString name;
        // The run's lines as they came, with their priority.
        QList<std::pair<LinePriority, QString>> lines;
        // Why the company's backup failed; empty when it was made.
        QString failure;
        QProcess* process;
        QByteArray pending = {};
    };

    void runCompanies(QList<CompanyRun>& runs, const QStringList& passed, int jobs) {
        if (runs.isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each run marks its lines' priorities as it does for the journal;
        // they are read here and written again with the company's name.
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("0:0"));
        QEventLoop loop;
        qsizetype next = 0;
        int running = 0;
        bool stopping = false;
        std::function<void()> startNext;
        auto finishRun = [&](CompanyRun& r, int code, QProcess::ExitStatus status) {
            takeOutput(r);
            // The first error line says what failed; the lines after it
            // are the details and what followed from it.
            QString firstError;
            for (const auto& [priority, line] : r.lines)
                if (priority == LinePriority::Error && firstError.isEmpty()) firstError = line;
            if (status != QProcess::NormalExit) {
                r.failure = stopping ? QStringLiteral("stopped before it was done")
                                     : QStringLiteral("its run ended abnormally (%1)")
                                           .arg(r.process->errorString());
            } else if (code != 0) {
                r.failure = !firstError.isEmpty() ? firstError
                            : stopping            ? QStringLiteral("stopped before it was done")
                                                  : QStringLiteral("exit status %1").arg(code);
            }
            for (const auto& [priority, line] : r.lines) {
                const QString shown = shownName(r.name) + QStringLiteral(": ") + line;
                if (priority == LinePriority::Error)
                    err(shown);
                else if (priority == LinePriority::Warning)
                    warn(shown);
                else
                    out(shown);
            }
            if (status != QProcess::NormalExit)
                err(shownName(r.name) + QStringLiteral(": ") + r.failure);
        };
        startNext = [&] {
            while (!stopping && running < jobs && next < runs.size()) {
                CompanyRun& r = runs[next++];
                auto* p = new QProcess(&loop);
                r.process = p;
                p->setProcessEnvironment(env);
                p->setProcessChannelMode(QProcess::MergedChannels);
                p->setStandardInputFile(QProcess::nullDevice());
                QObject::connect(p, &QProcess::readyReadStandardOutput, &loop,
                                 [&r] { takeOutput(r, false); });
                QObject::connect(p, &QProcess::finished, &loop,
                                 [&, p, index = next - 1](int code, QProcess::ExitStatus st) {
                                     --running;
                                     finishRun(runs[index], code, st);
                                     runs[index].process = nullptr;
                                     p->deleteLater();
                                     startNext();
                                 });
                QObject::connect(
                    p, &QProcess::errorOccurred, &loop,
                    [&, p, index = next - 1](QProcess::ProcessError e) {
                        if (e != QProcess::FailedToStart) return;
                        --running;
                        runs[index].process = nullptr;
                        p->deleteLater();
                        runs[index].failure =
                            QStringLiteral("cannot start %1: %2").arg(program_, p->errorString());
                        err(shownName(runs[index].name) + QStringLiteral(": ") +
                            runs[index].failure);
                        startNext();
                    });
                ++running;
                p->start(program_, QStringList{QStringLiteral("--backup=") + r.name} + passed);
            }
        };
        // Told to end: no further company starts; the running ones are told
        // to end too and waited for, so none is left half done unreported.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (!terminationRequested() || stopping) return;
            stopping = true;
            for (CompanyRun& r : runs)
                if (r.process && r.process->state() != QProcess::NotRunning) r.process->terminate();
        });
        watch.start(100);
        startNext();
        // Events are taken by hand rather than by exec(): once a stop has
        // asked the application to quit, exec() would return at once.
        while (running > 0) loop.processEvents(QEventLoop::WaitForMoreEvents);
        for (qsizetype i = next; i < runs.size(); ++i) {
            runs[i].failure = QStringLiteral("not started: the program was told to end");
            err(shownName(runs[i].name) + QStringLiteral(": ") + runs[i].failure);
        }
    }

    // Moves the whole lines a run has written so far into its list; at its
    // end (all) also a last line without its newline.
    static void takeOutput(CompanyRun& r, bool all = true) {
        if (!r.process) return;
        r.pending += r.process->readAllStandardOutput();
        qsizetype from = 0;
        for (;;) {
            const qsizetype nl = r.pending.indexOf('\n', from);
            if (nl < 0) break;
            r.lines << parseRunLine(QString::fromUtf8(r.pending.mid(from, nl - from)));
            from = nl + 1;
        }
        r.pending.remove(0, from);
        if (all && !r.pending.isEmpty()) {
            r.lines << parseRunLine(QString::fromUtf8(r.pending));
            r.pending.clear();
        }
    }

    static std::pair<LinePriority, QString> parseRunLine(const QString& line) {
        static const QRegularExpression kMark(QStringLiteral("^<([0-7])>"));
        const QRegularExpressionMatch m = kMark.match(line);
        if (!m.hasMatch()) return {LinePriority::Info, line};
        const int level = m.captured(1).toInt();
        const LinePriority p = level <= 3   ? LinePriority::Error
                               : level == 4 ? LinePriority::Warning
                                            : LinePriority::Info;
        return {p, line.mid(m.capturedLength())};
    }

    // Each local company's newest dated backup: where --backup (with the
    // same --to-dir) puts them.
    HeadlessExit status(const HeadlessOptions& o) {
        const MemTable& t = config_.companies();
        const QDateTime now = QDateTime::currentDateTime();
        const QString root = o.toDir.isEmpty() ? QString() : QFileInfo(o.toDir).absoluteFilePath();
        QJsonArray companies;
        QStringList stale;
        for (int row = 0; row < t.allRecordCount(); ++row) {
            if (isRemoteCompany(t, row)) continue;
            const QString name = text(t, row, field::CompanyName);
            const CompanyDatabase db = companyDatabaseAt(t, row);
            QJsonObject entry{{QStringLiteral("company"), name},
                              {QStringLiteral("database"), databaseText(t, row)}};
            std::unique_ptr<DatedBackups> dated;
            QString unseen;
            if (!root.isEmpty())
                dated = std::make_unique<DatedBackups>(db.path, root, name);
            else if (!db.problem.isEmpty())
                unseen = db.problem;
            else if (db.path.trimmed().isEmpty())
                unseen = QStringLiteral("no database path");
            else if (!isThisComputer_(db.host))
                unseen = QStringLiteral(
                             "the backups are beside the database on the server %1, not on "
                             "this computer")
                             .arg(db.host.trimmed());
            else
                dated = std::make_unique<DatedBackups>(db.path);
            const QString folder = dated ? dated->folder() : QString();
            entry.insert(QStringLiteral("folder"), folder.isEmpty() ? QJsonValue() : folder);

            // The newest backup as --keep counts them: a whole file of this
            // user (an empty one never got its bytes), looked for through
            // the folder opened once, which must be the company's own.
            std::optional<DatedBackups::Backup> newest;
            // A folder that cannot be read may hold any backups: unknown,
            // never "no backup".
            bool unreadable = false;
            if (dated) {
                QString why;
                const DatedBackups::Hold hold = dated->holdFolder(false, &why);
                if (hold == DatedBackups::Hold::Refused) {
                    unreadable = !dated->unreadable().isEmpty();
                    unseen = unreadable ? dated->unreadable() : why;
                }
                if (hold == DatedBackups::Hold::Held) {
                    const DatedBackups::Found found = dated->find(now);
                    for (const DatedBackups::Foreign& f : found.foreign)
                        warn(foreignText(f, false));
                    if (!found.dated.isEmpty()) newest = found.dated.last();
                }
            }
            QString line = shownName(name) + QStringLiteral(": ");
            if (newest) {
                const double hours = static_cast<double>(newest->stamp.secsTo(now)) / 3600.0;
                const bool compressed = isCompressedFile(dated->throughHeld(newest->path));
                // Only a mark that vouches for this very file: one planted
                // or left from an earlier file under its name does not.
                const bool verified = dated->markMatches(*newest);
                entry.insert(
                    QStringLiteral("newest"),
                    QJsonObject{{QStringLiteral("file"), newest->path},
                                {QStringLiteral("time"),
                                 newest->stamp.toOffsetFromUtc(newest->stamp.offsetFromUtc())
                                     .toString(Qt::ISODate)},
                                {QStringLiteral("ageHours"), std::round(hours * 100.0) / 100.0},
                                {QStringLiteral("size"), newest->id.size},
                                {QStringLiteral("compressed"), compressed},
                                {QStringLiteral("verified"), verified}});
                line += QStringLiteral("%1, %2 old, %3%4, %5")
                            .arg(newest->path, ageText(hours), sizeText(newest->id.size),
                                 compressed ? QStringLiteral(" compressed") : QString(),
                                 verified ? QStringLiteral("verified")
                                          : QStringLiteral("not verified"));
            } else {
                entry.insert(QStringLiteral("newest"), QJsonValue());
                line += unseen.isEmpty() ? QStringLiteral("no backup in %1").arg(folder)
                        : unreadable     ? unseen
                                         : QStringLiteral("unknown: ") + unseen;
            }
            if (!unseen.isEmpty()) entry.insert(QStringLiteral("unknown"), unseen);
            if (o.maxAgeHours) {
                const bool recent = newest && newest->stamp.secsTo(now) <= *o.maxAgeHours * 3600.0;
                entry.insert(QStringLiteral("recent"), recent);
                if (!recent) stale << name;
            }
            companies.append(entry);
            if (!o.json) out(line);
        }
        if (o.json) {
            QJsonObject doc{{QStringLiteral("time"),
                             now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate)},
                            {QStringLiteral("companies"), companies}};
            if (o.maxAgeHours) {
                doc.insert(QStringLiteral("maxAgeHours"), *o.maxAgeHours);
                QJsonArray names;
                for (const QString& n : stale) names.append(n);
                doc.insert(QStringLiteral("stale"), names);
            }
            std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(),
                       console_.outStream());
            std::fflush(console_.outStream());
        }
        if (stale.isEmpty()) return HeadlessExit::Ok;
        QStringList names;
        for (const QString& name : stale) names << shownName(name);
        err(QStringLiteral("No backup within %1 %2: %3")
                .arg(QString::number(*o.maxAgeHours),
                     *o.maxAgeHours == 1.0 ? QStringLiteral("hour") : QStringLiteral("hours"),
                     names.join(QStringLiteral(", "))));
        return HeadlessExit::Failed;
    }

    static QString ageText(double hours) {
        if (hours < 48) return QStringLiteral("%1 hours").arg(hours, 0, 'f', 1);
        return QStringLiteral("%1 days").arg(hours / 24.0, 0, 'f', 1);
    }
    static QString sizeText(qint64 bytes) {
        if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
        return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f',
                                           1);
    }

    HeadlessExit validate(const RunContext& context, const HeadlessOptions& o) {
        HeadlessExit exit = HeadlessExit::Failed;
        const std::optional<CompanyDatabase> db = localCompany(o.company, exit);
        if (!db) return exit;
        Credentials credentials(&config_.alternateUser());
        const MaintenanceResult result =
            validateDb(context, credentials, db->host, db->path, parseValidateMode(o.mode), {});
        if (!result.ok) {
            err(result.text);
            return HeadlessExit::Failed;
        }
        out(result.text);
        return HeadlessExit::Ok;
    }

    HeadlessExit restore(const RunContext& context, const HeadlessOptions& o) {
        const QString backupFile = QFileInfo(o.backupFile).absoluteFilePath();
        const QString database = QFileInfo(o.to).absoluteFilePath();
        if (!QFileInfo::exists(backupFile)) {
            err(QStringLiteral("The backup file %1 does not exist").arg(backupFile));
            return HeadlessExit::Failed;
        }
        // The new database is a file: a folder there is a wrong --to, not
        // a database in the way.
        if (QFileInfo(database).isDir()) {
            err(QStringLiteral("%1 is a folder, not a database file: --to names the new "
                               "database's file, as in --to %2")
                    .arg(database, QDir(database).filePath(QStringLiteral("NEW.FDB"))));
            return HeadlessExit::Usage;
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
            restoreDbToNewFile(context, credentials, QString(), backupFile, database, true);
        if (!result.ok) {
            err(result.text);
            return HeadlessExit::Failed;
        }
        out(result.text);
        return HeadlessExit::Ok;
    }

    Console& console_;
    ConsoleLog log_;
    ConsolePrompts prompts_;
    std::function<bool(const QString&)> isThisComputer_;
    // This program, run once for each company of --backup --all.
    QString program_;
    bool terminal_ = false;
    std::function<void(const QString&)> afterBackup_;
    ClientConfig config_;
};

}  // namespace

HeadlessExit runHeadless(const QStringList& args, const QString& programDir) {
    return runHeadless(args, programDir,
                       HeadlessSystem{&isThisComputer, stdout, stderr, {}, {}, {}, {}});
}

HeadlessExit runHeadless(const QStringList& args, const QString& programDir,
                         const HeadlessSystem& system) {
    // This run's streams; a run of each company under --backup --all is a
    // process of its own with its own.
    Console console(system.out, system.err);
    const HeadlessParse parsed = parseHeadlessOptions(args);
    const QString program = QCoreApplication::applicationName();
    if (!parsed.options) {
        console.err(QStringLiteral("%1: %2\nTry '%1 --help' for more information.")
                        .arg(program, parsed.error));
        return HeadlessExit::Usage;
    }
    const HeadlessOptions& o = *parsed.options;
    if (o.command == HeadlessOptions::Command::Help) {
        std::fputs(headlessUsage(program).toUtf8().constData(), console.outStream());
        std::fflush(console.outStream());
        return HeadlessExit::Ok;
    }
    if (o.command == HeadlessOptions::Command::Version) {
        // The version as the package, the manual and the README give it:
        // the program's own carries a fourth part for its file version.
        const QString version =
            QCoreApplication::applicationVersion().section(QLatin1Char('.'), 0, 2);
        console.out(program + QLatin1Char(' ') + version);
        return HeadlessExit::Ok;
    }
    console.setQuiet(o.quiet);
    g_runEnd = kWorking;
    g_stopClaimed = false;
    struct StopScope {
        explicit StopScope(Console& console) {
            setStopAction([&console](int signal) { stopRun(console, signal); });
        }
        // Past this run, a stop ends the process with the run's own status:
        // its work is done, and the program ends with that status next.
        ~StopScope() {
            const int end = g_runEnd.load();
            if (end >= 0)
                setStopAction([end](int) { endFinishedRun(end); });
            else
                setStopAction({});
        }
    } stops(console);
    const bool terminal = system.isTerminal ? system.isTerminal(console.errStream())
                                            : ::isatty(::fileno(console.errStream())) == 1;
    const HeadlessExit exit =
        Runner(console, programDir, system.isThisComputer ? system.isThisComputer : &isThisComputer,
               system.program.isEmpty() ? QCoreApplication::applicationFilePath() : system.program,
               terminal, system.afterBackup)
            .run(o);
    // Decided here, once: a signal that came before this point stopped the
    // work (or may have); one that comes after finds it done.
    const bool stopped = terminationRequested() && terminationSignal() != 0;
    g_runEnd = stopped ? kStopped : static_cast<int>(exit);
    if (stopped) endStoppedRun(console, terminationSignal());
    if (system.afterWork) system.afterWork();
    return exit;
}

}  // namespace nrv
