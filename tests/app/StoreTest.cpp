#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include "AppFixture.h"
#include "TempDir.h"

using namespace nrv;
using namespace nrv::test;

using Store = AppFixture;

namespace {
QStringList names(const MemTable& t) {
    QStringList out;
    for (int r = 0; r < t.allRecordCount(); ++r) out << t.cell(r, "CompanyName").toString();
    return out;
}
}  // namespace

TEST_F(Store, OlderCompanyTableIsUpgradedKeepingEveryRow) {
    MemTable old;
    old.setFieldDefs({{"CompanyName", FieldType::AnsiString, 50},
                      {"CompanyColour", FieldType::Int32},
                      {"ComputerName", FieldType::AnsiString, 50},
                      {"DatabasePath", FieldType::AnsiString, 500},
                      {"ConnectionKey1", FieldType::AnsiString, 50},
                      {"ConnectionKey2", FieldType::AnsiString, 50},
                      {"RemoteDatabase", FieldType::Boolean},
                      {"RecID", FieldType::Int32, 0, true}});
    old.open();
    for (auto [name, remote] :
         {std::pair{"L1", false}, std::pair{"R1", true}, std::pair{"L2", false}}) {
        old.append();
        old.setValue("CompanyName", name);
        old.setValue("RemoteDatabase", remote);
        old.setValue("ComputerName", "srv");
        old.post();
    }
    writeConfig({{"COMPANIES", &old}});
    start();
    MemTable& c = win->config().companies();
    EXPECT_EQ(c.allRecordCount(), 3);
    EXPECT_EQ(c.recordCount(), 2);  // local filter
    for (const char* f : {"Default", "FBClientDll", "DBUser", "DBPass"}) {
        ASSERT_TRUE(c.hasField(f)) << f;
        for (int r = 0; r < 3; ++r) EXPECT_TRUE(c.cell(r, f).isNull()) << f;
    }
    EXPECT_EQ(c.cell(1, "ComputerName").toString(), "srv");
    // The next store writes the new layout.
    c.first();
    c.setValue("DBUser", "alice");
    c.post();
    win->storeOnDeactivate();
    auto back = stored("COMPANIES");
    EXPECT_TRUE(back->hasField("DBPass"));
    EXPECT_EQ(names(*back), QStringList({"L1", "R1", "L2"}));
    EXPECT_EQ(back->cell(0, "DBUser").toString(), "alice");
}

