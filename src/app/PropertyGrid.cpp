/*
 * Shows one record as a list of captions and values and writes edits back to its table. The grid
 * owns the model, which keeps no values itself: it reads the table's current row on each request
 * and passes changes to the table. The table's signals come back through refresh(), which makes
 * the views read again. Values appear only once the model is enabled and the table is open on a
 * row.
 */
#include "PropertyGrid.h"

#include <QHeaderView>

#include "CompanyGrid.h"
#include "config/MemTableModel.h"
#include "widgets/FontUnits.h"

namespace nrv {

// The delegate is set for a whole row, so the base class treats the caption cell like the value.
// The caption is put back after the base call, which would otherwise overwrite it.
void PasswordValueDelegate::initStyleOption(QStyleOptionViewItem* opt,
                                            const QModelIndex& idx) const {
    PasswordDelegate::initStyleOption(opt, idx);
    if (idx.column() == 0) opt->text = idx.data(Qt::DisplayRole).toString();
}

RecordPropertyModel::RecordPropertyModel(MemTable* table, QStringList fields, QObject* parent)
    : QAbstractTableModel(parent), table_(table), fields_(std::move(fields)) {
    connect(table, &MemTable::reset, this, &RecordPropertyModel::refresh);
    connect(table, &MemTable::currentChanged, this, &RecordPropertyModel::refresh);
    connect(table, &MemTable::rowChanged, this, &RecordPropertyModel::refresh);
    connect(table, &MemTable::stateChanged, this, &RecordPropertyModel::refresh);
}

// A full reset, because the switch changes the cells' flags as well as their values.
void RecordPropertyModel::setEnabled(bool on) {
    beginResetModel();
    enabled_ = on;
    endResetModel();
}

// table_ turns null when the table is destroyed, so it is tested before any call on it.
bool RecordPropertyModel::usable() const {
    return enabled_ && table_ && table_->isActive() && table_->hasCurrentRow();
}

// Only the value column depends on the record. The test keeps an empty field list from asking for
// row -1.
void RecordPropertyModel::refresh() {
    if (rowCount() > 0) emit dataChanged(index(0, 1), index(rowCount() - 1, 1));
}

int RecordPropertyModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

int RecordPropertyModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant RecordPropertyModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QString& field = fields_[index.row()];
    // Comes before the column and row checks, so the hint shows on both cells and even without a
    // record.
    if (role == Qt::ToolTipRole && hints_.contains(field)) return hints_.value(field);
    if (index.column() == 0)
        return role == Qt::DisplayRole ? QVariant(captions_.value(field, field)) : QVariant();
    if (!usable() || !table_->hasField(field)) return {};
    const int fi = table_->fieldIndex(field);
    const QVariant v = table_->value(fi);
    if (table_->field(fi).type == FieldType::Boolean) {
        // The box alone says it; no "True" or "False" beside it.
        if (role == Qt::CheckStateRole) return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == kMaxLengthRole) return textLimit(table_->field(fi));
    // Answered before the masking, so that an editor starts from the stored value.
    if (role == Qt::EditRole) return v;
    if (masked_.contains(field)) return maskedData(v, role);
    if (role == Qt::DisplayRole) return v;
    return {};
}

bool RecordPropertyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 1) return false;
    // The maker runs only when there is no row to write to; usable() is asked again afterwards in
    // case it still left none.
    if (!usable() && enabled_ && table_ && rowMaker_) rowMaker_();
    if (!usable()) return false;
    const int fi = table_->fieldIndex(fields_[index.row()]);
    if (fi < 0) return false;
    if (role == Qt::CheckStateRole)
        table_->setValue(fi, value.toInt() == Qt::Checked);
    else if (role == Qt::EditRole)
        table_->setValue(fi, value);
    else
        return false;
    // A property grid posts each change as it is made, unless its page has
    // Save and Cancel for that.
    if (postEachChange_) table_->post();
    return true;
}

Qt::ItemFlags RecordPropertyModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const bool canMakeRow = enabled_ && table_ && rowMaker_;
    // Without a row, a value stays editable if a row maker is set; otherwise typing could never
    // reach setData(), which calls the maker.
    if (index.column() == 0 || !(usable() || canMakeRow)) return Qt::ItemIsEnabled;
    const int fi = table_->fieldIndex(fields_[index.row()]);
    if (fi >= 0 && table_->field(fi).type == FieldType::Boolean)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant RecordPropertyModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return section == 0 ? QStringLiteral("Property") : QStringLiteral("Value");
}

// The model gets a copy of fields, because the body still needs the list to find the masked rows.
PropertyGrid::PropertyGrid(MemTable* table, QStringList fields, QStringList maskedFields,
                           QWidget* parent)
    : DataGrid(parent), model_(new RecordPropertyModel(table, fields, this)) {
    // Comes before the column width, which has no column to apply to until a model is set.
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->resetDefaultSectionSize();  // the property rows keep the style's height
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(0, fontWidth(this, 260));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    model_->setMaskedFields(maskedFields);
    for (const QString& m : maskedFields) {
        // A field's position in the list is its row: the third field is row 2. A masked name that
        // is not among the fields gives -1 and gets no delegate.
        const int row = static_cast<int>(fields.indexOf(m));
        if (row >= 0) setItemDelegateForRow(row, new PasswordValueDelegate(this));
    }
}

}  // namespace nrv
