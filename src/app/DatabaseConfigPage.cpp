#include "DatabaseConfigPage.h"

#include <QVBoxLayout>

#include "DataGrid.h"

namespace nrv {

DatabaseConfigPage::DatabaseConfigPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsDBConfig"));
    auto* l = new QVBoxLayout(this);
    grid_ = new DataGrid(this);
    grid_->setObjectName(QStringLiteral("DBViewDBConfig"));
    l->addWidget(grid_);
}

}  // namespace nrv
