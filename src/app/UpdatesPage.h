#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

#include "WindowPage.h"
#include "config/MemTable.h"

class QLabel;

namespace nrv {

class WindowProgress;

class ContentServer;
class DataGrid;

class MemTableModel;

// An update page: the Norvane program ("Norvane Updates") or the utilities
// ("Utility Updates") in the program folder, with their installed and offered
// versions, rebuilt from the content server whenever the page is shown.
class UpdatesPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    enum class Kind { Programs, Utilities };
    enum class DownloadResult { Nothing, Installed, SelfUpdated };

    // progress: the window's progress window, shown while a list is
    // fetched or a program downloaded.
    UpdatesPage(Kind kind, const QString& programDir, WindowProgress& progress,
                QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // The page's update list (tblexeupdates_ or tblutilityupdates_).
    MemTable& list() { return list_; }
    DataGrid* grid() const { return grid_; }

    // The running program's file; the row named after it replaces that file.
    void setRunningProgram(const QString& path) { runningProgram_ = path; }

    // Fetches the list behind the waiting window. Errors are shown; a fetch
    // that brought nothing is told above the list (lblListStatus), with the
    // time of the list still shown.
    void refresh(const ContentServer& server, const QString& majorVersion);

    // Downloads and installs the program of the list's current row.
    DownloadResult downloadCurrent(const ContentServer& server);

    // The content server of the program's settings (nullopt when its address
    // is refused, the refusal shown) and the major version the command line
    // asks for.
    void setContentServerSource(std::function<std::optional<ContentServer>()> source) {
        contentServer_ = std::move(source);
    }
    void setMajorVersionSource(std::function<QString()> source) {
        majorVersion_ = std::move(source);
    }

    // The Action menu's commands: "Download && Update" on the list's current
    // row, and "Run (exe)" of the Norvane program on the program list.
    void download();
    void runProgram();
    void setDownloadEntry(QAction* entry) { downloadEntry_ = entry; }

    // Shown: the list is fetched again.
    void activated() override;
    QList<QAction*> actionEntries() const override;

signals:
    // The download replaced the running program, which is to end now.
    void programReplaced();

private:
    Kind kind_;
    QString programDir_;
    WindowProgress& progress_;
    QString runningProgram_;
    MemTable list_;
    MemTableModel* model_;
    DataGrid* grid_;
    QLabel* status_;
    QDateTime listFetched_;  // when the list shown came from the server
    std::function<std::optional<ContentServer>()> contentServer_;
    std::function<QString()> majorVersion_;
    QAction* downloadEntry_ = nullptr;
};

// The update pages' entries of the Action menu, which both pages share: the
// download acts on the update page in front (on the utilities on any other
// page), "Run (exe)" on the Norvane program.
class UpdateEntries : public QObject {
    Q_OBJECT

public:
    // Adds "Download && Update" and "Run (exe)" to the Action menu.
    UpdateEntries(QMenu* actionMenu, UpdatesPage& programs, UpdatesPage& utilities);

    // Before the Action menu opens: the download entry's caption and state,
    // from the list of the update page in front.
    void prepare();

private:
    UpdatesPage& pageInFront() const { return programs_.inFront() ? programs_ : utilities_; }

    UpdatesPage& programs_;
    UpdatesPage& utilities_;
    QAction* download_;
};

}  // namespace nrv
