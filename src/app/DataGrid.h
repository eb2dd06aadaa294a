#pragma once

#include <QTableView>

class QAbstractProxyModel;

namespace nrv {

class MemTable;

// A grid over one of the program's tables. Besides QTableView it reports the
// first change typed into a cell editor (so the table can enter edit state
// while the user types, as Save and Cancel depend on it), can commit an open
// editor on demand, and never clips its column captions.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    explicit DataGrid(QWidget* parent = nullptr);

    // Writes what an open cell editor holds into the model and closes it.
    // Returns false when no editor was open.
    bool commitOpenEditor();
    bool isEditingCell() const { return state() == EditingState; }

    // Widens every visible column that is narrower than its caption.
    void fitColumnsToCaptions();

    // Puts the keyboard focus into the first cell of row that takes typed
    // text, with its editor open, so that what the user types next lands
    // there (and not on the button that made the row).
    void startTypingInRow(int row);

    // Typing in a cell of the table's current row puts the table into edit
    // state, so that Save and Cancel apply. proxy: the model between the
    // grid and the table's own, when there is one.
    void editTableOnTyping(MemTable* table, const QAbstractProxyModel* proxy = nullptr);

signals:
    // The user changed the text or choice of the editor of index.
    void cellEdited(const QModelIndex& index);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void watchEditor(QWidget* editor, const QModelIndex& index);
};

// The grid whose cell editor holds the keyboard focus, if any.
DataGrid* gridWithOpenEditor();

}  // namespace nrv
