#pragma once

#include <QString>
#include <optional>

#include "MaintenanceResult.h"
#include "firebird/FbClient.h"
#include "firebird/FbService.h"

namespace nrv {

class Credentials;
struct RunContext;

// The repair options of the validation service, as the options dialog sets
// them.
struct RepairOptions {
    bool validateFull = false;
    bool validatePages = false;
    bool mendRecords = false;
    bool ignoreChecksum = false;
    bool killShadows = false;
};

enum class ValidateMode { Check, Repair, Analyze, Sweep, Unknown };

// The mode a text names, without regard to case; Unknown for any other.
ValidateMode parseValidateMode(const QString& text);

// The options word of the repair request for a service mode (Check, Repair,
// Sweep); nullopt for Analyze and Unknown, which send no request.
std::optional<unsigned> repairOptionsWord(ValidateMode mode, const RepairOptions& options);

// The whole request for a service mode; nullopt when the mode sends none.
std::optional<ServiceRequest> validationRequest(const QString& databaseFile, ValidateMode mode,
                                                const RepairOptions& options);

// A name as a Firebird delimited identifier: in double quotes, a double
// quote inside doubled.
QString quoteIdentifier(const QString& name);

inline constexpr const char* kExclusiveAccessWarning =
    "Validation requires exclusive access, this database is in use";
// Part of the server's refusal when other attachments are open.
inline constexpr const char* kSecondaryAttachments =
    "secondary server attachments cannot validate databases";
// The statement that lists the indices Analyze recomputes.
inline constexpr const char* kUserIndicesQuery =
    "SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME NOT LIKE 'RDB$%'";

// Runs one validation of databaseFile on the server host (blank: this
// computer, embedded) in the given mode with the given options. Output
// lines go to the context's log; Analyze reports "Processed index [NAME]"
// for each index. When the server refuses because the database is in use,
// the warning "Validation requires exclusive access, this database is in
// use" is shown and the result is marked as warned. Returns "Validation
// Complete: " + the file name, or the server's message; an empty text when
// the mode is Unknown (nothing runs). Never throws.
MaintenanceResult validateDb(const RunContext& context, Credentials& credentials,
                             const QString& host, const QString& databaseFile, ValidateMode mode,
                             const RepairOptions& options, FbClient& client = FbClient::shared());

}  // namespace nrv
