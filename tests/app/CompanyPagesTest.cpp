#include <QAbstractItemModelTester>
#include <QMenu>
#include <QTest>

#include "AppFixture.h"
#include "app/CompanyGrid.h"
#include "app/PropertyGrid.h"
#include "config/DatasetOps.h"

using namespace nrv;
using namespace nrv::test;

using CompanyPages = AppFixture;

namespace {
QStringList visibleEntries(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}
}  // namespace

TEST_F(CompanyPages, AddCreatesTheKindOfTheActivePageAndCopiesTheAlternateUserLocally) {
    MemTable fb;
    fb.setFieldDefs(ClientConfig::firebirdLayout());
    fb.open();
    fb.append();
    fb.setValue("UseAlternate", true);
    fb.setValue("DBUser", "SYSDBA");
    fb.setValue("DBPass", "secret");
    fb.post();
    auto rows = companies({});
    writeConfig({{"COMPANIES", rows.get()}, {"FIREBIRD", &fb}});
    start();
    EXPECT_TRUE(win->pcMaster->isTabVisible(win->pcMaster->indexOf(win->tsFirebird)));
    MemTable& c = win->config.tblCompanies_;
    using Tester = QAbstractItemModelTester;
    const auto fatal = Tester::FailureReportingMode::Fatal;
    Tester t1(win->dsCompaniesLoc, fatal), t2(win->dsCompaniesRem, fatal),
        t3(win->DBViewFirebird->propertyModel(), fatal);

    QTest::keyClick(win.get(), Qt::Key_Insert);
    ASSERT_EQ(c.state(), MemTable::State::Insert);
    EXPECT_FALSE(c.asBool("RemoteDatabase"));
    EXPECT_EQ(c.asString("DBUser"), "SYSDBA");
    EXPECT_EQ(c.asString("DBPass"), "secret");
    EXPECT_TRUE(win->acSave->isEnabled());
    EXPECT_TRUE(win->acCancel->isEnabled());
    EXPECT_FALSE(win->acDelete->isEnabled());
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(c.state(), MemTable::State::Browse);
    EXPECT_TRUE(win->acDelete->isEnabled());

    win->pcMaster->setCurrentWidget(win->tsCompaniesRem);
    EXPECT_EQ(c.recordCount(), 0);
    win->btnDBAdd->click();
    c.setValue("CompanyName", "Remote One");
    win->btnDBSave->click();
    EXPECT_EQ(c.recordCount(), 1);  // stays visible on the remote page
    EXPECT_TRUE(c.asBool("RemoteDatabase"));
    EXPECT_TRUE(c.isNull("DBUser"));
    EXPECT_EQ(win->dsCompaniesRem->rowCount(), 1);

    // The Firebird page's property grid edits the alternate user in place.
    auto* pm = win->DBViewFirebird->propertyModel();
    EXPECT_EQ(pm->index(1, 1).data().toString(), "SYSDBA");
    EXPECT_TRUE(pm->setData(pm->index(1, 1), "ALTUSER"));
    EXPECT_EQ(win->config.tblFirebird_.asString("DBUser"), "ALTUSER");
    EXPECT_TRUE(DSModified(&win->config.tblFirebird_));
}

