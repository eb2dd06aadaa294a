// The two update pages against the content server's stand-in: the lists, the
// red installed version, the download entry, and installing programs.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "AppFixture.h"
#include "ScopedEnv.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "app/DataGrid.h"
#include "common/Http.h"
#include "common/Version.h"
#include "config/Container.h"
#include "updates/UpdateLists.h"
#include "widgets/ProgressWindow.h"

#include <cstring>
#include <optional>

using namespace nrv;
using namespace nrv::test;

namespace {

// Fixture for both update pages. A test first places files with serve(), offer() and install(),
// then calls start(), and only then list(), since the pages ask the server and read the installed
// file when they are turned to. SetUp() does not open the window, so a test can still set
// beforeShow or another content address.
class UpdatePages : public AppFixture {
protected:
    // Must stay declared before cloudHost_, whose initializer asks it for its base URL. Members
    // are built in declaration order and destroyed in reverse, so the server also outlives the
    // environment variable that points to it.
    StandInServer server;
    ScopedEnv cloudHost_{"NORVANE_CLOUDHOST", server.baseUrl().toUtf8()};
    QTemporaryDir content;   // what the server serves
    QTemporaryDir programs;  // the programs it offers for download

    // Both folders are still empty here. A test that adds nothing gets a server with no content
    // files and no programs to download.
    void SetUp() override {
        server.loadContentFixtures(content.path());
        server.setDownloadFolder(programs.path());
    }
    // Writes one content file and loads the folder again so that the running server answers with
    // the new data. The ASSERT leaves only this helper: after a failed write the test goes on,
    // marked as failed.
    void serve(const QString& name, const QByteArray& data) {
        ASSERT_TRUE(writeAll(content.filePath(name), data));
        server.loadContentFixtures(content.path());
    }
    // Adds ".exe" even for a program that is installed without it, such as norvaneconfig. Unlike
    // serve() it loads nothing again: the server was given the folder itself, and the self-update
    // test swaps the offered file between downloads this way.
    void offer(const QString& exeName, const QByteArray& data) const {
        ASSERT_TRUE(writeAll(programs.filePath(exeName + ".exe"), data));
    }
    // QFile::copy does not overwrite an existing file, so the old one is removed first. This lets
    // a test put the same program back after an update has replaced it.
    void install(const QString& fixture, const QString& as) const {
        QFile::remove(path(as));
        ASSERT_TRUE(QFile::copy(sourcePath(fixture), path(as)));
    }
    // Goes to another page first, so that turning to the wanted one is a real page change even
    // when it is already showing. Tests call it again after changing a reply or an installed file
    // to have the page look afresh.
    MemTable& list(Page page) {
        win->setActivePage(Page::CompaniesLocal);
        win->setActivePage(page);
        return win->activeUpdateList();
    }
    // Emits aboutToShow by hand, as opening the menu would, so that caption and enabled state are
    // brought up to date without a popup on the screen.
    DownloadEntryState menuEntry() {
        auto* menu = child<QMenu>("pumnuAction");
        emit menu->aboutToShow();
        auto* entry = child<QAction>("mnuDownload");
        return {entry->text(), entry->isEnabled()};
    }
    // Whether the installed version of the first row is drawn in red.
    bool installedDrawnRed(const char* gridName) {
        auto* grid = child<DataGrid>(gridName);
        // A selected row is painted in highlight colours, which would hide the colour under test.
        grid->clearSelection();
        // Row 0, column 2 is where the grid shows the installed version; a change in the column
        // order has to be followed here.
        const QRect cell = grid->visualRect(grid->model()->index(0, 2));
        const QImage image = grid->viewport()->grab(cell).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Smoothed text has few pixels of the pure colour, so one clearly red pixel is
                // enough. Pure red (255, 0, 0) counts; black text fails on red > 200, and a white
                // background fails on green < 90.
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 90 && c.blue() < 90) return true;
            }
        return false;
    }
};

