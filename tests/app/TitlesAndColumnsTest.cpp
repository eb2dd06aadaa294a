// What a window manager shows of the window's texts: whole titles on the
// message boxes and dialogs, whole captions in the update lists, and the
// names views are reached by.
#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "StandInServer.h"
#include "app/DataGrid.h"
#include "app/QtPrompts.h"
#include "app/ValidateOptionsDialog.h"
#include "common/RunContext.h"

using namespace nrv;
using namespace nrv::test;

using TitlesAndColumns = AppFixture;

namespace {

// The width a title needs in a bold form of the window's font, with room
// for the icon and three buttons beside it.
int titleWidth(const QWidget* w, const QString& title) {
    QFont bold = w->font();
    bold.setBold(true);
    const QFontMetrics m(bold);
    return m.horizontalAdvance(title) + 6 * m.height();
}

}  // namespace

TEST_F(TitlesAndColumns, ShortMessagesAndTheOptionsDialogHaveRoomForTheirTitles) {
    start();
    QtPrompts real(win.get());
    defaultRunContext().prompts = &real;
    int width = 0;
    int needed = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        width = box->width();
        needed = titleWidth(box, box->windowTitle());
        box->accept();
    });
    real.info(QStringLiteral("Import Complete"));
    defaultRunContext().prompts = prompts.get();
    EXPECT_GE(width, needed);

    ValidateOptionsDialog options;
    options.adjustSize();
    EXPECT_EQ(options.windowTitle(), "Options");
    EXPECT_GE(options.width(), titleWidth(&options, options.windowTitle()));
}

TEST_F(TitlesAndColumns, DataSourcesCarryTheirNames) {
    start();
    for (const char* name : {"dsCompaniesLoc", "dsCompaniesRem", "dsServerSettings",
                             "dsServerDBConfig", "dsOverrides", "dsVersions", "dsUtilities"})
        EXPECT_NE(win->findChild<QAbstractItemModel*>(QLatin1String(name)), nullptr) << name;
}

// "Required DB Edition" and the other captions show whole, and the list
// needs no scroll bar at the window's size.
TEST_F(TitlesAndColumns, UpdateListsShowEveryCaptionWithoutAScrollBar) {
    StandInServer server;
    ScopedEnv cloudHost("NORVANE_CLOUDHOST", server.baseUrl().toUtf8());
    start();
    for (auto [page, name] : {std::pair{Page::Versions, "DBViewVersions"},
                              std::pair{Page::UtilityUpdates, "DBViewUtilities"}}) {
        win->setActivePage(page);
        QCoreApplication::processEvents();
        auto* grid = child<DataGrid>(name);
        QHeaderView* header = grid->horizontalHeader();
        for (int col = 0; col < grid->model()->columnCount(); ++col)
            EXPECT_GE(grid->columnWidth(col), header->sectionSizeHint(col))
                << name << " "
                << grid->model()->headerData(col, Qt::Horizontal).toString().toStdString();
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << name;
        EXPECT_LE(header->length(), grid->viewport()->width()) << name;
    }
}
