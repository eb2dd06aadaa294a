/*
 * Holds rows in memory and lets one row at a time be edited through a buffer. Committed rows sit
 * in rows_; visible_ lists, in ascending order, the absolute indices of those that pass the
 * filter, and current_ is an absolute index too. edit() and append() fill pending_, which then
 * takes reads and writes until post() commits it or cancel() drops it. Signals are emitted inside
 * these steps, so slots see the table as it stands at that moment and the order of assignments and
 * emits matters. open() must come before rows are added.
 */
#include "MemTable.h"

#include <algorithm>
#include <utility>

#include "common/Error.h"
#include "common/Prompts.h"

namespace nrv {

MemTable::MemTable(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

// ---- structure ----------------------------------------------------------------

int MemTable::fieldIndex(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void MemTable::setFieldDefs(QList<FieldDef> defs) {
    close();
    defs_ = std::move(defs);
    filterField_ = filterText_.isEmpty() ? -1 : filterField_;
    // The filter keeps a field index, so its text is resolved again by name: the field may now
    // stand elsewhere or be gone.
    setFilterText(filterText_);
    emit reset();
}

void MemTable::addFieldDef(FieldDef def) {
    // Committed rows hold one value per field, so none may outlive a change in the number of
    // fields.
    close();
    defs_.append(std::move(def));
    setFilterText(filterText_);
    emit reset();
}

void MemTable::clearFieldDefs() {
    close();
    defs_.clear();
    // The filter text is kept, so a later setFieldDefs() or addFieldDef() can resolve it again.
    filterField_ = -1;
    emit reset();
}

void MemTable::setFieldCaption(const QString& field, const QString& caption) {
    const int i = fieldIndex(field);
    if (i >= 0) defs_[i].caption = caption;
}

void MemTable::copyStructureFrom(const MemTable& other) {
    setFieldDefs(other.defs_);
}

// ---- life ---------------------------------------------------------------------

void MemTable::open() {
    if (isActive()) return;
    rows_.clear();
    visible_.clear();
    pending_.clear();
    current_ = -1;
    // Numbering starts afresh with each opening; rows loaded later push it up through
    // appendLoadedRowAsIs().
    nextAutoInc_ = 1;
    setState(State::Browse);
    emit reset();
}

void MemTable::close() {
    // An inactive table without rows has nothing to drop, so no signals go out.
    if (!isActive() && rows_.isEmpty()) return;
    rows_.clear();
    visible_.clear();
    pending_.clear();
    current_ = -1;
    setState(State::Inactive);
    emit reset();
}

void MemTable::setState(State s) {
    if (state_ == s) return;
    state_ = s;
    emit stateChanged();
}

void MemTable::requireActive(const char* what) const {
    if (!isActive())
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset")
                        .arg(QLatin1String(what)));
}

void MemTable::requireCurrent(const char* what) const {
    requireActive(what);
    // During an insert the row exists in pending_ alone, so current_ may still be -1.
    if (state_ != State::Insert && current_ < 0)
        throw Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset")
                        .arg(QLatin1String(what)));
}

// ---- navigation -----------------------------------------------------------------

int MemTable::recNo() const {
    // A row being inserted is shown after the visible ones: with 3 visible rows it has index 3.
    if (state_ == State::Insert) return recordCount();
    return current_ < 0 ? -1 : visibleIndexOf(current_);
}

bool MemTable::hasCurrentRow() const {
    return state_ == State::Insert || (current_ >= 0 && visibleIndexOf(current_) >= 0);
}

// Binary search, which relies on visible_ being ascending. With visible_ = [0, 2, 5], row 2 gives
// 1, while row 3 stops at the 5, differs from it and gives -1.
int MemTable::visibleIndexOf(int absoluteRow) const {
    auto it = std::lower_bound(visible_.begin(), visible_.end(), absoluteRow);
    if (it == visible_.end() || *it != absoluteRow) return -1;
    return static_cast<int>(it - visible_.begin());
}

void MemTable::emitCurrent() {
    emit currentChanged(recNo());
}

bool MemTable::moveTo(int visibleIndex) {
    if (!isActive()) return false;
    // An index out of range is turned down before anything is posted, so next() during an insert
    // leaves the new row pending.
    if (visibleIndex < 0 || visibleIndex >= recordCount()) return false;
    if (isEditing()) post();
    // Posting can filter the edited row out and shorten visible_, so the index is checked again
    // and looked up only now.
    if (visibleIndex >= recordCount()) return false;
    const int target = visible_[visibleIndex];
    if (target != current_) {
        current_ = target;
        emitCurrent();
    }
    return true;
}

bool MemTable::first() {
    return moveTo(0);
}
bool MemTable::last() {
    return moveTo(recordCount() - 1);
}

bool MemTable::next() {
    // Returns false without a current row and at the end. prior() during an insert over 3 visible
    // rows goes from 3 to 2, which posts the new row on the way.
    const int r = recNo();
    return r >= 0 && moveTo(r + 1);
}

bool MemTable::prior() {
    const int r = recNo();
    return r > 0 && moveTo(r - 1);
}

// ---- values ---------------------------------------------------------------------

QVariant MemTable::value(int fieldIdx) const {
    if (fieldIdx < 0 || fieldIdx >= fieldCount()) return {};
    // Tested before current_, which can be -1 while the first row of a table is being inserted.
    if (isEditing()) return pending_[fieldIdx];
    if (current_ < 0) return {};
    return rows_[current_][fieldIdx];
}

QVariant MemTable::value(const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0) throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, field));
    return value(i);
}

