#pragma once

#include <QString>

namespace nrv {

// The remote database service's HTTP interface, each address built here and
// nowhere else. The base address is the remote company's ComputerName (the
// exported HostandPort: scheme, host and port) exactly as stored, untrimmed.
class RemoteService {
public:
    enum class AdminAction { Validate, Backup, Copy, Create };

    explicit RemoteService(const QString& baseAddress) : base_(baseAddress) {}

    const QString& baseAddress() const { return base_; }

    // The three requests of a configuration load. The database id and the
    // password are percent-encoded as query values (the generated 32-digit
    // hexadecimal values travel unchanged).
    QString presenceUrl(const QString& databaseId) const;
    QString configLockedUrl(const QString& databaseId) const;
    QString verifyUrl(const QString& databaseId, const QString& password) const;

    // The administration pages, opened in the browser. The database id is
    // appended as stored, without any encoding.
    QString adminToolsUrl() const;
    QString adminActionUrl(AdminAction action, const QString& databaseId) const;
    QString restoreUrl() const;

    // The replies count only as exactly "ok" / "1" (with case, untrimmed);
    // an unreachable service or another status answers no.
    bool isPresent(const QString& databaseId) const;
    bool isConfigLocked(const QString& databaseId) const;
    // The lock query with a failed exchange told apart: only a failed
    // exchange or a status other than 200 is NoReply; a 200 reply of anything
    // but "1", an empty one included, is Unlocked.
    enum class LockState { Unlocked, Locked, NoReply };
    LockState configLockState(const QString& databaseId) const;
    bool verifyPassword(const QString& databaseId, const QString& password) const;

private:
    QString base_;
};

}  // namespace nrv
