#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

#include "FieldDef.h"

namespace nrv {

inline constexpr const char* kDeleteQuestion = "Are you sure you wish to delete this Record?";

// An in-memory table: named typed fields, an ordered list of rows, a current
// row, a state, an optional filter on one Boolean field, rules run on a new
// row, before and after a post and after a delete, and a modified marker.
// Changes take effect when posted; there is no change journal.
//
// Every event is a signal. The rules are the slots of newRecordStarted,
// aboutToPost, posted and currentDeleted: they run at once (the table lives
// on one thread), in the order they were connected, and may change the row
// being worked on.
//
// Rows are addressed two ways: "visible" indices count the rows that pass the
// filter (what a grid shows), "absolute" indices count every row.
class MemTable : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    // The value the before-post rule of stored tables puts into the marker.
    static constexpr int kModified = 10000;

    explicit MemTable(QString name = {}, QObject* parent = nullptr);

    const QString& tableName() const { return name_; }
    void setTableName(const QString& n) { name_ = n; }

    // ---- structure ----------------------------------------------------------
    const QList<FieldDef>& fieldDefs() const { return defs_; }
    int fieldCount() const { return static_cast<int>(defs_.size()); }
    const FieldDef& field(int i) const { return defs_[i]; }
    // Case-insensitive lookup; -1 when there is no such field.
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // Changing the structure closes the table (its rows are dropped).
    void setFieldDefs(QList<FieldDef> defs);
    void addFieldDef(FieldDef def);
    void clearFieldDefs();
    void setFieldCaption(const QString& field, const QString& caption);
    // Same fields as other (not its rows, filter or rules). Closes this table.
    void copyStructureFrom(const MemTable& other);

    // ---- life ---------------------------------------------------------------
    State state() const { return state_; }
    bool isActive() const { return state_ != State::Inactive; }
    bool isEditing() const { return state_ == State::Edit || state_ == State::Insert; }
    // Opens an inactive table with no rows; an open table stays as it is.
    void open();
    // Drops every row and pending change.
    void close();

