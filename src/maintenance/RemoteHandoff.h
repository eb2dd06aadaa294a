#pragma once

#include <QString>

namespace nrv {

class MemTable;

// The maintenance commands on a remote company: each opens the matching
// administration page of the remote database service in the browser.
enum class RemoteCommand { Validate, Backup, Copy, Create, Restore, AdminTools };

// Address of the page for the company's host and database id (both as
// stored), or empty when the host is blank after trimming.
QString remoteHandoffAddress(RemoteCommand command, const QString& computerName,
                             const QString& databaseId);

// Opens the page for the current row of the company table; a blank host (or
// no current row) does nothing and says nothing. Returns the address opened.
QString RemoteHandoff(RemoteCommand command, const MemTable& companies);

}  // namespace nrv
