#include "ImportPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nrv {

ImportPage::ImportPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsTools"));
    auto* l = new QVBoxLayout(this);
    auto* import = new QPushButton(QStringLiteral("Import Configuration from Norvane 242"), this);
    import->setObjectName(QStringLiteral("btnImport"));
    import->setEnabled(false);
    companies_ = new QCheckBox(QStringLiteral("Companies"), this);
    companies_->setObjectName(QStringLiteral("chbxCompanies"));
    auto* fileRow = new QHBoxLayout;
    auto* file = new QLineEdit(this);
    file->setObjectName(QStringLiteral("edtImportFile"));
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("btnImportBrowse"));
    browse->setFixedWidth(28);
    fileRow->addWidget(companies_);
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browse);
    firebird_ = new QCheckBox(QStringLiteral("Firebird (alt user-pass)"), this);
    firebird_->setObjectName(QStringLiteral("chbxFirebird"));
    overrides_ = new QCheckBox(QStringLiteral("Overrides"), this);
    overrides_->setObjectName(QStringLiteral("chbxOverrides"));
    l->addLayout(fileRow);
    l->addWidget(firebird_);
    l->addWidget(overrides_);
    l->addWidget(import, 0, Qt::AlignLeft);
    l->addStretch(1);
    for (QPushButton* b : {import, browse}) b->setAutoDefault(false);
}

void ImportPage::clearChoices() {
    for (QCheckBox* box : {companies_, firebird_, overrides_}) box->setChecked(false);
}

}  // namespace nrv
