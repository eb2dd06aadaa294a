#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "MemTable.h"

namespace nrv {

// What a masked value shows in place of its text: one star per character.
QString maskedText(const QString& clear);
// The data a masked cell gives for a role other than the edit role.
QVariant maskedData(const QVariant& clear, int role);

// Item data role: the maximum length of a text cell's field (absent when the
// field has no limit), for editors that should not take more.
inline constexpr int kMaxLengthRole = Qt::UserRole + 1;

// The kMaxLengthRole value of a field: its size for a limited text field.
inline QVariant textLimit(const FieldDef& field) {
    return isTextType(field.type) && field.size > 0 ? QVariant(field.size) : QVariant();
}

// Qt model over a MemTable: one model row per visible table row (plus the row
// being inserted), one column per chosen field. Row changes become
// dataChanged/rowsInserted/rowsRemoved; only structure and filter changes
// reset the model.
class MemTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString caption;  // empty = the field's caption or name
    };

    explicit MemTableModel(MemTable* table, QObject* parent = nullptr);
    // Shows just these columns, in this order.
    void setColumns(QList<Column> columns);
    // The tool tip of a column's caption.
    void setColumnHint(const QString& field, const QString& hint) { hints_[field] = hint; }
    // A disabled model shows no rows (a data source that is switched off).
    void setEnabled(bool on);
    // Password fields: every role a view, a tool tip, the accessibility
    // interface or a copy reads gives the value masked; only the edit role,
    // which fills the editor the user opens, holds the clear text.
    void setMaskedFields(const QStringList& fields);
    bool isMaskedColumn(int column) const;
    bool isEnabled() const { return enabled_; }

    MemTable* table() const { return table_; }
    // Field index in the table of a model column; -1 when unknown.
    int fieldOfColumn(int column) const;
    int columnOfField(const QString& field) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void onReset();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowChanged(int row);
    void resolveColumns();
    int actualRows() const;

    QPointer<MemTable> table_;
    QList<Column> columns_;
    QVector<int> fieldIdx_;
    QStringList maskedFields_;
    QHash<QString, QString> hints_;
    bool explicitColumns_ = false;
    bool enabled_ = true;
    int shownRows_ = 0;  // row count the views were last told about
};

}  // namespace nrv
