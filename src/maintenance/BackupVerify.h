#pragma once

#include <QList>
#include <QString>

#include "MaintenanceResult.h"
#include "RunFiles.h"
#include "firebird/FbClient.h"

namespace nrv {

class Credentials;
struct RunContext;

struct VerifyOptions {
    // The folder the scratch copy is restored in; empty: defaultScratchFolder().
    QString scratchFolder;
};

// Proves that a backup file on this computer restores: it is restored
// through the embedded engine into a temporary database in the scratch
// folder, that copy gets a full validation, and the rows of every user table
// in it are counted and compared with what the backup reported writing
// (reported; when empty, the rows the restore itself reported). The copy is
// removed afterwards, whatever happened. A working file of this run is read
// through the descriptor it was written by, whatever has its name now.
//
// Returns ok with "Backup verified: NAME (…)" and the figures, or not ok
// with "Backup not verified: NAME: " and what failed; inconclusive when the
// check could not run (no room in the scratch folder, stopped, no engine),
// which says nothing against the backup. Never throws.
MaintenanceResult verifyBackup(const RunContext& context, Credentials& credentials,
                               const QString& backupFile, const QList<TableCount>& reported,
                               const VerifyOptions& options = {},
                               FbClient& client = FbClient::shared());

}  // namespace nrv
