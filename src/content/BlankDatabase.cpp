#include "BlankDatabase.h"

#include "ContentSession.h"
#include "common/Error.h"
#include "common/RunContext.h"
#include "firebird/DbConnection.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/ServiceAddress.h"

namespace nrv {

namespace {

void addLine(QString& text, const QString& line) {
    text += QLatin1Char('\r') + line;
}

}  // namespace

QStringList BlankDatabaseResult::loadProblems() const {
    QStringList problems;
    if (!loaded) return problems;
    const QString base = baseData.summary();
    if (!base.trimmed().isEmpty()) problems << base;
    if (!reports.success)
        problems << (reports.error.isEmpty() ? QString::fromLatin1(kReportDataNotDownloaded)
                                             : reports.error);
    return problems;
}

BlankDatabaseResult createNewDb(const RunContext& context, ContentSession& session,
                                const QString& sourcePath, const QString& sourceHost,
                                const QString& newDatabase,
                                const std::function<void(const QString&)>& debugLog) {
    BlankDatabaseResult result;
    result.text = QString::fromLatin1(kCreatingDatabase);
    const auto writeDebug = [&] {
        if (debugLog) debugLog(result.text);
    };
    Progress& progress = *context.progress;
    ActivityLog& log = *context.log;

    result.step =
        copyThroughBackup(context, session.credentials, sourceHost, sourcePath, newDatabase, true);
    if (!result.step.ok) {
        addLine(result.text, result.step.text);
        writeDebug();
        return result;
    }
    result.restored = true;

    // The report load connects without a host and so follows the base-data
    // load's server. A server kept from an earlier command must not receive
    // a database of this computer.
    if (!isRemoteHost(sourceHost)) session.connection.removeParam(QStringLiteral("Server"));

    try {
        progress.waiting(QStringLiteral("Loading Base Data..."));
        result.baseData = loadBaseData(context, session, sourceHost, newDatabase, sourcePath);
        addLine(result.text, result.baseData.summary());
        const QString base = result.baseData.summary();
        log.append(base.trimmed().isEmpty() ? QString::fromLatin1(kBaseDataLoaded) : base);

        if (result.baseData.cancelled) {
            // The user stopped the work: the reports are not loaded either.
            result.reports.error =
                QStringLiteral("The latest reports were not loaded: the load was cancelled");
            log.append(result.reports.error);
            result.loaded = true;
            writeDebug();
            session.connection.close();
            return result;
        }
        progress.waiting(QStringLiteral("Loading Latest Reports..."));
        writeDebug();
        result.reports = loadReportData(session, newDatabase);
        result.text += result.reports.text;
        writeDebug();
        if (result.reports.success)
            log.append(QString::fromLatin1(kReportDataLoaded));
        else
            log.append(result.reports.error.isEmpty()
                           ? QString::fromLatin1(kReportDataNotDownloaded)
                           : result.reports.error);
        result.loaded = true;
    } catch (const Error& e) {
        result.step.ok = false;
        result.step.text = e.message();
        addLine(result.text, e.message());
        log.append(e.message());
        writeDebug();
    }
    // The loads leave the connection to the new database open; nothing else
    // needs it, and an open attachment would hold the file.
    session.connection.close();
    return result;
}

}  // namespace nrv