// A utility list as the server sends it: one row a program, with the
// version it offers and, where given, its description.
struct UtilityRow {
    const char* exeName;
    const char* offered;
    // Null leaves the field unset in the row, which is not the same as sending an empty text.
    const char* description = nullptr;
};
// Builds the reply with initUpdateList() and writeTableDocument() from the application's own code,
// so its columns and format follow the program. Each row is appended, filled and then posted; the
// values belong to the row being added until post() stores it.
QByteArray utilityList(const QList<UtilityRow>& rows) {
    MemTable utilities;
    initUpdateList(utilities);
    utilities.open();
    for (const UtilityRow& row : rows) {
        utilities.append();
        utilities.setValue("exename", row.exeName);
        utilities.setValue("cloudversion", row.offered);
        if (row.description) utilities.setValue("Description", row.description);
        utilities.post();
    }
    return writeTableDocument(utilities);
}

const char kPe117[] = "fuzz/peversion/corpus/pe32_2_4_0_117.exe";
const char kPe7[] = "tests/common/fixtures/pe/v7_0_3_12_x64.exe";

}  // namespace

// Four stages in one window: an older program installed, none installed, an empty reply, and an
// unreadable version. Each stage changes a file on disk or on the server and then visits the page
// again, so their order matters.
TEST_F(UpdatePages, NorvaneListFromTheVersionReply) {
    serve("exeversion.txt",
          "exeversion=2.4.0.120\r\ndbversion=431\r\nDescription=Client program\r\n");
    install(kPe117, "norvane.exe");
    start();
    MemTable& l = list(Page::Versions);
    // The reply describes one program as name=value lines, and the page turns it into a single
    // row. The installed version does not come from the reply but from norvane.exe in the program
    // folder.
    ASSERT_EQ(l.recordCount(), 1);
    EXPECT_EQ(l.asString("currentversion"), "2.4.0.117");
    EXPECT_EQ(l.asString("cloudversion"), "2.4.0.120");
    EXPECT_EQ(l.asInt("RequiredDBVersion"), 431);
    EXPECT_EQ(l.asString("Description"), "Client program");
    // Without a MajorVersion argument at the start, the query carries 0 for both version parts.
    EXPECT_EQ(server.lastRequest().target,
              "/exeversion?exename=norvane&majorversion=0&minorversion=0");
    EXPECT_TRUE(installedDrawnRed("DBViewVersions"));
    EXPECT_EQ(menuEntry().caption, "&Download && Update");
    EXPECT_TRUE(menuEntry().enabled);

    // Not installed: offered for installation, nothing red.
    QFile::remove(path("norvane.exe"));
    list(Page::Versions);
    EXPECT_TRUE(win->activeUpdateList().asString("currentversion").isEmpty());
    EXPECT_FALSE(installedDrawnRed("DBViewVersions"));
    EXPECT_EQ(menuEntry().caption, "&Download && Install");
    EXPECT_TRUE(menuEntry().enabled);

    // An empty reply: nothing offered.
    install(kPe117, "norvane.exe");
    // The program is back in place before the reply is emptied, so the caption stays "Update"
    // while the entry is disabled. This shows that the caption follows the installed file and the
    // enabled state follows the offer.
    serve("exeversion.txt", "");
    MemTable& again = list(Page::Versions);
    // With no description in the reply the row falls back to this fixed text, and the row itself
    // stays.
    EXPECT_EQ(again.asString("Description"), "Norvane Application");
    EXPECT_TRUE(again.asString("cloudversion").isEmpty());
    EXPECT_EQ(menuEntry().caption, "&Download && Update");
    EXPECT_FALSE(menuEntry().enabled);

    // An offered version that cannot be read is drawn plainly and not offered.
    serve("exeversion.txt", "exeversion=2.4.x.9\n");
    list(Page::Versions);
    EXPECT_FALSE(installedDrawnRed("DBViewVersions"));
    EXPECT_FALSE(menuEntry().enabled);
    // The prompts were not cleared in between, so this covers the four stages together: none of
    // them showed a message.
    EXPECT_TRUE(prompts->shown.isEmpty());
}

