// Pages the window hides (the server pages always, others by the start-up
// modes and the loaded data) reached by every input a user or an assistive
// tool has: the mouse wheel over the tabs, the keys of a focused tab bar, the
// page keys and the accessibility interface's press action.
#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "StandInServer.h"

using namespace nrv;
using namespace nrv::test;

namespace {

class HiddenPages : public AppFixture {
protected:
    StandInServer content;  // the update pages fetch their lists when shown
    ScopedEnv cloudHost_{"NORVANE_CLOUDHOST", content.baseUrl().toUtf8()};

    QWidget* page(Page p) const { return win->findChild<QWidget*>(pageObjectName(p)); }

    // The page tabs as the accessibility interface offers them.
    QList<QAccessibleInterface*> accessibleTabs(QTabBar* bar) const {
        QList<QAccessibleInterface*> tabs;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
        for (int i = 0; iface && i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (child && child->role() == QAccessible::PageTab && !child->state().invisible)
                tabs << child;
        }
        return tabs;
    }

    void wheel(QTabBar* bar, int steps) {
        const QPointF at(bar->rect().center());
        QWheelEvent e(at, bar->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &e);
    }

    void keyOnBar(QTabBar* bar, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        bar->setFocus();
        QTest::keyClick(bar, key, mods);
    }
};

TEST_F(HiddenPages, NoInputReachesAHiddenPage) {
    // A stored alternate user: the load shows the Firebird page in every
    // mode; the Overrides page stays hidden, as do the pages the mode hides.
    MemTable fb;
    fb.setFieldDefs(ClientConfig::firebirdLayout());
    fb.open();
    fb.append();
    fb.setValue("DBUser", "ALTUSER");
    fb.post();
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}, {"FIREBIRD", &fb}});

    for (const QString& mode : {QString(), QStringLiteral("configindex=2"),
                                QStringLiteral("configindex=3"), QStringLiteral("configindex=5")}) {
        const std::string modeName = mode.isEmpty() ? "no mode" : mode.toStdString();
        start(mode.isEmpty() ? QStringList() : QStringList{mode});
        auto* tabs = child<QTabWidget>("pcMaster");
        QTabBar* bar = tabs->tabBar();
        QList<Page> shown;
        QList<Page> hidden;
        for (Page p : kAllPages) (win->isPageShown(p) ? shown : hidden) << p;
        ASSERT_FALSE(hidden.isEmpty()) << modeName;
        EXPECT_TRUE(hidden.contains(Page::DbServer) && hidden.contains(Page::DbConfig));

        // Only the shown pages are there to be found, in their order; a
        // hidden one is neither visible nor enabled.
        QStringList expectedNames;
        for (Page p : shown) expectedNames << tabs->tabText(tabs->indexOf(page(p)));
        QStringList offered;
        for (QAccessibleInterface* t : accessibleTabs(bar)) offered << t->text(QAccessible::Name);
        EXPECT_EQ(offered, expectedNames) << modeName;
        EXPECT_EQ(bar->count(), shown.size()) << modeName;
        for (Page p : hidden) {
            EXPECT_FALSE(page(p)->isVisible()) << pageObjectName(p).toStdString();
            EXPECT_FALSE(page(p)->isEnabled()) << pageObjectName(p).toStdString();
        }

        const QList<std::pair<const char*, std::function<void()>>> inputs = {
            {"wheel up", [&] { wheel(bar, 1); }},
            {"wheel down", [&] { wheel(bar, -1); }},
            {"wheel down twice", [&] { wheel(bar, -1), wheel(bar, -1); }},
            {"Left", [&] { keyOnBar(bar, Qt::Key_Left); }},
            {"Right", [&] { keyOnBar(bar, Qt::Key_Right); }},
            {"Home", [&] { keyOnBar(bar, Qt::Key_Home); }},
            {"End", [&] { keyOnBar(bar, Qt::Key_End); }},
            {"Ctrl+Tab", [&] { keyOnBar(bar, Qt::Key_Tab, Qt::ControlModifier); }},
            {"Ctrl+Shift+Tab",
             [&] { keyOnBar(bar, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); }},
            {"accessible press of every tab",
             [&] {
                 const QList<QAccessibleInterface*> all = [&] {
                     QList<QAccessibleInterface*> out;
                     QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
                     for (int i = 0; iface && i < iface->childCount(); ++i)
                         if (QAccessibleInterface* c = iface->child(i);
                             c && c->role() == QAccessible::PageTab)
                             out << c;
                     return out;
                 }();
                 for (QAccessibleInterface* t : all) {
                     if (QAccessibleActionInterface* a = t->actionInterface())
                         a->doAction(QAccessibleActionInterface::pressAction());
                     EXPECT_FALSE(hidden.contains(win->activePage()))
                         << "pressed " << t->text(QAccessible::Name).toStdString();
                 }
             }},
        };
        for (Page from : shown) {
            for (const auto& [what, input] : inputs) {
                win->setActivePage(from);
                ASSERT_EQ(win->activePage(), from);
                input();
                EXPECT_FALSE(hidden.contains(win->activePage()))
                    << modeName << ", from " << pageObjectName(from).toStdString() << ": " << what
                    << " reached " << pageObjectName(win->activePage()).toStdString();
                EXPECT_EQ(tabs->currentWidget(), page(win->activePage()));
            }
        }
        // Asked for directly, a hidden page is not made the active one either.
        for (Page p : hidden) {
            win->setActivePage(p);
            EXPECT_NE(win->activePage(), p) << pageObjectName(p).toStdString();
        }
        TearDown();
    }
}

TEST_F(HiddenPages, AShownPageComesBackAtItsPlace) {
    start();
    auto* tabs = child<QTabWidget>("pcMaster");
    win->setActivePage(Page::Import);
    for (Page p : {Page::Overrides, Page::DbConfig, Page::Firebird, Page::DbServer})
        win->setPageShown(p, true);
    QStringList order;
    for (int i = 0; i < tabs->count(); ++i) order << tabs->widget(i)->objectName();
    QStringList all;
    for (Page p : kAllPages) all << pageObjectName(p);
    EXPECT_EQ(order, all);
    // Putting tabs back is no page change.
    EXPECT_EQ(win->activePage(), Page::Import);
    EXPECT_TRUE(page(Page::DbServer)->isEnabled());

    // Hiding the page in use moves to a shown one and runs its rules.
    win->setActivePage(Page::DbConfig);
    EXPECT_TRUE(child<QPushButton>("btnTools")->isVisibleTo(win.get()));
    win->setPageShown(Page::DbConfig, false);
    EXPECT_NE(win->activePage(), Page::DbConfig);
    EXPECT_EQ(child<QPushButton>("btnTools")->isVisibleTo(win.get()),
              win->activePage() == Page::DbServer);
}

}  // namespace