bool MemTable::isNull(const QString& field) const {
    const QVariant v = value(field);
    return !v.isValid() || v.isNull();
}

void MemTable::setValue(int fieldIdx, const QVariant& v) {
    if (fieldIdx < 0 || fieldIdx >= fieldCount())
        throw Error(QStringLiteral("%1: Field index %2 out of range").arg(name_).arg(fieldIdx));
    // Throws on an empty table, since edit() needs a row to copy. An inactive table is caught by
    // the check that follows.
    if (state_ == State::Browse) edit();
    requireCurrent("setValue");
    pending_[fieldIdx] = defs_[fieldIdx].coerce(v);
    const int r = recNo();
    if (r >= 0) emit rowChanged(r);
}

void MemTable::setValue(const QString& field, const QVariant& v) {
    const int i = fieldIndex(field);
    if (i < 0) throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, field));
    setValue(i, v);
}

// Reads the committed value even while the row is being edited. An unknown field gives null here,
// where value() throws; absoluteRow must be a valid row.
QVariant MemTable::cell(int absoluteRow, const QString& field) const {
    const int i = fieldIndex(field);
    if (i < 0) return {};
    return rows_[absoluteRow][i];
}

QVariant MemTable::displayValue(int visibleIndex, int fieldIdx) const {
    if (fieldIdx < 0 || fieldIdx >= fieldCount()) return {};
    // The row being inserted has no entry in visible_ yet, so it is answered before the range
    // check that would reject its index.
    if (state_ == State::Insert && visibleIndex == recordCount()) return pending_[fieldIdx];
    if (visibleIndex < 0 || visibleIndex >= recordCount()) return {};
    const int abs = visible_[visibleIndex];
    if (state_ == State::Edit && abs == current_) return pending_[fieldIdx];
    return rows_[abs][fieldIdx];
}

int MemTable::displayRowCount() const {
    return recordCount() + (state_ == State::Insert ? 1 : 0);
}

// ---- editing --------------------------------------------------------------------

QVector<QVariant> MemTable::blankRow() const {
    // Default-constructed QVariants are invalid, which is the null value of a field.
    return QVector<QVariant>(fieldCount());
}

void MemTable::edit() {
    requireActive("Edit");
    if (isEditing()) return;
    requireCurrent("Edit");
    // The committed row stays untouched until post(), so cancel() has only to drop the copy.
    pending_ = rows_[current_];
    setState(State::Edit);
}