// The text "abc" does not fit the integer field for the database version. The user gets one error
// box, which names the field by its caption and not by its column name RequiredDBVersion.
TEST_F(UpdatePages, MajorVersionAndABadDatabaseVersion) {
    serve("exeversion.txt", "exeversion=2.4.0.120\ndbversion=abc\n");
    start({"MajorVersion=12"});
    list(Page::Versions);
    EXPECT_EQ(server.lastRequest().target,
              "/exeversion?exename=norvane&majorversion=12&minorversion=0");
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].text,
              "'abc' is not a valid integer value for field 'Required DB Version'");
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
}

// The reply has no dbversion line, so the field stays null, which is different from 0. That must
// not keep the program from being offered or downloaded, even when a major version was asked for.
TEST_F(UpdatePages, MajorVersionWithoutARequiredDatabaseVersionStillDownloads) {
    serve("exeversion.txt", "exeversion=2.4.0.120\nDescription=Client program\n");
    QFile newer(sourcePath(kPe7));
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    const QByteArray offered = newer.readAll();
    offer("norvane", offered);
    start({"MajorVersion=12"});
    MemTable& l = list(Page::Versions);
    EXPECT_TRUE(l.cell(0, "RequiredDBVersion").isNull());
    EXPECT_TRUE(menuEntry().enabled);
    child<QAction>("mnuDownload")->trigger();
    EXPECT_EQ(readAll(path("norvane.exe")), offered);
    EXPECT_EQ(prompts->texts(), QStringList{"You will need to restart Norvane"});
}

TEST_F(UpdatePages, UtilityListAndAServerThatGoesAway) {
    // The first program has an empty offered version and is not installed. Its row is still
    // listed, but with a text made from its name in place of "Label printing".
    serve("exeupdatedata.json", utilityList({{"labelprint", "", "Label printing"},
                                             {"dbupdcloud", "7.0.3.13", "Database updater"}}));
    install(kPe7, "dbupdcloud.exe");
    start();
    MemTable& l = list(Page::UtilityUpdates);
    ASSERT_EQ(l.recordCount(), 2);
    EXPECT_EQ(l.cell(0, "Description").toString(), "Application (labelprint)");
    EXPECT_EQ(l.cell(1, "Description").toString(), "Database updater");
    EXPECT_EQ(l.cell(1, "currentversion").toString(), "7.0.3.12");
    EXPECT_EQ(server.lastRequest().target, "/exeupdatedata?majorversion=0&minorversion=0");

    // The server goes away: the list of the earlier visit stays.
    server.setReply("/exeupdatedata", StandInReply(404, "gone"));
    EXPECT_EQ(list(Page::UtilityUpdates).recordCount(), 2);
    // A reply that is not a table: its error, and the list still stays.
    server.setReply("/exeupdatedata", StandInReply(200, "{\"FDBS\":"));
    EXPECT_EQ(list(Page::UtilityUpdates).recordCount(), 2);
    // Counts the messages since the start: the 404 gave none, and the broken table document gave
    // this one.
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
}

