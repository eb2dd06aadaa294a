/*
 * Drives the import of old settings through the real window, with files written beside the program
 * and scripted answers to its questions. Each test writes its source files, starts the window,
 * opens the Import page or answers the first-start question, and then compares the tables in
 * memory, the visible pages and the recorded prompts. Some tests also read the stored tables back,
 * to show that the result reached the configuration file. Answers and file choices are queued in
 * the fixture's prompts before the click that needs them.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include "AppFixture.h"
#include "LegacyFiles.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "app/ImportPage.h"
#include "app/QtPrompts.h"
#include "common/RunContext.h"

namespace nrv::test {

namespace {

using Layout = LegacyTable::Layout;

// The test folder serves both as the Wine prefix and as the place of the old files. The base class
// is constructed first, so dir exists when prefix_ reads it, and the variable is set before SetUp
// runs.
class ImportWindow : public AppFixture {
protected:
    // The registry the import reads is the one of this test's Wine prefix.
    ScopedEnv prefix_{"WINEPREFIX", QFile::encodeName(dir.path())};

    void SetUp() override {
        ASSERT_TRUE(writeAll(path("system.reg"), wineSystemReg("server1:C:\\Data\\MAIN.FDB")));
    }

    // Beta is written before Alpha on purpose: the tests expect Alpha first, so a list merely
    // copied in file order would fail. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void writeCompanyList(const QString& file = QStringLiteral("multico.dat")) const {
        ASSERT_TRUE(writeAll(path(file), LegacyTable::companies(Layout::Version191)
                                             .add({"Beta", 5, "fbserver", "C:\\Data\\BETA.FDB"})
                                             .add({"Alpha", 7, "", "https://server:8080/db/a.fdb"})
                                             .bytes()));
    }

    // Reads the window's live table, so it shows what the user would see now; what was saved is
    // checked separately through stored().
    QStringList companyNames() const {
        const MemTable& t = win->config().companies();
        QStringList out;
        for (int r = 0; r < t.allRecordCount(); ++r)
            out << t.cell(r, QStringLiteral("CompanyName")).toString();
        return out;
    }

    // Clicks the box on its square, where a click always lands on it.
    void tick(const char* box) const {
        // A click toggles, so a second call for the same box unticks it. The box must be enabled,
        // because Qt gives a disabled one no click.
        auto* b = child<QCheckBox>(box);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    // Handles the events that showing the page has posted before the test looks at its controls.
    void openImportPage() {
        win->setActivePage(Page::Import);
        QCoreApplication::processEvents();
    }
};

TEST_F(ImportWindow, FirstStartOfferYesImportsAndNoDoesNot) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // Without a configuration file each pass is a first start again, the second one too.
        QFile::remove(cfgPath());
        writeCompanyList();
        ASSERT_TRUE(writeAll(path("override.ini"), "[DATABASE]\nDatabaseFile=D:\\X.FDB\n"));
        start({}, false);
        // The answer is queued before qWaitFor runs the event loop, so it is ready when the
        // question comes up there.
        prompts->answer(yes ? MsgResult::Yes : MsgResult::No);
        ASSERT_TRUE(QTest::qWaitFor([&] { return win->config().canSave(); }, 5000));
        EXPECT_EQ(prompts->texts(), QStringList{"Would you like to import existing settings?"});

        if (yes) {
            // Three names from a file that holds two: "Default" is not in multico.dat.
            EXPECT_EQ(companyNames(), (QStringList{"Default", "Alpha", "Beta"}));
            EXPECT_TRUE(win->isPageShown(Page::Overrides));
            // "Select Company on Startup" can be ticked in this run already.
            EXPECT_TRUE(win->config().generalSettings().isActive());
            // This local variable hides the helper tick() in the block. QAbstractButton::click()
            // does nothing on a disabled button, hence the check before it.
            auto* tick = child<QCheckBox>("chbxSelectCompanyLoc");
            EXPECT_TRUE(tick->isEnabled());
            tick->click();
            EXPECT_TRUE(win->config().generalSettings().value("SelectCompany").toBool());
        } else {
            EXPECT_EQ(companyNames(), QStringList{});
            EXPECT_FALSE(win->isPageShown(Page::Overrides));
        }
        ASSERT_TRUE(closeWindow());
        if (yes) {
            // The local name hides the method stored(), which is why the calls in this block need
            // "this->".
            const auto stored = this->stored(QStringLiteral("COMPANIES"));
            ASSERT_EQ(stored->allRecordCount(), 3);
            EXPECT_EQ(stored->cell(1, QStringLiteral("ComputerName")).toString(),
                      "https://server:8080");
            EXPECT_EQ(stored->cell(1, QStringLiteral("DatabasePath")).toString(), "/db/a.fdb");
            // Four rows although the ini file names a single key; the rows do not depend on how
            // many keys it sets.
            EXPECT_EQ(this->stored(QStringLiteral("OVERRIDES"))->allRecordCount(), 4);
            EXPECT_TRUE(this->stored(QStringLiteral("GENERAL"))->cell(0, "SelectCompany").toBool());
        } else {
            EXPECT_EQ(this->stored(QStringLiteral("COMPANIES"))->allRecordCount(), 0);
        }
        // The window goes before the next pass deletes the configuration file and starts another
        // one.
        win.reset();
    }
}

TEST_F(ImportWindow, PageStatesFollowTheFilesBesideTheProgram) {
    start();
    openImportPage();
    auto* companiesBox = child<QCheckBox>("chbxCompanies");
    auto* firebirdBox = child<QCheckBox>("chbxFirebird");
    auto* overridesBox = child<QCheckBox>("chbxOverrides");
    auto* file = child<QLineEdit>("edtImportFile");
    auto* import = child<QPushButton>("btnImport");
    EXPECT_FALSE(companiesBox->isEnabled());
    // The note is the field's placeholder, not text that could be imported.
    EXPECT_TRUE(file->text().isEmpty());
    EXPECT_EQ(file->placeholderText(), QLatin1String(ImportPage::kNotFoundText));
    EXPECT_TRUE(file->placeholderText().contains("program folder"));
    EXPECT_FALSE(firebirdBox->isVisible());
    EXPECT_FALSE(overridesBox->isVisible());
    EXPECT_FALSE(import->isEnabled());

    // A company list chosen elsewhere makes the box usable.
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("old.dat"));
    // One meaningless byte is enough: the box depends on the file being there, and its content is
    // not examined at this point.
    ASSERT_TRUE(writeAll(chosen, "x"));
    prompts->chooseFile(chosen);
    QTest::mouseClick(child<QPushButton>("btnImportBrowse"), Qt::LeftButton);
    ASSERT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(prompts->dialogs[0].initialDir, win->appPath());
    EXPECT_EQ(file->text(), chosen);
    EXPECT_TRUE(companiesBox->isEnabled());

    // The files beside the program, looked at again when the page is shown.
    writeCompanyList();
    // A defaults file without records and an empty ini file still make their boxes visible.
    ASSERT_TRUE(writeAll(path("compdef.dat"), LegacyTable::defaults(Layout::NoHeader).bytes()));
    ASSERT_TRUE(writeAll(path("override.ini"), ""));
    // The Import page is already in front, so it has to be left and opened again for the files to
    // be looked at.
    win->setActivePage(Page::CompaniesLocal);
    openImportPage();
    EXPECT_TRUE(companiesBox->isEnabled());
    EXPECT_TRUE(firebirdBox->isVisible());
    EXPECT_TRUE(overridesBox->isVisible());
    tick("chbxOverrides");
    EXPECT_TRUE(import->isEnabled());
    // Another page unticks every choice.
    win->setActivePage(Page::CompaniesLocal);
    EXPECT_FALSE(overridesBox->isChecked());
    EXPECT_FALSE(import->isEnabled());
}

TEST_F(ImportWindow, ImportButtonReplacesTheChosenTables) {
    auto kept = companies({{"Kept", false, true}});
    // With a stored configuration the first-start question stays away; the exact list of prompts
    // below would reveal it.
    writeConfig({{QStringLiteral("COMPANIES"), kept.get()}});
    writeCompanyList();
    ASSERT_TRUE(writeAll(path("override.ini"), "[DIRECTORIES]\nReports=R:\\Reports\n"));
    start();
    openImportPage();
    tick("chbxCompanies");
    tick("chbxOverrides");

    // No: nothing happens.
    prompts->answerNo();
    QTest::mouseClick(child<QPushButton>("btnImport"), Qt::LeftButton);
    EXPECT_EQ(companyNames(), QStringList{"Kept"});

    // The boxes are not ticked again, so this second click also shows that answering No left the
    // choices standing.
    prompts->answerYes();
    QTest::mouseClick(child<QPushButton>("btnImport"), Qt::LeftButton);
    // One question for each click, though two tables are ticked: No, then Yes, then the closing
    // message.
    EXPECT_EQ(
        prompts->texts(),
        (QStringList{"Are you sure you wish to clear current data to import?",
                     "Are you sure you wish to clear current data to import?", "Import Complete"}));
    EXPECT_EQ(companyNames(), (QStringList{"Default", "Alpha", "Beta"}));
    EXPECT_TRUE(win->isPageShown(Page::Overrides));
    EXPECT_FALSE(child<QCheckBox>("chbxCompanies")->isChecked());
    EXPECT_FALSE(child<QPushButton>("btnImport")->isEnabled());
    // The header no longer names the company the import replaced, and the
    // imported list is in the file already.
    EXPECT_NE(child<QLabel>("lblLocDefault")->text(), "Default Company: Kept [local]");
    // Accepts either outcome, with or without a default company after the import, as long as the
    // label agrees with the configuration.
    EXPECT_EQ(child<QLabel>("lblLocDefault")->text(),
              win->config().haveDefaultCompany() ? win->config().defaultCompanyCaptionText()
                                                 : QStringLiteral("Default Company: "));
    EXPECT_EQ(stored(QStringLiteral("COMPANIES"))->allRecordCount(), 3);
}

// The import replaces the current list: Enter alone is not the answer.
TEST_F(ImportWindow, EnterOnTheImportQuestionKeepsTheCurrentList) {
    auto kept = companies({{"Kept", false, true}});
    writeConfig({{QStringLiteral("COMPANIES"), kept.get()}});
    writeCompanyList();
    start();
    openImportPage();
    tick("chbxCompanies");
    QtPrompts real(win.get());
    // From here to the line that puts the scripted prompts back, nothing may return early: real is
    // a local object, and the global context would keep a pointer to it after its end.
    defaultRunContext().prompts = &real;
    const EnterAnswer answer = answerWithEnter(
        [&] { QTest::mouseClick(child<QPushButton>("btnImport"), Qt::LeftButton); });
    defaultRunContext().prompts = prompts.get();
    EXPECT_EQ(answer.asked, "Are you sure you wish to clear current data to import?");
    EXPECT_TRUE(answer.noIsDefault);
    EXPECT_EQ(companyNames(), QStringList{"Kept"});
}

// The Firebird and Overrides pages were not stored, so their grids had
// nothing to show at start; after the import they show what it brought.
TEST_F(ImportWindow, PagesThatAppearAfterTheImportShowItsRows) {
    auto kept = companies({{"Kept", false, true}});
    writeConfig({{QStringLiteral("COMPANIES"), kept.get()}});
    ASSERT_TRUE(writeAll(
        path("compdef.dat"),
        LegacyTable::defaults(Layout::Version191).add({false, true, "ALTUSER", ""}).bytes()));
    ASSERT_TRUE(writeAll(path("override.ini"), "[DIRECTORIES]\nReports=R:\\Reports\n"));
    start();
    // If the page were shown already, the test would not prove that the import makes it appear.
    ASSERT_FALSE(win->isPageShown(Page::Firebird));
    openImportPage();
    tick("chbxFirebird");
    tick("chbxOverrides");
    prompts->answerYes();
    QTest::mouseClick(child<QPushButton>("btnImport"), Qt::LeftButton);
    ASSERT_EQ(prompts->texts().last(), "Import Complete");

    ASSERT_TRUE(win->isPageShown(Page::Firebird));
    win->setActivePage(Page::Firebird);
    QAbstractItemModel* firebird = child<QTableView>("DBViewFirebird")->model();
    // The grid shows one record on its side, a field to each row with the value in column 1. Row 1
    // holds the user name as text; row 0 is a check box, so its state is read through
    // CheckStateRole.
    EXPECT_EQ(firebird->index(1, 1).data().toString(), "ALTUSER");
    EXPECT_EQ(firebird->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    ASSERT_TRUE(win->isPageShown(Page::Overrides));
    win->setActivePage(Page::Overrides);
    QAbstractItemModel* overrides = child<QTableView>("DBViewOverrides")->model();
    ASSERT_EQ(overrides->rowCount(), 4);
    EXPECT_EQ(overrides->index(1, 1).data().toString(), "R:\\Reports");
}

TEST_F(ImportWindow, MalformedCompanyListIsReportedAndChangesNothing) {
    auto kept = companies({{"Kept", false, true}});
    writeConfig({{QStringLiteral("COMPANIES"), kept.get()}});
    QByteArray bad = LegacyTable::companies(Layout::Version191).bytes();
    // Only this byte is changed in an otherwise valid, empty list. The box can still be ticked
    // below, since the damage is found only when the import reads the file.
    bad[22] = char(0x01);  // the first name 268 bytes long: no stream holds that
    ASSERT_TRUE(writeAll(path("multico.dat"), bad));
    start();
    openImportPage();
    tick("chbxCompanies");
    prompts->answerYes();
    QTest::mouseClick(child<QPushButton>("btnImport"), Qt::LeftButton);
    // Entry 0 is the question answered with Yes, entry 1 the error; the count is asserted first
    // because the next lines index the list.
    ASSERT_EQ(prompts->shown.size(), 2);
    EXPECT_EQ(prompts->shown[1].kind, MsgKind::Error);
    EXPECT_EQ(prompts->shown[1].text, "Invalid stream format");
    EXPECT_FALSE(prompts->texts().contains("Import Complete"));
    EXPECT_EQ(companyNames(), QStringList{"Kept"});
    ASSERT_TRUE(closeWindow());
    // Closing may save, so the stored table is read afterwards: it must still hold the single row
    // "Kept".
    EXPECT_EQ(stored(QStringLiteral("COMPANIES"))->allRecordCount(), 1);
}

}  // namespace

}  // namespace nrv::test
