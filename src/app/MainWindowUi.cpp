// Construction of the main window's widgets: pages, grids, the right-hand
// button panel, actions and menus. Every component carries its name as its
// objectName so tests and screenshots can find it.
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QVBoxLayout>

#include "CompanyGrid.h"
#include "MainWindow.h"
#include "PropertyGrid.h"

namespace nrv {

namespace {

// Hands back the pointer in its own type, so a widget can be created, named and stored in a typed
// member in one expression.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Builds a table view that selects whole rows, stretches its last column to the edge and uses rows
// 20 pixels high. It sets no model and joins no layout: the caller adds it to the page, and the
// columns appear once a model is set.
QTableView* makeGrid(QWidget* parent, const char* name) {
    auto* v = named(new QTableView(parent), name);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->horizontalHeader()->setStretchLastSection(true);
    v->verticalHeader()->setDefaultSectionSize(20);
    return v;
}

}  // namespace

// Builds the whole window in an order that later steps rely on: the tab widget first, then the
// pages and their contents, then the tabs, then the right panel, and the menus last. The members
// assigned on the way are unusable before this has run, so it must come before any code that
// touches a page, button or action.
void TfrmConfig::buildUi() {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Norvane Client Configuration"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    resize(1071, 583);

    // The tabs get stretch 1 and so take all spare width. The button panel, added to this same
    // layout near the end, keeps its fixed 88 pixels at the right edge.
    auto* central = new QWidget(this);
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(4, 4, 4, 4);
    pcMaster = named(new QTabWidget(central), "pcMaster");
    h->addWidget(pcMaster, 1);
    setCentralWidget(central);

    // These pages have no parent yet. The addTab calls below hand them to pcMaster, which then
    // owns and deletes them; a page created here but not added would stay without an owner.
    tsCompaniesLoc = named(new QWidget, "tsCompaniesLoc");
    tsCompaniesRem = named(new QWidget, "tsCompaniesRem");
    tsDBServer = named(new QWidget, "tsDBServer");
    tsDBConfig = named(new QWidget, "tsDBConfig");
    tsVersions = named(new QWidget, "tsVersions");
    tsUtilityUpdates = named(new QWidget, "tsUtilityUpdates");
    tsTools = named(new QWidget, "tsTools");
    tsFirebird = named(new QWidget, "tsFirebird");
    tsOverrides = named(new QWidget, "tsOverrides");

    // One builder serves both lists. The flag picks the object names and the members to fill, and
    // only the local page gets the log panel.
    buildCompanyPage(tsCompaniesLoc, false);
    buildCompanyPage(tsCompaniesRem, true);

    {
        auto* l = new QVBoxLayout(tsDBServer);
        l->addWidget(named(new QLabel(tsDBServer), "lblDBServer"));
    }
    {
        auto* l = new QVBoxLayout(tsDBConfig);
        DBViewDBConfig = makeGrid(tsDBConfig, "DBViewDBConfig");
        l->addWidget(DBViewDBConfig);
    }
    {
        auto* l = new QVBoxLayout(tsVersions);
        DBViewVersions = makeGrid(tsVersions, "DBViewVersions");
        l->addWidget(DBViewVersions);
    }
    {
        auto* l = new QVBoxLayout(tsUtilityUpdates);
        DBViewUtilities = makeGrid(tsUtilityUpdates, "DBViewUtilities");
        l->addWidget(DBViewUtilities);
    }
    {
        auto* l = new QVBoxLayout(tsTools);
        btnImport =
            named(new QPushButton(QStringLiteral("Import Configuration from Norvane 242"), tsTools),
                  "btnImport");
        btnImport->setEnabled(false);
        chbxCompanies = named(new QCheckBox(QStringLiteral("Companies"), tsTools), "chbxCompanies");
        // The file row sits between check boxes in the finished page: Companies, the path and the
        // browse button share one line, with Firebird and Overrides below. The edit and the browse
        // button have no member, so they are reached by object name; tsTools owns them.
        auto* fileRow = new QHBoxLayout;
        auto* edt = named(new QLineEdit(tsTools), "edtImportFile");
        auto* browse = named(new QPushButton(QStringLiteral("..."), tsTools), "btnImportBrowse");
        browse->setFixedWidth(28);
        fileRow->addWidget(chbxCompanies);
        fileRow->addWidget(edt, 1);
        fileRow->addWidget(browse);
        chbxFirebird = named(new QCheckBox(QStringLiteral("Firebird (alt user-pass)"), tsTools),
                             "chbxFirebird");
        chbxOverrides = named(new QCheckBox(QStringLiteral("Overrides"), tsTools), "chbxOverrides");
        l->addLayout(fileRow);
        l->addWidget(chbxFirebird);
        l->addWidget(chbxOverrides);
        l->addWidget(btnImport, 0, Qt::AlignLeft);
        l->addStretch(1);
    }
    {
        auto* l = new QVBoxLayout(tsFirebird);
        l->addWidget(named(
            new QLabel(QStringLiteral(
                           "Note: Alternate Database User is only for local Databases NOT Remote"),
                       tsFirebird),
            "lblFirebirdNote"));
        // The grid is given the address of the configuration's own table, so config must exist
        // before the pages are built. DBPass stands in both lists: among the three fields and
        // again in the second list.
        DBViewFirebird =
            named(new PropertyGrid(&config.tblFirebird_,
                                   {QStringLiteral("UseAlternate"), QStringLiteral("DBUser"),
                                    QStringLiteral("DBPass")},
                                   {QStringLiteral("DBPass")}, tsFirebird),
                  "DBViewFirebird");
        l->addWidget(DBViewFirebird, 1);
    }
    {
        auto* l = new QVBoxLayout(tsOverrides);
        DBViewOverrides = makeGrid(tsOverrides, "DBViewOverrides");
        l->addWidget(DBViewOverrides);
    }

    // The order of these calls is the order of the tabs on screen. The captions differ from the
    // object names, for example tsVersions is shown as "Norvane Updates", so look a page up by its
    // pointer or name and not by its caption.
    pcMaster->addTab(tsCompaniesLoc, QStringLiteral("Companies (Local)"));
    pcMaster->addTab(tsCompaniesRem, QStringLiteral("Companies (Remote)"));
    pcMaster->addTab(tsDBServer, QStringLiteral("Server Settings"));
    pcMaster->addTab(tsDBConfig, QStringLiteral("Database Configurations"));
    pcMaster->addTab(tsVersions, QStringLiteral("Norvane Updates"));
    pcMaster->addTab(tsUtilityUpdates, QStringLiteral("Utility Updates"));
    pcMaster->addTab(tsTools, QStringLiteral("Import Existing Settings"));
    pcMaster->addTab(tsFirebird, QStringLiteral("Firebird"));
    pcMaster->addTab(tsOverrides, QStringLiteral("Overrides"));
    // Hidden in the initial layout; the load shows them when they hold data.
    setTabShown(tsFirebird, false);
    // Hiding works only after the addTab calls, because setTabShown finds a page by its index in
    // pcMaster.
    setTabShown(tsOverrides, false);
    pcMaster->setCurrentWidget(tsCompaniesLoc);

    // pnlButtons does not exist until buildRightPanel has run, so it can join the layout only
    // after it. buildMenus comes last because it attaches its menus to btnTools and btnAction,
    // which the panel creates.
    buildRightPanel();
    h->addWidget(pnlButtons);
    buildMenus();

    // The timer is only set up here and not started. Once started it fires a single time, 600
    // milliseconds later.
    ShowTimer = named(new QTimer(this), "ShowTimer");
    ShowTimer->setSingleShot(true);
    ShowTimer->setInterval(600);
}

// Stacks a header with the default company above the grid, which takes the remaining height.
// Widgets are built in local variables first and then stored in the members of the local or the
// remote page, so both pages keep the same layout.
void TfrmConfig::buildCompanyPage(QWidget* page, bool remote) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(2, 2, 2, 2);
    auto* header = named(new QFrame(page), remote ? "pnlRemDefault" : "pnlLocDefault");
    static_cast<QFrame*>(header)->setFrameShape(QFrame::StyledPanel);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(6, 3, 6, 3);
    auto* caption = named(new QLabel(QStringLiteral("Default Company: "), header),
                          remote ? "lblRemDefault" : "lblLocDefault");
    // font() gives the label's current font, which can't be changed in place. A copy is made bold
    // and set back, which keeps the family and size.
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    // The two names don't follow one pattern: the remote button is btnRemDefault, but the local
    // one is btnSet. Code that finds them by name needs both spellings.
    auto* set = named(new QPushButton(QStringLiteral("Set Default Company"), header),
                      remote ? "btnRemDefault" : "btnSet");
    auto* select = named(new QCheckBox(QStringLiteral("Select Company on Startup"), header),
                         remote ? "chbxSelectCompanyRem" : "chbxSelectCompanyLoc");
    select->setEnabled(false);
    hl->addWidget(caption, 1);
    hl->addWidget(select);
    hl->addWidget(set);
    l->addWidget(header);