// The installed file is replaced four times in one folder, so each round finds the backups of the
// rounds before it. That is what drives the numbering of the backup names.
TEST_F(UpdatePages, InstallUpdateAndBackupNames) {
    serve("exeversion.txt", "exeversion=2.4.0.120\n");
    QFile newer(sourcePath(kPe7));
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    const QByteArray offered = newer.readAll();
    offer("norvane", offered);
    start();

    // First install: no backup, executable, the row shows the new version.
    list(Page::Versions);
    child<QAction>("mnuDownload")->trigger();
    EXPECT_EQ(readAll(path("norvane.exe")), offered);
    // The offered file was written as plain data, so the right to execute has to come from the
    // installation.
    EXPECT_TRUE(QFile::permissions(path("norvane.exe")) & QFile::ExeOwner);
    EXPECT_EQ(win->activeUpdateList().asString("currentversion"), "7.0.3.12");
    EXPECT_EQ(prompts->texts(), QStringList{"You will need to restart Norvane"});

    // Updates of the same version: _240117, then _240117_1, then _240117_2.
    for (const char* backup :
         {"norvane_240117.exe", "norvane_240117_1.exe", "norvane_240117_2.exe"}) {
        install(kPe117, "norvane.exe");
        // Takes the right to execute away, unlike after the first install, so the checks below can
        // tell carried-over permissions from the ones a new file gets.
        QFile::setPermissions(path("norvane.exe"), QFile::ReadOwner | QFile::WriteOwner);
        list(Page::Versions);
        child<QAction>("mnuDownload")->trigger();
        EXPECT_TRUE(QFile::exists(path(backup))) << backup;
        EXPECT_EQ(readAll(path("norvane.exe")), offered);
        // The replaced file's permissions go to the new one.
        const QFile::Permissions perms = QFile::permissions(path("norvane.exe"));
        EXPECT_TRUE(perms & QFile::WriteOwner);
        EXPECT_FALSE(perms & (QFile::ExeOwner | QFile::ReadOther));
    }
    // Files starting with a dot are listed only with QDir::Hidden; without it a hidden scratch
    // file would go unnoticed.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.download"}, QDir::Hidden | QDir::Files).isEmpty());
}

// One installed program whose download breaks off, and two rows whose names must not be used as
// file names. The three are offered in one list, and the current row decides which one is
// downloaded.
TEST_F(UpdatePages, FailedOrRefusedDownloadsLeaveTheInstalledFileAlone) {
    serve("exeupdatedata.json",
          utilityList({{"dbupdcloud", "9.0.0.0"}, {"../evil", "9.0.0.0"}, {"-rf", "9.0.0.0"}}));
    install(kPe7, "dbupdcloud.exe");
    const QByteArray installed = readAll(path("dbupdcloud.exe"));
    // The body is 3 MiB (3 << 20 bytes) and the connection is dropped after 1 MiB, so the transfer
    // has begun and written data when it fails.
    StandInReply cut(200, std::string(3 << 20, 'x'), "application/octet-stream");
    cut.kind = StandInReply::Kind::Drop;
    cut.dropAfter = 1 << 20;
    server.setReply("/filedownload", cut);
    start();
    MemTable& l = list(Page::UtilityUpdates);
    ASSERT_EQ(l.recordCount(), 3);

    // Cut in the middle: the error is shown, nothing changes.
    l.first();
    child<QAction>("mnuDownload")->trigger();
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    EXPECT_EQ(readAll(path("dbupdcloud.exe")), installed);
    const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Only the installed file may carry this name. A backup or a partly written scratch file would
    // make it two.
    EXPECT_EQ(leftovers.filter("dbupdcloud").size(), 1) << leftovers.join(' ').toStdString();

    // Names that would reach outside the folder are refused before any request.
    server.clearRequests();
    // Rows count from 0, so these are "../evil", which climbs out of the folder, and "-rf", which
    // reads like a command option.
    for (int row : {1, 2}) {
        l.moveTo(row);
        child<QAction>("mnuDownload")->trigger();
        EXPECT_TRUE(prompts->shown.last().text.contains("is not a program name"))
            << prompts->shown.last().text.toStdString();
    }
    EXPECT_TRUE(server.requests().empty());
    // Looks in the parent of the program folder, where "../evil" plus ".exe" would have ended up.
    EXPECT_FALSE(QFile::exists(dir.path() + "/../evil.exe"));
}

