#pragma once

#include <QWidget>

#include "WindowPage.h"

namespace nrv {

class ClientConfig;
class PropertyGrid;

// The "Firebird" page: the alternate database user in a property grid.
class FirebirdPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    explicit FirebirdPage(ClientConfig& config, QWidget* parent = nullptr);
    PropertyGrid* grid() const { return grid_; }

private:
    PropertyGrid* grid_;
};

}  // namespace nrv
