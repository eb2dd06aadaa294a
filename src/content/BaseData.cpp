#include "BaseData.h"

#include <QBuffer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "BaseDataScript.h"
#include "ContentSession.h"
#include "common/Error.h"
#include "common/RunContext.h"
#include "common/Settings.h"
#include "common/Termination.h"
#include "firebird/DbConnection.h"
#include "firebird/FbAttachment.h"

namespace nrv {

namespace {

// A bar repainted for every one of tens of thousands of lines would take as
// long as the statements; a few dozen moves a second look the same.
constexpr qint64 kProgressIntervalMs = 25;

// Closes the progress window and the shared connection on every way out.
class LoadScope {
public:
    LoadScope(Progress& progress, DbConnection& connection)
        : progress_(progress), connection_(connection) {}
    ~LoadScope() {
        progress_.end();
        connection_.close();
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    Progress& progress_;
    DbConnection& connection_;
};

// A reconnect that fails stops the load with its own text; going on would
// only fail again at the next statement with a less telling message.
void reconnect(ContentSession& session, const QString& database, const QString& host) {
    const QString failure = session.connection.dbConnect(session.credentials, database, host);
    if (!failure.trimmed().isEmpty()) throw Error(failure);
}

// Runs the script on a thread of its own while the calling thread keeps the
// progress window answering, so that Esc can stop a statement that would
// never end: the engine is asked to cancel it (fb_cancel_raise), and the
// statement fails at once.
//
// The worker reads, splits and runs the whole script by itself; the two
// threads meet only at the start, at the last line and at the end. In
// between, the worker publishes the line it has reached and looks at the
// stop flag before each line, and the calling thread moves the bar every
// 25 ms. A hand-over per statement would cost each statement two thread
// wake-ups, as much as a short insert itself on a busy machine.
class ScriptRun {
public:
    struct Outcome {
        int statements = 0;        // sent to the server
        int failedStatements = 0;  // refused by it
        QString firstFailure;
        QString unsent;  // see ScriptStatementReader::unfinished
        // The line at which Esc stopped the load (that line's statement and
        // every later line were not loaded); 0 when it ran to its end.
        qsizetype cancelledAt = 0;
    };

    ScriptRun(FbAttachment& attachment, ScriptLines& lines, qsizetype lineCount)
        : attachment_(attachment), lines_(lines), lineCount_(lineCount) {}
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Runs every line. stillWanted(n) moves the bar to line n and says
    // whether the load may go on; it is called on this thread only: at the
    // first line before anything runs, every 25 ms, and at the last line
    // before that line is taken.
    Outcome run(const std::function<bool(qsizetype line)>& stillWanted) {
        Outcome outcome;
        if (lineCount_ == 0) return outcome;
        if (!stillWanted(1)) {
            outcome.cancelledAt = 1;
            return outcome;
        }
        std::thread worker([&] { work(outcome); });
        try {
            watch(stillWanted);
        } catch (...) {
            // The bar failed: the load must not run on unseen, nor leave
            // its thread behind.
            stopWorker();
            worker.join();
            throw;
        }
        worker.join();
        if (failure_) std::rethrow_exception(failure_);
        return outcome;
    }

private:
    // Moves the bar until the worker is done, answering it at the last line.
    void watch(const std::function<bool(qsizetype line)>& stillWanted) {
        std::unique_lock lock(mutex_);
        while (!done_) {
            wake_.wait_for(lock, std::chrono::milliseconds(kProgressIntervalMs),
                           [this] { return done_ || asking_; });
            if (done_) break;
            const bool asked = asking_;
            lock.unlock();
            if (!stop_ && !stillWanted(line_)) stopWorker();
            lock.lock();
            if (asked) {
                asking_ = false;
                wake_.notify_all();
            }
        }
    }

    void stopWorker() {
        stop_ = true;
        attachment_.cancelOperation();
        std::lock_guard lock(mutex_);
        asking_ = false;
        wake_.notify_all();
    }

    void work(Outcome& outcome) {
        try {
            ScriptStatementReader reader;
            for (qsizetype n = 1; lines_.next(); ++n) {
                line_ = n;
                // The bar's last move comes from the calling thread like every
                // other, and Esc there still keeps the last line from running.
                if (n == lineCount_ && n > 1) askCallingThread();
                if (stop_) {
                    outcome.cancelledAt = n;
                    break;
                }
                const std::optional<QString> statement =
                    reader.addLine(lines_.line(), lines_.lineEnd());
                if (!statement) continue;
                ++outcome.statements;
                try {
                    attachment_.executeText(*statement);
                } catch (const Error& e) {
                    // Refused because Esc cancelled it: the load ends here.
                    // A statement that got through before the cancel counts
                    // as loaded; the next line stops the load.
                    if (stop_) {
                        outcome.cancelledAt = n;
                        break;
                    }
                    if (outcome.failedStatements++ == 0) outcome.firstFailure = e.message();
                }
            }
            if (outcome.cancelledAt == 0) outcome.unsent = reader.unfinished();
        } catch (...) {
            // Not the server's refusal of a statement: it leaves the load on
            // the calling thread, as it would have without the worker.
            failure_ = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        wake_.notify_all();
    }

    void askCallingThread() {
        std::unique_lock lock(mutex_);
        asking_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !asking_; });
    }

