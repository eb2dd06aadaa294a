/*
 * Keeps connection settings as a list of names and values and turns them into one attach call.
 * dbConnect closes the old attachment, refreshes the credentials and writes the parameters; open
 * then reads them back through param and connectString. Server, Database, User_Name and Password
 * reach the attachment, while DriverID and Protocol are only stored.
 */
#include "DbConnection.h"

#include "Credentials.h"
#include "FbError.h"

namespace nrv {

DbConnection::DbConnection(FbClient& client) : attachment_(client) {
    setParam(QStringLiteral("DriverID"), QStringLiteral("Firebird"));
}

qsizetype DbConnection::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < params_.size(); ++i)
        if (params_[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString DbConnection::param(const QString& name) const {
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : params_[i].second;
}

bool DbConnection::hasParam(const QString& name) const {
    return indexOf(name) >= 0;
}

void DbConnection::setParam(const QString& name, const QString& value) {
    const qsizetype i = indexOf(name);
    if (i < 0)
        params_.append({name, value});
    else
        params_[i].second = value;
}

void DbConnection::removeParam(const QString& name) {
    const qsizetype i = indexOf(name);
    if (i >= 0) params_.removeAt(i);
}

QString DbConnection::connectString() const {
    const QString database = param(QStringLiteral("Database"));
    const QString server = param(QStringLiteral("Server"));
    // Server "srv" with Database "/d/a.fdb" gives "srv:/d/a.fdb". Trimming serves the test alone;
    // the server's text is joined as stored.
    if (server.trimmed().isEmpty()) return database;
    return server + QLatin1Char(':') + database;
}

void DbConnection::open() {
    attachment_.attach(connectString(), param(QStringLiteral("User_Name")),
                       param(QStringLiteral("Password")));
}

void DbConnection::setConnectionProtocol(const QString& host) {
    if (!host.trimmed().isEmpty()) {
        setParam(QStringLiteral("Server"), host);
        setParam(QStringLiteral("Protocol"), QStringLiteral("TCPIP"));
    } else {
        removeParam(QStringLiteral("Protocol"));
    }
}

QString DbConnection::dbConnect(Credentials& credentials, const QString& databasePath,
                                const QString& host) {
    close();
    // Has to run before fbUser and fbPass are read, which would otherwise still return the
    // previous call's values.
    credentials.setUserPass();
    setConnectionProtocol(host);
    setParam(QStringLiteral("User_Name"), credentials.fbUser());
    setParam(QStringLiteral("Password"), credentials.fbPass());
    setParam(QStringLiteral("Database"), databasePath);
    try {
        open();
    } catch (const Error& e) {
        // The earlier connection was closed above, so a failed open leaves none.
        return QString::fromLatin1(kConnectFailed) + QLatin1Char('\r') + e.message();
    }
    return {};
}

}  // namespace nrv
