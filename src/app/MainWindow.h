#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "CommandLine.h"
#include "WindowPage.h"
#include "common/ContentServer.h"

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace nrv {

class ActivityLogPanel;
class ClientConfig;
class CompanyPage;
class Credentials;
class DatabaseConfigPage;
class ImportPage;
class ServerConfig;
class MaintenanceController;
class MemTable;
class QtPrompts;
struct RunContext;
class ServerSettingsPage;
class UpdateEntries;
class UpdatesPage;
class WindowProgress;

// The start-up modes the parameter "configindex" chooses; any other value is
// None.
enum class StartupMode {
    None = 0,
    // The company pages and the update pages.
    Companies = 1,
    // Only the alternate database user and the update pages.
    AlternateUser = 2,
    // Only the overrides and the update pages.
    Overrides = 3,
    // Only the API service settings dialog, then the program ends.
    ApiSettings = 4,
    // Only the update pages, "Norvane Updates" in front.
    Updates = 5,
};
StartupMode startupModeFromIndex(int index);

// The main window: the page control, the right-hand button panel with the
// record actions, the Tools and Action menus, and the start-up and close
// sequences. Each page is a class of its own that runs its own commands and
// tells the window which table the record actions act on and which menu
// entries it shows; the database commands run through the maintenance
// controller.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // args: the command-line arguments without the program path.
    // programDir: folder of the program file.
    MainWindow(QStringList args, const QString& programDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    ClientConfig& config() { return *config_; }
    // The remote database service's server settings and configurations.
    ServerConfig& server() { return *server_; }
    Credentials& credentials() { return *credentials_; }
    // Folder of the program with a trailing separator.
    const QString& appPath() const { return appPath_; }
    const StartupParams& startupParams() const { return startupParams_; }
    // The "dbid" given on the command line, passed on to update programs.
    const QString& dbid() const { return dbid_; }

    // The debug log: present only when the command line says debug=true.
    const std::optional<QStringList>& debugLog() const { return debugLog_; }
    void log(const QString& line);

    Page activePage() const;
    void setActivePage(Page page);
    bool isPageShown(Page page) const;
    // Shows or hides a page (start-up hides the server pages). A hidden page
    // cannot be reached at all, nor made the active page.
    void setPageShown(Page page, bool shown);

    // The update list of the active update page (the utility list on any
    // page but "Norvane Updates").
    MemTable& activeUpdateList();

    // True while a database command runs.
    bool busy() const;

    // The dialog of start-up mode 4 (the API service settings).
    void setApiSettingsDialog(std::function<void()> dialog) {
        apiSettingsDialog_ = std::move(dialog);
    }

    // What the window does when the program loses the focus to another one.
    void storeOnDeactivate();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildPages();
    // The right-hand button panel (pnlButtons).
    QWidget* buildRightPanel();
    void buildMenus();
    void buildPageKeys();
    void bindConfig();

    void startUp();
    void applyStartupMode(StartupMode mode);
    void loadConfiguration();
    void noteReadOnlyConfiguration();
    bool readyToClose();
    bool postPendingRow();
    bool defaultCompanyCheckPasses();
    void saveDebugLog();

    void onPageChanged();
    void setActionMenu();
    void updateRecordActions(MemTable* source);
    void prepareActionMenu();
    // The company commands are enabled while the company list in front has
    // a row for them.
    void updateCompanyEntries();
    void stepPage(int direction);
    QWidget* pageWidget(Page page) const { return pages_[static_cast<size_t>(page)]; }
    WindowPage* windowPage(Page page) const { return windowPages_[static_cast<size_t>(page)]; }
    MemTable* recordTable();

    std::optional<ContentServer> contentServer() const;

    // The Tools menu of the server pages (pumnuToolsPopup).
    void prepareToolsMenu();

    void addRecord();
    void saveRecord();
    void cancelRecord();
    void deleteRecord();

    std::unique_ptr<QtPrompts> prompts_;
    // The progress window above this window.
    std::unique_ptr<WindowProgress> progress_;
    // The window's run context: its prompts, the activity log panel and the
    // progress window; installed as the default context while the window
    // lives.
    std::unique_ptr<RunContext> context_;
    std::unique_ptr<ClientConfig> config_;
    std::unique_ptr<ServerConfig> server_;
    std::unique_ptr<Credentials> credentials_;
    QStringList args_;
    QString appPath_;
    StartupParams startupParams_;
    QString dbid_;
    std::optional<QStringList> debugLog_;
    std::function<void()> apiSettingsDialog_;

    QTabWidget* pageControl_ = nullptr;
    std::array<QWidget*, kAllPages.size()> pages_{};
    std::array<WindowPage*, kAllPages.size()> windowPages_{};
    std::array<QString, kAllPages.size()> captions_{};
    // The page whose activated() ran last.
    WindowPage* inFront_ = nullptr;
    CompanyPage* localPage_ = nullptr;
    CompanyPage* remotePage_ = nullptr;
    UpdatesPage* programUpdates_ = nullptr;
    UpdatesPage* utilityUpdates_ = nullptr;
    ServerSettingsPage* serverSettingsPage_ = nullptr;
    DatabaseConfigPage* dbConfigPage_ = nullptr;
    ImportPage* importPage_ = nullptr;
    UpdateEntries* updateEntries_ = nullptr;
    ActivityLogPanel* logPanel_ = nullptr;
    MaintenanceController* maintenance_ = nullptr;

    QPushButton* closeButton_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QWidget* recordButtons_ = nullptr;
    QPushButton* toolsButton_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* cancelAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* actionMenu_ = nullptr;
    QTimer* showTimer_ = nullptr;

    MemTable* stateSource_ = nullptr;
    bool shown_ = false;
    // Start-up hides pages without the rules of a page change.
    bool pageRulesOff_ = false;
    // A close asked for while a command ran; done when it ends.
    bool closeAfterRun_ = false;
};

}  // namespace nrv