    auto* grid =
        named(new CompanyGrid(remote, page), remote ? "DBViewCompaniesRem" : "DBViewCompaniesLoc");
    // The grid gets AppPath as it stands at this moment, so AppPath must have its value before
    // buildUi runs.
    grid->appPath = AppPath;
    l->addWidget(grid, 1);

    // The remote page ends here. Anything added below this block exists on the local page only, as
    // the log panel does.
    if (remote) {
        pnlRemDefault = header;
        lblRemDefault = caption;
        btnRemDefault = set;
        chbxSelectCompanyRem = select;
        DBViewCompaniesRem = grid;
        return;
    }
    pnlLocDefault = header;
    lblLocDefault = caption;
    btnSet = set;
    chbxSelectCompanyLoc = select;
    DBViewCompaniesLoc = grid;

    // The log panel has a fixed height of 137 pixels below the grid. While it is hidden the layout
    // gives that height to the grid.
    pnlLog = named(new QWidget(page), "pnlLog");
    pnlLog->setFixedHeight(137);
    auto* ll = new QVBoxLayout(pnlLog);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(2);
    pnllogButtons = named(new QWidget(pnlLog), "pnllogButtons");
    auto* bl = new QHBoxLayout(pnllogButtons);
    bl->setContentsMargins(0, 0, 0, 0);
    btnCloseLog = named(new QPushButton(QStringLiteral("Close Log"), pnllogButtons), "btnCloseLog");
    btnSaveLog = named(new QPushButton(QStringLiteral("Save Log"), pnllogButtons), "btnSaveLog");
    bl->addWidget(btnCloseLog);
    bl->addWidget(btnSaveLog);
    bl->addStretch(1);
    memlog = named(new QPlainTextEdit(pnlLog), "memlog");
    memlog->setReadOnly(true);
    ll->addWidget(pnllogButtons);
    ll->addWidget(memlog, 1);
    l->addWidget(pnlLog);
    // The explicit hide matters: without it the panel would appear together with its parent page.
    pnlLog->hide();
}