// ESC in the waiting window ends a download that trickles in, and a
// cancelled download installs nothing and leaves no scratch file behind.
TEST_F(UpdatePages, EscCancelsADownloadAndInstallsNothing) {
    serve("exeupdatedata.json", utilityList({{"dbupdcloud", "9.0.0.0"}}));
    install(kPe7, "dbupdcloud.exe");
    const QByteArray installed = readAll(path("dbupdcloud.exe"));
    StandInReply trickle(200, std::string(200, 'x'), "application/octet-stream");
    trickle.kind = StandInReply::Kind::Trickle;
    trickle.trickleMs = 40;  // 8 s for the whole file
    server.setReply("/filedownload", trickle);
    start();
    MemTable& l = list(Page::UtilityUpdates);
    ASSERT_EQ(l.recordCount(), 1);

    bool pressed = false;
    // The trigger below does not return until the download has ended, so the key press has to be
    // queued beforehand and runs inside the wait. At 500 ms of about 8 s (200 steps of 40 ms) the
    // transfer is well under way.
    QTimer::singleShot(500, win.get(), [this, &pressed] {
        // Without a waiting window no key is sent and pressed stays false, so the test fails at
        // the check below instead of passing a null window to keyClick.
        if (!progressWindow()) return;
        QTest::keyClick(progressWindow(), Qt::Key_Escape);
        pressed = true;
    });
    child<QAction>("mnuDownload")->trigger();
    EXPECT_TRUE(pressed);
    ASSERT_EQ(prompts->shown.size(), 1);
    // Cancelling is reported with its own text, so it can be told from a failed transfer.
    EXPECT_EQ(prompts->shown[0].text, httpCancelledText());
    EXPECT_EQ(readAll(path("dbupdcloud.exe")), installed);
    const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers.filter("dbupdcloud").size(), 1) << leftovers.join(' ').toStdString();
    EXPECT_EQ(l.asString("currentversion"), QStringLiteral("7.0.3.12"));
}

TEST_F(UpdatePages, UntrustedServerInstallsNothing) {
    StandInServer https(StandInServer::Scheme::Https);
    serve("exeversion.txt", "exeversion=2.4.0.120\n");
    https.loadContentFixtures(content.path());
    https.setDownloadFolder(programs.path());
    offer("norvane", "MZ not really a program");
    // Takes over from the fixture's address for the length of this test. It has to be set before
    // start(), or the window would talk to the plain server.
    ScopedEnv cloudHost("NORVANE_CLOUDHOST", https.baseUrl().toUtf8());
    start();
    MemTable& l = list(Page::Versions);
    EXPECT_TRUE(l.asString("cloudversion").isEmpty());  // the version query failed too
    // The failed query left the row without an offered version. One is entered by hand so that the
    // download itself is put to the test, and not just the missing offer.
    l.edit();
    l.setValue("cloudversion", "9.9.9.9");
    l.post();
    child<QAction>("mnuDownload")->trigger();
    EXPECT_FALSE(QFile::exists(path("norvane.exe")));
    EXPECT_TRUE(https.requests().empty());  // no request got past the handshake
}

// The offered version equals the one in the file, so there is nothing to update: no red, and the
// entry reads "Update" but is disabled.
TEST_F(UpdatePages, OwnRowReadsTheRunningProgram) {
    // Our program in the folder at the offered version, with no ".exe".
    serve("exeupdatedata.json", utilityList({{"norvaneconfig", NRV_PROGRAM_VERSION}}));
    ASSERT_TRUE(QFile::copy(NRV_PROGRAM_FILE, path("norvaneconfig")));
    // Has to be set before start(), which hands over the window before it is shown. It makes the
    // pages take the copy in the test folder for the running program; otherwise they would not
    // look at that file.
    beforeShow = [&](MainWindow& w) {
        for (auto* page : w.findChildren<UpdatesPage*>())
            page->setRunningProgram(path("norvaneconfig"));
    };
    start();
    MemTable& l = list(Page::UtilityUpdates);
    ASSERT_EQ(l.recordCount(), 1);
    EXPECT_EQ(l.asString("currentversion"), NRV_PROGRAM_VERSION);
    EXPECT_FALSE(installedDrawnRed("DBViewUtilities"));
    EXPECT_EQ(menuEntry().caption, "&Download && Update");
    EXPECT_FALSE(menuEntry().enabled);
}

