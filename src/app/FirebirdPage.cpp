/*
 * Shows the alternate user's table in a property grid and supplies the function that makes its row
 * when there is none. That function is only handed over during construction and runs when the
 * property model calls it. The grid's model is enabled once the configuration reports that it is
 * initialized.
 */
#include "FirebirdPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "PropertyGrid.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"

namespace nrv {

FirebirdPage::FirebirdPage(ClientConfig& config, QWidget* parent) : QWidget(parent) {
    setObjectName(pageObjectName(Page::Firebird));
    auto* l = new QVBoxLayout(this);
    auto* note = new QLabel(
        QStringLiteral("Note: Alternate Database User is only for local Databases NOT Remote"),
        this);
    note->setObjectName(QStringLiteral("lblFirebirdNote"));
    l->addWidget(note);
    grid_ = new PropertyGrid(&config.alternateUser(),
                             {field::UseAlternate, field::DBUser, field::DBPass}, {field::DBPass},
                             this);
    grid_->setObjectName(QStringLiteral("DBViewFirebird"));
    l->addWidget(grid_, 1);
    // With no alternate user stored the page can still be shown (start-up
    // mode 2): what the user types there makes the row, which is stored.
    MemTable* firebird = &config.alternateUser();
    grid_->propertyModel()->setRowMaker([firebird] {
        if (!firebird->isActive()) firebird->open();
        // An existing row is left as it is. A new one is posted with both flags false, so making
        // it does not switch the alternate user on.
        if (firebird->recordCount() == 0) {
            firebird->append();
            firebird->setValue(field::SingleUser, false);
            firebird->setValue(field::UseAlternate, false);
            firebird->post();
        }
        firebird->first();
    });
    connect(&config, &ClientConfig::initialized, this,
            [this] { grid_->propertyModel()->setEnabled(true); });
}

}  // namespace nrv
