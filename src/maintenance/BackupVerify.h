#pragma once

#include <QList>
#include <QString>

#include "MaintenanceResult.h"
#include "firebird/FbClient.h"

namespace nrv {

class Credentials;
struct RunContext;

// Proves that a backup file on this computer restores: it is restored
// through the embedded engine into a temporary database beside it (a
// hidden working file of this run, see WorkFile), that copy gets a full validation, and the rows of
// every user table in it are counted and compared with what the backup reported writing (reported;
// when empty, the rows the restore itself reported). The copy is removed afterwards, whatever
// happened.
//
// Returns ok with "Backup verified: NAME (…)" and the figures, or not ok
// with "Backup not verified: NAME: " and what failed. Never throws.
MaintenanceResult verifyBackup(const RunContext& context, Credentials& credentials,
                               const QString& backupFile, const QList<TableCount>& reported,
                               FbClient& client = FbClient::shared());

}  // namespace nrv