// Updating the running program differs from updating another one: the file has no ".exe", and the
// window closes after the message because the old build is still the one running.
TEST_F(UpdatePages, SelfUpdateReplacesTheRunningFileAndCloses) {
    serve("exeupdatedata.json", utilityList({{"norvaneconfig", "9.0.0.0"}}));
    const QByteArray build = readAll(QStringLiteral(NRV_PROGRAM_FILE));
    offer("norvaneconfig", build);
    ASSERT_TRUE(writeAll(path("norvaneconfig"), "old build"));
    // Gives the old file a right to execute for others, which a freshly written file would not
    // normally have. Finding it on the new file shows that the permissions were carried over.
    QFile::setPermissions(path("norvaneconfig"), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther);
    beforeShow = [&](MainWindow& w) {
        for (auto* page : w.findChildren<UpdatesPage*>())
            page->setRunningProgram(path("norvaneconfig"));
    };
    start();
    list(Page::UtilityUpdates);
    child<QAction>("mnuDownload")->trigger();
    EXPECT_EQ(readAll(path("norvaneconfig")), build);
    EXPECT_EQ(readAll(path("norvaneconfig_")), "old build");  // no version: suffix "_"
    EXPECT_TRUE(QFile::permissions(path("norvaneconfig")) & QFile::ExeOther);
    EXPECT_EQ(prompts->texts(),
              QStringList{"Norvane Client Configuration has been updated and will now close, "
                          "please restart"});
    // The window may close only after the trigger has returned, so the event loop gets up to two
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !win->isVisible(); }, 2000));
}

// Each body is offered as the new version of the running program and has to be turned down with
// its own reason. The installed file is a full build, so a replacement by one of them would show
// up in the byte comparison.
TEST_F(UpdatePages, SelfUpdateRefusesWhatCannotRunHere) {
    const QByteArray build = readAll(QStringLiteral(NRV_PROGRAM_FILE));
    // The bytes changed below lie in the file header, and the last case halves the file. This
    // makes sure there is enough file for both.
    ASSERT_GT(build.size(), 4096);
    QByteArray otherMachine = build;
    // The field is two bytes at offset 18, low byte first: 183 followed by 0 reads as 183, the
    // number expected in the message.
    otherMachine[18] = char(183);  // e_machine: AArch64
    otherMachine[19] = 0;
    QByteArray otherClass = build;
    otherClass[4] = 1;  // 32-bit
    // Each entry has a label for the failure trace, the bytes to offer, and the piece of the
    // message that tells this refusal from the others. The halved build keeps an intact header, so
    // it gets past the machine and class checks and fails only for want of the version note.
    const struct {
        const char* name;
        QByteArray body;
        const char* named;
    } bodies[] = {
        {"error page", "<html><body>Internal error</body></html>", "beginning \"<html><body>"},
        {"Windows build", readAll(sourcePath(kPe7)), "a Windows program"},
        {"other machine", otherMachine, "machine type 183"},
        {"other class", otherClass, "32-bit ELF"},
        {"cut short", build.left(build.size() / 2), "without our version note"},
    };
    serve("exeupdatedata.json", utilityList({{"norvaneconfig", "9.0.0.0"}}));
    ASSERT_TRUE(writeAll(path("norvaneconfig"), build));
    beforeShow = [&](MainWindow& w) {
        for (auto* page : w.findChildren<UpdatesPage*>())
            page->setRunningProgram(path("norvaneconfig"));
    };
    start();
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.name);
        offer("norvaneconfig", b.body);
        list(Page::UtilityUpdates);
        // Cleared after the page visit and before the download, so the count below is that of this
        // one download.
        prompts->shown.clear();
        child<QAction>("mnuDownload")->trigger();
        EXPECT_EQ(readAll(path("norvaneconfig")), build);
        ASSERT_EQ(prompts->shown.size(), 1);
        EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
        const QString text = prompts->shown[0].text;
        EXPECT_TRUE(text.contains("is not a program for this computer")) << text.toStdString();
        EXPECT_TRUE(text.contains(b.named)) << text.toStdString();
        EXPECT_TRUE(text.contains("Nothing was replaced")) << text.toStdString();
        // A successful self-update closes the window; a refused one must leave it open.
        EXPECT_TRUE(win->isVisible());
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Looked at once after the five rounds: a backup or scratch file left by one of them would
    // still be here.
    EXPECT_EQ(files.filter("norvaneconfig").size(), 1) << files.join(' ').toStdString();
}

