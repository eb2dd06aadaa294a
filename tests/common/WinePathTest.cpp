// Paths made on this computer, written back the way the Windows side reaches
// them through a Wine prefix laid out as wineboot leaves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "WinePrefixFixture.h"
#include "common/platform/WinePath.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// symlink stores the target text as given, so a relative target counts from the folder that holds
// the link. A failed ASSERT_EQ leaves this helper but not the test that called it, which goes on,
// marked as failed.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0)
        << at.toStdString();
}

}  // namespace

TEST(WinePath, ANewFileInsideADriveIsWrittenInThatDrivesForm) {
    WinePrefixFixture wine;
    const QString data = QFileInfo(wine.onDriveC("Norvane/Data/MAIN.FDB")).path();
    QTemporaryDir elsewhere;
    // D: names the same folder as C:, and a link outside the prefix leads
    // into drive C.
    link(QStringLiteral("../drive_c"), wine.prefix() + "/dosdevices/d:");
    // The target is absolute because this link stands in another temporary folder, outside the
    // prefix.
    link(wine.prefix() + "/drive_c/Norvane", elsewhere.filePath("shortcut"));
    // `like` is the source path whose spelling the answer follows for as long as its folders
    // match, ignoring case. In "c:/NORVANE/Other/../data/main.fdb", "Other/.." cancels out, and
    // NORVANE and data keep the source's letters. Under "C:\norvane\Archive" the match ends after
    // norvane, so Data and New come from the disk. An `expected` without a value means that no
    // drive reaches the path.
    const struct {
        const char* name;
        QString path;
        QString like;
        std::optional<QString> expected;
    } cases[] = {
        {"folders as the source spells them", data + "/copy.fdb", "C:\\Norvane\\DATA\\MAIN.FDB",
         "C:\\Norvane\\DATA\\copy.fdb"},
        {"drive letter as the source spells it, slashes or not", data + "/copy.fdb",
         "c:/NORVANE/Other/../data/main.fdb", "c:\\NORVANE\\data\\copy.fdb"},
        {"only the folders that match", data + "/New/x.fdb", "C:\\norvane\\Archive\\MAIN.FDB",
         "C:\\norvane\\Data\\New\\x.fdb"},
        {"the source on another drive: the disk's spelling", data + "/copy.fdb",
         "E:\\Norvane\\DATA\\MAIN.FDB", "C:\\Norvane\\Data\\copy.fdb"},
        {"two drives for one folder: the source's", data + "/copy.fdb", "d:\\NORVANE\\MAIN.FDB",
         "d:\\NORVANE\\Data\\copy.fdb"},
        {"reached through a link", elsewhere.filePath("shortcut/Data/copy.fdb"), QString(),
         "C:\\Norvane\\Data\\copy.fdb"},
        {"outside every drive", elsewhere.filePath("copy.fdb"), "C:\\Norvane\\DATA\\MAIN.FDB",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsDrivePath(c.path, c.like, wine.prefix()), c.expected);
    }

    // Z:, the whole file system, holds what no nearer drive does.
    link(QStringLiteral("/"), wine.prefix() + "/dosdevices/z:");
    // The new file does not exist, and canonicalFilePath gives an empty string for such a path, so
    // the folder is resolved first and the name added afterwards.
    const QString outside = QFileInfo(elsewhere.path()).canonicalFilePath() + "/copy.fdb";
    EXPECT_EQ(windowsDrivePath(outside, {}, wine.prefix()),
              "Z:" + QString(outside).replace('/', '\\'));
    // C:, D: and Z: now lead to this folder and no source says which to take; C: must be the
    // answer.
    EXPECT_EQ(windowsDrivePath(data + "/copy.fdb", {}, wine.prefix()),
              QStringLiteral("C:\\Norvane\\Data\\copy.fdb"));
}

TEST(WinePath, OnlyARecordOfTheWindowsSideTakesTheDriveForm) {
    WinePrefixFixture wine;
    const QString data = QFileInfo(wine.onDriveC("Norvane/Data/MAIN.FDB")).path();
    QTemporaryDir elsewhere;
    const RecordedPath windows =
        recordedDatabasePath(data + "/copy.fdb", "C:\\Norvane\\Data\\MAIN.FDB", wine.prefix());
    EXPECT_EQ(windows.path, "C:\\Norvane\\Data\\copy.fdb");
    EXPECT_TRUE(windows.problem.isEmpty());
    // A record in this computer's own form stays in it.
    const RecordedPath own =
        recordedDatabasePath(data + "/copy.fdb", data + "/MAIN.FDB", wine.prefix());
    EXPECT_EQ(own.path, data + "/copy.fdb");
    EXPECT_TRUE(own.problem.isEmpty());
    // This test makes no Z: link, so no drive leads to this folder. The path comes back unchanged,
    // together with a problem text that names it.
    const QString lost = elsewhere.filePath("copy.fdb");
    const RecordedPath unreachable =
        recordedDatabasePath(lost, "C:\\Norvane\\Data\\MAIN.FDB", wine.prefix());
    EXPECT_EQ(unreachable.path, lost);
    EXPECT_TRUE(unreachable.problem.startsWith("The Windows side cannot open " + lost))
        << unreachable.problem.toStdString();
}
