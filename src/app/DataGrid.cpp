#include "DataGrid.h"

#include <QAbstractProxyModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPersistentModelIndex>

#include "config/MemTable.h"
#include "config/MemTableModel.h"

namespace nrv {

namespace {
constexpr char kWatchedProperty[] = "nrvEditorWatched";
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // Tab leaves the grid for the next control, as in every other control;
    // the arrow keys move between cells.
    setTabKeyNavigation(false);
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened && state() == EditingState) {
        if (QWidget* editor = indexWidget(index)) watchEditor(editor, index);
    }
    return opened;
}

void DataGrid::watchEditor(QWidget* editor, const QModelIndex& index) {
    if (editor->property(kWatchedProperty).toBool()) return;
    editor->setProperty(kWatchedProperty, true);
    const QPersistentModelIndex where(index);
    auto changed = [this, where] {
        if (where.isValid()) emit cellEdited(where);
    };
    // The editor itself or the line edit inside a compound editor.
    QList<QLineEdit*> lines = editor->findChildren<QLineEdit*>();
    if (auto* self = qobject_cast<QLineEdit*>(editor)) lines.prepend(self);
    // The editor takes no more than the field holds, instead of the table
    // cutting what was typed when the row is saved.
    // (Plain text editors; a compound editor such as the path browser keeps
    // its own rules.)
    if (auto* self = qobject_cast<QLineEdit*>(editor)) {
        const int maxLength = index.data(kMaxLengthRole).toInt();
        if (maxLength > 0) self->setMaxLength(maxLength);
    }
    for (QLineEdit* line : lines) connect(line, &QLineEdit::textEdited, this, changed);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        connect(combo, &QComboBox::activated, this, changed);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        connect(spin, &QAbstractSpinBox::editingFinished, this, [this, where, spin] {
            if (spin->hasAcceptableInput() && where.isValid()) emit cellEdited(where);
        });
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        connect(box, &QCheckBox::clicked, this, changed);
}

bool DataGrid::commitOpenEditor() {
    if (state() != EditingState) return false;
    // The open editor is the child of the viewport that holds the focus.
    QWidget* w = QApplication::focusWidget();
    while (w && w->parentWidget() != viewport()) w = w->parentWidget();
    if (!w) return false;
    commitData(w);
    closeEditor(w, QAbstractItemDelegate::NoHint);
    return true;
}

void DataGrid::fitColumnsToCaptions() {
    QHeaderView* header = horizontalHeader();
    if (!model()) return;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c)) continue;
        const int wanted = header->sectionSizeHint(c);
        if (columnWidth(c) < wanted) setColumnWidth(c, wanted);
    }
}

void DataGrid::startTypingInRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        if (isColumnHidden(c)) continue;
        const QModelIndex cell = model()->index(row, c);
        const Qt::ItemFlags f = model()->flags(cell);
        // A check box takes no text: the first cell that does is the one.
        if (!(f & Qt::ItemIsEditable) || (f & Qt::ItemIsUserCheckable)) continue;
        setCurrentIndex(cell);
        scrollTo(cell);
        setFocus(Qt::OtherFocusReason);
        QAbstractItemView::edit(cell);
        return;
    }
}

void DataGrid::editTableOnTyping(MemTable* table, const QAbstractProxyModel* proxy) {
    connect(this, &DataGrid::cellEdited, this, [table, proxy](const QModelIndex& index) {
        const int row = proxy ? proxy->mapToSource(index).row() : index.row();
        if (table->state() == MemTable::State::Browse && table->recNo() == row) table->edit();
    });
}

DataGrid* gridWithOpenEditor() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<DataGrid*>(w)) return grid->isEditingCell() ? grid : nullptr;
    }
    return nullptr;
}

}  // namespace nrv
