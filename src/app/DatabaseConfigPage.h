#pragma once

#include <QList>
#include <QWidget>

#include "WindowPage.h"

class QSortFilterProxyModel;

namespace nrv {

class DataGrid;
class MemTableModel;
class ServerConfig;

// The "Database Configurations" page of the remote database service: the
// configurations in a sortable grid where several rows can be selected for
// export, and the configurations' entries of the Tools menu. Hidden at start.
class DatabaseConfigPage : public QWidget, public WindowPage {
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

    // Adds the configurations' entries to the Tools menu: connection keys,
    // export, client password.
    void addToolsEntries(QMenu* tools);

    // The Tools menu's commands on the selected configurations.
    void regenerateConnectionKeys();
    void changeClientPassword();
    void exportConfigurations();

    void activated() override;
    MemTable* recordTable() override;
    // A new configuration comes with its database id and connection keys.
    void addRecord() override;
    QString deleteQuestion() const override;
    QList<QAction*> toolsEntries() const override;
    void prepareToolsEntries() override;

private:
    void followTable(int row);
    void followGrid(const QModelIndex& current);

    ServerConfig& server_;
    QString appPath_;
    DataGrid* grid_;
    MemTableModel* model_;
    QSortFilterProxyModel* proxy_;
    QAction* keysEntry_ = nullptr;
    QAction* exportEntry_ = nullptr;
    QAction* passwordEntry_ = nullptr;
};

}  // namespace nrv
