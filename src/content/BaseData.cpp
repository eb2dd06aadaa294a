#include "BaseData.h"

#include <QBuffer>
#include <QElapsedTimer>

#include "BaseDataScript.h"
#include "ContentSession.h"
#include "LoadProgress.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "maintenance/DbConnection.h"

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
    if (failedStatements == 0) return {};
    return QStringLiteral("%1 of %2 base data statements failed. First error:\r%3")
        .arg(failedStatements)
        .arg(statements)
        .arg(firstFailure);
}

BaseDataResult loadBaseData(ContentSession& session, const QString& Host,
                            const QString& DatabaseFile, const QString& SourceFile) {
    BaseDataResult result;
    DbConnection& db = session.connection;
    const QString opened = db.dbConnect(session.credentials, DatabaseFile, Host);
    if (!opened.trimmed().isEmpty()) {
        result.text = opened;
        return result;
    }

    LoadProgress& progress = loadProgress();
    LoadScope scope(progress, db);

    QStringList lines;
    {
        const QByteArray script = downloadScript(session.server);
        if (script.isEmpty()) {
            result.text = QString::fromLatin1(kBaseDataNotDownloaded);
            return result;
        }
        lines = splitScriptLines(decodeScriptText(script));
    }
    result.lines = static_cast<int>(lines.size());

    // The bar counts in 16 bits; a longer script only wraps the bar.
    progress.showProgress(QStringLiteral("Loading Base Data..."),
                          static_cast<std::uint16_t>(lines.size()), false);
    ScriptStatementReader reader;
    // A bar repainted for every one of tens of thousands of lines would take
    // as long as the statements; a few dozen moves a second look the same.
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    for (qsizetype n = 1; n <= lines.size(); ++n) {
        if (n == 1 || n == lines.size() || sinceUpdate.elapsed() >= kProgressIntervalMs) {
            progress.updateProgress(static_cast<std::uint16_t>(n));
            sinceUpdate.restart();
        }
        const std::optional<QString> statement = reader.addLine(lines[n - 1]);
        if (!statement) continue;
        ++result.statements;
        try {
            db.attachment().executeText(*statement);
        } catch (const Error& e) {
            if (result.failedStatements++ == 0) result.firstFailure = e.message();
        }
    }
    lines.clear();

    progress.progressEnd();
    progress.showProgressWaiting(QStringLiteral("Finalizing Settings"));

    reconnect(session, SourceFile, Host);
    const SqlResult info =
        db.attachment().execute(QStringLiteral("select PATCHNO from DATABASEINFO"));
    // A missing row or a null reads as 0 and as empty text, as the client's
    // own tooling reads them.
    const int sourcePatchNo = info.rows.isEmpty() ? 0 : info.rows[0][0].toInt();
    const SqlResult master =
        db.attachment().execute(QStringLiteral("select COMPANYNAME from SYSTEMMASTER"));
    const QString sourceCompany = master.rows.isEmpty() ? QString() : master.rows[0][0].toString();

    reconnect(session, DatabaseFile, Host);
    db.attachment().execute(QStringLiteral("update DATABASEINFO set PATCHNO=:PATCHNO"),
                            {{QStringLiteral("PATCHNO"), sourcePatchNo}});
    db.attachment().execute(QStringLiteral("update SYSTEMMASTER set COMPANYNAME=:COMPANYNAME"),
                            {{QStringLiteral("COMPANYNAME"), sourceCompany}});
    result.success = true;
    return result;
}

}  // namespace nrv
