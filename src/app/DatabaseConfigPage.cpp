/*
 * Shows the server's configuration table in a sortable grid and keeps two cursors in step: the
 * table's current record and the grid's current row. Table moves reach the grid through
 * followTable and grid moves reach the table through followGrid; both do nothing when the two
 * already agree, so the signals cannot chase each other. The grid counts rows in sorted order and
 * the table in stored order, so each crossing between them is mapped through the proxy. The Tools
 * menu commands work on RecIDs, which stay valid however the grid is sorted.
 */
#include "DatabaseConfigPage.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "CompanyGrid.h"
#include "DataGrid.h"
#include "ServerSettingsPage.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "config/MemTableModel.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"
#include "widgets/FontUnits.h"

namespace nrv {

namespace sf = serverfield;

namespace {

// Sorting view over the configurations; the database id is the service's
// name for the database and is never typed over.
class ConfigSortModel : public QSortFilterProxyModel {
public:
    // The column number comes from the source model but is compared with proxy columns in flags().
    // The two agree because this proxy filters out no columns.
    ConfigSortModel(int readOnlyColumn, QObject* parent)
        : QSortFilterProxyModel(parent), readOnly_(readOnlyColumn) {}
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        // Clearing the flag keeps every edit trigger from opening an editor here, while the cell
        // can still be selected.
        if (index.column() == readOnly_) f &= ~Qt::ItemIsEditable;
        return f;
    }

private:
    int readOnly_;
};

}  // namespace

