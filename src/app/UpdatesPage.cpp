/*
 * Shows installed and offered program versions in a grid, and downloads, installs or runs the
 * programs listed. Activating a page asks the content server source for a server and passes it to
 * refresh(), which refills the list behind the grid. A download works on the list's current row,
 * which follows the grid's, and writes the new version back into that row. Both kinds of page
 * share one download action, which UpdateEntries directs to the page in front and relabels in
 * prepare().
 */
#include "UpdatesPage.h"

#include <QAction>
#include <QBuffer>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "DataGrid.h"
#include "common/ContentServer.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "common/Version.h"
#include "common/platform/Unelevated.h"
#include "config/MemTableModel.h"
#include "updates/Install.h"
#include "updates/UpdateLists.h"
#include "widgets/FontUnits.h"
#include "widgets/ProgressWindow.h"

namespace nrv {

namespace {

// Positions in the column list built by the constructor, counted from 0: Description, Application,
// Installed Version, Available Version. Moving a column there means changing these too.
constexpr int kInstalledColumn = 2;
constexpr int kAvailableColumn = 3;

// "Installed Version" in red when the server offers a newer one.
class InstalledVersionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call must come first, as it fills the option whose colors are then changed. A blank
    // installed version is left in the normal color, even when the server offers a version,
    // because there is nothing installed to be outdated.
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& idx) const override {
        QStyledItemDelegate::initStyleOption(opt, idx);
        const QString current = idx.data(Qt::EditRole).toString();
        const QString cloud = idx.siblingAtColumn(kAvailableColumn).data(Qt::EditRole).toString();
        if (!current.trimmed().isEmpty() && offersNewerVersion(current, cloud)) {
            // Pure red is hard to read on the selection's blue, so a selected
            // row shows a light red.
            opt->palette.setColor(QPalette::Text, QColor(255, 0, 0));
            opt->palette.setColor(QPalette::HighlightedText, QColor(255, 190, 190));
        }
    }
};

}  // namespace

UpdatesPage::UpdatesPage(Kind kind, const QString& programDir, WindowProgress& progress,
                         QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      programDir_(programDir),
      progress_(progress),
      list_(kind == Kind::Programs ? QStringLiteral("tblexeupdates_")
                                   : QStringLiteral("tblutilityupdates_")) {
    const bool programs = kind == Kind::Programs;
    setObjectName(pageObjectName(programs ? Page::Versions : Page::UtilityUpdates));
    list_.setObjectName(list_.tableName());
    initUpdateList(list_);

    auto* l = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblListStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->hide();
    l->addWidget(status_);
    grid_ = new DataGrid(this);
    grid_->setObjectName(programs ? QStringLiteral("DBViewVersions")
                                  : QStringLiteral("DBViewUtilities"));
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(grid_);

    model_ = new MemTableModel(&list_, this);
    model_->setObjectName(programs ? QStringLiteral("dsVersions") : QStringLiteral("dsUtilities"));
    QList<MemTableModel::Column> columns = {
        {updatefield::Description, QStringLiteral("Description")},
        {updatefield::ExeName, QStringLiteral("Application")},
        {updatefield::CurrentVersion, QStringLiteral("Installed Version")},
        {updatefield::CloudVersion, QStringLiteral("Available Version")},
    };
    // Added last, so the installed and available columns keep positions 2 and 3 on both kinds of
    // page.
    if (programs)
        columns.append({updatefield::RequiredDBVersion, QStringLiteral("Required DB Edition")});
    model_->setColumns(columns);
    model_->setEnabled(true);
    // Must precede the connection to selectionModel() below, because setModel() gives the view a
    // new selection model and an earlier connection would listen to the old one.
    grid_->setModel(model_);
    grid_->setItemDelegateForColumn(kInstalledColumn, new InstalledVersionDelegate(grid_));
    // The names and versions take what their captions and values need; the
    // description the rest, so that every caption shows whole and no scroll
    // bar is needed at the window's size.
    QHeaderView* header = grid_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(fontWidth(grid_, 60));
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Keep the list's current row on the grid's.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid index comes when the grid loses its current row; the list then stays
                // where it is. The comparison skips the move when the list is already on that row.
                if (current.isValid() && current.row() != list_.recNo())
                    list_.moveTo(current.row());
            });
}