// Creates the four record actions first and then buttons that mirror them. The actions hold the
// state: enable or disable acSave, for example, and btnDBSave follows, while a change made
// directly on the button is lost at the action's next change.
void TfrmConfig::buildRightPanel() {
    pnlButtons = named(new QWidget(this), "pnlButtons");
    pnlButtons->setFixedWidth(88);
    auto* l = new QVBoxLayout(pnlButtons);
    l->setContentsMargins(2, 0, 0, 0);
    btnOK = named(new QPushButton(QStringLiteral("Close"), pnlButtons), "btnOK");
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnAction = named(new QPushButton(QStringLiteral("Action"), pnlButtons), "btnAction");
    btnAction->hide();

    acAdd = named(new QAction(QStringLiteral("Add"), this), "acAdd");
    acAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    acSave = named(new QAction(QStringLiteral("Save"), this), "acSave");
    acSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    acCancel = named(new QAction(QStringLiteral("Cancel"), this), "acCancel");
    acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    acDelete = named(new QAction(QStringLiteral("Delete"), this), "acDelete");
    acDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* a : {acAdd, acSave, acCancel, acDelete}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // shortcuts work on every page, buttons shown or not
    }
    // A disabled action also ignores its shortcut, so Ctrl+S and Escape do nothing until these two
    // are enabled. This has to precede bindButton only in effect, since the buttons follow later
    // changes too.
    acSave->setEnabled(false);
    acCancel->setEnabled(false);

    pnlDBButtons = named(new QWidget(pnlButtons), "pnlDBButtons");
    auto* dl = new QVBoxLayout(pnlDBButtons);
    dl->setContentsMargins(0, 0, 0, 0);
    // Ties a button to an action both ways: a click triggers the action, and a change of the
    // action updates the button. Only the enabled state follows; the text is taken once. The
    // member is passed by reference so that it can be filled here, while the inner lambda copies
    // the pointer because it outlives this call.
    auto bindButton = [&](QPushButton*& b, const char* name, QAction* a) {
        b = named(new QPushButton(a->text(), pnlDBButtons), name);
        b->setAutoDefault(false);
        // The changed signal tells only of later changes, so the present state is copied by hand.
        // Without this btnDBSave would start enabled although acSave is already off.
        b->setEnabled(a->isEnabled());
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
        dl->addWidget(b);
    };
    bindButton(btnDBAdd, "btnDBAdd", acAdd);
    bindButton(btnDBSave, "btnDBSave", acSave);
    bindButton(btnDBCancel, "btnDBCancel", acCancel);
    bindButton(btnDBDelete, "btnDBDelete", acDelete);

    btnTools = named(new QPushButton(QStringLiteral("Tools"), pnlButtons), "btnTools");
    btnTools->hide();
    btnLoad = named(new QPushButton(QStringLiteral("Load"), pnlButtons), "btnLoad");
    btnLoad->hide();
    for (QPushButton* b : {btnAction, btnTools, btnLoad}) b->setAutoDefault(false);

    // The order of these calls is the order from top to bottom. Hidden buttons take no room, so
    // the visible ones move up until the others are shown.
    l->addWidget(btnOK);
    l->addWidget(btnAction);
    l->addSpacing(8);
    l->addWidget(pnlDBButtons);
    l->addSpacing(8);
    l->addWidget(btnTools);
    l->addWidget(btnLoad);
    l->addStretch(1);
}

