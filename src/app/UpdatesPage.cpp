#include "UpdatesPage.h"

#include <QVBoxLayout>

#include "DataGrid.h"
#include "updates/UpdateLists.h"

namespace nrv {

UpdatesPage::UpdatesPage(Kind kind, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      list_(kind == Kind::Programs ? QStringLiteral("tblexeupdates_")
                                   : QStringLiteral("tblutilityupdates_")) {
    const bool programs = kind == Kind::Programs;
    setObjectName(programs ? QStringLiteral("tsVersions") : QStringLiteral("tsUtilityUpdates"));
    list_.setObjectName(list_.tableName());
    auto* l = new QVBoxLayout(this);
    grid_ = new DataGrid(this);
    grid_->setObjectName(programs ? QStringLiteral("DBViewVersions")
                                  : QStringLiteral("DBViewUtilities"));
    l->addWidget(grid_);
    initUpdateList(list_);
}

}  // namespace nrv
