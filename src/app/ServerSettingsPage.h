#pragma once

#include <QWidget>

#include "WindowPage.h"

namespace nrv {

class PropertyGrid;
class ServerConfig;
class ServiceMenu;

// Run as either server page comes in front: takes the configurations stored
// in the client container (once; a member that cannot be read is said and
// kept as it is) and the server settings.
void takeServerTables(ServerConfig& server);

// The "Server Settings" page of the remote database service: its one record
// in a property grid, and the service's entries of the Tools menu. Hidden at
// start.
class ServerSettingsPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    explicit ServerSettingsPage(ServerConfig& server, QWidget* parent = nullptr);
    PropertyGrid* grid() const { return grid_; }

    // Starting folder of a directory row's picker.
    QString pickerStartFolder(const QString& value) const;

    // Adds the database service's entries to the Tools menu: the status
    // line, start, stop and restart.
    void addToolsEntries(QMenu* tools);

    void activated() override;
    MemTable* recordTable() override;
    // The settings are one record: nothing is added.
    bool canAddRecords() const override { return false; }
    QList<QAction*> toolsEntries() const override;

private:
    ServerConfig& server_;
    PropertyGrid* grid_;
    QList<QAction*> serviceEntries_;
};

}  // namespace nrv
