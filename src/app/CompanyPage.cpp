#include "CompanyPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "CompanyGrid.h"
#include "ConfigPassDialog.h"
#include "MaintenanceController.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/MemTableModel.h"
#include "server/ConfigLoad.h"

namespace nrv {

CompanyPage::CompanyPage(List list, ClientConfig& config, const QString& appPath, QWidget* parent)
    : QWidget(parent), list_(list), config_(config), appPath_(appPath) {
    const bool remote = list == List::Remote;
    setObjectName(pageObjectName(remote ? Page::CompaniesRemote : Page::CompaniesLocal));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);

    auto* header = new QFrame(this);
    header->setObjectName(remote ? QStringLiteral("pnlRemDefault")
                                 : QStringLiteral("pnlLocDefault"));
    header->setFrameShape(QFrame::StyledPanel);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(6, 3, 6, 3);
    caption_ = new QLabel(tr("Default Company: "), header);
    caption_->setObjectName(remote ? QStringLiteral("lblRemDefault")
                                   : QStringLiteral("lblLocDefault"));
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    setDefault_ = new QPushButton(tr("Set Default Co&mpany"), header);
    // "btnSet" on the local page, not "btnLocDefault": the name it is known by.
    setDefault_->setObjectName(remote ? QStringLiteral("btnRemDefault") : QStringLiteral("btnSet"));
    setDefault_->setAutoDefault(false);
    selectCompany_ = new QCheckBox(tr("Select Company on Start&up"), header);
    selectCompany_->setObjectName(remote ? QStringLiteral("chbxSelectCompanyRem")
                                         : QStringLiteral("chbxSelectCompanyLoc"));
    selectCompany_->setEnabled(false);
    hl->addWidget(caption_, 1);
    hl->addWidget(selectCompany_);
    hl->addWidget(setDefault_);
    layout_->addWidget(header);

    grid_ = new CompanyGrid(remote, this);
    grid_->setObjectName(remote ? QStringLiteral("DBViewCompaniesRem")
                                : QStringLiteral("DBViewCompaniesLoc"));
    grid_->setAppPath(appPath);
    layout_->addWidget(grid_, 1);

    // Switched off until the configuration is initialised.
    model_ = new MemTableModel(&config.companies(), this);
    model_->setObjectName(remote ? QStringLiteral("dsCompaniesRem")
                                 : QStringLiteral("dsCompaniesLoc"));
    model_->setEnabled(false);
    grid_->setCompanyModel(model_);
    bindConfig();
}

void CompanyPage::addBottomPanel(QWidget* panel) {
    panel->setParent(this);
    layout_->addWidget(panel);
}

void CompanyPage::activated() {
    const bool remote = list_ == List::Remote;
    config_.setRemoteListActive(remote);
    MemTable& c = config_.companies();
    activating_ = true;
    c.setFiltered(false);
    c.setFilterText(
        QLatin1String(remote ? ClientConfig::kRemoteFilter : ClientConfig::kLocalFilter));
    c.setFiltered(true);
    // The company the user left selected here is selected again: a command
    // acts on the row the user sees selected, whatever pages came between.
    if (currentRecId_.isValid() && !c.isEditing()) c.locate(field::RecID, currentRecId_);
    activating_ = false;
    if (c.recNo() >= 0 && !c.isEditing()) currentRecId_ = c.value(field::RecID);

    showCurrentRow();
}

void CompanyPage::showCurrentRow() {
    // The page in sight decides; the other one shares the table.
    if (!isVisible() || !model_->isEnabled() || !grid_->model()) return;
    MemTable& c = config_.companies();
    const int rows = grid_->model()->rowCount();
    if (rows == 0 || !c.isActive()) return;
    int row = c.recNo();
    if (row < 0 || row >= rows) {
        row = 0;
        if (!c.isEditing()) c.moveTo(row);
    }
    const QModelIndex at = grid_->currentIndex();
    if (at.isValid() && at.row() == row) return;
    grid_->setCurrentIndex(grid_->model()->index(row, std::max(0, at.column())));
}

void CompanyPage::focusGrid() {
    if (!isVisible()) return;
    showCurrentRow();
    // A new row being typed into keeps its editor.
    if (!grid_->isAncestorOf(QApplication::focusWidget())) grid_->setFocus(Qt::OtherFocusReason);
}

void CompanyPage::deactivated() {
    // New companies are remote ones only while the remote page is in front.
    config_.setRemoteListActive(false);
}

MemTable* CompanyPage::recordTable() {
    return &config_.companies();
}

