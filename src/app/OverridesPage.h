#pragma once

#include <QWidget>

#include "WindowPage.h"

namespace nrv {

class ClientConfig;
class DataGrid;
class MemTableModel;

// The "Overrides" page: descriptions and values; values are edited in place,
// rows are neither added nor removed here.
class OverridesPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    explicit OverridesPage(ClientConfig& config, QWidget* parent = nullptr);
    DataGrid* grid() const { return grid_; }

private:
    DataGrid* grid_;
    MemTableModel* model_;
};

}  // namespace nrv
