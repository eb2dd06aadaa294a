#pragma once

#include <QWidget>

namespace nrv {

class DataGrid;

// The "Database Configurations" page of the remote database service. Hidden
// at start.
class DatabaseConfigPage : public QWidget {
    Q_OBJECT

public:
    explicit DatabaseConfigPage(QWidget* parent = nullptr);
    DataGrid* grid() const { return grid_; }

private:
    DataGrid* grid_;
};

}  // namespace nrv
