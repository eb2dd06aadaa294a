#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "FbClient.h"
#include "common/CodePage.h"

namespace Firebird {
class IAttachment;
class IStatement;
class ITransaction;
}  // namespace Firebird

namespace nrv {

// Values for the named parameters of a statement, by name (without the
// colon, compared without regard to case). Text goes in the attachment's
// character set (see FbAttachment), QByteArray as binary; a parameter whose column is a blob gets a
// blob written from the value. An invalid QVariant is NULL.
using SqlParams = QVariantMap;

// The rows of a statement, read completely, with values by column name.
// Text comes as QString (CHAR columns without their padding), scaled numbers
// as double, whole numbers as qlonglong, text blobs as QString and binary
// blobs and OCTETS text as QByteArray; NULL is an invalid QVariant.
struct SqlResult {
    QStringList columns;
    QList<QVariantList> rows;
    quint64 rowsAffected = 0;

    int rowCount() const { return static_cast<int>(rows.size()); }
    // Column position by name without regard to case; -1 when absent.
    int columnIndex(const QString& name) const;
    // Throws nrv::Error for a column the statement does not return.
    QVariant value(int row, const QString& column) const;
};

// One attachment to one database. Every statement runs in a transaction of
// its own that is committed when the statement has run (rolled back when it
// fails), so nothing is left pending between statements.
//
// Text is exchanged in the database's own terms. A database whose default
// character set is NONE (as the Windows client makes them) stores whatever
// bytes it is given; the Windows programs give it their code page, so text
// goes to and comes from such a database in the legacy code page (a setting,
// Settings::legacyCodePage), converted here. Every other database is
// attached with a UTF8 connection and the server converts.
class FbAttachment {
public:
    explicit FbAttachment(FbClient& client = FbClient::shared());
    ~FbAttachment();
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    // database: a path for the embedded engine, or "host[/port]:path". Any
    // attachment held is detached first. Throws FbError.
    void attach(const QString& database, const QString& user, const QString& password);
    // Creates a new database file (UTF8 default character set) and stays
    // attached to it. Throws FbError, also when the file exists.
    void createDatabase(const QString& database, const QString& user, const QString& password,
                        int pageSize = 0);
    // Never throws; an attachment the server has already dropped is simply
    // forgotten.
    void detach();
    bool isAttached() const { return attachment_ != nullptr; }
    // The code page text is exchanged in; nullopt for a UTF8 connection.
    const std::optional<CodePage>& codePage() const { return codePage_; }

    // Asks the engine to stop the statement that runs on this attachment now,
    // from any thread (fb_cancel_raise): that statement then fails with the
    // engine's "operation was cancelled". Harmless when nothing runs.
    void cancelOperation();
    // The same for every attachment of the process, for a program that has
    // been told to end.
    static void cancelAll();

    // Runs one statement with its named parameters. Throws FbError for a
    // server error and nrv::Error for a parameter without a value.
    SqlResult execute(const QString& sql, const SqlParams& params = {});

    // Runs one statement exactly as written, in a transaction of its own:
    // nothing in the text is read as a parameter, so ":name" in a PSQL body
    // reaches the server untouched. A statement that asks for parameters
    // fails with nrv::Error. Throws FbError for a server error.
    SqlResult executeText(const QString& sql);

private:
    friend class FbTransaction;

    void connect(bool create, const QString& database, const QString& user, const QString& password,
                 int pageSize);

    void connectAs(bool create, const QByteArray& name, const QString& user,
                   const QString& password, int pageSize, const char* charset);

    FbClient& client_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::optional<CodePage> codePage_;
};

// A transaction of its own on an attachment, for work that must stand or
// fall as a whole: every statement run through it waits for commit(), and
// one still open when the object goes is rolled back. Each distinct
// statement text is prepared once and reused while the transaction lasts,
// so a loop that runs the same statements for many rows pays for the
// preparation only once. The attachment must stay attached meanwhile.
class FbTransaction {
public:
    // Throws FbError, or nrv::Error when the attachment is not open.
    explicit FbTransaction(FbAttachment& attachment);
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    // As FbAttachment::execute, inside this transaction. A failing statement
    // leaves the transaction open for the caller to roll back.
    SqlResult execute(const QString& sql, const SqlParams& params = {});

    // Both throw FbError; afterwards the transaction is over either way.
    void commit();
    void rollback();
    bool isActive() const { return transaction_ != nullptr; }

private:
    struct Prepared {
        Firebird::IStatement* statement = nullptr;
        QStringList names;
    };
    Prepared& prepared(const QString& sql);
    void freeStatements();

    FbAttachment& attachment_;
    Firebird::ITransaction* transaction_ = nullptr;
    QHash<QString, Prepared> statements_;
};

}  // namespace nrv
