#include "ReportData.h"

#include <QBuffer>
#include <QLocale>
#include <exception>
#include <optional>

#include "ClientColumns.h"
#include "ContentSession.h"
#include "ReportQueries.h"
#include "common/Error.h"
#include "config/MemTable.h"
#include "config/TableStream.h"
#include "firebird/DbConnection.h"
#include "firebird/FbAttachment.h"

namespace nrv {

using namespace clientdb;

namespace {

// Columns the database fills itself; OUTPUTTYPENAME is in the statements but
// always goes as null.
bool neverBound(const QString& column) {
    static const QStringList kNames = {
        QStringLiteral("SYSUNIQUEID"),     QStringLiteral("SYSDATECREATED"),
        QStringLiteral("SYSDATEMODIFIED"), QStringLiteral("OUTPUTTYPENAME"),
        QStringLiteral("SYSUSERCREATED"),  QStringLiteral("SYSUSERMODIFIED")};
    return kNames.contains(column.toUpper());
}

// Every parameter of a generated statement, null until a record sets it.
SqlParams nullParams(const QStringList& columns) {
    SqlParams params;
    for (const QString& column : columns)
        if (!isHiddenField(column)) params.insert(column, QVariant());
    return params;
}

QString fitted(const QString& value, const QHash<QString, ColumnInfo>& columns,
               const QString& column) {
    const int length = columns.value(column.toUpper()).charLength;
    return length > 0 && value.size() > length ? value.left(length) : value;
}

// A value of the data set in the form its column takes: text cut to the
// column's declared length (the server would refuse it whole), a Boolean as
// 0 or 1 for a column that is not Boolean.
QVariant columnValue(const QVariant& value, const ColumnInfo& column) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::QString && column.charLength > 0) {
        const QString s = value.toString();
        return s.size() > column.charLength ? s.left(column.charLength) : s;
    }
    if (value.typeId() == QMetaType::Bool && column.type != ColumnInfo::kBoolean)
        return value.toBool() ? 1 : 0;
    return value;
}

class ReportLoader {
public:
    ReportLoader(FbTransaction& tra, ReportDataResult& result) : tra_(tra), result_(result) {}

    // body: the downloaded data set, let go once it is read.
    void run(QByteArray body) {
        const QString insertSql = insertQueryString(tra_, kOutputMaster, false);
        const QString updateSql =
            updateQueryString(tra_, kOutputMaster) +
            QStringLiteral("\nwhere OUTPUTNAME=:OUTPUTNAME and OUTPUTLEVEL=:OUTPUTLEVEL");
        const QStringList columns = tableColumns(tra_, kOutputMaster);
        const QHash<QString, ColumnInfo> reportColumns = columnInfo(tra_, kOutputMaster);
        layoutColumns_ = columnInfo(tra_, kOutputMasterLayouts);

        const SqlParams insertParams = nullParams(columns);
        SqlParams updateParams = nullParams(columns);
        updateParams.insert(kOutputLevel, kSystemLevel);

        // Records are taken one at a time as the stream is read, so memory
        // follows the set's bytes and one record, not every value at once.
        // Everything happens in the caller's transaction: a stream the reader
        // refuses, or any failing record, leaves the database as it was.
        result_.records = 0;
        readTableStreamRecords(QByteArrayView(body), data_, [&](QVector<QVariant>&& values) {
            row_ = std::move(values);
            // All System layouts go before the first record is written.
            if (result_.records++ == 0) result_.layoutsDeleted = deleteLayouts(tra_);
            const QString level = field(kOutputLevel).toString();
            if (level != kSystemLevel) {
                ++result_.skipped;
                return;
            }
            const QString name = field(kOutputName).toString();
            const bool exists = systemReportExists(tra_, name);
            SqlParams params = exists ? updateParams : insertParams;
            for (const QString& column : columns) {
                if (neverBound(column)) continue;
                const int f = data_.fieldIndex(column);
                if (f < 0) continue;
                if (column == kLayoutId && fieldsAndTypeOK())
                    params.insert(column, storeLayout(name, level, exists));
                else if (params.contains(column))
                    params.insert(
                        column, columnValue(row_.value(f), reportColumns.value(column.toUpper())));
            }
            tra_.execute(exists ? updateSql : insertSql, params);
            ++(exists ? result_.updated : result_.inserted);
        });
    }

private:
    // The record's value of a field the load cannot do without.
    QVariant field(const QString& name) const {
        const int f = data_.fieldIndex(name);
        if (f < 0) throw Error(QStringLiteral("Field '%1' not found").arg(name));
        return row_.value(f);
    }

