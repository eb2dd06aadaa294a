#pragma once

#include <QWidget>

#include "config/MemTable.h"

namespace nrv {

class DataGrid;

// An update page: the Norvane programs ("Norvane Updates") or the utilities
// ("Utility Updates") with their installed and offered versions.
class UpdatesPage : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Programs, Utilities };

    explicit UpdatesPage(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // The page's update list (tblexeupdates_ or tblutilityupdates_).
    MemTable& list() { return list_; }
    DataGrid* grid() const { return grid_; }

private:
    Kind kind_;
    MemTable list_;
    DataGrid* grid_;
};

}  // namespace nrv
