/*
 * Checks what the backup, restore and new-database file dialogs propose, and how a restore picks
 * its two files. The proposals are plain functions of a database path, so they are compared field
 * by field in tables of cases. The choice of files runs through scripted prompts, where queued
 * file names stand for the user's picks.
 */
#include <gtest/gtest.h>

#include "FbFixture.h"
#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "app/BackupRestoreDialogs.h"

using namespace nrv;
using namespace nrv::test;

TEST(BackupRestoreDialogs, ProposedNamesFoldersAndFilters) {
    struct Case {
        const char* path;
        const char* folder;
        const char* backupName;
        const char* restoreDb;
        const char* restoreBackup;
    };
    // Windows and Unix paths are both split, whatever system the test runs on. Only the last
    // extension goes, so SALES.2024.FDB gives SALES.2024; a dot in a folder name such as fire.bird
    // does not count, and a bare "D:" is a folder too.
    const Case cases[] = {
        {"D:\\Data\\SALES.FDB", "D:\\Data\\", "SALES", "SALES.fdb", "SALES.fbk"},
        {"D:\\Data\\SALES", "D:\\Data\\", "SALES", "SALES.fdb", "SALES.fbk"},
        {"/srv/firebird/sales.fdb", "/srv/firebird/", "sales", "sales.fdb", "sales.fbk"},
        {"/srv/fire.bird/SALES", "/srv/fire.bird/", "SALES", "SALES.fdb", "SALES.fbk"},
        {"D:SALES.2024.FDB", "D:", "SALES.2024", "SALES.2024.fdb", "SALES.2024.fbk"},
    };
    for (const Case& c : cases) {
        const FileDialogOptions b = backupSaveDialog(c.path);
        EXPECT_EQ(b.initialDir, c.folder) << c.path;
        EXPECT_EQ(b.fileName, c.backupName) << c.path;
        EXPECT_EQ(b.defaultExt, "fbk");
        // Beside the plain type, the compressed one the nightly job makes.
        EXPECT_EQ(b.filter,
                  "Firebird Backup Files|*.fbk|Compressed Firebird backup|*.fbk.zst|All File|*.*");
        EXPECT_TRUE(b.overwritePrompt);

        const FileDialogOptions s = restoreSaveDialog(c.path);
        EXPECT_EQ(s.title, "Restore to Database filename");
        EXPECT_EQ(s.initialDir, c.folder) << c.path;
        EXPECT_EQ(s.fileName, c.restoreDb) << c.path;
        EXPECT_EQ(s.defaultExt, "fdb");
        EXPECT_EQ(s.filter, "Firebird Database Files|*.fdb|All File|*.*");
        // An existing file is refused afterwards, so the dialog asks nothing.
        EXPECT_FALSE(s.overwritePrompt);

        const FileDialogOptions o = restoreOpenDialog(c.path);
        EXPECT_EQ(o.title, "Please select a backup file (.fbk)");
        EXPECT_EQ(o.initialDir, c.folder) << c.path;
        EXPECT_EQ(o.fileName, c.restoreBackup) << c.path;
        EXPECT_EQ(o.defaultExt, "fbk");
        EXPECT_EQ(o.filter, "Firebird Backup Files|*.fbk;*.fbk.zst|All File|*.*");
    }
}

TEST(BackupRestoreDialogs, RestoreOntoAnExistingFileIsRefusedBeforeAnyServiceCall) {
    // The existing file holds plain text, so a change to it would show in the comparison further
    // down.
    DbFolder dir;
    const QString existing = dir.path("SALES.fdb");
    ASSERT_TRUE(writeAll(existing, "not a database, and must stay as it is"));
    {
        ScriptedPrompts prompts;
        // The two picks are used up in order: first the backup to read, then the database to
        // create.
        prompts.chooseFile(dir.path("SALES.fbk"));
        prompts.chooseFile(existing);
        EXPECT_FALSE(chooseRestoreFiles(existing).has_value());
        // Both dialogs were shown, so the refusal comes after the second pick.
        ASSERT_EQ(prompts.dialogs.size(), 2);
        EXPECT_EQ(prompts.dialogs[0].title, "Please select a backup file (.fbk)");
        EXPECT_EQ(prompts.dialogs[1].title, "Restore to Database filename");
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text,
                  "The database file you have specified already exists, please choose a "
                  "different filename or path");
        EXPECT_EQ(prompts.shown[0].kind, MsgKind::Information);
    }
    EXPECT_EQ(readAll(existing), "not a database, and must stay as it is");

    {  // Cancel in either dialog stops quietly.
        ScriptedPrompts prompts;
        // With nothing queued, the first dialog counts as cancelled and the second is not opened.
        EXPECT_FALSE(chooseRestoreFiles(existing).has_value());
        EXPECT_EQ(prompts.dialogs.size(), 1);
        prompts.chooseFile(dir.path("SALES.fbk"));
        EXPECT_FALSE(chooseRestoreFiles(existing).has_value());
        // One dialog from the first run and two from this one, where the backup is picked and the
        // second dialog cancelled.
        EXPECT_EQ(prompts.dialogs.size(), 3);
        EXPECT_TRUE(prompts.shown.isEmpty());
    }
    {
        // A target that does not exist yet goes through, and both picks come back unchanged.
        ScriptedPrompts prompts;
        prompts.chooseFile(dir.path("SALES.fbk"));
        prompts.chooseFile(dir.path("NEW.fdb"));
        const auto files = chooseRestoreFiles(existing);
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->backupFile, dir.path("SALES.fbk"));
        EXPECT_EQ(files->databaseFile, dir.path("NEW.fdb"));
    }
}

// The proposal is the source's base name with "_copy.fdb", whatever extension the source had:
// SALES.GDB gives SALES_copy.fdb. A source without a folder leaves the start folder empty.
TEST(BackupRestoreDialogs, NewDatabaseSaveDialogProposesTheSourceNameWithCopy) {
    const struct {
        const char* source;
        const char* folder;
        const char* proposed;
    } cases[] = {
        {"D:\\Data\\SALES.FDB", "D:\\Data\\", "SALES_copy.fdb"},
        {"D:\\Data\\SALES", "D:\\Data\\", "SALES_copy.fdb"},
        {"/srv/fb.data/sales.fdb", "/srv/fb.data/", "sales_copy.fdb"},
        {"SALES.GDB", "", "SALES_copy.fdb"},
    };
    for (const auto& c : cases) {
        const FileDialogOptions d = newDatabaseSaveDialog(QString::fromLatin1(c.source));
        EXPECT_EQ(d.title, "Database filename") << c.source;
        EXPECT_EQ(d.initialDir, c.folder) << c.source;
        EXPECT_EQ(d.fileName, c.proposed) << c.source;
        EXPECT_EQ(d.defaultExt, "fdb") << c.source;
        EXPECT_EQ(d.filter, "Firebird Database Files|*.fdb|All File|*.*") << c.source;
        // As with the restore, this dialog does not ask about overwriting.
        EXPECT_FALSE(d.overwritePrompt) << c.source;
    }
}