// Failures take two ways: an Error is shown in a prompt and ends the refresh, leaving the status
// label as it was, while a failure text from the fetch goes into the label above the list.
void UpdatesPage::refresh(const ContentServer& server, const QString& majorVersion) {
    progress_.waitingAnimated(QStringLiteral("Fetching latest version information"));
    QString failure;
    try {
        if (kind_ == Kind::Programs) {
            QString reply;
            {
                // The destructor ends the progress window on normal exit and on a throw alike. The
                // inner block closes it before the program list is filled.
                struct End {
                    WindowProgress& progress;
                    ~End() { progress.end(); }
                } end{progress_};
                reply = server.fetchExeVersion(majorVersion, &failure);
            }
            // Filled even when the fetch failed, so the installed version is still shown.
            fillProgramList(list_, reply, programDir_, runningProgram_);
            if (!failure.isEmpty())
                failure = QStringLiteral(
                              "The available version could not be fetched: %1. The list shows "
                              "the installed version only.")
                              .arg(failure);
        } else {
            // Here the guard lives until the end of the branch, so the progress window also covers
            // the filling of the list.
            struct End {
                WindowProgress& progress;
                ~End() { progress.end(); }
            } end{progress_};
            QBuffer reply;
            reply.open(QIODevice::ReadWrite);
            server.fetchExeUpdateData(majorVersion, reply, &failure);
            // The download leaves the buffer's position at its end; without going back to 0 the
            // list would be read from there and nothing would be found.
            reply.seek(0);
            if (fillUtilityList(list_, reply, programDir_, runningProgram_)) {
                // Stamped only after a successful fill, so a later failure can name the time of
                // the list still on screen. Before the first success it is invalid and the shorter
                // message is used.
                listFetched_ = QDateTime::currentDateTime();
            } else {
                if (failure.isEmpty()) failure = QStringLiteral("the content server sent no list");
                // The earlier list stays on screen: say how old it is.
                failure =
                    listFetched_.isValid()
                        ? QStringLiteral(
                              "The utility list could not be fetched: %1. The list shown "
                              "is the one fetched at %2.")
                              .arg(failure, QLocale().toString(listFetched_, QLocale::ShortFormat))
                        : QStringLiteral("The utility list could not be fetched: %1.").arg(failure);
            }
        }
    } catch (const Error& e) {
        // The guards have already ended the progress window when control gets here, so end() has
        // to accept a second call.
        progress_.end();
        prompts().error(e.message());
        return;
    }
    // An empty text hides the label, which also clears the message of an earlier failed fetch.
    status_->setText(failure);
    status_->setVisible(!failure.isEmpty());
    // A negative record number, as of a list without a current row, becomes row 0, so the grid has
    // a current row whenever there are records.
    if (list_.isActive() && list_.recordCount() > 0)
        grid_->setCurrentIndex(model_->index(std::max(0, list_.recNo()), 0));
    grid_->setFocus();
}

