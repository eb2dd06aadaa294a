#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "MaintenanceResult.h"
#include "common/Prompts.h"
#include "firebird/FbClient.h"

namespace nrv {

class Credentials;
struct RunContext;

// A new database made from a company's database by a backup into a
// temporary file and a restore under a new name: "Copy Selected Database"
// (everything) and "Create Blank Database from Selected Database Structure"
// (the structure only).

inline constexpr char kCopyAddRecordQuestion[] =
    "Would you like to add a new company record after copying this database?";
inline constexpr char kCreateAddRecordQuestion[] =
    "Would you like to add a new company record for the new database?";
// What the blank-database command says of a target that exists; it has
// always spoken of a backup file there.
inline constexpr char kBackupExistsRefusal[] =
    "The backup file you have specified already exists, please choose a different filename or "
    "path";
inline constexpr char kTemporaryBackupPrefix[] = "nrvtemp";

// Captions of the steps, shown in the progress window as each begins.
inline constexpr char kCopyingCaption[] = "Copying Database...";
inline constexpr char kRestoringCaption[] = "Restoring Database...";
inline constexpr char kRemovingTemporaryCaption[] = "Removing Temporary File...";

// How the temporary backup travels. Auto: for a server on another computer
// through the service connection (ThroughThisComputer), otherwise as a file
// beside the new database (a working file of the run, see WorkFile). ThroughThisComputer: the
// server sends the backup here, into a private temporary file of this computer, and reads it back
// for the restore, so nothing is left on the server.
enum class CopyRoute { Auto, ThroughThisComputer };

// Backs sourcePath up (structure only when structureOnly) into a temporary
// backup file and restores it into newDatabase, both on the server host
// (blank: this computer). Each step's result becomes a line of the activity
// log, begun as a backup log and carried on as a restore log. The first
// step that fails ends the copy with its result: a failed backup is never
// followed by a restore. Each step shows its caption as the context's
// progress waiting form. The temporary file is removed on every way out,
// when it can be reached from this computer; so is a database that a failed
// restore began on this computer. Never throws.
MaintenanceResult copyThroughBackup(const RunContext& context, Credentials& credentials,
                                    const QString& host, const QString& sourcePath,
                                    const QString& newDatabase, bool structureOnly,
                                    FbClient& client = FbClient::shared(),
                                    CopyRoute route = CopyRoute::Auto);

}  // namespace nrv