void MemTable::append() {
    requireActive("Append");
    if (isEditing()) post();
    pending_ = blankRow();
    // The number is used up at once: if the row gets 4 and is cancelled, the next one gets 5.
    for (int i = 0; i < fieldCount(); ++i)
        if (defs_[i].autoInc) pending_[i] = QVariant(nextAutoInc_++);
    const int at = recordCount();
    // The state changes before rowsInserted so that displayRowCount() already includes the new row
    // when views ask. current_ keeps the earlier row, to which cancel() returns.
    setState(State::Insert);
    emit rowsInserted(at, at);
    emitCurrent();
    // Clears a refusal left from outside this call, so that only the rules run below can stop the
    // row.
    refusal_.reset();
    emit newRecordStarted();
    // Takes the refusal and empties it in one step. The insert is cancelled before the throw, so
    // the caller gets the table back in browse state.
    if (const std::optional<QString> refused = std::exchange(refusal_, std::nullopt)) {
        cancel();
        throw Error(*refused);
    }
}

void MemTable::post() {
    if (!isEditing()) return;
    // The state is still Edit or Insert here, so a slot calling setValue() changes pending_ and
    // its change is committed with the row.
    emit aboutToPost();
    if (state_ == State::Insert) {
        const int shownAt = recordCount();
        rows_.append(pending_);
        pending_.clear();
        current_ = static_cast<int>(rows_.size()) - 1;
        state_ = State::Browse;  // signal after the rows are consistent
        // Views already show this row at shownAt, so it counts as changed, not inserted. Its
        // absolute index is the highest, so appending keeps visible_ ascending.
        if (passes(current_)) {
            visible_.append(current_);
            emit rowChanged(shownAt);
        } else {
            // The row is committed but fails the filter, so the line shown for it during the
            // insert has to go. The last visible row becomes current.
            emit rowsRemoved(shownAt, shownAt);
            current_ = visible_.isEmpty() ? -1 : visible_.last();
        }
    } else {
        const int before = visibleIndexOf(current_);
        rows_[current_] = pending_;
        pending_.clear();
        state_ = State::Browse;
        // An edit can make a row fail the filter. The row that moves up into its place becomes
        // current, or the last one if none follows: index 2 of 3 rows leaves 2 rows, and min(2, 1)
        // gives 1.
        if (!passes(current_) && before >= 0) {
            visible_.remove(before);
            emit rowsRemoved(before, before);
            current_ = visible_.isEmpty() ? -1 : visible_[std::min<int>(before, recordCount() - 1)];
        } else if (before >= 0) {
            emit rowChanged(before);
        }
    }
    // Held back until rows_, visible_ and current_ agree, which is why state_ was assigned
    // directly above and not through setState().
    emit stateChanged();
    emitCurrent();
    emit posted();
}

void MemTable::cancel() {
    if (!isEditing()) return;
    if (state_ == State::Insert) {
        const int at = recordCount();
        pending_.clear();
        state_ = State::Browse;
        emit rowsRemoved(at, at);
        // current_ normally still names the row from before the insert; a row is picked only if
        // there was none.
        if (current_ < 0 && !visible_.isEmpty()) current_ = visible_.last();
    } else {
        pending_.clear();
        state_ = State::Browse;
        const int r = visibleIndexOf(current_);
        if (r >= 0) emit rowChanged(r);
    }
    emit stateChanged();
    emitCurrent();
}

void MemTable::deleteCurrent() {
    requireActive("Delete");
    // A row being inserted was never committed, so dropping it is all there is to do, and
    // currentDeleted is not emitted.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    // Pending changes are thrown away, not posted, so the before-post rules don't run for a row
    // about to vanish.
    if (state_ == State::Edit) cancel();
    const int vis = recNo();
    if (current_ < 0 || vis < 0)
        throw Error(
            QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name_));
    const int removed = current_;
    rows_.remove(removed);
    visible_.remove(vis);
    // Rows after the removed one move down by one. Deleting absolute row 2 from visible_ = [0, 2,
    // 5] leaves [0, 5], which becomes [0, 4]; visible index 1 stays current and now means row 4.
    for (int& v : visible_)
        if (v > removed) --v;
    emit rowsRemoved(vis, vis);
    if (visible_.isEmpty())
        current_ = -1;
    else
        current_ = visible_[std::min(vis, recordCount() - 1)];
    emitCurrent();
    emit currentDeleted();
}