TEST(ProgramVersion, OurOwnFileCarriesItsVersionAndDamageNeverMisleads) {
    EXPECT_EQ(getVersion(QStringLiteral(NRV_PROGRAM_FILE)), QStringLiteral(NRV_PROGRAM_VERSION));
    const QByteArray program = readAll(QStringLiteral(NRV_PROGRAM_FILE));
    ASSERT_GT(program.size(), 4096);
    // Cut anywhere, or with its section table pointing elsewhere: the real
    // version or nothing, never something else.
    QList<QByteArray> damaged;
    // The cuts fall inside the four-byte magic number (3), right after the identification bytes
    // (16), one byte short of the 64-byte header (63), in the middle, and just before the last
    // byte.
    for (qsizetype cut :
         {qsizetype(3), qsizetype(16), qsizetype(63), program.size() / 2, program.size() - 1})
        damaged << program.left(cut);
    // Offsets for the section table: none, an odd one inside the header, the exact end of the
    // file, and the largest 64-bit value, where adding a size to it would wrap around.
    for (quint64 shoff : {quint64(0), quint64(1), quint64(program.size()), ~quint64(0)}) {
        QByteArray bad = program;
        // 0x28 is where a 64-bit ELF header keeps the offset of its section table. The bytes are
        // copied in the order of the machine running the test.
        std::memcpy(bad.data() + 0x28, &shoff, sizeof shoff);
        damaged << bad;
    }
    for (const QByteArray& bytes : damaged) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QString v = readFileVersion(buffer);
        EXPECT_TRUE(v.isEmpty() || v == QStringLiteral(NRV_PROGRAM_VERSION)) << v.toStdString();
    }
}

TEST_F(UpdatePages, PlainHttpContentServerIsRefusedBeforeAnyRequest) {
    ScopedEnv cloudHost("NORVANE_CLOUDHOST", "http://content.example.com");
    start();
    list(Page::Versions);
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown[0].text.contains("NORVANE_CLOUDHOST"))
        << prompts->shown[0].text.toStdString();
    // The fixture's server is still running, so an empty log also shows that the page did not turn
    // to it instead.
    EXPECT_TRUE(server.requests().empty());
}

