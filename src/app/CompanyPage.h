#pragma once

#include <QVariant>

#include <QWidget>

#include "WindowPage.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nrv {

class ClientConfig;
class CompanyGrid;
class MaintenanceController;
class MemTableModel;

// A company page: the header with the default company's caption, "Select
// Company on Startup" and "Set Default Company", over the grid of the local or
// the remote companies. Both pages work on the one company table; the page in
// front sets its filter, which stays so while other pages are shown. The
// database commands of the Action menu act on the page's selected company
// through the maintenance controller.
class CompanyPage : public QWidget, public WindowPage {
    Q_OBJECT

public:
    enum class List { Local, Remote };

    CompanyPage(List list, ClientConfig& config, const QString& appPath, QWidget* parent = nullptr);

    List list() const { return list_; }
    CompanyGrid* grid() const { return grid_; }
    MemTableModel* model() const { return model_; }

    // Puts a panel under the grid (the activity log on the local page).
    void addBottomPanel(QWidget* panel);
    // The controller whose entries of the Action menu this page shows.
    void setCommands(MaintenanceController* commands) { commands_ = commands; }

    // The remote page's Load button: loads a client configuration file into
    // the remote companies.
    void loadClientConfiguration();

    // Puts the grid's current row on the table's (the first row when the
    // table has none), so that the row a command acts on is always in sight.
    void showCurrentRow();
    // After a command: the keyboard is back in the grid, on its current row.
    void focusGrid();

    void activated() override;
    void deactivated() override;
    MemTable* recordTable() override;
    QString deleteQuestion() const override;
    QList<QAction*> actionEntries() const override;

private:
    void bindConfig();
    void enableData();
    void refreshSelectCompany();
    void setSelectCompany(bool on);

    List list_;
    ClientConfig& config_;
    // The company that was current here when another page came to the
    // front: current again when this page is back.
    QVariant currentRecId_;
    bool activating_ = false;
    QString appPath_;
    MaintenanceController* commands_ = nullptr;
    QLabel* caption_;
    QCheckBox* selectCompany_;
    QPushButton* setDefault_;
    CompanyGrid* grid_;
    MemTableModel* model_;
    QVBoxLayout* layout_;
};

}  // namespace nrv