    // The record carries its layout: the data set has the layout column and
    // the record's OUTPUTTYPE is 0 (null counts as 0).
    bool fieldsAndTypeOK() const {
        if (!data_.hasField(kLayoutStorage)) return false;
        const QVariant type = field(kOutputType);
        if (!type.isValid() || type.isNull()) return true;
        bool ok = false;
        const int value = type.toInt(&ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(type.toString()));
        return value == 0;
    }

    QString storeLayout(const QString& name, const QString& level, bool exists) {
        const QByteArray layout = field(kLayoutStorage).toByteArray();
        if (exists) {
            const QString id = systemReportLayoutID(tra_, name);
            if (!id.trimmed().isEmpty() && reportLayoutExists(tra_, id)) {
                updateReportLayout(tra_, id, layout);
                ++result_.layoutsUpdated;
                return id;
            }
        }
        const QString description = name + QStringLiteral(" [") + level + QStringLiteral("]");
        const QString id =
            addReportLayout(tra_, fitted(name, layoutColumns_, kOutputName),
                            fitted(description, layoutColumns_, kLayoutDescription), layout);
        ++result_.layoutsAdded;
        return id;
    }

    FbTransaction& tra_;
    ReportDataResult& result_;
    QHash<QString, ColumnInfo> layoutColumns_;
    MemTable data_;          // the set's fields only
    QVector<QVariant> row_;  // the record at hand
};

void addLine(QString& text, const QString& line) {
    text = QLatin1Char('\r') + text + line;
}

}  // namespace

QString reportVersionText(double version) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c.toString(version, 'g', QLocale::FloatingPointShortest);
}

ReportDataResult loadReportData(ContentSession& session, const QString& databaseFile) {
    ReportDataResult result;
    DbConnection& db = session.connection;
    const QString connected = db.dbConnect(session.credentials, databaseFile, QString());
    addLine(result.text, connected);
    if (!connected.trimmed().isEmpty()) throw Error(connected);

    double version = 0;
    {
        FbTransaction tra(db.attachment());
        version = getDBVersion(tra);
        tra.commit();
    }
    result.versionText = reportVersionText(version);

    QByteArray body;
    {
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        try {
            session.server.fetchReportUpdate(result.versionText, stream);
        } catch (const Error& e) {
            // The reply broke off: nothing usable came, nothing is touched.
            result.error = e.message();
            addLine(result.text, e.message());
            return result;
        }
        body = stream.data();
    }
    if (body.isEmpty()) return result;
    result.downloaded = true;

    try {
        FbTransaction tra(db.attachment());
        ReportLoader(tra, result).run(std::move(body));
        tra.commit();
    } catch (const std::exception& e) {
        // The transaction went back with the exception: the database holds
        // what it held before, so the counts of what was written go too.
        result.error = QString::fromUtf8(e.what());
        if (const auto* err = dynamic_cast<const Error*>(&e)) result.error = err->message();
        result.inserted = result.updated = 0;
        result.layoutsDeleted = result.layoutsAdded = result.layoutsUpdated = 0;
        addLine(result.text, result.error);
        return result;
    }
    result.success = true;
    addLine(result.text, QString::fromLatin1(kReportDataLoaded));
    return result;
}

}  // namespace nrv
