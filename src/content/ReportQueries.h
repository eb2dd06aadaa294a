#pragma once

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

namespace nrv {

class FbTransaction;

// The statements of the report layout load, each run in the transaction
// given (a transaction of the shared connection), so that what one of them
// writes is seen by the next and the whole load can be undone.

// Bookkeeping columns that the generated insert and update statements leave
// to the database (its defaults and triggers).
inline constexpr char kHiddenFields[] =
    "RECID;SYSDATECREATED;SYSDATEMODIFIED;SYSUNIQUEID;SYSUSERCREATED;SYSUSERMODIFIED";

// Number of times del occurs in subStr.
int countDelimeter(const QString& subStr, QChar del);
// The index-th item (from 1) of a ";"-separated list; empty text when index
// is below 1 or above the number of items.
QString parseStr(const QString& instr, int index);
// Whether the name is one of kHiddenFields, without regard to case.
bool isHiddenField(const QString& fieldName);

// Column names of a table in table order. tableName is one of ours, never
// outside input: it is written into the statement as it stands.
QStringList tableColumns(FbTransaction& tra, const QString& tableName);
// What the load needs to know of a column to pass it a value the database
// takes: its type (RDB$FIELD_TYPE) and, for CHAR and VARCHAR, its declared
// length in characters.
struct ColumnInfo {
    static constexpr int kBoolean = 23;
    int type = 0;
    int charLength = 0;  // 0: not a text column, or no declared length
};
// The table's columns by upper-case name.
QHash<QString, ColumnInfo> columnInfo(FbTransaction& tra, const QString& tableName);

// "Insert into T (A,B) Values (:A,:B)"; hidden columns left out unless
// includeHidden. A table whose columns are all hidden gives text that is not
// valid SQL; nothing calls it so.
QString insertQueryString(FbTransaction& tra, const QString& tableName, bool includeHidden);
// "Update T set A =:A, B =:B" over the columns that are not hidden; the
// caller adds its where clause.
QString updateQueryString(FbTransaction& tra, const QString& tableName);

// Whether a report of the level System with that name exists; false for a
// blank name.
bool systemReportExists(FbTransaction& tra, const QString& outputName);
// LAYOUTID of the first System report with that name; empty for a blank
// name, when there is none, or when its LAYOUTID is null.
QString systemReportLayoutID(FbTransaction& tra, const QString& outputName);

// DBVERSION of DATABASEINFO; 0 when it is null or the table has no row.
double getDBVersion(FbTransaction& tra);
// Removes every layout of the level System; returns how many went.
int deleteLayouts(FbTransaction& tra);
// A new UUID from the server, in its 36-character text form.
QString getUUID(FbTransaction& tra);
// Whether a layout with that id exists; false for a blank id.
bool reportLayoutExists(FbTransaction& tra, const QString& layoutId);
// Stores a new System layout and returns its new id.
QString addReportLayout(FbTransaction& tra, const QString& outputName,
                        const QString& layoutDescription, const QByteArray& layout);
void updateReportLayout(FbTransaction& tra, const QString& layoutId, const QByteArray& layout);

}  // namespace nrv
