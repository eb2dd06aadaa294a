/*
 * Lets the user choose up to three parts of an older configuration and imports them. Files beside
 * the program decide which boxes are offered, and a browsed or typed path can make the companies
 * box available as well. Each tick or untick updates the Import button, and runImport then turns
 * the boxes and the path into the importer's choices. Import errors end as messages on this page.
 */
#include "ImportPage.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Error.h"
#include "common/Prompts.h"
#include "config/ClientConfig.h"
#include "legacy/Decipher.h"
#include "legacy/LegacyImport.h"
#include "widgets/FontUnits.h"

namespace nrv {

// appPath_ is declared before decipher_ and so is initialized first; decipher_ must use the
// member, since the parameter has been moved from by then. File names are appended to the path
// directly, so it has to end with a separator.
ImportPage::ImportPage(ClientConfig& config, QString appPath, QWidget* parent)
    : QWidget(parent),
      config_(config),
      appPath_(std::move(appPath)),
      decipher_(std::make_unique<Decipher>(appPath_)) {
    setObjectName(pageObjectName(Page::Import));
    auto* l = new QVBoxLayout(this);
    import_ = new QPushButton(tr("&Import Configuration from Norvane 242"), this);
    import_->setObjectName(QStringLiteral("btnImport"));
    import_->setEnabled(false);
    companies_ = new QCheckBox(tr("Com&panies"), this);
    companies_->setObjectName(QStringLiteral("chbxCompanies"));
    auto* fileRow = new QHBoxLayout;
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("edtImportFile"));
    file_->setPlaceholderText(QLatin1String(kNotFoundText));
    auto* browse = new QPushButton(tr("..."), this);
    browse->setObjectName(QStringLiteral("btnImportBrowse"));
    browse->setFixedWidth(fontWidth(browse, 28));
    fileRow->addWidget(companies_);
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    firebird_ = new QCheckBox(tr("&Firebird (alt user-pass)"), this);
    firebird_->setObjectName(QStringLiteral("chbxFirebird"));
    overrides_ = new QCheckBox(tr("O&verrides"), this);
    overrides_->setObjectName(QStringLiteral("chbxOverrides"));
    l->addLayout(fileRow);
    l->addWidget(firebird_);
    l->addWidget(overrides_);
    l->addWidget(import_, 0, Qt::AlignLeft);
    l->addStretch(1);
    for (QPushButton* b : {import_, browse}) b->setAutoDefault(false);

    for (QCheckBox* box : {companies_, firebird_, overrides_})
        connect(box, &QCheckBox::toggled, this, &ImportPage::updateImportButton);
    connect(browse, &QPushButton::clicked, this, &ImportPage::browse);
    // A typed path counts like a browsed one, once the typing is done (Enter
    // or leaving the field).
    connect(file_, &QLineEdit::editingFinished, this, &ImportPage::checkTypedFile);
    connect(import_, &QPushButton::clicked, this, &ImportPage::runImport);
    refreshChoices();
}

// Defined here because the header only declares Decipher, and unique_ptr needs the complete type
// to delete it.
ImportPage::~ImportPage() = default;

// The files may have come or gone since the page was last shown, so they are looked up anew.
void ImportPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refreshChoices();
}

void ImportPage::refreshChoices() {
    const bool haveList = QFile::exists(appPath_ + QLatin1String(LegacyImport::kCompaniesFile));
    companies_->setEnabled(haveList);
    if (!haveList) {
        // Disabling a box does not untick it, and a tick left behind would keep the Import button
        // enabled.
        companies_->setChecked(false);
        file_->clear();
    }
    firebird_->setVisible(QFile::exists(appPath_ + QLatin1String(LegacyImport::kDefaultsFile)));
    overrides_->setVisible(QFile::exists(appPath_ + QLatin1String(LegacyImport::kOverridesFile)));
    updateImportButton();
}

// Each box that changes emits toggled, so the Import button goes off without a call here.
void ImportPage::clearChoices() {
    for (QCheckBox* box : {companies_, firebird_, overrides_}) box->setChecked(false);
}

void ImportPage::updateImportButton() {
    import_->setEnabled(companies_->isChecked() || firebird_->isChecked() ||
                        overrides_->isChecked());
}

void ImportPage::browse() {
    FileDialogOptions dialog;
    dialog.title = QStringLiteral("Open");
    dialog.initialDir = appPath_;
    dialog.filter = QStringLiteral("Data Files|*.dat|All Files|*.*");
    dialog.fileMustExist = true;
    const auto chosen = prompts().openFile(dialog);
    if (!chosen) return;
    file_->setText(*chosen);
    // setText does not emit editingFinished, so checkTypedFile does not run for a browsed file and
    // the box is enabled here. Ticking it is left to the user.
    if (QFile::exists(*chosen)) companies_->setEnabled(true);
}

void ImportPage::checkTypedFile() {
    // The import takes the field's text as it stands, so it is checked so.
    const QString text = file_->text();
    // A field holding only spaces counts as empty, and then the list beside the program decides. A
    // named path must be a file; a folder does not count.
    const bool named = !text.trimmed().isEmpty();
    const bool usable = named
                            ? QFileInfo(text).isFile()
                            : QFile::exists(appPath_ + QLatin1String(LegacyImport::kCompaniesFile));
    companies_->setEnabled(usable);
    if (!usable) companies_->setChecked(false);
}

void ImportPage::runImport() {
    // The current data goes for good: Enter alone must not be the answer.
    if (!prompts().askYesNo(
            QStringLiteral("Are you sure you wish to clear current data to import?"),
            MsgKind::Confirmation))
        return;
    LegacyImport::Choices choices;
    // Hidden boxes (their file is gone) choose nothing.
    choices.companies = companies_->isChecked() && companies_->isEnabled();
    choices.firebird = firebird_->isChecked() && !firebird_->isHidden();
    choices.overrides = overrides_->isChecked() && !overrides_->isHidden();
    const QString text = file_->text();
    // Set only when the field names something, and then untrimmed, just as checkTypedFile tested
    // it.
    if (!text.trimmed().isEmpty()) choices.companiesFile = text;
    // The imported list is stored whole once it is in, not row by row.
    config_.holdCompanyStores();
    try {
        LegacyImport(config_, *decipher_).importChosen(choices);
    } catch (const Error& e) {
        // The hold must end on this way out too, or the company stores would stay held. The ticks
        // are kept, so the import can be tried again.
        config_.releaseCompanyStores();
        prompts().error(e.message());
        return;
    }
    config_.releaseCompanyStores();
    config_.setDefaultCompanyCaption();
    prompts().info(QStringLiteral("Import Complete"));
    clearChoices();
}

// Called through a signal of ClientConfig during loading, so it asks no question and lets no Error
// out into the signal delivery.
void ImportPage::importAtFirstStart() {
    try {
        LegacyImport(config_, *decipher_).importAtFirstStart();
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

}  // namespace nrv
