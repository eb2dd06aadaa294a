/*
 * Builds the page that edits the server's single settings record in a property grid, and adds the
 * service entries to the Tools menu. The grid works directly on the table inside ServerConfig, the
 * same one recordTable() hands out, so the page holds no copy of the values. Each activation goes
 * through takeServerTables(), which takes the stored configurations first and loads the settings
 * second. Special rows get their editors by position, so the order of the row list in the
 * constructor also decides where the delegates go.
 */
#include "ServerSettingsPage.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "CompanyGrid.h"
#include "PropertyGrid.h"
#include "ServiceMenu.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "server/ServerConfig.h"
#include "server/ServerFields.h"

namespace nrv {

namespace sf = serverfield;

namespace {

// The port as a number, aligned to the left like the text rows around it.
class PortDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(QStringLiteral("edtHttpPort"));
        // A QSpinBox stops at 99 unless told otherwise, so without this range a port such as 8080
        // would be cut down to 99.
        spin->setRange(0, 65535);
        spin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return spin;
    }
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const override {
        // The base call fills in the alignment from the model, so the override has to come after
        // it or it would be overwritten.
        QStyledItemDelegate::initStyleOption(opt, idx);
        opt->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
};

}  // namespace

ServerSettingsPage::ServerSettingsPage(ServerConfig& server, QWidget* parent)
    : QWidget(parent), server_(server) {
    setObjectName(pageObjectName(Page::DbServer));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    const QStringList rows = {sf::Host,          sf::FBUsername,      sf::FBPassword,
                              sf::Https,         sf::HttpPort,        sf::ArchiveDirectory,
                              sf::DocsDirectory, sf::PublicDirectory, sf::DefautDBDirectory,
                              sf::AdminPassword};
    // A field's index in rows is taken below as its row in the grid: HttpPort is row 4 and the
    // directories are rows 5 to 8. Looking them up with indexOf keeps the delegates right when
    // fields are reordered.
    grid_ = new PropertyGrid(&server.settings(), rows, {sf::FBPassword, sf::AdminPassword}, this);
    grid_->setObjectName(QStringLiteral("VGDBServer"));
    RecordPropertyModel* model = grid_->propertyModel();
    model->setObjectName(QStringLiteral("dsServerSettings"));
    // Typed values and picked folders wait for Save, as on the other pages.
    model->setPostEachChange(false);
    // "Defaut" and "Confidgurations" below are the texts users know; keep them.
    const std::pair<QLatin1String, const char*> captions[] = {
        {sf::Host, QT_TR_NOOP("Hostname")},
        {sf::FBUsername, QT_TR_NOOP("Database Username")},
        {sf::FBPassword, QT_TR_NOOP("Database Password")},
        {sf::ArchiveDirectory, QT_TR_NOOP("Archive Directory")},
        {sf::DocsDirectory, QT_TR_NOOP("Linked Documents Directory")},
        {sf::PublicDirectory, QT_TR_NOOP("Public Documents Directory")},
        {sf::AdminPassword, QT_TR_NOOP("Administrator Tools Password")},
        {sf::DefautDBDirectory, QT_TR_NOOP("Defaut Directory for Restore")},
    };
    // QT_TR_NOOP only marks the captions for translation; the lookup happens here through tr().
    // Https and HttpPort are given no caption in this table.
    for (const auto& [field, caption] : captions) model->setRowCaption(field, tr(caption));
    const std::pair<QLatin1String, const char*> hints[] = {
        {sf::ArchiveDirectory,
         "[Archive Sub Folder] from Database Confidgurations will be appended to this path"},
        {sf::DocsDirectory,
         "[Linked Documents Sub Folder] from Database Confidgurations will be "
         "appended to this path"},
        {sf::PublicDirectory,
         "[Public Documents Sub Folder] from Database Confidgurations will "
         "be appended to this path"},
        {sf::DefautDBDirectory, "Used when restoring a database"},
    };
    for (const auto& [field, hint] : hints) model->setRowHint(field, QLatin1String(hint));

    // The view does not take ownership of a row delegate, so the grid is made its parent to have
    // it deleted along with the grid.
    grid_->setItemDelegateForRow(static_cast<int>(rows.indexOf(sf::HttpPort)),
                                 new PortDelegate(grid_));
    for (QLatin1String dir :
         {sf::ArchiveDirectory, sf::DocsDirectory, sf::PublicDirectory, sf::DefautDBDirectory}) {
        const int row = static_cast<int>(rows.indexOf(dir));
        auto* delegate = new PathDelegate(
            [this](const QString& value) {
                // When no folder is chosen the old value is returned, so leaving the picker does
                // not empty the row.
                const auto chosen = prompts().pickFolder(QString(), pickerStartFolder(value));
                return chosen ? *chosen : value;
            },
            grid_);
        grid_->setItemDelegateForRow(row, delegate);
    }
    model->setEnabled(true);
    l->addWidget(grid_, 1);
}

QString ServerSettingsPage::pickerStartFolder(const QString& value) const {
    // A blank row has no folder to start from, so the picker opens in the shared documents
    // directory; any other value is passed on as it is, without a check that the folder exists.
    return isBlank(value) ? server_.sharedDocsDirectory() : value;
}

void takeServerTables(ServerConfig& server) {
    // Only the first step is guarded: an Error from it is shown and the settings are still loaded
    // afterwards. An error thrown by the load itself goes on to the caller.
    try {
        server.takeStoredConfigurations();
    } catch (const Error& e) {
        prompts().error(e.message() +
                        QStringLiteral(" The database configurations stored in it are kept as "
                                       "they are and cannot be changed in this session."));
    }
    server.loadServerConfig(false);
}

// Meant to be called once for a page, since each call adds four more actions to the menu and to
// serviceEntries_.
void ServerSettingsPage::addToolsEntries(QMenu* tools) {
    const auto entry = [&](const char* name, const char* caption) {
        QAction* a = tools->addAction(tr(caption));
        a->setObjectName(QLatin1String(name));
        // The order of the entry() calls below is the order in which toolsEntries() lists them:
        // status, start, stop, restart.
        serviceEntries_ << a;
        return a;
    };
    QAction* status = entry("mnuStatus", QT_TR_NOOP("Service Status: "));
    QAction* start = entry("mnuStartService", QT_TR_NOOP("&Start Database Service"));
    QAction* stop = entry("mnuStopService", QT_TR_NOOP("S&top Database Service"));
    // "ReStart" with a capital S is the entry's known name; keep it.
    QAction* restart = entry("mnuReStartService", QT_TR_NOOP("&Re-Start Database Service"));
    // The object makes the menu its parent, which deletes it later, so no pointer is kept here.
    new ServiceMenu(tools, status, start, stop, restart);
}

QList<QAction*> ServerSettingsPage::toolsEntries() const {
    // Empty until addToolsEntries() has run.
    return serviceEntries_;
}

void ServerSettingsPage::activated() {
    takeServerTables(server_);
}

MemTable* ServerSettingsPage::recordTable() {
    return &server_.settings();
}

}  // namespace nrv