// Goes through the failures in order: a missing program, an unreachable server for both lists and
// a download, then recovery. The utility list is fetched successfully before the address changes,
// since the note about old data needs an earlier fetch.
TEST_F(UpdatePages, EveryFailedFetchSaysWhatFailedAndWhy) {
    serve("exeupdatedata.json", utilityList({{"dbupdcloud", "9.0.0.0"}}));
    serve("exeversion.txt", "exeversion=2.4.0.120\n");
    start();
    // What the page says above its list (nothing when the last fetch worked).
    auto status = [&](Page page) {
        auto* p = win->findChild<QWidget*>(pageObjectName(page));
        auto* label = p ? p->findChild<QLabel*>("lblListStatus") : nullptr;
        // A missing label gives a text, not an empty string, so the checks for an empty status
        // fail instead of passing unnoticed.
        if (!label) return QStringLiteral("(no status line)");
        // isVisibleTo() asks whether the label would show if its page did, so the answer does not
        // depend on which page is in front.
        return label->isVisibleTo(p) ? label->text() : QString();
    };

    // A program the server does not have: the error box names the program,
    // the address and the server's answer.
    list(Page::Versions);
    EXPECT_TRUE(status(Page::Versions).isEmpty());
    // No program was put in the download folder, so the server answers this request with 404.
    child<QAction>("mnuDownload")->trigger();
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_EQ(prompts->shown[0].kind, MsgKind::Error);
    const QString notFound = prompts->shown[0].text;
    EXPECT_TRUE(notFound.contains("norvane.exe")) << notFound.toStdString();
    EXPECT_TRUE(notFound.contains(server.url("/filedownload?exename=norvane")))
        << notFound.toStdString();
    EXPECT_TRUE(notFound.contains("404 Not Found")) << notFound.toStdString();
    EXPECT_FALSE(QFile::exists(path("norvane.exe")));

    // The utility list once fetched, then the server gone (a refused
    // connection): the list stays, and the page says why and since when.
    EXPECT_EQ(list(Page::UtilityUpdates).recordCount(), 1);
    EXPECT_TRUE(status(Page::UtilityUpdates).isEmpty());
    const int closedPort = unusedLoopbackPort();
    // Held in an optional so that the changed address can be ended in the middle of the test.
    std::optional<ScopedEnv> gone;
    gone.emplace("NORVANE_CLOUDHOST",
                 QStringLiteral("http://127.0.0.1:%1").arg(closedPort).toUtf8());
    EXPECT_EQ(list(Page::UtilityUpdates).recordCount(), 1);
    const QString stale = status(Page::UtilityUpdates);
    EXPECT_TRUE(stale.contains("could not be reached")) << stale.toStdString();
    EXPECT_TRUE(stale.contains(QString::number(closedPort))) << stale.toStdString();
    EXPECT_TRUE(stale.contains("fetched at")) << stale.toStdString();

    // The Norvane list keeps its single row and says why it has no offer.
    EXPECT_EQ(list(Page::Versions).recordCount(), 1);
    EXPECT_TRUE(status(Page::Versions).contains("could not be reached"))
        << status(Page::Versions).toStdString();
    // The download through the closed port fails aloud too.
    win->activeUpdateList().edit();
    win->activeUpdateList().setValue("cloudversion", "9.9.9.9");
    win->activeUpdateList().post();
    prompts->shown.clear();
    child<QAction>("mnuDownload")->trigger();
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown[0].text.contains("could not be reached"))
        << prompts->shown[0].text.toStdString();

    // Back again: the notes go.
    gone.reset();
    list(Page::UtilityUpdates);
    EXPECT_TRUE(status(Page::UtilityUpdates).isEmpty());
}

// Start-up mode 5 opens on "Norvane Updates": the list is fetched as when the
// user turns to the page.
TEST_F(UpdatePages, StartUpModeFiveShowsTheListAtOnce) {
    serve("exeversion.txt", "exeversion=2.4.0.120\nDescription=Client program\n");
    start({"configindex=5"});
    ASSERT_EQ(win->activePage(), Page::Versions);
    // list() is not used here because turning to the page would start a fetch of its own. The test
    // waits for the request that the start-up itself sends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 5000));
    EXPECT_EQ(server.lastRequest().path, "/exeversion");
    const MemTable& l = win->activeUpdateList();
    ASSERT_EQ(l.recordCount(), 1);
    EXPECT_EQ(l.asString("cloudversion"), "2.4.0.120");
    EXPECT_EQ(l.asString("Description"), "Client program");
    EXPECT_EQ(menuEntry().caption, "&Download && Install");
    EXPECT_TRUE(menuEntry().enabled);
}
