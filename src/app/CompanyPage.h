#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nrv {

class ClientConfig;
class CompanyGrid;
class MemTableModel;

// A company page: the header with the default company's caption, "Select
// Company on Startup" and "Set Default Company", over the grid of the local or
// the remote companies. Both pages work on the one company table; the window
// switches its filter when the page changes.
class CompanyPage : public QWidget {
    Q_OBJECT

public:
    enum class List { Local, Remote };

    CompanyPage(List list, ClientConfig& config, const QString& appPath, QWidget* parent = nullptr);

    List list() const { return list_; }
    CompanyGrid* grid() const { return grid_; }
    MemTableModel* model() const { return model_; }

    // Puts a panel under the grid (the activity log on the local page).
    void addBottomPanel(QWidget* panel);

private:
    void bindConfig();
    void enableData();
    void refreshSelectCompany();
    void setSelectCompany(bool on);

    List list_;
    ClientConfig& config_;
    QLabel* caption_;
    QCheckBox* selectCompany_;
    QPushButton* setDefault_;
    CompanyGrid* grid_;
    MemTableModel* model_;
    QVBoxLayout* layout_;
};

}  // namespace nrv
