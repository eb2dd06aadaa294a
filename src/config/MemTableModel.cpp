/*
 * Presents a MemTable to Qt views as a table model. Columns name fields and are resolved to field
 * indices, again after each reset of the table. shownRows_ is the row count the views have been
 * told, changed inside the begin and end calls of the model, while actualRows() asks the table,
 * which may already be ahead. Edits go through setData() into the table, and its rowChanged signal
 * comes back as dataChanged.
 */
#include "MemTableModel.h"

namespace nrv {

// One asterisk for each UTF-16 unit, so "abc" becomes "***" and empty text stays empty.
QString maskedText(const QString& clear) {
    return QString(clear.size(), QLatin1Char('*'));
}

QVariant maskedData(const QVariant& clear, int role) {
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return maskedText(clear.toString());
        default:
            // Tool tips, descriptions, status tips and whatever a future
            // view asks for: nothing, rather than the clear text.
            return {};
    }
}

MemTableModel::MemTableModel(MemTable* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    resolveColumns();
    // The table may already be open with rows, for which no signal will come.
    shownRows_ = actualRows();
    connect(table, &MemTable::reset, this, &MemTableModel::onReset);
    connect(table, &MemTable::rowsInserted, this, &MemTableModel::onRowsInserted);
    connect(table, &MemTable::rowsRemoved, this, &MemTableModel::onRowsRemoved);
    connect(table, &MemTable::rowChanged, this, &MemTableModel::onRowChanged);
}

void MemTableModel::setColumns(QList<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    // From now on resolveColumns() keeps these columns and no longer rebuilds them from the field
    // definitions.
    explicitColumns_ = true;
    resolveColumns();
    endResetModel();
}

void MemTableModel::setEnabled(bool on) {
    if (enabled_ == on) return;
    beginResetModel();
    enabled_ = on;
    // Row signals are ignored while disabled, so the count is read afresh; when disabling, it
    // becomes 0.
    shownRows_ = actualRows();
    endResetModel();
}

void MemTableModel::setMaskedFields(const QStringList& fields) {
    beginResetModel();
    maskedFields_ = fields;
    endResetModel();
}

bool MemTableModel::isMaskedColumn(int column) const {
    if (column < 0 || column >= columns_.size()) return false;
    return maskedFields_.contains(columns_[column].field, Qt::CaseInsensitive);
}

void MemTableModel::resolveColumns() {
    if (!table_) return;
    if (!explicitColumns_) {
        columns_.clear();
        for (const FieldDef& d : table_->fieldDefs()) columns_.append({d.name, {}});
    }
    // A column whose field the table lacks gets -1: it keeps its place and header but has no data
    // and takes no edits.
    fieldIdx_.clear();
    for (const Column& c : columns_) fieldIdx_.append(table_->fieldIndex(c.field));
}

int MemTableModel::fieldOfColumn(int column) const {
    return column >= 0 && column < fieldIdx_.size() ? fieldIdx_[column] : -1;
}

int MemTableModel::columnOfField(const QString& field) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int MemTableModel::actualRows() const {
    if (!table_ || !enabled_ || !table_->isActive()) return 0;
    return table_->displayRowCount();
}

int MemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int MemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const {
    // Both counts are checked because the table changes before it signals. After a deletion the
    // views may still count 5 rows while the table has 4, and row 4 must then give nothing.
    if (!index.isValid() || index.row() >= rowCount() || index.row() >= actualRows()) return {};
    const int fi = fieldOfColumn(index.column());
    if (fi < 0) return {};
    if (role == kMaxLengthRole) return textLimit(table_->field(fi));
    const QVariant v = table_->displayValue(index.row(), fi);
    const FieldType type = table_->field(fi).type;
    // Boolean values appear as a check box alone, so no display text is given.
    if (type == FieldType::Boolean) {
        if (role == Qt::CheckStateRole) return v.toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole) return v;
        return {};
    }
    // Answered before the mask, since an editor has to work on the real value and not on
    // asterisks.
    if (role == Qt::EditRole) return v;
    if (isMaskedColumn(index.column())) return maskedData(v, role);
    if (role == Qt::DisplayRole) return v;
    return {};
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !table_ || index.row() >= rowCount()) return false;
    const int fi = fieldOfColumn(index.column());
    if (fi < 0) return false;
    QVariant v = value;
    if (role == Qt::CheckStateRole)
        v = QVariant(value.toInt() == Qt::Checked);
    else if (role != Qt::EditRole)
        return false;
    // setValue() writes to the current row, so the table moves there first, which posts an edit
    // pending in another row. The row being inserted already equals recNo() and is not posted by
    // this.
    if (index.row() != table_->recNo()) {
        if (!table_->moveTo(index.row())) return false;
    }
    // No dataChanged is emitted here, because the table's rowChanged leads to it.
    table_->setValue(fi, v);
    return true;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role == Qt::ToolTipRole && o == Qt::Horizontal && section >= 0 && section < columns_.size())
        return hints_.value(columns_[section].field);
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    if (section < 0 || section >= columns_.size()) return {};
    // The column's own caption wins, then the field's caption, then the field name.
    if (!columns_[section].caption.isEmpty()) return columns_[section].caption;
    const int fi = fieldOfColumn(section);
    if (fi >= 0 && !table_->field(fi).caption.isEmpty()) return table_->field(fi).caption;
    return columns_[section].field;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int fi = fieldOfColumn(index.column());
    if (fi < 0) return f;
    // The table numbers these fields itself, so they can be selected but not edited.
    if (table_->field(fi).autoInc) return f;
    // Checkable but not editable: a click arrives in setData() under CheckStateRole and no text
    // editor opens.
    if (table_->field(fi).type == FieldType::Boolean) return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

void MemTableModel::onReset() {
    beginResetModel();
    // A reset can mean a new structure, so field indices are looked up before the rows are counted
    // again.
    resolveColumns();
    shownRows_ = actualRows();
    endResetModel();
}

void MemTableModel::onRowsInserted(int first, int last) {
    if (!enabled_) return;
    // Rows can be added only up to the end the views know. If they start beyond it, the counts
    // have drifted apart and a full reset brings them together.
    if (first > shownRows_) {
        onReset();
        return;
    }
    beginInsertRows({}, first, last);
    // Changed between begin and end, as Qt requires: with 3 rows shown, inserting 3 to 3 makes it
    // 4.
    shownRows_ += last - first + 1;
    endInsertRows();
}

void MemTableModel::onRowsRemoved(int first, int last) {
    if (!enabled_) return;
    // The range reaches past what the views know, so it can't be removed from them piece by piece.
    if (last >= shownRows_) {
        onReset();
        return;
    }
    beginRemoveRows({}, first, last);
    shownRows_ -= last - first + 1;
    endRemoveRows();
}

void MemTableModel::onRowChanged(int row) {
    // A row the views haven't been told of is skipped; they read it once it is announced.
    if (!enabled_ || row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

}  // namespace nrv