void MemTable::postRowValue(int absoluteRow, const QString& field, const QVariant& v) {
    requireActive("Post");
    const int fi = fieldIndex(field);
    if (fi < 0) throw Error(QStringLiteral("%1: Field '%2' not found").arg(name_, field));
    if (absoluteRow < 0 || absoluteRow >= allRecordCount()) return;
    // pending_ is borrowed below, so an edit in progress must be committed first.
    if (isEditing()) post();
    // Run the before-post rule with this row as the current one, as posting
    // it through the dataset would.
    const int saved = current_;
    current_ = absoluteRow;
    pending_ = rows_[absoluteRow];
    pending_[fi] = defs_[fi].coerce(v);
    // Assigned directly, so views get no stateChanged for this passing edit. The state must be
    // Edit for slots of aboutToPost to reach pending_ through value() and setValue().
    state_ = State::Edit;
    emit aboutToPost();
    rows_[absoluteRow] = pending_;
    pending_.clear();
    state_ = State::Browse;
    current_ = saved;
    const bool wasVisible = visibleIndexOf(absoluteRow) >= 0;
    // visible_ still reflects the old value, so a difference means the row enters or leaves the
    // filter. It may belong in the middle of visible_, hence the rebuild.
    if (wasVisible != passes(absoluteRow)) {
        rebuildVisible();
        emit reset();
    } else if (wasVisible) {
        emit rowChanged(visibleIndexOf(absoluteRow));
    }
}

void MemTable::appendLoadedRow(QVector<QVariant> values) {
    // A short row is filled up with nulls and a long one is cut, so there is one value for each
    // field.
    values.resize(fieldCount());
    for (int i = 0; i < fieldCount(); ++i) values[i] = defs_[i].coerce(values[i]);
    appendLoadedRowAsIs(std::move(values));
}

void MemTable::appendLoadedRowAsIs(QVector<QVariant> values) {
    requireActive("Append");
    values.resize(fieldCount());
    // Keeps the counter above every loaded number: with the counter at 1, a loaded 7 raises it to
    // 8. Nulls leave it alone.
    for (int i = 0; i < fieldCount(); ++i)
        if (defs_[i].autoInc && values[i].isValid())
            nextAutoInc_ = std::max(nextAutoInc_, values[i].toLongLong() + 1);
    rows_.append(std::move(values));
    const int abs = static_cast<int>(rows_.size()) - 1;
    if (passes(abs)) {
        visible_.append(abs);
        if (!bulk_) emit rowsInserted(recordCount() - 1, recordCount() - 1);
    }
    // The first visible row loaded becomes current and stays so as more are added.
    if (current_ < 0 && !visible_.isEmpty()) {
        current_ = visible_.first();
        if (!bulk_) emitCurrent();
    }
}

void MemTable::appendRowsFrom(const MemTable& src) {
    // Maps each field here to its index in src, -1 if src lacks it, so names are looked up once
    // and not for every row.
    QVector<int> map(fieldCount(), -1);
    for (int i = 0; i < fieldCount(); ++i) map[i] = src.fieldIndex(defs_[i].name);
    beginBulkLoad();
    for (int r = 0; r < src.allRecordCount(); ++r) {
        QVector<QVariant> vals(fieldCount());
        for (int i = 0; i < fieldCount(); ++i)
            if (map[i] >= 0) vals[i] = src.cell(r, map[i]);
        appendLoadedRow(std::move(vals));
    }
    endBulkLoad();
}