    FbAttachment& attachment_;
    ScriptLines& lines_;
    const qsizetype lineCount_;
    std::atomic<qsizetype> line_ = 1;  // the line the worker has reached
    std::atomic<bool> stop_ = false;   // Esc: the worker takes no further line
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asking_ = false;  // the worker waits for a stillWanted at its line
    bool done_ = false;
    std::exception_ptr failure_;
};

QByteArray downloadScript(const ContentServer& server, Prompts& prompts) {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    try {
        server.fetchTemplateData(stream);
    } catch (const Error& e) {
        prompts.error(QStringLiteral("Error downloading template:\r") + e.message());
        // Whatever arrived before the failure is a cut-off script: running
        // it would leave a half-filled database behind.
        return {};
    }
    return stream.data();
}

}  // namespace

QString BaseDataResult::summary() const {
    if (!text.trimmed().isEmpty()) return text;
    QStringList parts;
    if (!unsent.isEmpty()) parts << unsent;
    if (failedStatements > 0)
        parts << QStringLiteral("%1 of %2 base data statements failed. First error:\r%3")
                     .arg(failedStatements)
                     .arg(statements)
                     .arg(firstFailure);
    return parts.join(QLatin1Char('\r'));
}

BaseDataResult loadBaseData(const RunContext& context, ContentSession& session, const QString& host,
                            const QString& databaseFile, const QString& sourceFile) {
    BaseDataResult result;
    DbConnection& db = session.connection;
    const QString opened = db.dbConnect(session.credentials, databaseFile, host);
    if (!opened.trimmed().isEmpty()) {
        result.text = opened;
        return result;
    }

    Progress& progress = *context.progress;
    LoadScope scope(progress, db);

    // The script is read a line at a time from the downloaded bytes: memory
    // follows the script's size and the statement at hand, never a list of
    // every line.
    const QByteArray script = downloadScript(session.server, *context.prompts);
    if (script.isEmpty()) {
        result.text = QString::fromLatin1(kBaseDataNotDownloaded);
        return result;
    }
    // A script without a byte-order mark is in the Windows side's code
    // page, the same the NONE databases it fills hold their text in.
    ScriptLines lines(script, Settings().legacyCodePage());
    const qsizetype lineCount = lines.count();
    result.lines = static_cast<int>(lineCount);

    // The bar counts in 16 bits: a longer script moves it by one for every
    // so many lines, so that it fills once and never wraps. Esc stops the
    // load, also in the middle of a statement that would never end.
    const qsizetype linesPerStep = lineCount / 0xFFFF + 1;
    progress.show(QStringLiteral("Loading Base Data..."),
                  static_cast<std::uint16_t>(lineCount / linesPerStep), true);
    ScriptRun run(db.attachment(), lines, lineCount);
    const ScriptRun::Outcome ran = run.run([&](qsizetype n) {
        return progress.update(static_cast<std::uint16_t>(n / linesPerStep)) &&
               !terminationRequested();
    });
    result.statements = ran.statements;
    result.failedStatements = ran.failedStatements;
    result.firstFailure = ran.firstFailure;
    result.cancelled = ran.cancelledAt > 0;
    if (result.cancelled) {
        result.text = QStringLiteral(
                          "The base data load was cancelled at line %1; that line's "
                          "statement and every later line were not loaded")
                          .arg(ran.cancelledAt);
        return result;
    }
    // Lines that never reached the server make the load a failure that says
    // where it went wrong; the installation values are still copied.
    result.unsent = ran.unsent;

    progress.end();
    progress.waiting(QStringLiteral("Finalizing Settings"));

    reconnect(session, sourceFile, host);
    const SqlResult info =
        db.attachment().execute(QStringLiteral("select PATCHNO from DATABASEINFO"));
    // A missing row or a null reads as 0 and as empty text, as the client's
    // own tooling reads them.
    const int sourcePatchNo = info.rows.isEmpty() ? 0 : info.rows[0][0].toInt();
    const SqlResult master =
        db.attachment().execute(QStringLiteral("select COMPANYNAME from SYSTEMMASTER"));
    const QString sourceCompany = master.rows.isEmpty() ? QString() : master.rows[0][0].toString();

    reconnect(session, databaseFile, host);
    db.attachment().execute(QStringLiteral("update DATABASEINFO set PATCHNO=:PATCHNO"),
                            {{QStringLiteral("PATCHNO"), sourcePatchNo}});
    db.attachment().execute(QStringLiteral("update SYSTEMMASTER set COMPANYNAME=:COMPANYNAME"),
                            {{QStringLiteral("COMPANYNAME"), sourceCompany}});
    result.success = result.unsent.isEmpty();
    return result;
}

}  // namespace nrv