QString CompanyPage::deleteQuestion() const {
    // The question names what goes, so that a wrong row is not deleted on trust.
    const QString name = config_.companies().asString(field::CompanyName).trimmed();
    const QString what = name.isEmpty() ? QStringLiteral("the company without a name")
                                        : QStringLiteral("the company \"%1\"").arg(name);
    return QStringLiteral("Are you sure you wish to delete %1?").arg(what);
}

QList<QAction*> CompanyPage::actionEntries() const {
    if (!commands_) return {};
    return commands_->entriesFor(list_ == List::Remote ? CompanyList::Remote : CompanyList::Local);
}

void CompanyPage::loadClientConfiguration() {
    if (busy()) return;
    // The loaded companies are stored together when the load is over.
    config_.holdCompanyStores();
    nrv::loadClientConfiguration(config_, appPath_, [this](QString& password) {
        return ConfigPassDialog::run(password, this);
    });
    config_.releaseCompanyStores();
}

void CompanyPage::bindConfig() {
    connect(&config_, &ClientConfig::initialized, this, &CompanyPage::enableData);
    connect(&config_, &ClientConfig::defaultCaptionChanged, caption_, &QLabel::setText);
    connect(setDefault_, &QPushButton::clicked, &config_, &ClientConfig::makeCurrentCompanyDefault);

    MemTable* companies = &config_.companies();
    // Keep the grid's current row on the table's current row.
    connect(companies, &MemTable::currentChanged, this, [this, companies](int row) {
        // The page in sight remembers its company for when it is back in
        // front; the table's filter is this page's while it is in sight.
        // Not while the filter changes hands, and only a company of this
        // page's kind.
        if (isVisible() && !activating_ && row >= 0 && !companies->isEditing() &&
            companies->value(field::RemoteDatabase).toBool() == (list_ == List::Remote))
            currentRecId_ = companies->value(field::RecID);
        if (!grid_->model() || row < 0 || row >= grid_->model()->rowCount()) return;
        if (grid_->currentIndex().row() == row) return;
        const int col = std::max(0, grid_->currentIndex().column());
        grid_->setCurrentIndex(grid_->model()->index(row, col));
    });
    // A table filled or emptied anew (an import, a load, a filter) keeps a
    // current row in sight, once the views have caught up.
    connect(companies, &MemTable::reset, this,
            [this] { QTimer::singleShot(0, this, &CompanyPage::showCurrentRow); });
    connect(companies, &MemTable::rowsRemoved, this,
            [this] { QTimer::singleShot(0, this, &CompanyPage::showCurrentRow); });
    grid_->editTableOnTyping(companies);

    // A new row is for typing into: Add (or a command that adds a company)
    // leaves the focus in its first cell, on the page the user sees.
    // Deferred: the row's own rules and the grid's current row settle first.
    connect(companies, &MemTable::rowsInserted, this, [this, companies] {
        QTimer::singleShot(0, grid_, [this, companies] {
            if (companies->state() == MemTable::State::Insert && isVisible())
                grid_->startTypingInRow(companies->recNo());
        });
    });

    MemTable* general = &config_.generalSettings();
    connect(general, &MemTable::reset, this, &CompanyPage::refreshSelectCompany);
    connect(general, &MemTable::rowChanged, this, &CompanyPage::refreshSelectCompany);
    connect(general, &MemTable::currentChanged, this, &CompanyPage::refreshSelectCompany);
    connect(selectCompany_, &QCheckBox::clicked, this, &CompanyPage::setSelectCompany);
}

void CompanyPage::enableData() {
    model_->setEnabled(true);
    // At start the default company is the current one, on its page.
    MemTable& c = config_.companies();
    if (isVisible() && c.isActive() && !c.isEditing()) c.locate(field::Default, true);
    grid_->fitColumnsToCaptions();
    selectCompany_->setEnabled(config_.generalSettings().isActive());
    refreshSelectCompany();
    showCurrentRow();
}

void CompanyPage::refreshSelectCompany() {
    const MemTable& g = config_.generalSettings();
    const QSignalBlocker block(selectCompany_);
    selectCompany_->setChecked(g.isActive() && g.hasCurrentRow() &&
                               g.value(field::SelectCompany).toBool());
}

void CompanyPage::setSelectCompany(bool on) {
    MemTable& g = config_.generalSettings();
    if (!g.isActive() || !g.hasCurrentRow()) {
        refreshSelectCompany();
        return;
    }
    g.setValue(field::SelectCompany, on);
    g.post();
}

}  // namespace nrv
