#pragma once

#include <QDateTime>
#include <QWidget>

#include "config/MemTable.h"

class QLabel;

namespace nrv {

class ContentServer;
class DataGrid;

class MemTableModel;

// An update page: the Norvane program ("Norvane Updates") or the utilities
// ("Utility Updates") in the program folder, with their installed and offered
// versions, rebuilt from the content server whenever the page is shown.
class UpdatesPage : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Programs, Utilities };
    enum class DownloadResult { Nothing, Installed, SelfUpdated };

    UpdatesPage(Kind kind, const QString& programDir, QWidget* parent = nullptr);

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
    DownloadResult downloadCurrent(const ContentServer& server, const QString& majorVersion);

private:
    Kind kind_;
    QString programDir_;
    QString runningProgram_;
    MemTable list_;
    MemTableModel* model_;
    DataGrid* grid_;
    QLabel* status_;
    QDateTime listFetched_;  // when the list shown came from the server
};

}  // namespace nrv
