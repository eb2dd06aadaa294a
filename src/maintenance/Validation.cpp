/*
 * Runs one validation of a database, either as a request to the services manager or, for Analyze,
 * as SQL over an ordinary attachment. validateDb chooses by mode: Unknown ends at once, Analyze
 * goes to analyze, and the others become a service request whose options repairOptionsWord works
 * out. Both ways write to the context's log, call its idle handler as they go and report a failure
 * as text in the result.
 */
#include "Validation.h"

#include <ibase.h>

#include "ServiceAddress.h"
#include "common/Error.h"
#include "common/PathParts.h"
#include "common/RunContext.h"
#include "firebird/Credentials.h"
#include "firebird/FbAttachment.h"

namespace nrv {

ValidateMode parseValidateMode(const QString& text) {
    struct Name {
        const char* text;
        ValidateMode mode;
    };
    static const Name kNames[] = {{"Check", ValidateMode::Check},
                                  {"Repair", ValidateMode::Repair},
                                  {"Analyze", ValidateMode::Analyze},
                                  {"Sweep", ValidateMode::Sweep}};
    // The whole text must match apart from case; it is not trimmed, so "sweep" is found but "
    // sweep" is Unknown.
    for (const Name& n : kNames)
        if (text.compare(QLatin1String(n.text), Qt::CaseInsensitive) == 0) return n.mode;
    return ValidateMode::Unknown;
}

std::optional<unsigned> repairOptionsWord(ValidateMode mode, const RepairOptions& o) {
    // A sweep goes out alone: the check boxes have no effect on it.
    if (mode == ValidateMode::Sweep) return isc_spb_rpr_sweep_db;
    if (mode != ValidateMode::Check && mode != ValidateMode::Repair) return std::nullopt;

    unsigned word = 0;
    // One base action is chosen, in this order: full wins over the rest, mend counts only when
    // neither full nor pages is set, and anything else, even no box at all, is a plain validation.
    // Pages and mend together therefore give isc_spb_rpr_validate_db.
    if (o.validateFull)
        word = isc_spb_rpr_validate_db | isc_spb_rpr_full;
    else if (!o.validatePages && o.mendRecords)
        word = isc_spb_rpr_mend_db;
    else
        word = isc_spb_rpr_validate_db;
    if (o.ignoreChecksum) word |= isc_spb_rpr_ignore_checksum;
    if (o.killShadows) word |= isc_spb_rpr_kill_shadows;
    // Tells the server to report without repairing. Check with full set thus sends validate_db,
    // full and check_db together, while Repair sends the first two.
    if (mode == ValidateMode::Check) word |= isc_spb_rpr_check_db;
    return word;
}

std::optional<ServiceRequest> validationRequest(const QString& databaseFile, ValidateMode mode,
                                                const RepairOptions& options) {
    const std::optional<unsigned> word = repairOptionsWord(mode, options);
    if (!word) return std::nullopt;
    ServiceRequest r;
    r.action = ServiceRequest::Action::Repair;
    r.database = databaseFile;
    r.options = *word;
    return r;
}

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    // The name A"B becomes "A""B", so a quote inside cannot end the identifier early.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

// Recomputes the selectivity of every index of the user tables. Index names
// come from the database, so they go into the statement only as quoted
// identifiers.
MaintenanceResult analyze(const RunContext& context, Credentials& credentials, const QString& host,
                          const QString& databaseFile, FbClient& client, MaintenanceResult result) {
    credentials.setUserPass();
    const QString database =
        isRemoteHost(host) ? host + QLatin1Char(':') + databaseFile : databaseFile;
    try {
        FbAttachment att(client);
        att.attach(database, credentials.fbUser(), credentials.fbPass());
        const SqlResult indices = att.execute(QString::fromLatin1(kUserIndicesQuery));
        for (int i = 0; i < indices.rowCount(); ++i) {
            const QString name = indices.value(i, QStringLiteral("RDB$INDEX_NAME")).toString();
            att.execute(QStringLiteral("SET STATISTICS INDEX ") + quoteIdentifier(name));
            context.log->append(QStringLiteral("Processed index [%1]").arg(name));
            // Asked once an index is done and logged, so a cancel takes effect before the next
            // statement. A refusal after the last index still marks the pass as cancelled.
            if (!context.serviceIdle()) {
                result.ok = false;
                result.cancelled = true;
                result.text = QStringLiteral("The operation was cancelled");
                return result;
            }
        }
    } catch (const Error& e) {
        // The try block surrounds the whole loop, so the first index that fails ends the pass and
        // its message replaces the completion text.
        result.ok = false;
        result.text = e.message();
    }
    return result;
}

}  // namespace

MaintenanceResult validateDb(const RunContext& context, Credentials& credentials,
                             const QString& host, const QString& databaseFile, ValidateMode mode,
                             const RepairOptions& options, FbClient& client) {
    credentials.setUserPass();
    MaintenanceResult result;
    // The success text is set in advance; both ways return it untouched when nothing fails and
    // overwrite it otherwise.
    result.text = QStringLiteral("Validation Complete: ") + fileNamePart(databaseFile);

    if (mode == ValidateMode::Unknown) return {};
    if (mode == ValidateMode::Analyze)
        return analyze(context, credentials, host, databaseFile, client, result);

    const ServiceLogin login = addressService(credentials, host);
    // The request can be dereferenced because Unknown and Analyze have already returned and the
    // three remaining modes all yield one. A new mode needs an options word or a branch of its own
    // above. The idle handler's answer is dropped here, since a running request cannot be stopped.
    const ServiceOutcome outcome = FbService(client).run(
        login, *validationRequest(databaseFile, mode, options),
        [&context](const QString& line) { context.log->append(line); },
        [&context] { context.serviceIdle(); });
    if (outcome.ok) return result;

    result.ok = false;
    result.text = outcome.error;
    // The refusal is recognised by its wording anywhere in the error, and the server's text stays
    // in the result beside the warning.
    if (outcome.error.contains(QLatin1String(kSecondaryAttachments))) {
        context.prompts->warning(QString::fromLatin1(kExclusiveAccessWarning));
        result.warned = true;
    }
    return result;
}

}  // namespace nrv