// Checks the row, installs the file, then updates the row and reports. Nothing is returned when no
// row is current, the name is refused or the installation fails.
UpdatesPage::DownloadResult UpdatesPage::downloadCurrent(const ContentServer& server) {
    if (!list_.isActive() || !list_.hasCurrentRow()) return DownloadResult::Nothing;
    const QString exeName = list_.asString(updatefield::ExeName);
    // The major version and the required database version decide nothing
    // about a download (the list was already fetched for that major
    // version), so neither a blank nor an odd value may block one.
    if (const QString refusal = checkProgramName(exeName); !refusal.isEmpty()) {
        prompts().error(refusal);
        return DownloadResult::Nothing;
    }
    const InstallTarget target = installTarget(programDir_, exeName, runningProgram_);
    progress_.waiting(QStringLiteral("Downloading ") + exeName + QStringLiteral(".exe"));
    InstallOutcome outcome;
    QString failure;
    {
        // Ends the waiting window before the prompts below appear, so a message is not shown
        // alongside it.
        struct End {
            WindowProgress& progress;
            ~End() { progress.end(); }
        } end{progress_};
        outcome = installDownload(
            target, [&](QIODevice& file) { server.downloadFile(exeName, file, &failure); });
    }
    if (!outcome.installed) {
        // An installation error is reported first. The transfer's own failure text is used only
        // when there is none, and an empty one means that the server sent an empty file.
        if (!outcome.error.isEmpty()) {
            prompts().error(outcome.error);
            return DownloadResult::Nothing;
        }
        // Nothing arrived: say so, with the address, rather than nothing at all.
        prompts().error(QStringLiteral("%1.exe could not be downloaded from %2: %3.")
                            .arg(exeName, server.fileDownloadUrl(exeName),
                                 failure.isEmpty()
                                     ? QStringLiteral("the content server sent an empty file")
                                     : failure));
        return DownloadResult::Nothing;
    }
    // An installed file can still come with an error text. That is only a warning, and the steps
    // below go on as for a success.
    if (!outcome.error.isEmpty()) prompts().warning(outcome.error);

    list_.edit();
    // The version is read from the target file instead of being copied from the available column,
    // so the row shows what is really there.
    list_.setValue(updatefield::CurrentVersion, getVersion(target.target));
    list_.post();
    // The running program was replaced, so the caller must end it; download() does so by emitting
    // programReplaced().
    if (target.selfUpdate) {
        prompts().info(QStringLiteral(
            "Norvane Client Configuration has been updated and will now close, please restart"));
        return DownloadResult::SelfUpdated;
    }
    if (exeName == QLatin1String(kNorvaneProgram))
        prompts().info(QStringLiteral("You will need to restart Norvane"));
    return DownloadResult::Installed;
}

// Without a source, or when the source yields no server, the list stays as it is. A missing major
// version source counts as an empty version.
void UpdatesPage::activated() {
    if (!contentServer_) return;
    if (const auto server = contentServer_())
        refresh(*server, majorVersion_ ? majorVersion_() : QString());
}

QList<QAction*> UpdatesPage::actionEntries() const {
    if (!downloadEntry_) return {};
    return {downloadEntry_};
}

void UpdatesPage::download() {
    // A source that is not set and one that yields no server are treated alike: nothing is
    // downloaded.
    const auto server = contentServer_ ? contentServer_() : std::nullopt;
    if (server && downloadCurrent(*server) == DownloadResult::SelfUpdated) emit programReplaced();
}

void UpdatesPage::runProgram() {
    if (!list_.isActive() || list_.allRecordCount() == 0) return;
    // Takes row 0 whatever row is selected, which is why the menu connects this command to the
    // program page only.
    const QString exeName = list_.cell(0, updatefield::ExeName).toString();
    if (!checkProgramName(exeName).isEmpty()) return;
    try {
        runUnelevated(programDir_ + exeName + QStringLiteral(".exe"), QString(), QString());
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

UpdateEntries::UpdateEntries(QMenu* actionMenu, UpdatesPage& programs, UpdatesPage& utilities)
    : QObject(actionMenu), programs_(programs), utilities_(utilities) {
    // Qt shows "&&" as a single "&", as the captions expect.
    download_ = actionMenu->addAction(tr("&Download && Update"));
    download_->setObjectName(QStringLiteral("mnuDownload"));
    QAction* run = actionMenu->addAction(tr("Ru&n (exe)"));
    // A generated-looking name, but the one the entry is known by; keep it.
    run->setObjectName(QStringLiteral("Launch1"));
    // The page is looked up at each click, so one action serves both pages. The run entry below is
    // tied to the program page instead.
    connect(download_, &QAction::triggered, this, [this] { pageInFront().download(); });
    connect(run, &QAction::triggered, &programs_, &UpdatesPage::runProgram);
    programs_.setDownloadEntry(download_);
    utilities_.setDownloadEntry(download_);
}

// Has to run before each opening of the menu, since the entry's state depends on the page in front
// and its current list. The added ampersand makes the caption's first letter its shortcut.
void UpdateEntries::prepare() {
    const DownloadEntryState s = downloadEntryState(pageInFront().list());
    download_->setText(QLatin1Char('&') + s.caption);
    download_->setEnabled(s.enabled);
}

}  // namespace nrv
