#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "apiservice/ApiSettings.h"
#include "common/platform/ServiceControl.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;

namespace nrv {

class DataGrid;

// "API Service Configuration": edits norvaneapi.ini and controls the API
// service.
class ApiSettingsDialog : public QDialog {
    Q_OBJECT

public:
    ApiSettingsDialog(const QString& programDir, QWidget* parent = nullptr);
    ~ApiSettingsDialog() override;

    // Shows the dialog modally and releases it when it closes.
    static void run(const QString& programDir, QWidget* parent = nullptr);

    ApiSettings& settings() { return settings_; }

    // The file pickers: the database file of configuration n, and the
    // certificate and key files of the (hidden) SSL rows.
    void pickDatabaseFile(int n);
    void pickCertificate();
    void pickKey();

    // Asks for the service state (unless the last question is unanswered);
    // the status label changes when the answer comes.
    void updateStatus();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void accept() override;
    void prepareMenu();
    void restart();
    void install();
    void uninstall();
    void refreshEditors();
    void pickSslFile(const char* field, const QString& filter);
    void showReading(const ServiceReading& reading);
    // The last reading, waiting (with the window painting) for the first.
    ServiceReading knownReading();

    ApiSettings settings_;
    DataGrid* grid_ = nullptr;
    QLabel* status_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* start_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* restart_ = nullptr;
    QAction* install_ = nullptr;
    QAction* uninstall_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    std::unique_ptr<ServiceWatch> watch_;
    bool restarting_ = false;  // the restart owns the label
    std::array<QCheckBox*, api::kConfigurations> active_{};
    std::array<QCheckBox*, api::kConfigurations> zentro_{};
    std::array<QLineEdit*, api::kConfigurations> filename_{};
    bool loaded_ = false;
};

}  // namespace nrv