    // ---- navigation (visible rows) -------------------------------------------
    int recordCount() const { return static_cast<int>(visible_.size()); }
    int allRecordCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return visible_.empty(); }
    // Visible index of the current row; during an insert, the index the new
    // row is shown at (recordCount()); -1 when there is no current row.
    int recNo() const;
    bool hasCurrentRow() const;
    // Each posts nothing: moving while editing posts the pending row first, as
    // leaving a row in a grid does.
    bool first();
    bool last();
    bool next();
    bool prior();
    bool moveTo(int visibleIndex);
    // Visible rows → absolute rows.
    int absoluteRow(int visibleIndex) const { return visible_[visibleIndex]; }
    // Absolute row → visible index, -1 when filtered out.
    int visibleIndexOf(int absoluteRow) const;
    int currentAbsoluteRow() const { return current_; }

    // ---- values of the current row ------------------------------------------
    // While editing or inserting these read and write the pending values.
    QVariant value(int fieldIdx) const;
    QVariant value(const QString& field) const;
    QString asString(const QString& field) const { return value(field).toString(); }
    bool asBool(const QString& field) const { return value(field).toBool(); }
    qlonglong asInt(const QString& field) const { return value(field).toLongLong(); }
    bool isNull(const QString& field) const;
    // Puts a browsing table into edit state first.
    void setValue(int fieldIdx, const QVariant& v);
    void setValue(const QString& field, const QVariant& v);

    // ---- committed values by absolute row -------------------------------------
    QVariant cell(int absoluteRow, int fieldIdx) const { return rows_[absoluteRow][fieldIdx]; }
    QVariant cell(int absoluteRow, const QString& field) const;
    const QVector<QVariant>& rowValues(int absoluteRow) const { return rows_[absoluteRow]; }
    // Value shown for a visible row, pending values included (for grids).
    QVariant displayValue(int visibleIndex, int fieldIdx) const;
    // Number of rows a grid shows: visible rows plus a row being inserted.
    int displayRowCount() const;

    // ---- editing ------------------------------------------------------------
    void edit();
    // Posts a pending row, then starts a new one at the end and runs the
    // new-row rules; throws Error when one of them refused the row (the
    // insert is then cancelled).
    void append();
    void post();
    void cancel();
    // Deletes the current row (no question asked) and runs the after-delete rule.
    void deleteCurrent();
    // The window's record actions: each does nothing on a closed table.
    // Posts, or cancels, a pending edit or insert.
    void postIfEditing();
    void cancelIfEditing();
    // Posts a pending row, then starts a new one.
    void appendRecord();
    // Asks question (kDeleteQuestion, or one that names what is deleted) and
    // deletes the current row on Yes. Asks nothing when there is no row.
    void deleteAsking(const QString& question);
    void deleteAsking();
    // Changes one field of one row and posts it (before-post rule included),
    // without moving the current row. Used for whole-table rules.
    void postRowValue(int absoluteRow, const QString& field, const QVariant& v);
    // Appends a committed row straight away (loaders, copies): no rules, no
    // marker change. Values are given in field order and coerced.
    void appendLoadedRow(QVector<QVariant> values);
    // As appendLoadedRow, for a loader that has already brought every value
    // into the form its field holds (what FieldDef::coerce gives); skips
    // coercing them again.
    void appendLoadedRowAsIs(QVector<QVariant> values);
    // Appends every row of src (all its rows, whatever its filter), copying
    // values by field name; fields src lacks stay null.
    void appendRowsFrom(const MemTable& src);
    // Row count change notifications are held back while loading many rows.
    void beginBulkLoad();
    void endBulkLoad();

    // ---- filter ---------------------------------------------------------------
    // "Field=True" / "Field=False" on a Boolean field. A null value counts as
    // false.
    void setFilterText(const QString& text);
    const QString& filterText() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // ---- search -------------------------------------------------------------
    // Moves to the first visible row whose field equals value (text compared
    // without regard to case when caseInsensitive).
    bool locate(const QString& field, const QVariant& value, bool caseInsensitive = false);

    // ---- modified marker and rules ------------------------------------------
    int modifiedMarker() const { return marker_; }
    void setModifiedMarker(int m) { marker_ = m; }
    // Whether the marker says the table has posted changes to store.
    bool isModified() const { return marker_ == kModified; }
    // Adds the before-post rule of stored tables (marker = 10000); once, however
    // often it is called.
    void useStoredTableRules();
    // Called by a new-row rule that cannot make the row: append() cancels the
    // insert once the rules have run and throws Error(reason). A refusal is
    // not thrown through the signal, which must not carry exceptions.
    void refuseNewRecord(const QString& reason) { refusal_ = reason; }

signals:
    // The rules. append() has started a new row (its defaults are set here).
    void newRecordStarted();
    // A row is about to be posted, by post() or postRowValue(): its pending
    // values can still change.
    void aboutToPost();
    // post() has posted a row.
    void posted();
    // deleteCurrent() has deleted the current row.
    void currentDeleted();

    // Notifications for views.
    void stateChanged();
    // Structure, filter or all rows changed.
    void reset();
    void rowsInserted(int firstVisible, int lastVisible);
    void rowsRemoved(int firstVisible, int lastVisible);
    void rowChanged(int visibleIndex);
    void currentChanged(int visibleIndex);

private:
    bool passes(int absoluteRow) const;
    void rebuildVisible();
    void setState(State s);
    void requireActive(const char* what) const;
    void requireCurrent(const char* what) const;
    void emitCurrent();
    QVector<QVariant> blankRow() const;
    void markModified() { marker_ = kModified; }

    QString name_;
    QList<FieldDef> defs_;
    QVector<QVector<QVariant>> rows_;
    QVector<int> visible_;
    QVector<QVariant> pending_;
    int current_ = -1;  // absolute row; -1 = none
    State state_ = State::Inactive;
    QString filterText_;
    int filterField_ = -1;
    bool filterValue_ = false;
    bool filtered_ = false;
    int marker_ = 0;
    qlonglong nextAutoInc_ = 1;
    int bulk_ = 0;
    std::optional<QString> refusal_;
};

}  // namespace nrv
