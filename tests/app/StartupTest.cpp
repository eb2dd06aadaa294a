#include <QFile>
#include <QTest>

#include "AppFixture.h"
#include "TempDir.h"
#include "app/CompanyGrid.h"

using namespace nrv;
using namespace nrv::test;

namespace {
int tabIndex(TfrmConfig& w, QWidget* page) {
    return w.pcMaster->indexOf(page);
}
bool tabShown(TfrmConfig& w, QWidget* page) {
    return w.pcMaster->isTabVisible(tabIndex(w, page));
}
}  // namespace

using Startup = AppFixture;

TEST_F(Startup, NoArgumentsShowsLocalCompaniesAndLoadsAfterTheTimer) {
    start({}, false);
    EXPECT_EQ(win->pcMaster->currentWidget(), win->tsCompaniesLoc);
    EXPECT_FALSE(tabShown(*win, win->tsDBServer));
    EXPECT_FALSE(tabShown(*win, win->tsDBConfig));
    EXPECT_TRUE(win->pnlDBButtons->isVisibleTo(win.get()));
    EXPECT_FALSE(win->config.CanSave);  // not before the timer fires
    EXPECT_TRUE(win->ShowTimer->isActive());
    EXPECT_EQ(win->ShowTimer->interval(), 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->config.CanSave; }, 5000));
    EXPECT_TRUE(win->config.tblCompanies_.isActive());
    EXPECT_EQ(win->windowTitle(), "Norvane Client Configuration");
    EXPECT_TRUE(win->AppPath.endsWith('/'));
    EXPECT_EQ(win->AppPath, dir.path() + "/");
    EXPECT_TRUE(prompts->shown.isEmpty());
}

TEST_F(Startup, DebugLogOnlyForLowerCaseTrue) {
    for (const auto& [value, expectLog] : {std::pair{"TRUE", false}, std::pair{"true", true}}) {
        QFile::remove(path("debuglog.txt"));
        start({QStringLiteral("debug=%1").arg(QLatin1String(value))});
        EXPECT_EQ(win->DebugLog.has_value(), expectLog) << value;
        ASSERT_TRUE(closeWindow());
        EXPECT_EQ(QFile::exists(path("debuglog.txt")), expectLog) << value;
        if (expectLog) {
            EXPECT_TRUE(readAll(path("debuglog.txt")).isEmpty());
        }
        win.reset();
    }
}

TEST_F(Startup, ConfigIndexModes) {
    struct Case {
        QString value;
        QList<QWidget * TfrmConfig::*> hidden;
        bool dbButtons;
    };
    const QList<Case> cases = {
        {"7", {}, true},
        {"0", {}, true},
        {"1", {&TfrmConfig::tsFirebird, &TfrmConfig::tsOverrides, &TfrmConfig::tsTools}, true},
        {"2",
         {&TfrmConfig::tsCompaniesLoc, &TfrmConfig::tsCompaniesRem, &TfrmConfig::tsOverrides,
          &TfrmConfig::tsTools},
         false},
        {"5",
         {&TfrmConfig::tsCompaniesLoc, &TfrmConfig::tsCompaniesRem, &TfrmConfig::tsFirebird,
          &TfrmConfig::tsOverrides, &TfrmConfig::tsTools},
         false},
    };
    for (const Case& c : cases) {
        start({"configindex=" + c.value}, false);
        for (QWidget* TfrmConfig::*page : c.hidden)
            EXPECT_FALSE(tabShown(*win, (*win).*page)) << c.value.toStdString();
        EXPECT_EQ(win->pnlDBButtons->isVisibleTo(win.get()), c.dbButtons) << c.value.toStdString();
        EXPECT_TRUE(tabShown(*win, win->tsVersions));
        EXPECT_TRUE(tabShown(*win, win->tsUtilityUpdates));
        if (c.hidden.isEmpty()) {
            EXPECT_TRUE(tabShown(*win, win->tsCompaniesLoc));
        }
        if (c.value == "5") {
            EXPECT_EQ(win->pcMaster->currentWidget(), win->tsVersions);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return win->config.CanSave; }, 5000));
        TearDown();
    }
}

TEST_F(Startup, ConfigIndexThatIsNotANumberStopsStartUpAndStoresNothing) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    const QByteArray before = readAll(cfgPath());
    start({"configindex=abc"}, false);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "'abc' is not a valid integer value");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_FALSE(win->ShowTimer->isActive());
    QTest::qWait(800);
    EXPECT_FALSE(win->config.CanSave);
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(readAll(cfgPath()), before);
}

TEST_F(Startup, NoFilesStartsEmptyAndStoresTheGeneralRowAtClose) {
    start();
    EXPECT_EQ(win->config.tblCompanies_.allRecordCount(), 0);
    EXPECT_FALSE(QFile::exists(cfgPath()));
    ASSERT_TRUE(closeWindow());
    auto general = stored("GENERAL");
    ASSERT_TRUE(general->isActive());
    ASSERT_EQ(general->allRecordCount(), 1);
    EXPECT_FALSE(general->cell(0, "SelectCompany").toBool());
}

TEST_F(Startup, LegacyFileAsksToImportAndNoLeavesEmptyTables) {
    ASSERT_TRUE(writeAll(path("multico.dat"), "legacy"));
    start({}, false);
    prompts->answerNo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->config.CanSave; }, 5000));
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "Would you like to import existing settings?");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Information);
    EXPECT_EQ(prompts->shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(win->config.tblCompanies_.allRecordCount(), 0);
    EXPECT_TRUE(win->config.tblGeneral_.isActive());
}

TEST_F(Startup, UnreadableFilesAreReportedAndLeftByteForByte) {
    auto rows = companies({{"A", false, true}});
    ConfigContainer goodContainer;
    goodContainer.clear();
    goodContainer.table().append();
    goodContainer.table().setValue("TableName", "COMPANIES");
    goodContainer.table().setValue("TableData", QByteArray("not a document"));
    goodContainer.table().post();
    goodContainer.writeFile(cfgPath());
    const QByteArray badMember = readAll(cfgPath());

    const QList<QByteArray> files = {
        "{\"FDBS\":",                            // truncated
        "[1,2,3]",                               // root not an object
        QByteArray("\x00\xff\xfe garbage", 12),  // binary
        badMember,                               // TableData that is not a document
    };
    for (const QByteArray& content : files) {
        ASSERT_TRUE(writeAll(cfgPath(), content));
        start({}, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts->shown.isEmpty(); }, 5000));
        EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
        EXPECT_TRUE(prompts->shown[0].text.contains("nrvconfig.cfg"))
            << prompts->shown[0].text.toStdString();
        EXPECT_FALSE(win->config.CanSave);
        win->ApplicationEventsDeactivate();
        ASSERT_TRUE(closeWindow());
        EXPECT_EQ(readAll(cfgPath()), content);
        TearDown();
    }
}

TEST_F(Startup, EnterClosesTheWindowExceptInAGrid) {
    start();
    win->DBViewCompaniesLoc->setFocus();
    QTest::keyClick(win->DBViewCompaniesLoc, Qt::Key_Return);
    EXPECT_TRUE(win->isVisible());
    win->chbxSelectCompanyLoc->setFocus();
    QTest::keyClick(win->chbxSelectCompanyLoc, Qt::Key_Return);
    EXPECT_FALSE(win->isVisible());
}
