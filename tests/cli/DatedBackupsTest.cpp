// The dated backups of a company in a folder that others share: what counts
// as one, what --keep may remove, and what a mark of verification vouches
// for. Real folders, files, links and pipes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "SharedFolder.h"
#include "TempDir.h"
#include "cli/DatedBackups.h"

namespace nrv::test {
namespace {

const QDateTime kNow = QDateTime(QDate(2025, 6, 1), QTime(12, 0));

bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList paths(const QList<DatedBackups::Backup>& backups) {
    QStringList list;
    for (const DatedBackups::Backup& b : backups) list << b.path;
    return list;
}

class DatedBackupsFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // A backup with bytes in it, as a run of this user makes one.
    void backup(const QString& name) {
        ASSERT_TRUE(writeAll(path(name), "backup " + name.toUtf8())) << name.toStdString();
    }

    QTemporaryDir dir_;
};

// Only a regular file of this user with bytes in it, under a name this
// program writes, is a backup: what others may plant under such a name
// (empty files, links, pipes, folders, files of their own) is never counted
// and never removed.
TEST_F(DatedBackupsFolder, OnlyThisUsersWholeFilesCountAndGo) {
    NRV_REQUIRE_ROOT("to plant another user's file");
    enum Kind { File, Empty, LinkToBackup, Dangling, Pipe, Folder, OtherUsers };
    struct Planted {
        const char* name;
        Kind kind;
        bool counts;
    };
    const Planted planted[] = {
        {"ACME.FDB.20240101-020000.fbk", File, true},
        {"ACME.FDB.20240102-020000.fbk.zst", File, true},
        // An earlier version's name; those versions never compressed.
        {"ACME-20240103-020000.fbk", File, true},
        {"ACME-20240103-030000.fbk.zst", File, false},
        {"ACME.FDB.20240104-020000.fbk", Empty, false},
        {"ACME.FDB.20240105-020000.fbk", LinkToBackup, false},
        {"ACME.FDB.20240106-020000.fbk.zst", Dangling, false},
        {"ACME.FDB.20240107-020000.fbk", Pipe, false},
        {"ACME.FDB.20240108-020000.fbk", Folder, false},
        {"ACME.FDB.20240109-020000.fbk", OtherUsers, false},
        {"ACME.FDB.20240110-020000.fbk", File, true},
    };
    const QString justMade = path("ACME.FDB.20240110-020000.fbk");
    QStringList counted;
    for (const Planted& p : planted) {
        const QString file = path(p.name);
        if (p.counts) counted << file;
        switch (p.kind) {
            case File:
                backup(p.name);
                break;
            case Empty:
                ASSERT_TRUE(writeAll(file, {}));
                break;
            case LinkToBackup:
                ASSERT_TRUE(QFile::link(path("ACME.FDB.20240101-020000.fbk"), file));
                break;
            case Dangling:
                ASSERT_TRUE(QFile::link(path("nowhere"), file));
                break;
            case Pipe:
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
                break;
            case Folder:
                ASSERT_TRUE(QDir().mkdir(file));
                break;
            case OtherUsers:
                ASSERT_TRUE(writeAll(file, "another user's"));
                ASSERT_TRUE(giveToOtherUser(file));
                break;
        }
    }
    backup("ACME.FDB.20991231-235959.fbk");

    DatedBackups dated(path("ACME.FDB"));
    ASSERT_EQ(dated.holdFolder(), DatedBackups::Hold::Held);
    const DatedBackups::Found found = dated.find(kNow);
    EXPECT_EQ(paths(found.dated), counted);
    ASSERT_EQ(found.foreign.size(), 1);
    EXPECT_EQ(found.foreign[0].path, path("ACME.FDB.20240109-020000.fbk"));
    EXPECT_EQ(found.foreign[0].owner, kOtherUser);
    EXPECT_EQ(found.future, QStringList{path("ACME.FDB.20991231-235959.fbk")});

    // Keeping one: only the other real backups go.
    const DatedBackups::Pruning p = dated.prune(1, justMade, kNow);
    EXPECT_EQ(p.refused, "");
    EXPECT_EQ(p.removed, counted.mid(0, counted.size() - 1));
    EXPECT_EQ(p.failures, QStringList());
    for (const Planted& left : planted)
        EXPECT_EQ(present(path(left.name)), !left.counts || path(left.name) == justMade)
            << left.name;
    EXPECT_EQ(readAll(path("ACME.FDB.20240109-020000.fbk")), "another user's");
}

// Another run may have made a backup after this one (its clock, its lock on
// another path to the database): it is neither counted nor removed. And a
// backup just made that is not in the folder (or not a backup) prunes
// nothing.
TEST_F(DatedBackupsFolder, WhatCameAfterTheBackupJustMadeIsLeftAlone) {
    for (int day = 1; day <= 7; ++day)
        backup(QStringLiteral("ACME.FDB.2024010%1-020000.fbk").arg(day));
    DatedBackups dated(path("ACME.FDB"));
    ASSERT_EQ(dated.holdFolder(), DatedBackups::Hold::Held);

    for (const char* missing : {"ACME.FDB.20240108-020000.fbk", "elsewhere.fbk"}) {
        const DatedBackups::Pruning p = dated.prune(1, path(missing), kNow);
        EXPECT_TRUE(p.refused.contains(path(missing))) << p.refused.toStdString();
        EXPECT_EQ(p.removed, QStringList());
    }

    const DatedBackups::Pruning p = dated.prune(2, path("ACME.FDB.20240104-020000.fbk"), kNow);
    EXPECT_EQ(p.removed, (QStringList{path("ACME.FDB.20240101-020000.fbk"),
                                      path("ACME.FDB.20240102-020000.fbk")}));
    EXPECT_EQ(p.newer, (QStringList{path("ACME.FDB.20240105-020000.fbk"),
                                    path("ACME.FDB.20240106-020000.fbk"),
                                    path("ACME.FDB.20240107-020000.fbk")}));
    for (int day = 3; day <= 7; ++day)
        EXPECT_TRUE(present(path(QStringLiteral("ACME.FDB.2024010%1-020000.fbk").arg(day)))) << day;
}

// A mark vouches for the file it was written for, as that file is: not for
// another backup it is copied to, not for a new file under the same name,
// and not when it is another user's, a link or a pipe. With verifiedOnly
// only the backups it vouches for count toward those kept.
TEST_F(DatedBackupsFolder, AMarkVouchesOnlyForTheFileItWasWrittenFor) {
    NRV_REQUIRE_ROOT("to plant another user's mark");
    const auto name = [](int day) {
        return QStringLiteral("ACME.FDB.2024010%1-020000.fbk").arg(day);
    };
    const auto mark = [&](int day) { return DatedBackups::verifiedMarkFor(path(name(day))); };
    for (int day = 1; day <= 8; ++day) backup(name(day));
    DatedBackups dated(path("ACME.FDB"));
    ASSERT_EQ(dated.holdFolder(), DatedBackups::Hold::Held);
    for (int day : {1, 2, 4, 5, 6}) ASSERT_EQ(dated.markVerified(path(name(day)), "ok"), "") << day;
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(mark(2)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // 3: a copy of another backup's mark.
    ASSERT_TRUE(QFile::copy(mark(2), mark(3)));
    // 4: the backup written anew under the same name.
    ASSERT_TRUE(writeAll(path("new"), "another backup, another size"));
    ASSERT_EQ(::rename(QFile::encodeName(path("new")).constData(),
                       QFile::encodeName(path(name(4))).constData()),
              0);
    // 5: the mark handed to another user.
    ASSERT_TRUE(giveToOtherUser(mark(5)));
    // 6: the mark moved elsewhere, a link in its place.
    ASSERT_TRUE(QFile::rename(mark(6), path("moved-mark")));
    ASSERT_TRUE(QFile::link(path("moved-mark"), mark(6)));
    // 7: a pipe, which must not hold the reader up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(mark(7)).constData(), 0600), 0);
    // 8: a link planted where its mark goes: the mark is written in its
    // place, the file it leads to untouched.
    ASSERT_TRUE(writeAll(path("target"), "not a mark"));
    ASSERT_TRUE(QFile::link(path("target"), mark(8)));
    ASSERT_EQ(dated.markVerified(path(name(8)), "ok"), "");
    EXPECT_EQ(readAll(path("target")), "not a mark");
    EXPECT_FALSE(QFileInfo(mark(8)).isSymLink());

    const DatedBackups::Found found = dated.find(kNow);
    ASSERT_EQ(found.dated.size(), 8);
    for (int day = 1; day <= 8; ++day)
        EXPECT_EQ(dated.markMatches(found.dated[day - 1]), day == 1 || day == 2 || day == 8) << day;

    // A mark is refused for a file that is not the one verified.
    const std::optional<DatedBackups::FileId> other = DatedBackups::regularFileId(path(name(1)));
    ASSERT_TRUE(other);
    EXPECT_TRUE(dated.markVerified(path(name(3)), "ok", other).contains("no longer the file"));
    EXPECT_FALSE(dated.markMatches(dated.find(kNow).dated[2]));

    // Two kept that count: 8 and 2; 1 goes with its mark, 3 to 7 stay.
    const DatedBackups::Pruning p = dated.prune(2, path(name(8)), kNow, true);
    EXPECT_EQ(p.removed, QStringList{path(name(1))});
    EXPECT_FALSE(present(mark(1)));
    for (int day = 2; day <= 8; ++day) EXPECT_TRUE(present(path(name(day)))) << day;
    // Another user's mark is not this run's to remove.
    EXPECT_TRUE(present(mark(5)));
}

// Two names of one folder (on a file system that does not tell case apart,
// or a folder mounted twice) are told by the folder's device and inode. A
// real folder reached by two paths stands in for them here: Linux gives a
// folder a second name only by a mount.
TEST(DatedBackupsSameFolder, TwoNamesOfOneFolderAreFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("backups");
    const QString alias = dir.filePath("alias");
    ASSERT_TRUE(QDir().mkpath(root + "/ACME"));
    ASSERT_TRUE(QDir().mkpath(root + "/Beta"));
    ASSERT_TRUE(QFile::link(root, alias));
    ASSERT_TRUE(QFile::link(root + "/ACME", root + "/Linked"));
    const QList<DatedBackups::NamedFolder> folders = {
        {"Acme", alias + "/ACME/"},    {"Beta", root + "/Beta/"}, {"Gone", root + "/Gone/"},
        {"Linked", root + "/Linked/"}, {"ACME", root + "/ACME/"}, {"beta", root + "/beta/"},
    };
    EXPECT_EQ(DatedBackups::sameFolders(folders), (QList<QStringList>{{"Acme", "ACME"}}));
}

}  // namespace
}  // namespace nrv::test