DatabaseConfigPage::DatabaseConfigPage(ServerConfig& server, const QString& appPath,
                                       QWidget* parent)
    : QWidget(parent), server_(server), appPath_(appPath) {
    setObjectName(pageObjectName(Page::DbConfig));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    grid_ = new DataGrid(this);
    grid_->setObjectName(QStringLiteral("DBViewDBConfig"));
    l->addWidget(grid_);

    MemTable* table = &server.configurations();
    model_ = new MemTableModel(table, this);
    model_->setObjectName(QStringLiteral("dsServerDBConfig"));
    model_->setColumns({
        {sf::RecordActive, QStringLiteral("Active")},
        {sf::DatabaseDescription, QStringLiteral("Company Name")},
        {sf::DatabaseURL, QStringLiteral("Database Id")},
        {sf::DatabasePath, QStringLiteral("Database Path")},
        {sf::ConnectionKey1, QString()},
        {sf::ConnectionKey2, QString()},
        {sf::ClientPassword, QStringLiteral("Client Password")},
        {sf::FBUsername, QStringLiteral("Firebird Username")},
        {sf::FBPassword, QStringLiteral("Firebird Password")},
        {sf::ArchiveSubFolder, QStringLiteral("Archive Sub Folder")},
        {sf::DocsSubFolder, QStringLiteral("Linked Documents Sub Folder")},
        {sf::PublicSubFolder, QStringLiteral("Public Documents Sub Folder")},
        {sf::RecID, QString()},
    });
    model_->setMaskedFields({sf::ClientPassword, sf::FBPassword});
    proxy_ = new ConfigSortModel(model_->columnOfField(sf::DatabaseURL), this);
    proxy_->setSourceModel(model_);
    // Compares the values an editor would get, not the text the cells display.
    proxy_->setSortRole(Qt::EditRole);
    grid_->setModel(proxy_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Shown in stored order until the user sorts by a column.
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, so the indicator must already be
    // -1 here or the grid would open sorted by a column.
    grid_->setSortingEnabled(true);
    // Hidden but kept in the model, because selectedRecIds reads the ids from this column.
    grid_->setColumnHidden(model_->columnOfField(sf::RecID), true);
    for (QLatin1String masked : {sf::ClientPassword, sf::FBPassword})
        grid_->setItemDelegateForColumn(model_->columnOfField(masked), new PasswordDelegate(grid_));
    grid_->setItemDelegateForColumn(
        model_->columnOfField(sf::DatabasePath),
        new PathDelegate(
            [this, appPath](const QString& text) {
                FileDialogOptions dialog;
                dialog.initialDir = CompanyGrid::browseStartFolder(text, appPath);
                const auto chosen = prompts().openFile(dialog);
                // The returned text is what the cell will hold, so a cancelled dialog hands back
                // the old path.
                if (!chosen) return text;
                const QString picked = QFileInfo(*chosen).absoluteFilePath();
                // A path picked in the dialog is not typed, so the signal is sent by hand to bring
                // the table into edit state. An unchanged path sends nothing.
                if (picked != text) emit grid_->cellEdited(grid_->currentIndex());
                return picked;
            },
            grid_));
    const std::pair<QLatin1String, int> widths[] = {
        {sf::RecordActive, 50},     {sf::DatabaseDescription, 180}, {sf::DatabaseURL, 250},
        {sf::DatabasePath, 220},    {sf::ConnectionKey1, 250},      {sf::ConnectionKey2, 250},
        {sf::ClientPassword, 110},  {sf::FBUsername, 110},          {sf::FBPassword, 110},
        {sf::ArchiveSubFolder, 120}};
    for (const auto& [field, width] : widths)
        grid_->setColumnWidth(model_->columnOfField(field), fontWidth(grid_, width));
    grid_->horizontalHeader()->setStretchLastSection(false);
    // Must follow the widths set above, which may be too narrow for a caption in the current font.
    // It only widens, so wider columns keep their width.
    grid_->fitColumnsToCaptions();

    connect(table, &MemTable::currentChanged, this, &DatabaseConfigPage::followTable);
    // Add leaves the focus in the new configuration's first text cell.
    connect(table, &MemTable::rowsInserted, this, [this, table] {
        // Waits for the event loop, so that the insert is finished before an editor opens. By then
        // the row may have been posted or cancelled, or the page hidden, hence the test inside.
        // With grid_ as context the call is dropped if the grid is gone.
        QTimer::singleShot(0, grid_, [this, table] {
            if (table->state() != MemTable::State::Insert || !isVisible()) return;
            // recNo counts in stored order, while the grid wants its own row: with a sort active,
            // record 4 may stand in grid row 0.
            grid_->startTypingInRow(proxy_->mapFromSource(model_->index(table->recNo(), 0)).row());
        });
    });
    // Connected only after setModel, because setModel gives the view a new selection model and a
    // connection to the earlier one would report nothing.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { followGrid(current); });
    grid_->editTableOnTyping(table, proxy_);
}

void DatabaseConfigPage::followTable(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QModelIndex current = proxy_->mapToSource(grid_->currentIndex());
    // When the move began in the grid, the row already matches. Going on would apply
    // ClearAndSelect and shrink a selection of several rows to one.
    if (current.isValid() && current.row() == row) return;
    // Keeps the user's column while the row changes. With no current cell the column is -1, which
    // becomes 0.
    const int col = std::max(0, grid_->currentIndex().column());
    grid_->selectionModel()->setCurrentIndex(
        proxy_->mapFromSource(model_->index(row, col)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DatabaseConfigPage::followGrid(const QModelIndex& current) {
    // Leaving a row posts it, as moving the dataset's cursor does.
    const QModelIndex source = proxy_->mapToSource(current);
    MemTable& t = server_.configurations();
    // An invalid index, as when nothing is current, leaves the table's cursor alone, and so does a
    // row the table does not have. The comparison with recNo stops a move that followTable started
    // from coming back.
    if (source.isValid() && source.row() != t.recNo() && source.row() < t.recordCount())
        t.moveTo(source.row());
}

QList<qlonglong> DatabaseConfigPage::selectedRecIds() const {
    QModelIndexList rows = grid_->selectionModel()->selectedRows();
    // selectedRows promises no order. If grid rows 5, 1 and 3 were picked in that order, the ids
    // come out for rows 1, 3 and 5.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const int recCol = model_->columnOfField(sf::RecID);
    QList<qlonglong> out;
    for (const QModelIndex& r : rows) {
        const QVariant id = proxy_->index(r.row(), recCol).data(Qt::EditRole);
        // Rows without a RecID are left out, so the list can be shorter than selectedCount, which
        // counts them.
        if (id.isValid() && !id.isNull()) out << id.toLongLong();
    }
    return out;
}

int DatabaseConfigPage::selectedCount() const {
    return static_cast<int>(grid_->selectionModel()->selectedRows().size());
}

// Takes the row from the table's cursor, not from the selection, and does nothing when that row is
// outside the model.
void DatabaseConfigPage::focusClientPassword() {
    const int row = server_.configurations().recNo();
    if (row < 0 || row >= model_->rowCount()) return;
    const QModelIndex cell =
        proxy_->mapFromSource(model_->index(row, model_->columnOfField(sf::ClientPassword)));
    grid_->selectionModel()->setCurrentIndex(
        cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(cell);
    grid_->setFocus();
}

// ---- the page's part of the window -----------------------------------------------------

void DatabaseConfigPage::addToolsEntries(QMenu* tools) {
    // QT_TR_NOOP only marks the captions for translation; tr looks them up here. The object names
    // stay untranslated.
    const auto entry = [&](const char* name, const char* caption,
                           void (DatabaseConfigPage::*run)()) {
        QAction* a = tools->addAction(tr(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    keysEntry_ = entry("mnuConnectionKeys", QT_TR_NOOP("Re-Generate Connection &Keys"),
                       &DatabaseConfigPage::regenerateConnectionKeys);
    exportEntry_ = entry("mnuExport", QT_TR_NOOP("&Export Selected Configurations"),
                         &DatabaseConfigPage::exportConfigurations);
    passwordEntry_ = entry("mnuPassword", QT_TR_NOOP("Client Configuration &Password"),
                           &DatabaseConfigPage::changeClientPassword);
}

// The entries are null until addToolsEntries has run, so before that the list is empty, and the
// main window hides its Tools button for a page with an empty list.
QList<QAction*> DatabaseConfigPage::toolsEntries() const {
    QList<QAction*> entries{keysEntry_, exportEntry_, passwordEntry_};
    entries.removeAll(nullptr);
    return entries;
}

// With no row selected all three entries are off, with one all are on, and with three only the
// export is on.
void DatabaseConfigPage::prepareToolsEntries() {
    const int selected = selectedCount();
    if (keysEntry_) keysEntry_->setEnabled(selected == 1);
    if (passwordEntry_) passwordEntry_->setEnabled(selected == 1);
    if (exportEntry_) exportEntry_->setEnabled(selected >= 1);
}

void DatabaseConfigPage::activated() {
    takeServerTables(server_);
}

MemTable* DatabaseConfigPage::recordTable() {
    return &server_.configurations();
}

// Add arrives through an action's signal, and an exception must not travel through Qt's signal
// delivery, so a failed append ends here as a message.
void DatabaseConfigPage::addRecord() {
    try {
        server_.appendConfiguration();
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

// Names the table's current record, even when several rows are selected. A company name that is
// empty or only spaces gives way to the database id.
QString DatabaseConfigPage::deleteQuestion() const {
    const MemTable& t = server_.configurations();
    QString name = t.asString(sf::DatabaseDescription).trimmed();
    if (name.isEmpty()) name = t.asString(sf::DatabaseURL);
    return QStringLiteral("Are you sure you wish to delete the database configuration \"%1\"?")
        .arg(name);
}

void DatabaseConfigPage::regenerateConnectionKeys() {
    const QList<qlonglong> ids = selectedRecIds();
    // Checked again because prepareToolsEntries sets the menu's states only as the menu opens, and
    // a selected row without a RecID still counts there.
    if (!inFront() || ids.size() != 1 || busy()) return;
    server_.regenerateConnectionKeys(ids.front());
}

void DatabaseConfigPage::changeClientPassword() {
    const QList<qlonglong> ids = selectedRecIds();
    if (!inFront() || ids.size() != 1 || busy()) return;
    const auto password = server_.changeClientPassword(ids.front());
    // Without a value there is nothing to show or to copy.
    if (!password) return;
    focusClientPassword();
    if (prompts().askYesNo(QStringLiteral("Would you like to copy to clipboard?")))
        QGuiApplication::clipboard()->setText(*password);
}

void DatabaseConfigPage::exportConfigurations() {
    if (!inFront() || busy()) return;
    const QList<qlonglong> ids = selectedRecIds();
    if (ids.isEmpty()) return;
    // The ids go over in grid order, so the user's sorting decides the order in which they are
    // handed on.
    server_.exportSelected(ids, appPath_);
}

}  // namespace nrv