void MemTable::beginBulkLoad() {
    ++bulk_;
}

void MemTable::endBulkLoad() {
    // Bulk loads nest: only the outermost end sends the single reset that stands for all rows
    // added. An end without a begin does nothing.
    if (bulk_ > 0 && --bulk_ == 0) {
        emit reset();
        emitCurrent();
    }
}

// ---- filter ---------------------------------------------------------------------

void MemTable::setFilterText(const QString& text) {
    filterText_ = text;
    filterField_ = -1;
    const int eq = text.indexOf(QLatin1Char('='));
    // "Active=True" gives field "Active" and value true; any other word after the sign means
    // false. Text without a sign, or starting with one, leaves filterField_ at -1, and so does an
    // unknown field.
    if (eq > 0) {
        filterField_ = fieldIndex(text.left(eq).trimmed());
        filterValue_ =
            text.mid(eq + 1).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    if (filtered_) {
        rebuildVisible();
        emit reset();
        emitCurrent();
    }
}

void MemTable::setFiltered(bool on) {
    if (filtered_ == on) return;
    // Posted first because rebuildVisible() may move current_, while pending_ belongs to the row
    // that is current now.
    if (isEditing()) post();
    filtered_ = on;
    rebuildVisible();
    emit reset();
    emitCurrent();
}

bool MemTable::passes(int absoluteRow) const {
    // A filter that names no known field lets every row through.
    if (!filtered_ || filterField_ < 0) return true;
    const QVariant& v = rows_[absoluteRow][filterField_];
    return v.toBool() == filterValue_;
}

void MemTable::rebuildVisible() {
    visible_.clear();
    visible_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        if (passes(i)) visible_.append(i);
    // If the current row is filtered out, the first visible row takes over. Callers emit the
    // signals.
    if (current_ >= 0 && visibleIndexOf(current_) < 0)
        current_ = visible_.isEmpty() ? -1 : visible_.first();
    if (current_ < 0 && !visible_.isEmpty()) current_ = visible_.first();
}

// ---- search ---------------------------------------------------------------------

bool MemTable::locate(const QString& field, const QVariant& value, bool caseInsensitive) {
    const int fi = fieldIndex(field);
    if (fi < 0 || !isActive()) return false;
    // Brought into the form the field stores, so that the comparison is between like values.
    const QVariant want = defs_[fi].coerce(value);
    for (int v = 0; v < recordCount(); ++v) {
        const QVariant& have = rows_[visible_[v]][fi];
        // A null also reads as empty text, so validity is compared as well to keep null and empty
        // apart.
        const bool eq = (caseInsensitive && isTextType(defs_[fi].type))
                            ? have.toString().compare(want.toString(), Qt::CaseInsensitive) == 0 &&
                                  have.isValid() == want.isValid()
                            : have == want;
        if (eq) return moveTo(v);
    }
    return false;
}

// ---- rules ----------------------------------------------------------------------

void MemTable::useStoredTableRules() {
    // aboutToPost comes from post() and postRowValue() but not from the loading methods, so
    // loading leaves the marker alone. The unique connection makes repeated calls harmless.
    connect(this, &MemTable::aboutToPost, this, &MemTable::markModified, Qt::UniqueConnection);
}

void MemTable::postIfEditing() {
    if (isActive() && isEditing()) post();
}

void MemTable::cancelIfEditing() {
    if (isActive() && isEditing()) cancel();
}

void MemTable::appendRecord() {
    if (!isActive()) return;
    postIfEditing();
    append();
}

void MemTable::deleteAsking() {
    deleteAsking(QLatin1String(kDeleteQuestion));
}

void MemTable::deleteAsking(const QString& question) {
    // A row being inserted counts as a row, so the question is asked for it too, and Yes then
    // cancels the insert.
    if (!isActive() || !hasCurrentRow() || displayRowCount() == 0) return;
    if (!prompts().askYesNo(question, MsgKind::Confirmation)) return;
    deleteCurrent();
}

}  // namespace nrv