// Fills the two popup menus, attaches them to their buttons and connects the entries. Each small
// lambda stores the new action in the member passed by reference, under the same name as its
// object name.
void TfrmConfig::buildMenus() {
    pumnuTools = named(new QMenu(this), "pumnuTools");
    auto tool = [&](QAction*& a, const char* name, const char* caption) {
        a = named(pumnuTools->addAction(QLatin1String(caption)), name);
    };
    tool(mnuConnectionKeys, "mnuConnectionKeys", "Re-Generate Connection Keys");
    tool(mnuExport, "mnuExport", "Export Selected Configurations");
    tool(mnuPassword, "mnuPassword", "Client Configuration Password");
    tool(mnuStatus, "mnuStatus", "Service Status: ");
    // This entry shows text and is no command. Being disabled, it can't be triggered, so the
    // message connected to it in the loop below stays silent while it is off.
    mnuStatus->setEnabled(false);
    tool(mnuStartService, "mnuStartService", "Start Database Service");
    tool(mnuStopService, "mnuStopService", "Stop Database Service");
    tool(mnuReStartService, "mnuReStartService", "Re-Start Database Service");
    btnTools->setMenu(pumnuTools);

    pumnuAction = named(new QMenu(this), "pumnuAction");
    // Qt shows "&&" as a single "&", as the captions expect.
    auto action = [&](QAction*& a, const char* name, const char* caption) {
        a = named(pumnuAction->addAction(QLatin1String(caption)), name);
    };
    action(mnuDownload, "mnuDownload", "Download && Update");
    action(Launch1, "Launch1", "Run (exe)");
    action(mnuValidate, "mnuValidate", "Validate Selected Database");
    action(mnuBackup, "mnuBackup", "Backup Selected Database");
    action(mnuCopy, "mnuCopy", "Copy Selected Database");
    action(CreateBankDB, "CreateBankDB", "Create Blank Database from Selected Database Structure");
    action(BaseData1, "BaseData1", "Base Data");
    N1 = named(pumnuAction->addSeparator(), "N1");
    action(mnuRestore, "mnuRestore", "Restore Database from Backup File");
    N2 = named(pumnuAction->addSeparator(), "N2");
    action(mnuAdminTools, "mnuAdminTools", "Remote Administration Tools");
    action(mnuMetadata, "mnuMetadata", "Metadata");
    btnAction->setMenu(pumnuAction);

    // Each entry connected here must also stand in the wired list below. One that is missing there
    // would run its handler and then show the "not available" message as well.
    connect(mnuValidate, &QAction::triggered, this, &TfrmConfig::mnuValidateClick);
    connect(mnuBackup, &QAction::triggered, this, &TfrmConfig::mnuBackupClick);
    connect(mnuRestore, &QAction::triggered, this, &TfrmConfig::mnuRestoreClick);
    connect(mnuCopy, &QAction::triggered, this, &TfrmConfig::mnuCopyClick);
    connect(CreateBankDB, &QAction::triggered, this, &TfrmConfig::CreateBankDBClick);
    connect(mnuAdminTools, &QAction::triggered, this, &TfrmConfig::mnuAdminToolsClick);
    // Entries whose work is not built yet say so instead of pretending.
    const QList<QAction*> wired = {mnuValidate, mnuBackup,    mnuRestore,
                                   mnuCopy,     CreateBankDB, mnuAdminTools};
    // Six of the ten Action entries are wired, so the other four and all seven Tools entries get
    // the message. The caption is read when the entry is triggered, so a caption changed later is
    // shown as it then is. Entries added after this loop get no message.
    for (QMenu* menu : {pumnuTools, pumnuAction})
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !wired.contains(a))
                connect(a, &QAction::triggered, this, [this, a] { notAvailable(a->text()); });
}

// A hidden page stays in pcMaster and keeps its index, so the positions of the other tabs don't
// shift.
void TfrmConfig::setTabShown(QWidget* page, bool shown) {
    pcMaster->setTabVisible(pcMaster->indexOf(page), shown);
}

}  // namespace nrv
