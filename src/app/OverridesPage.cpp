#include "OverridesPage.h"

#include <QVBoxLayout>

#include "DataGrid.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/MemTableModel.h"
#include "widgets/FontUnits.h"

namespace nrv {

OverridesPage::OverridesPage(ClientConfig& config, QWidget* parent) : QWidget(parent) {
    setObjectName(pageObjectName(Page::Overrides));
    auto* l = new QVBoxLayout(this);
    grid_ = new DataGrid(this);
    grid_->setObjectName(QStringLiteral("DBViewOverrides"));
    l->addWidget(grid_);
    model_ = new MemTableModel(&config.overrides(), this);
    model_->setObjectName(QStringLiteral("dsOverrides"));
    model_->setEnabled(false);
    model_->setColumns({{field::OverrideDescription, QStringLiteral("Description")},
                        {field::OverrideValue, QStringLiteral("Value")}});
    grid_->setModel(model_);
    grid_->setColumnWidth(0, fontWidth(grid_, 300));
    MemTable* overrides = &config.overrides();
    grid_->editTableOnTyping(overrides);
    // Enabled once loaded, and again when the import fills a table that was
    // not stored before, so the page shows the rows it appears for.
    const auto follow = [this, &config] {
        if (config.isInitialized() && config.overrides().isActive() && !model_->isEnabled())
            model_->setEnabled(true);
    };
    connect(&config, &ClientConfig::initialized, this, follow);
    connect(overrides, &MemTable::reset, this, follow);
    connect(overrides, &MemTable::rowsInserted, this, follow);
}

}  // namespace nrv
