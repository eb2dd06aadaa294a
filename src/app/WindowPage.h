#pragma once

#include <QList>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QMenu;

namespace nrv {

// The pages of the main window, in tab order.
enum class Page {
    CompaniesLocal,
    CompaniesRemote,
    DbServer,
    DbConfig,
    Versions,
    UtilityUpdates,
    Import,
    Firebird,
    Overrides,
};

inline constexpr std::array kAllPages = {
    Page::CompaniesLocal, Page::CompaniesRemote, Page::DbServer, Page::DbConfig,  Page::Versions,
    Page::UtilityUpdates, Page::Import,          Page::Firebird, Page::Overrides,
};

// The page's object name, by which tests and automation find it.
inline QString pageObjectName(Page page) {
    switch (page) {
        case Page::CompaniesLocal:
            return QStringLiteral("tsCompaniesLoc");
        case Page::CompaniesRemote:
            return QStringLiteral("tsCompaniesRem");
        case Page::DbServer:
            return QStringLiteral("tsDBServer");
        case Page::DbConfig:
            return QStringLiteral("tsDBConfig");
        case Page::Versions:
            return QStringLiteral("tsVersions");
        case Page::UtilityUpdates:
            return QStringLiteral("tsUtilityUpdates");
        case Page::Import:
            // The import page is "tsTools" by name, whatever its caption; keep it.
            return QStringLiteral("tsTools");
        case Page::Firebird:
            return QStringLiteral("tsFirebird");
        case Page::Overrides:
            return QStringLiteral("tsOverrides");
    }
    return {};
}

class MemTable;

// What the main window asks of each of its pages. The window keeps the
// record actions, the button panel and the two menus; a page says which
// table the record actions act on, which entries of the menus it shows, and
// runs its own commands.
class WindowPage {
public:
    virtual ~WindowPage() = default;

    // The page has come in front (again, when the window asks twice).
    virtual void activated() {}
    // Another page has come in front.
    virtual void deactivated() {}

    // The table Add, Save, Cancel and Delete act on; none: they are off here.
    virtual MemTable* recordTable() { return nullptr; }
    // Whether Add starts a row of the record table.
    virtual bool canAddRecords() const { return true; }
    // Add: starts a new row of the record table.
    virtual void addRecord();
    // The question Delete asks before the current row goes; empty: Delete
    // does nothing here.
    virtual QString deleteQuestion() const { return {}; }

    // The entries of the Action and Tools menus this page shows.
    virtual QList<QAction*> actionEntries() const { return {}; }
    virtual QList<QAction*> toolsEntries() const { return {}; }
    // Just before the Tools menu opens on this page: the entries' states.
    virtual void prepareToolsEntries() {}

    // Whether a database command runs: the page's own commands wait for it.
    void setBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }
    bool busy() const { return busy_ && busy_(); }
    // Set by the window as the page comes in front or leaves.
    void setInFront(bool inFront) { inFront_ = inFront; }
    bool inFront() const { return inFront_; }

private:
    std::function<bool()> busy_;
    bool inFront_ = false;
};

}  // namespace nrv
