#pragma once

#include <QWidget>

namespace nrv {

class PropertyGrid;
class ServerConfig;

// The "Server Settings" page of the remote database service: its one record
// in a property grid. Hidden at start.
class ServerSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit ServerSettingsPage(ServerConfig& server, QWidget* parent = nullptr);
    PropertyGrid* grid() const { return grid_; }

    // Starting folder of a directory row's picker.
    QString pickerStartFolder(const QString& value) const;

private:
    ServerConfig& server_;
    PropertyGrid* grid_;
};

}  // namespace nrv
