/*
 * Builds and runs the SQL of the report load. The insert and update texts are generated from the
 * table's live column list, minus the hidden columns, so they follow the database's own structure.
 * The load first deletes the System layouts, then looks up each report by name and adds or updates
 * its layout before writing the report row with the layout's id. Everything runs in the caller's
 * transaction and nothing here commits.
 */
#include "ReportQueries.h"

#include "ClientColumns.h"
#include "firebird/FbAttachment.h"

namespace nrv {

using namespace clientdb;

namespace {

// The keys must match the :OUTPUTNAME and :OUTPUTLEVEL markers of both lookups that use this.
SqlParams systemReport(const QString& outputName) {
    return {{kOutputName, outputName}, {kOutputLevel, kSystemLevel}};
}

}  // namespace

int countDelimeter(const QString& subStr, QChar del) {
    return static_cast<int>(subStr.count(del));
}

QString parseStr(const QString& instr, int index) {
    // "a;b" has one delimiter and so items 1 and 2. Without the check, index 0 would reach
    // section() as -1, which counts from the end and gives the last item.
    if (index < 1 || index > countDelimeter(instr, u';') + 1) return {};
    return instr.section(u';', index - 1, index - 1);
}

bool isHiddenField(const QString& fieldName) {
    static const QString kList = QString::fromLatin1(kHiddenFields);
    const int items = countDelimeter(kList, u';') + 1;
    for (int i = 1; i <= items; ++i)
        if (parseStr(kList, i).compare(fieldName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList tableColumns(FbTransaction& tra, const QString& tableName) {
    // Run for its column list alone; the where clause avoids reading the whole table, and requires
    // it to have a SYSUNIQUEID column.
    return tra
        .execute(QStringLiteral("Select * from ") + tableName +
                 QStringLiteral(" where SYSUNIQUEID=0"))
        .columns;
}

QHash<QString, ColumnInfo> columnInfo(FbTransaction& tra, const QString& tableName) {
    // Firebird stores unquoted names in upper case and pads them with blanks, hence toUpper on the
    // parameter and trim on the result.
    const SqlResult r = tra.execute(
        QStringLiteral("select trim(rf.RDB$FIELD_NAME) as NAME, f.RDB$FIELD_TYPE as TYP, "
                       "f.RDB$CHARACTER_LENGTH as LEN "
                       "from RDB$RELATION_FIELDS rf join RDB$FIELDS f "
                       "on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                       "where rf.RDB$RELATION_NAME = :TABLENAME"),
        {{QStringLiteral("TABLENAME"), tableName.toUpper()}});
    QHash<QString, ColumnInfo> info;
    for (const QVariantList& row : r.rows) {
        ColumnInfo c;
        c.type = row[1].toInt();
        // A VARCHAR(50) gives 50 and an integer column 0, which callers take as "do not cut". A
        // null length also becomes 0.
        c.charLength = (c.type == 14 || c.type == 37) ? row[2].toInt() : 0;
        info.insert(row[0].toString().toUpper(), c);
    }
    return info;
}

QString insertQueryString(FbTransaction& tra, const QString& tableName, bool includeHidden) {
    QStringList names;
    QStringList params;
    for (const QString& column : tableColumns(tra, tableName)) {
        // Both lists grow together, so each value marker stays at the position of its column.
        if (!includeHidden && isHiddenField(column)) continue;
        names << column;
        params << QLatin1Char(':') + column;
    }
    return QStringLiteral("Insert into ") + tableName + QStringLiteral(" (") + names.join(u',') +
           QStringLiteral(")") + QStringLiteral(" Values (") + params.join(u',') +
           QStringLiteral(")");
}

QString updateQueryString(FbTransaction& tra, const QString& tableName) {
    QStringList sets;
    for (const QString& column : tableColumns(tra, tableName))
        if (!isHiddenField(column)) sets << column + QStringLiteral(" =:") + column;
    // Run without a where clause, this text would overwrite every row of the table.
    return QStringLiteral("Update ") + tableName + QStringLiteral(" set ") +
           sets.join(QStringLiteral(", "));
}

bool systemReportExists(FbTransaction& tra, const QString& outputName) {
    if (outputName.trimmed().isEmpty()) return false;
    return tra.execute(QStringLiteral("select first 1 SYSUNIQUEID from OUTPUTMASTER where "
                                      "OUTPUTNAME=:OUTPUTNAME and OUTPUTLEVEL=:OUTPUTLEVEL"),
                       systemReport(outputName))
               .rowCount() > 0;
}

QString systemReportLayoutID(FbTransaction& tra, const QString& outputName) {
    if (outputName.trimmed().isEmpty()) return {};
    const SqlResult r = tra.execute(QStringLiteral("select LAYOUTID from OUTPUTMASTER where "
                                                   "OUTPUTNAME=:OUTPUTNAME and "
                                                   "OUTPUTLEVEL=:OUTPUTLEVEL"),
                                    systemReport(outputName));
    // With several matches the statement sets no order, so the server decides which row comes
    // first.
    return r.rows.isEmpty() ? QString() : r.rows[0][0].toString();
}

double getDBVersion(FbTransaction& tra) {
    const SqlResult r = tra.execute(QStringLiteral("select DBVERSION from Databaseinfo"));
    return r.rows.isEmpty() ? 0.0 : r.rows[0][0].toDouble();
}

int deleteLayouts(FbTransaction& tra) {
    // The literal must stay equal to kSystemLevel, under which addReportLayout stores layouts.
    return static_cast<int>(
        tra.execute(QStringLiteral("delete from OUTPUTMASTERLAYOUTS where OUTPUTLEVEL = 'System'"))
            .rowsAffected);
}

QString getUUID(FbTransaction& tra) {
    return tra.execute(QStringLiteral("select uuid_to_char(gen_uuid()) as UID from rdb$database"))
        .value(0, QStringLiteral("UID"))
        .toString();
}

// Since the load deletes the System layouts first, an id found here belongs to another level or
// was added earlier in the same load, as when a report name occurs twice in the set.
bool reportLayoutExists(FbTransaction& tra, const QString& layoutId) {
    if (layoutId.trimmed().isEmpty()) return false;
    return tra.execute(QStringLiteral("select first 1 LAYOUTID from OUTPUTMASTERLAYOUTS where "
                                      "LAYOUTID=:LAYOUTID"),
                       {{kLayoutId, layoutId}})
               .rowCount() > 0;
}

QString addReportLayout(FbTransaction& tra, const QString& outputName,
                        const QString& layoutDescription, const QByteArray& layout) {
    // The id is fetched before the insert so that it can be returned for the report row's
    // LAYOUTID.
    const QString id = getUUID(tra);
    tra.execute(QStringLiteral(
                    "insert into OUTPUTMASTERLAYOUTS "
                    "(LAYOUTID,OUTPUTNAME,LAYOUTDESCRIPTION,LAYOUTSTORAGE,OUTPUTLEVEL)\n"
                    "values(:LAYOUTID,:OUTPUTNAME,:LAYOUTDESCRIPTION,:LAYOUTSTORAGE,:OUTPUTLEVEL)"),
                {{kLayoutId, id},
                 {kOutputName, outputName},
                 {kLayoutDescription, layoutDescription},
                 {kLayoutStorage, layout},
                 {kOutputLevel, kSystemLevel}});
    return id;
}

void updateReportLayout(FbTransaction& tra, const QString& layoutId, const QByteArray& layout) {
    // An unknown id changes no row and raises no error, so the caller checks reportLayoutExists
    // first.
    tra.execute(QStringLiteral("update OUTPUTMASTERLAYOUTS set LAYOUTSTORAGE=:LAYOUTSTORAGE\n"
                               "where LAYOUTID=:LAYOUTID"),
                {{kLayoutStorage, layout}, {kLayoutId, layoutId}});
}

}  // namespace nrv
