#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <functional>
#include "CompanyGrid.h"
#include "DataGrid.h"

#include "config/MemTable.h"

namespace nrv {

// Two-column view of the current row of a table: one row per chosen field,
// its name on the left and its value on the right.
class RecordPropertyModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordPropertyModel(MemTable* table, QStringList fields, QObject* parent = nullptr);
    void setEnabled(bool on);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    const QStringList& fields() const { return fields_; }
    // Row captions and hints by field name; a field without a caption shows its name.
    void setRowCaption(const QString& field, const QString& caption) { captions_[field] = caption; }
    void setRowHint(const QString& field, const QString& hint) { hints_[field] = hint; }
    // Off: a change puts the record into editing and waits for Save.
    void setPostEachChange(bool on) { postEachChange_ = on; }
    // Password rows: their value is masked for every role but the edit role.
    void setMaskedFields(const QStringList& fields) { masked_ = fields; }
    // For a table that may hold no row yet: the values can be typed all the
    // same, and the first change calls make, which leaves the table open on
    // a row to take it.
    void setRowMaker(std::function<void()> make) { rowMaker_ = std::move(make); }

private:
    void refresh();
    bool usable() const;
    QPointer<MemTable> table_;
    QStringList fields_;
    QHash<QString, QString> captions_;
    QHash<QString, QString> hints_;
    QStringList masked_;
    bool enabled_ = false;
    bool postEachChange_ = true;
    std::function<void()> rowMaker_;
};

// A password row of a property grid: the value masked, the caption readable.
class PasswordValueDelegate : public PasswordDelegate {
    Q_OBJECT
public:
    using PasswordDelegate::PasswordDelegate;
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const override;
};

class PropertyGrid : public DataGrid {
    Q_OBJECT
public:
    PropertyGrid(MemTable* table, QStringList fields, QStringList maskedFields,
                 QWidget* parent = nullptr);
    RecordPropertyModel* propertyModel() const { return model_; }

private:
    RecordPropertyModel* model_;
};

}  // namespace nrv
