#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "FbAttachment.h"

namespace nrv {

class Credentials;

// The SQL connection that the main window shares among the content loads
// (FDConnection). Its parameters ("DriverID", "User_Name", "Password",
// "Database", "Server", "Protocol"; names compared without regard to case)
// stay from one connect to the next, like the parameter list of a database
// component: dbConnect overwrites the user, the password and the database
// each time, but a Server set by an earlier connect stays until another
// host replaces it.
class DbConnection {
public:
    explicit DbConnection(FbClient& client = FbClient::shared());

    QString param(const QString& name) const;
    bool hasParam(const QString& name) const;
    void setParam(const QString& name, const QString& value);
    void removeParam(const QString& name);

    // What the client is asked to open: "Server:Database" while a Server is
    // set (Firebird's TCP/IP form, the server may carry "/port"), otherwise
    // the database path alone for the embedded engine.
    QString connectString() const;

    // Throws FbError.
    void open();
    void close() { attachment_.detach(); }
    bool connected() const { return attachment_.isAttached(); }

    // Statements on the open connection.
    FbAttachment& attachment() { return attachment_; }

    // A host that is not blank (after trimming) sets Server to the host as
    // given and Protocol to TCPIP; a blank host only removes Protocol, so an
    // earlier Server still decides where the next connect goes.
    void setConnectionProtocol(const QString& host);

    // Opens the connection on databasePath at host with the credentials in force.
    // Returns an empty text on success, otherwise "Failed to open new
    // database:" + CR + the error message; never throws for a failed open.
    QString dbConnect(Credentials& credentials, const QString& databasePath, const QString& host);

    static constexpr const char* kConnectFailed = "Failed to open new database:";

private:
    qsizetype indexOf(const QString& name) const;

    QList<QPair<QString, QString>> params_;
    FbAttachment attachment_;
};

}  // namespace nrv
