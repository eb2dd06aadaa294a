#include "FirebirdPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "PropertyGrid.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"

namespace nrv {

FirebirdPage::FirebirdPage(ClientConfig& config, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsFirebird"));
    auto* l = new QVBoxLayout(this);
    auto* note = new QLabel(
        QStringLiteral("Note: Alternate Database User is only for local Databases NOT Remote"),
        this);
    note->setObjectName(QStringLiteral("lblFirebirdNote"));
    l->addWidget(note);
    grid_ =
        new PropertyGrid(&config.tblFirebird_, {field::UseAlternate, field::DBUser, field::DBPass},
                         {field::DBPass}, this);
    grid_->setObjectName(QStringLiteral("DBViewFirebird"));
    l->addWidget(grid_, 1);
    connect(&config, &ClientConfig::initialized, this, [this, &config] {
        if (config.tblFirebird_.isActive()) grid_->propertyModel()->setEnabled(true);
    });
}

}  // namespace nrv