TEST_F(CompanyPages, SetDefaultMovesTheMarkAndUpdatesBothHeaders) {
    auto rows = companies({{"A", false, true}, {"B", false, false}, {"R", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    EXPECT_EQ(win->lblLocDefault->text(), "Default Company: A [local]");
    MemTable& c = win->config.tblCompanies_;
    c.moveTo(1);
    win->btnSet->click();
    EXPECT_FALSE(c.cell(0, "Default").toBool());
    EXPECT_TRUE(c.cell(1, "Default").toBool());
    EXPECT_EQ(win->lblLocDefault->text(), "Default Company: B [local]");
    EXPECT_EQ(win->lblRemDefault->text(), "Default Company: B [local]");
    EXPECT_EQ(c.recNo(), 1);
    // Pressed on the default itself: it stays default.
    win->btnSet->click();
    EXPECT_TRUE(c.cell(1, "Default").toBool());
    win->pcMaster->setCurrentWidget(win->tsCompaniesRem);
    c.first();
    win->btnRemDefault->click();
    EXPECT_EQ(win->lblLocDefault->text(), "Default Company: R [Remote]");
    EXPECT_TRUE(DSModified(&c));
}

TEST_F(CompanyPages, CloseRequiresADefaultUnlessExactlyOneIsShown) {
    auto rows = companies({{"A", false, false}, {"B", false, false}, {"R", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    // Remote filter kept while another page is shown.
    win->pcMaster->setCurrentWidget(win->tsCompaniesRem);
    win->pcMaster->setCurrentWidget(win->tsVersions);
    EXPECT_EQ(win->config.tblCompanies_.recordCount(), 1);
    ASSERT_TRUE(closeWindow());  // the one remote company becomes default
    auto back = stored("COMPANIES");
    EXPECT_TRUE(back->cell(2, "Default").toBool());
    win.reset();

    auto two = companies({{"A", false, false}, {"B", false, false}});
    writeConfig({{"COMPANIES", two.get()}});
    start();
    EXPECT_FALSE(closeWindow());
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text, "Please set a Default Company");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Information);
}

TEST_F(CompanyPages, PageChangesShowTheRightButtonsAndMenus) {
    start();
    struct Case {
        QWidget* TfrmConfig::*page;
        bool load, tools, dbButtons, action;
        QStringList entries;
    };
    const QStringList local = {"mnuValidate",  "mnuBackup", "mnuCopy",
                               "CreateBankDB", "-",         "mnuRestore"};
    const QList<Case> cases = {
        {&TfrmConfig::tsCompaniesRem, true, false, true, true,
         local + QStringList{"-", "mnuAdminTools"}},
        {&TfrmConfig::tsCompaniesLoc, false, false, true, true, local},
        {&TfrmConfig::tsVersions, false, false, false, true, {"mnuDownload"}},
        {&TfrmConfig::tsUtilityUpdates, false, false, false, true, {"mnuDownload"}},
        {&TfrmConfig::tsTools, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        win->pcMaster->setCurrentWidget((*win).*(c.page));
        const std::string name = ((*win).*(c.page))->objectName().toStdString();
        EXPECT_EQ(win->btnLoad->isVisibleTo(win.get()), c.load) << name;
        EXPECT_EQ(win->btnTools->isVisibleTo(win.get()), c.tools) << name;
        EXPECT_EQ(win->pnlDBButtons->isVisibleTo(win.get()), c.dbButtons) << name;
        EXPECT_EQ(win->btnAction->isVisibleTo(win.get()), c.action) << name;
        EXPECT_EQ(visibleEntries(win->pumnuAction), c.entries) << name;
    }
    // With no update list fetched, nothing can be downloaded.
    win->pcMaster->setCurrentWidget(win->tsUtilityUpdates);
    EXPECT_EQ(win->AppDS(), &win->tblutilityupdates_);
    win->pumnuActionPopup();
    EXPECT_EQ(win->mnuDownload->text(), "Download && Install");
    EXPECT_FALSE(win->mnuDownload->isEnabled());
}

TEST_F(CompanyPages, DelOnTheOverridesPageDeletesTheCurrentCompanyAfterTheQuestion) {
    MemTable ov;
    ov.setFieldDefs(ClientConfig::overridesLayout());
    ov.open();
    ov.append();
    ov.setValue("OverrideDescription", "Alternate application path");
    ov.setValue("OverrideValue", "/opt/norvane");
    ov.post();
    auto rows = companies({{"A", false, true}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}, {"OVERRIDES", &ov}});
    start();
    ASSERT_TRUE(win->pcMaster->isTabVisible(win->pcMaster->indexOf(win->tsOverrides)));
    win->pcMaster->setCurrentWidget(win->tsOverrides);
    EXPECT_FALSE(win->pnlDBButtons->isVisibleTo(win.get()));
    win->config.tblCompanies_.first();
    prompts->answerYes();
    QTest::keyClick(win.get(), Qt::Key_Delete);
    ASSERT_EQ(prompts->texts(), QStringList{"Are you sure you wish to delete this Record?"});
    EXPECT_EQ(win->config.tblCompanies_.allRecordCount(), 1);
    EXPECT_EQ(win->config.tblOverrides_.allRecordCount(), 1);
}

TEST_F(CompanyPages, LongValuesAreCutAndMasksAndBrowserBehave) {
    start();
    MemTable& c = win->config.tblCompanies_;
    win->acAdd->trigger();
    c.setValue("CompanyName", QString(300, 'x'));
    c.setValue("DBPass", "pw");
    win->acSave->trigger();
    EXPECT_EQ(c.asString("CompanyName").size(), 50);
    const int passCol = win->dsCompaniesLoc->columnOfField("DBPass");
    const QModelIndex passIdx = win->dsCompaniesLoc->index(0, passCol);
    auto* delegate = win->DBViewCompaniesLoc->itemDelegateForColumn(passCol);
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(static_cast<PasswordDelegate*>(delegate)->displayText(passIdx.data(), {}), "**");
    EXPECT_TRUE(
        win->DBViewCompaniesLoc->isColumnHidden(win->dsCompaniesLoc->columnOfField("RecID")));
    EXPECT_EQ(win->dsCompaniesLoc->headerData(2, Qt::Horizontal).toString(), "Computer Name/Port");
    EXPECT_EQ(win->dsCompaniesRem->headerData(2, Qt::Horizontal).toString(), "Host Name:Port");

    // The browser starts in a folder that exists.
    EXPECT_EQ(CompanyGrid::browseStartFolder("", win->AppPath), win->AppPath);
    EXPECT_EQ(CompanyGrid::browseStartFolder(dir.path() + "/nope/deeper/x.fdb", win->AppPath),
              dir.path());
    const int pathCol = win->dsCompaniesLoc->columnOfField("DatabasePath");
    win->DBViewCompaniesLoc->setFocus();
    win->DBViewCompaniesLoc->setCurrentIndex(win->dsCompaniesLoc->index(0, pathCol));
    prompts->chooseFile(dir.path() + "/SALES.FDB");
    QTest::keyClick(win->DBViewCompaniesLoc, Qt::Key_F3);
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].initialDir, win->AppPath);
    EXPECT_TRUE(prompts->dialogs[0].filter.isEmpty());
    EXPECT_EQ(c.asString("DatabasePath"), dir.path() + "/SALES.FDB");
}

TEST_F(CompanyPages, ColourIsStoredWithRedInTheLowestByte) {
    EXPECT_EQ(colourToInt(QColor(255, 0, 0)), 0x0000FF);
    EXPECT_EQ(colourToInt(QColor(0, 0, 255)), 0xFF0000);
    EXPECT_EQ(intToColour(0x00A5FF), QColor(255, 165, 0));  // orange
}
