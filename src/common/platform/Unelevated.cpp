#include "Unelevated.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ShellExecute.h"
#include "common/Error.h"

namespace nrv {

namespace {

std::optional<uid_t> parseUid(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    if (!ok || text.trimmed().startsWith(QLatin1Char('+'))) return std::nullopt;
    if (value == 0 || value >= static_cast<qulonglong>(static_cast<uid_t>(-1))) return std::nullopt;
    return static_cast<uid_t>(value);
}

// The user's runtime folder as the login manager makes it: /run/user/<uid>,
// a real folder owned by that user. Empty when there is none (no session).
QString runtimeDirOf(uid_t uid) {
    const QByteArray path = "/run/user/" + QByteArray::number(uid);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
    return QString::fromLocal8Bit(path);
}

// Everything the child needs to become the invoking user, looked up here
// because nothing but plain system calls may run between fork and exec.
// Returns the reason when the account cannot be used.
QString prepareUser(uid_t uid, SpawnRequest& req) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0 || found == nullptr) {
        return QStringLiteral("No user account with the id %1").arg(uid);
    }
    SpawnUser user;
    user.uid = uid;
    user.gid = pw.pw_gid;
    int count = 32;
    std::vector<gid_t> groups(count);
    while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count) + 32);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<size_t>(count));
    user.groups = std::move(groups);
    req.user = std::move(user);

    InvokingAccount account;
    account.uid = uid;
    account.name = QString::fromLocal8Bit(pw.pw_name);
    account.home = QString::fromLocal8Bit(pw.pw_dir);
    account.runtimeDir = runtimeDirOf(uid);
    req.environment =
        invokingUserEnvironment(QProcessEnvironment::systemEnvironment(), account).toStringList();
    return {};
}

QString startUnelevated(const QString& program, const QString& tail, const QString& startupDir) {
    SpawnRequest req;
    req.program = program;
    req.args = splitCommandLine(tail);
    req.workDir = startupDir;
    const QString problem = asInvokingUser(req);
    if (!problem.isEmpty()) return problem;
    return spawnDetached(req);
}

}  // namespace

QString asInvokingUser(SpawnRequest& req) {
    const auto uid = invokingUid(::geteuid(), QProcessEnvironment::systemEnvironment());
    return uid ? prepareUser(*uid, req) : QString();
}

QProcessEnvironment invokingUserEnvironment(const QProcessEnvironment& base,
                                            const InvokingAccount& account) {
    QProcessEnvironment env = base;
    // The program must not believe it runs under sudo or pkexec itself.
    for (const char* name : {"SUDO_UID", "SUDO_GID", "SUDO_USER", "SUDO_COMMAND", "PKEXEC_UID"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), account.home);
    env.insert(QStringLiteral("USER"), account.name);
    env.insert(QStringLiteral("LOGNAME"), account.name);
    // Root's runtime folder and session bus are closed to the user; without
    // an address of its own the program finds the user's bus in the user's
    // runtime folder.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (account.runtimeDir.isEmpty())
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), account.runtimeDir);
    return env;
}

std::optional<uid_t> invokingUid(uid_t euid, const QProcessEnvironment& env) {
    if (euid != 0) return std::nullopt;
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        const QString key = QLatin1String(name);
        if (!env.contains(key)) continue;
        return parseUid(env.value(key));
    }
    return std::nullopt;
}

void runUnelevated(const QString& program, const QString& tail, const QString& startupDir) {
    const QString problem = startUnelevated(program, tail, startupDir);
    if (!problem.isEmpty()) throw Error(problem);
}

bool tryRunUnelevated(const QString& program, const QString& tail, const QString& startupDir) {
    return startUnelevated(program, tail, startupDir).isEmpty();
}

}  // namespace nrv
