#pragma once

#include <sys/types.h>

#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace nrv {

struct SpawnRequest;

// Starting a program with the rights of the person at the desktop even when
// this program runs as root. Under sudo or pkexec that is the invoking user;
// otherwise the program simply starts as this process's user. The started
// program runs in a session of its own and is not waited for.

// The account to start programs under: the invoking user's id from
// PKEXEC_UID or SUDO_UID when euid is root and that id is not root itself;
// none otherwise (start as this process's user).
std::optional<uid_t> invokingUid(uid_t euid, const QProcessEnvironment& env);

// The account a program is started under when leaving root behind.
struct InvokingAccount {
    uid_t uid = 0;
    QString name;
    QString home;
    QString runtimeDir;  // the user's runtime folder; empty: the user has none
};

// The environment of a program started as account, made from base (this
// program's own): the account's HOME, USER and LOGNAME, its runtime folder as
// XDG_RUNTIME_DIR (left out when it has none), no session bus address of
// root's, and no sign of sudo or pkexec. Everything else is kept.
QProcessEnvironment invokingUserEnvironment(const QProcessEnvironment& base,
                                            const InvokingAccount& account);

// Makes req run as the invoking user under sudo or pkexec (that account, its
// groups and invokingUserEnvironment); leaves it alone otherwise. Returns why
// the invoking user's account cannot be used, or empty text.
QString asInvokingUser(SpawnRequest& req);

// Starts program with the arguments of the command-line tail tail (read by the
// rules of splitCommandLine) in the folder startupDir (empty: this process's
// current folder). Under sudo or pkexec it runs as the invoking user with
// invokingUserEnvironment. Throws nrv::Error with the system's message on
// failure.
void runUnelevated(const QString& program, const QString& tail, const QString& startupDir);

// The same without throwing: whether the program was started.
bool tryRunUnelevated(const QString& program, const QString& tail, const QString& startupDir);

}  // namespace nrv
