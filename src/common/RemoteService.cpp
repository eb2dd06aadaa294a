/*
 * Builds the service's addresses from the stored base and interprets its short text replies. The
 * three configuration queries extend presenceUrl, while the administration addresses start from
 * the base itself. The yes/no checks compare the reply text exactly; configLockState goes through
 * httpGet with its own buffer, to tell an unlocked configuration from a missing answer.
 */
#include "common/RemoteService.h"

#include <QBuffer>
#include <QUrl>

#include "common/Error.h"
#include "common/Http.h"

namespace nrv {

namespace {

// Encoding keeps a value inside its own parameter: "a&b" travels as "a%26b". The encoded bytes are
// plain ASCII, so the Latin-1 conversion loses nothing.
QString queryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString actionName(RemoteService::AdminAction action) {
    switch (action) {
        case RemoteService::AdminAction::Validate:
            return QStringLiteral("validate");
        case RemoteService::AdminAction::Backup:
            return QStringLiteral("backup");
        case RemoteService::AdminAction::Copy:
            return QStringLiteral("copy");
        case RemoteService::AdminAction::Create:
            return QStringLiteral("create");
    }
    return {};
}

}  // namespace

QString RemoteService::presenceUrl(const QString& databaseId) const {
    return base_ + QStringLiteral("/api?id=") + queryValue(databaseId);
}

QString RemoteService::configLockedUrl(const QString& databaseId) const {
    // Starts with "&" because presenceUrl has already opened the query with "?id="; verifyUrl
    // relies on the same.
    return presenceUrl(databaseId) + QStringLiteral("&cmd=configlocked");
}

QString RemoteService::verifyUrl(const QString& databaseId, const QString& password) const {
    return presenceUrl(databaseId) + QStringLiteral("&cmd=verify&cfgpass=") + queryValue(password);
}

QString RemoteService::adminToolsUrl() const {
    return base_ + QStringLiteral("/api?cmd=admintools");
}

QString RemoteService::adminActionUrl(AdminAction action, const QString& databaseId) const {
    return base_ + QStringLiteral("/api?cmd=admintools&action=") + actionName(action) +
           QStringLiteral("&dbid=") + databaseId;
}

QString RemoteService::restoreUrl() const {
    return base_ + QStringLiteral("/api?cmd=admintools&action=restore");
}

bool RemoteService::isPresent(const QString& databaseId) const {
    return httpGetText(presenceUrl(databaseId)) == QLatin1String("ok");
}

bool RemoteService::isConfigLocked(const QString& databaseId) const {
    // False covers both an unlocked configuration and a failed request; configLockState tells them
    // apart.
    return httpGetText(configLockedUrl(databaseId)) == QLatin1String("1");
}

RemoteService::LockState RemoteService::configLockState(const QString& databaseId) const {
    // The reply goes into a buffer that is not open: only a status 200 opens
    // it, so an empty 200 reply ("not locked") is told apart from a failed
    // exchange or another status, which give no answer at all.
    QBuffer reply;
    QString failure;
    HttpRequestOptions options;
    options.responseStream = &reply;
    try {
        // The text in failure is not used: whether the buffer was opened decides the outcome.
        httpGet(configLockedUrl(databaseId), failure, options);
    } catch (const Error&) {
        return LockState::NoReply;
    }
    if (!reply.isOpen()) return LockState::NoReply;
    // The whole reply must be "1"; "0", an empty reply or "1" followed by a line break counts as
    // Unlocked.
    return reply.data() == "1" ? LockState::Locked : LockState::Unlocked;
}

bool RemoteService::verifyPassword(const QString& databaseId, const QString& password) const {
    return httpGetText(verifyUrl(databaseId, password)) == QLatin1String("1");
}

}  // namespace nrv
