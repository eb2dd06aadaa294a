#include "BaseData.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "BaseDataScript.h"
#include "ContentSession.h"
#include "LoadProgress.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "common/Settings.h"
#include "common/Termination.h"
#include "firebird/DbConnection.h"
#include "firebird/FbAttachment.h"

namespace nrv {

namespace {

constexpr qint64 kProgressIntervalMs = 25;

// Closes the progress window and the shared connection on every way out.
class LoadScope {
public:
    LoadScope(LoadProgress& progress, DbConnection& connection)
        : progress_(progress), connection_(connection) {}
    ~LoadScope() {
        progress_.progressEnd();
        connection_.close();
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    LoadProgress& progress_;
    DbConnection& connection_;
};

// A reconnect that fails stops the load with its own text; going on would
// only fail again at the next statement with a less telling message.
void reconnect(ContentSession& session, const QString& database, const QString& host) {
    const QString failure = session.connection.dbConnect(session.credentials, database, host);
    if (!failure.trimmed().isEmpty()) throw Error(failure);
}

// Runs the script's statements on a thread of their own while the calling
// thread keeps the progress window answering, so that Esc can stop a
// statement that would never end: the engine is asked to cancel it
// (fb_cancel_raise), and the statement fails at once.
class StatementRunner {
public:
    explicit StatementRunner(FbAttachment& attachment)
        : attachment_(attachment), worker_([this] { loop(); }) {}
    ~StatementRunner() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    struct Outcome {
        bool cancelled = false;  // stillWanted said no while it ran
        QString error;           // the server's refusal, if any
    };

    // Runs sql; while it runs, stillWanted is asked every 50 ms.
    Outcome run(const QString& sql, const std::function<bool()>& stillWanted) {
        {
            std::lock_guard lock(mutex_);
            sql_ = sql;
            pending_ = true;
            done_ = false;
        }
        wake_.notify_all();
        Outcome outcome;
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }))
                break;
            lock.unlock();
            const bool wanted = outcome.cancelled || stillWanted();
            if (!wanted && !outcome.cancelled) {
                outcome.cancelled = true;
                attachment_.cancelOperation();
            }
            lock.lock();
        }
        outcome.error = error_;
        return outcome;
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || quit_; });
            if (quit_) return;
            pending_ = false;
            const QString sql = std::move(sql_);
            lock.unlock();
            QString error;
            try {
                attachment_.executeText(sql);
            } catch (const Error& e) {
                error = e.message();
            }
            lock.lock();
            error_ = error;
            done_ = true;
            wake_.notify_all();
        }
    }

    FbAttachment& attachment_;
    std::mutex mutex_;
    std::condition_variable wake_;
    QString sql_;
    QString error_;
    bool pending_ = false;
    bool done_ = false;
    bool quit_ = false;
    std::thread worker_;
};

QByteArray downloadScript(const ContentServer& server) {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    try {
        server.fetchTemplateData(stream);
    } catch (const Error& e) {
        prompts().error(QStringLiteral("Error downloading template:\r") + e.message());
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

BaseDataResult loadBaseData(ContentSession& session, const QString& host,
                            const QString& databaseFile, const QString& sourceFile) {
    BaseDataResult result;
    DbConnection& db = session.connection;
    const QString opened = db.dbConnect(session.credentials, databaseFile, host);
    if (!opened.trimmed().isEmpty()) {
        result.text = opened;
        return result;
    }

    LoadProgress& progress = loadProgress();
    LoadScope scope(progress, db);

    // The script is read a line at a time from the downloaded bytes: memory
    // follows the script's size and the statement at hand, never a list of
    // every line.
    const QByteArray script = downloadScript(session.server);
    if (script.isEmpty()) {
        result.text = QString::fromLatin1(kBaseDataNotDownloaded);
        return result;
    }
    // A script without a byte-order mark is in the Windows side's code
    // page, the same the NONE databases it fills hold their text in.
    const CodePage ansi = Settings().legacyCodePage();
    const qsizetype lineCount = ScriptLines::count(script);
    result.lines = static_cast<int>(lineCount);

    // The bar counts in 16 bits: a longer script moves it by one for every
    // so many lines, so that it fills once and never wraps. Esc stops the
    // load, also in the middle of a statement that would never end.
    const qsizetype linesPerStep = lineCount / 0xFFFF + 1;
    progress.showProgress(QStringLiteral("Loading Base Data..."),
                          static_cast<std::uint16_t>(lineCount / linesPerStep), true);
    ScriptStatementReader reader;
    ScriptLines lines(script, ansi);
    StatementRunner runner(db.attachment());
    // A bar repainted for every one of tens of thousands of lines would take
    // as long as the statements; a few dozen moves a second look the same.
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    qsizetype n = 0;
    const auto stillWanted = [&] {
        sinceUpdate.restart();
        return progress.updateProgress(static_cast<std::uint16_t>(n / linesPerStep)) &&
               !terminationRequested();
    };
    for (n = 1; lines.next(); ++n) {
        if (n == 1 || n == lineCount || sinceUpdate.elapsed() >= kProgressIntervalMs) {
            if (!stillWanted()) {
                result.cancelled = true;
                break;
            }
        }
        const std::optional<QString> statement = reader.addLine(lines.line(), lines.lineEnd());
        if (!statement) continue;
        ++result.statements;
        const StatementRunner::Outcome ran = runner.run(*statement, stillWanted);
        if (ran.cancelled) {
            result.cancelled = true;
            break;
        }
        if (!ran.error.isEmpty() && result.failedStatements++ == 0) result.firstFailure = ran.error;
    }
    if (result.cancelled) {
        result.text = QStringLiteral(
                          "The base data load was cancelled at line %1; that line's "
                          "statement and every later line were not loaded")
                          .arg(n);
        return result;
    }
    // Lines that never reached the server make the load a failure that says
    // where it went wrong; the installation values are still copied.
    result.unsent = reader.unfinished();

    progress.progressEnd();
    progress.showProgressWaiting(QStringLiteral("Finalizing Settings"));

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
