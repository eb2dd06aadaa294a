#pragma once

#include <QString>

namespace nrv {

class MemTable;
struct RunContext;

// The maintenance commands on a remote company: each opens the matching
// administration page of the remote database service in the browser.
enum class RemoteCommand { Validate, Backup, Copy, Create, Restore, AdminTools };

// Address of the page for the company's host and database id (both as
// stored), or empty when the host is blank after trimming.
QString remoteHandoffAddress(RemoteCommand command, const QString& computerName,
                             const QString& databaseId);

// Why the host cannot be handed to the browser, or empty text when it can: it
// must be an http or https address of a host name with an optional port and
// nothing else (leading and trailing blanks aside).
QString remoteHandoffProblem(const QString& computerName);

// Opens the page for the current row of the company table; a blank host (or
// no current row) does nothing and says nothing. A host that is not a plain
// web address is shown as an error and nothing is opened; when nothing can
// open the address, the error names the address so that the user can open it
// by hand. Returns the address opened, or empty text.
QString remoteHandoff(const RunContext& context, RemoteCommand command, const MemTable& companies);

}  // namespace nrv
