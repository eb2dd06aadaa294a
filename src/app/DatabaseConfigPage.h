#pragma once

#include <QList>
#include <QWidget>

class QSortFilterProxyModel;

namespace nrv {

class DataGrid;
class MemTableModel;
class ServerConfig;

// The "Database Configurations" page of the remote database service: the
// configurations in a sortable grid where several rows can be selected for
// export. Hidden at start.
class DatabaseConfigPage : public QWidget {
    Q_OBJECT

public:
    DatabaseConfigPage(ServerConfig& server, const QString& appPath, QWidget* parent = nullptr);
    DataGrid* grid() const { return grid_; }
    MemTableModel* tableModel() const { return model_; }

    // RecIDs of the selected rows, in the order the grid shows them.
    QList<qlonglong> selectedRecIds() const;
    int selectedCount() const;
    // Puts the grid's focus on the "Client Password" cell of the current row.
    void focusClientPassword();

private:
    void followTable(int row);
    void followGrid(const QModelIndex& current);

    ServerConfig& server_;
    DataGrid* grid_;
    MemTableModel* model_;
    QSortFilterProxyModel* proxy_;
};

}  // namespace nrv
