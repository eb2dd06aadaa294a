#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace nrv {

// The desktop shell on Linux: an executable file is started directly,
// anything else (documents, folders, web addresses) goes to xdg-open, and the
// elevated start goes through pkexec. Nothing ever passes through a command
// interpreter; programs receive an argument list.

// Outcome codes of shellExecute. They keep the Windows shell's numbers
// because the launcher's messages are tied to them; a value above 32 means
// the file or address was handed over.
namespace shellcode {
inline constexpr int kOutOfResources = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kBadFormat = 11;
inline constexpr int kNoAssociation = 31;
inline constexpr int kStarted = 33;
}  // namespace shellcode

// Reads a command-line tail into arguments the way Windows programs read
// theirs: blanks and tabs separate arguments, double quotes group, a doubled
// quote inside quotes is a literal quote, and backslashes are literal except
// before a quote (2n backslashes + quote: n backslashes and a grouping quote;
// 2n+1: n backslashes and a literal quote). The launcher's parameter texts are
// written for these rules.
QStringList splitCommandLine(const QString& tail);

// True when text (after leading blanks) starts with a URI scheme of two or
// more characters, such as "https:" or "mailto:". A one-letter scheme is a
// drive letter, not an address.
bool looksLikeAddress(const QString& text);

// Opens file with the shell verb: "open" (or empty) starts an executable file
// with args, or hands anything else to xdg-open; "runas" starts it through
// pkexec; any other verb has no handler. Addresses are passed on unchanged;
// file names are passed as absolute paths so that no name can be read as an
// option. Never waits for the started program; waits a short while for
// xdg-open so that a refusal can still be reported. Under sudo or pkexec
// xdg-open runs as the invoking user (see asInvokingUser); an account that
// cannot be used gives kAccessDenied.
int shellExecute(const QString& verb, const QString& file, const QStringList& args);

// The elevated start: an executable file through pkexec. Throws nrv::Error
// with the system's message when it cannot be started.
void shellExecuteElevated(const QString& file, const QStringList& args);

// Another account to start a program under (leaving root behind).
struct SpawnUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

struct SpawnRequest {
    QString program;   // path of an executable file; made absolute before use
    QStringList args;  // the arguments after the program name
    QString workDir;   // empty: the current folder is kept
    std::optional<SpawnUser> user;
    std::optional<QStringList> environment;  // "NAME=value"; none: this process's
};

// Variables that stay with this program: the Firebird administrator password
// (ISC_PASSWORD), the embedded engine's lock folder (FIREBIRD_LOCK, which
// another program's engine must not share by accident) and this program's
// own settings (NORVANE_...).
bool isPrivateVariable(QStringView name);

// environment ("NAME=value" entries) without the private variables: what
// every program started from here sees.
QStringList childEnvironment(const QStringList& environment);

// Starts a process in a session of its own without a shell and without
// waiting for it; it is reaped in the background when it ends. Returns an
// empty text on success, otherwise the reason (the system's message, with the
// folder or account when the failure was about one of those).
//
// Every program started from here (this one, the opener, the elevated start)
// gets the environment without the private variables and only the
// descriptors 0-2, whatever else this process has open.
QString spawnDetached(const SpawnRequest& request);

}  // namespace nrv
