/*
 * Fills the program and utility update lists from server replies and works out the download
 * entry's caption and enabled state for the current row. Both fill functions take the installed
 * version from the file that installedProgramFile names, so the version shown belongs to the file
 * an install would replace. A table needs its layout from initUpdateList before it is filled,
 * because filling only closes, reopens and appends. downloadEntryState then reads the two version
 * fields back from the row.
 */
#include "UpdateLists.h"

#include <QDir>
#include <QIODevice>
#include <QRegularExpression>

#include "Install.h"
#include "common/Error.h"
#include "common/Version.h"
#include "config/Container.h"
#include "config/MemTable.h"

namespace nrv {

namespace {

// Shared by the column caption and the integer error, so both name the field alike.
constexpr char kRequiredDbLabel[] = "Required DB Version";

}  // namespace

QList<FieldDef> updateListLayout() {
    FieldDef required(updatefield::RequiredDBVersion, FieldType::Int32);
    required.caption = QLatin1String(kRequiredDbLabel);
    return {
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
        {updatefield::ExeName, FieldType::AnsiString, 25},
        {updatefield::CurrentVersion, FieldType::AnsiString, 25},
        {updatefield::CloudVersion, FieldType::AnsiString, 25},
        required,
        {updatefield::Description, FieldType::AnsiString, 500},
    };
}

void initUpdateList(MemTable& table) {
    table.setFieldDefs(updateListLayout());
    table.useStoredTableRules();
}

// The first matching line wins, whatever its case, and the value runs from the first "=" to the
// line's end: "Description=a=b" gives "a=b". Names are not trimmed, so " dbversion=5" does not
// match "dbversion". A missing name and an empty value both come back as empty text.
QString pairedValue(const QString& text, const QString& name) {
    // CR LF stands first in the pattern so that the pair counts as one break.
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(kLineBreak);
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

// Empty text means no requirement and gives a null value, not 0. Surrounding blanks are accepted
// (" 12 " gives 12), but text of blanks alone throws, since emptiness is tested before trimming.
QVariant requiredDbVersion(const QString& text) {
    if (text.isEmpty()) return {};
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                        .arg(text, QLatin1String(kRequiredDbLabel)));
    return n;
}

void fillProgramList(MemTable& list, const QString& versionReply, const QString& programDir,
                     const QString& runningProgram) {
    list.close();
    list.open();
    list.append();
    const QString exeName = QLatin1String(kNorvaneProgram);
    list.setValue(updatefield::ExeName, exeName);
    list.setValue(updatefield::CurrentVersion,
                  getVersion(installedProgramFile(programDir, exeName, runningProgram)));
    const QString cloud = pairedValue(versionReply, QStringLiteral("exeversion"));
    list.setValue(updatefield::CloudVersion, cloud);
    list.setValue(updatefield::RequiredDBVersion,
                  requiredDbVersion(pairedValue(versionReply, QStringLiteral("dbversion"))));
    // Without an offered version the reply's own description is passed over for the fixed text.
    list.setValue(updatefield::Description,
                  cloud.trimmed().isEmpty()
                      ? QStringLiteral("Norvane Application")
                      : pairedValue(versionReply, QStringLiteral("Description")));
    list.post();
}

// An empty reply returns false with the list untouched. A missing field or a bad version number
// throws while the list still holds its old rows.
bool fillUtilityList(MemTable& list, QIODevice& reply, const QString& programDir,
                     const QString& runningProgram) {
    const QByteArray document = reply.readAll();
    if (document.isEmpty()) return false;
    MemTable scratch;
    readTableDocument(document, scratch);
    for (const char* name : {"exename", "cloudversion", "RequiredDBVersion", "Description"}) {
        if (!scratch.hasField(QLatin1String(name)))
            throw Error(
                QStringLiteral("The utility list has no field '%1'").arg(QLatin1String(name)));
    }
    // Everything is read and checked before the list on screen is replaced.
    struct Row {
        QString exeName, current, cloud, description;
        QVariant required;
    };
    QList<Row> rows;
    for (int r = 0; r < scratch.allRecordCount(); ++r) {
        Row row;
        row.exeName = scratch.cell(r, updatefield::ExeName).toString();
        row.current = getVersion(installedProgramFile(programDir, row.exeName, runningProgram));
        row.cloud = scratch.cell(r, updatefield::CloudVersion).toString();
        const QVariant required = scratch.cell(r, updatefield::RequiredDBVersion);
        // A null stays null; other values go through text, so both lists apply the same integer
        // check.
        row.required = required.isNull() ? QVariant() : requiredDbVersion(required.toString());
        row.description = row.cloud.trimmed().isEmpty()
                              ? QStringLiteral("Application (%1)").arg(row.exeName)
                              : scratch.cell(r, updatefield::Description).toString();
        rows << row;
    }
    list.close();
    list.open();
    list.beginBulkLoad();
    for (const Row& row : rows) {
        list.append();
        list.setValue(updatefield::ExeName, row.exeName);
        list.setValue(updatefield::CurrentVersion, row.current);
        list.setValue(updatefield::CloudVersion, row.cloud);
        list.setValue(updatefield::RequiredDBVersion, row.required);
        list.setValue(updatefield::Description, row.description);
        list.post();
    }
    list.endBulkLoad();
    // Appending leaves the last row current; this moves to the top one, which downloadEntryState
    // will read.
    list.first();
    return true;
}

bool offersNewerVersion(const QString& currentVersion, const QString& cloudVersion) {
    try {
        return isNewerVersion(currentVersion, cloudVersion);
    } catch (const Error&) {
        // An offered version we cannot read is not offered; a list is never
        // drawn or opened with an error box.
        return false;
    }
}

DownloadEntryState downloadEntryState(const MemTable& list) {
    QString current, cloud;
    if (list.isActive() && list.hasCurrentRow()) {
        current = list.asString(updatefield::CurrentVersion);
        cloud = list.asString(updatefield::CloudVersion);
    }
    // The caption depends on the installed version alone, while enabling compares both. The
    // doubled ampersand is Qt's way to show one "&" instead of marking a shortcut key.
    DownloadEntryState s;
    s.caption = current.trimmed().isEmpty() ? QStringLiteral("Download && Install")
                                            : QStringLiteral("Download && Update");
    s.enabled = offersNewerVersion(current, cloud);
    return s;
}

}  // namespace nrv
