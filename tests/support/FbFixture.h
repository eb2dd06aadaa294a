#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "TempDir.h"
#include "common/ActivityLog.h"
#include "config/MemTable.h"
#include "firebird/Credentials.h"
#include "firebird/FbAttachment.h"

// Readable QString output in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace nrv::test {

// The embedded engine takes any password; the default one is given anyway.
inline const QString kUser = QStringLiteral("SYSDBA");
inline const QString kPassword = QStringLiteral("masterkey");

// Credentials that give this password whenever one is asked for.
inline Credentials credentialsWith(const QString& password) {
    return Credentials(nullptr, [password] { return password; });
}

// The working files a copy or a blank database leaves in folder if it does
// not clean up: the old fixed name and the hidden files of a run.
inline QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("nrvtemp*"), QStringLiteral(".*.nrv-*")},
                                  QDir::Files | QDir::Hidden);
}

// Records what the services write to the activity log of a run given it.
class RecordingLog : public ActivityLog {
public:
    void begin(LogKind kind) override {
        kinds << kind;
        lines.clear();
    }
    void append(const QString& line) override { lines << line; }
    void setKind(LogKind kind) override { kinds << kind; }
    void end() override { ++ends; }

    QList<LogKind> kinds;
    QStringList lines;
    int ends = 0;
};

// A folder for test databases that a Firebird server running as its own
// user can also read and write.
class DbFolder {
public:
    DbFolder() {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther |
                                               QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    bool valid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

// A small company database of its own: two tables with rows, blobs, a
// generator-free key, and indices including one whose name needs quoting.
inline void createSampleDatabase(const QString& database, const QString& connectPrefix = {},
                                 const QString& password = kPassword) {
    FbAttachment att;
    att.createDatabase(connectPrefix + database, kUser, password);
    att.execute(
        QStringLiteral("CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), "
                       "NOTE BLOB SUB_TYPE TEXT)"));
    att.execute(
        QStringLiteral("CREATE TABLE ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER_ID INTEGER, "
                       "AMOUNT NUMERIC(12,2))"));
    att.execute(QStringLiteral("CREATE INDEX IDX_ORDERS_CUSTOMER ON ORDERS (CUSTOMER_ID)"));
    att.execute(QStringLiteral("CREATE INDEX \"Odd \"\"Name\"\" Idx\" ON CUSTOMERS (NAME)"));
    for (int i = 1; i <= 20; ++i) {
        att.execute(QStringLiteral("INSERT INTO CUSTOMERS VALUES (:ID, :NAME, :NOTE)"),
                    {{"ID", i},
                     {"NAME", QStringLiteral("Customer %1").arg(i)},
                     {"NOTE", QStringLiteral("Note for customer %1").arg(i)}});
        att.execute(QStringLiteral("INSERT INTO ORDERS VALUES (:ID, :C, :A)"),
                    {{"ID", i * 10}, {"C", i}, {"A", i * 1.25}});
    }
}

// A database with one table of many short rows (enough for a few hundred
// data pages, so that its backup is mostly row data) and a one-row table
// whose name needs quoting.
inline void createRowsDatabase(const QString& database, int rows) {
    FbAttachment att;
    att.createDatabase(database, kUser, kPassword, 8192);
    att.execute(QStringLiteral("CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(100))"));
    att.execute(QStringLiteral("CREATE TABLE \"b c\" (X INTEGER)"));
    att.execute(QStringLiteral("CREATE INDEX IA ON A (S)"));
    att.executeText(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                   "WHILE (I < %1) DO BEGIN "
                                   "INSERT INTO A VALUES (:I, 'x' || :I); I = I + 1; END END")
                        .arg(rows));
    att.execute(QStringLiteral("INSERT INTO \"b c\" VALUES (1)"));
}

inline int countRows(const QString& database, const QString& table) {
    FbAttachment att;
    att.attach(database, kUser, kPassword);
    // Table names in these tests are our own constants, never outside input.
    return att.execute(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table)
        .value(0, QStringLiteral("N"))
        .toInt();
}

// The alternate-user table of the program, open with one row.
inline void makeFirebirdTable(MemTable& t, bool useAlternate, const QString& user,
                              const QString& pass) {
    t.setFieldDefs({{"SingleUser", FieldType::Boolean},
                    {"UseAlternate", FieldType::Boolean},
                    {"DBUser", FieldType::AnsiString, 50},
                    {"DBPass", FieldType::AnsiString, 50},
                    {"RecID", FieldType::Int32, 0, true}});
    t.open();
    t.append();
    t.setValue("UseAlternate", useAlternate);
    t.setValue("DBUser", user);
    t.setValue("DBPass", pass);
    t.post();
}

}  // namespace nrv::test