TEST_F(Store, LossOfFocusStoresPostedChangesButNotAPendingEdit) {
    auto rows = companies({{"A", false, true}, {"B", false, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    MemTable& c = win->config().companies();
    c.first();
    c.setValue("CompanyName", "A posted");
    c.post();
    c.next();
    c.setValue("CompanyName", "B pending");
    win->storeOnDeactivate();
    EXPECT_EQ(c.state(), MemTable::State::Edit);  // the edit is left alone
    EXPECT_EQ(names(*stored("COMPANIES")), QStringList({"A posted", "B"}));
    // Ticking "Select Company on Startup" is stored by the next switch away.
    child<QCheckBox>("chbxSelectCompanyLoc")->click();
    win->storeOnDeactivate();
    EXPECT_TRUE(stored("GENERAL")->cell(0, "SelectCompany").toBool());
    EXPECT_TRUE(child<QCheckBox>("chbxSelectCompanyRem")->isChecked());
}

TEST_F(Store, CloseStoresPendingRowsOfEveryTable) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    MemTable& c = win->config().companies();
    c.first();
    c.setValue("ComputerName", "dbhost/3051");
    c.post();
    child<QCheckBox>("chbxSelectCompanyLoc")->click();
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(stored("COMPANIES")->cell(0, "ComputerName").toString(), "dbhost/3051");
    EXPECT_TRUE(stored("GENERAL")->cell(0, "SelectCompany").toBool());
}

TEST_F(Store, DeleteStoresAtOnceAndTheLastCompanyStaysDeleted) {
    auto rows = companies({{"L1", false, true}, {"L2", false, false}, {"R1", true, false}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    MemTable& c = win->config().companies();
    c.first();
    c.next();
    prompts->answerYes();
    c.deleteAsking();
    EXPECT_EQ(names(*stored("COMPANIES")), QStringList({"L1", "R1"}));
    for (int i = 0; i < 2; ++i) {
        c.setFiltered(false);
        c.first();
        prompts->answerYes();
        c.deleteAsking();
        c.setFiltered(true);
    }
    auto back = stored("COMPANIES");
    EXPECT_TRUE(back->isActive());
    EXPECT_EQ(back->allRecordCount(), 0);
    EXPECT_TRUE(back->hasField("CompanyName"));
    // After a restart the companies stay deleted.
    ASSERT_TRUE(closeWindow());
    win.reset();
    start();
    EXPECT_EQ(win->config().companies().allRecordCount(), 0);
}

TEST_F(Store, UnknownContainerRowsSurviveStores) {
    auto rows = companies({{"A", false, true}});
    MemTable other;
    other.setFieldDefs({{"Whatever", FieldType::AnsiString, 20}});
    other.open();
    other.append();
    other.setValue("Whatever", "keep me");
    other.post();
    writeConfig({{"COMPANIES", rows.get()}, {"SOMETHINGELSE", &other}});
    start();
    win->config().companies().first();
    win->config().companies().setValue("CompanyName", "B");
    win->config().companies().post();
    ASSERT_TRUE(closeWindow());
    auto kept = stored("SOMETHINGELSE");
    ASSERT_EQ(kept->allRecordCount(), 1);
    EXPECT_EQ(kept->cell(0, "Whatever").toString(), "keep me");
}

TEST_F(Store, FailedStoreIsReportedOnceAndTheSecondCloseEnds) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    MemTable& c = win->config().companies();
    c.first();
    c.setValue("CompanyName", "Renamed");
    c.post();
    // A non-empty folder where the file should be: the rename over it fails
    // even for root.
    ASSERT_TRUE(QFile::remove(cfgPath()));
    ASSERT_TRUE(QDir().mkpath(cfgPath() + "/blocker"));
    EXPECT_FALSE(closeWindow());
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(
        prompts->shown[0].text.startsWith("Your changes were not stored. Cannot create "
                                          "file \"" +
                                          cfgPath() + "\"."))
        << prompts->shown[0].text.toStdString();
    // The user was told; the next close ends without trying again.
    EXPECT_FALSE(c.isModified());
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(QDir(cfgPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"blocker"});
}

// Save greys out only once the file holds the row: a crash or a kill after
// it loses nothing.
TEST_F(Store, SaveWritesTheCompanyListAtOnce) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    QTest::mouseClick(child<QPushButton>("btnDBAdd"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), "Acme Ltd");
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(child<QAction>("acSave")->isEnabled());
    EXPECT_EQ(names(*stored("COMPANIES")), QStringList({"A", "Acme Ltd"}));
    EXPECT_FALSE(win->config().companies().isModified());
    // Written whole under another name and put in place: nothing else is left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"nrvconfig.cfg"});

    // An edit left by moving to another row is a posted row too.
    MemTable& c = win->config().companies();
    c.first();
    c.edit();
    c.setValue("CompanyName", "A renamed");
    c.next();
    EXPECT_EQ(names(*stored("COMPANIES")), QStringList({"A renamed", "Acme Ltd"}));
}

// A program folder that cannot be written: every switch to another
// application tries again, but the user hears of each change once.
TEST_F(Store, AFailedStoreOnLossOfFocusIsSaidOncePerChange) {
    auto rows = companies({{"A", false, true}});
    writeConfig({{"COMPANIES", rows.get()}});
    start();
    // A non-empty folder where the file should be: the rename over it fails
    // even for root.
    ASSERT_TRUE(QFile::remove(cfgPath()));
    ASSERT_TRUE(QDir().mkpath(cfgPath() + "/blocker"));
    auto* tick = child<QCheckBox>("chbxSelectCompanyLoc");
    tick->click();
    for (int i = 0; i < 3; ++i) win->storeOnDeactivate();
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(win->config().generalSettings().isModified());  // still tried each time
    // A further change is news again, once.
    tick->click();
    for (int i = 0; i < 3; ++i) win->storeOnDeactivate();
    EXPECT_EQ(prompts->shown.size(), 2);
    // Once the folder can take the file, the change reaches it.
    ASSERT_TRUE(QDir(cfgPath()).removeRecursively());
    win->storeOnDeactivate();
    EXPECT_EQ(prompts->shown.size(), 2);
    EXPECT_FALSE(stored("GENERAL")->cell(0, "SelectCompany").toBool());
    EXPECT_FALSE(win->config().generalSettings().isModified());
}
