/*
 * Checks which folder FbClient::chooseLockDirectory picks out of a shared, a runtime and a temp
 * place. The first test builds those places under a fresh root with chosen owners and modes, calls
 * the function and compares the path it returns, then looks at the owner and mode of folders made
 * on the way. The cases show the order of choice: an acceptable shared folder, then a private
 * runtime folder, then one under temp. The accounts nobody and the engine's own must exist. The
 * second test covers the call that throws because temp cannot hold a folder.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "firebird/FbClient.h"
#include "firebird/FbError.h"

using namespace nrv;

namespace {

// A folder with the given owner and mode; tests run as root, so any owner
// can be given.
bool makeFolder(const QString& path, uid_t owner, gid_t group, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    // The mode given to mkdir is filtered by the umask, so chmod sets the exact one last: with
    // umask 022, asking mkdir for 0770 would give 0750. An existing folder makes mkdir fail and
    // the result false.
    return ::mkdir(p.constData(), 0700) == 0 && ::chown(p.constData(), owner, group) == 0 &&
           ::chmod(p.constData(), mode) == 0;
}

struct stat statOf(const QString& path) {
    // Zeroed first, so a path that lstat cannot read has mode 0 and is no directory to isPrivate.
    // A symlink is described itself, not its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool isPrivate(const QString& path) {
    const struct stat st = statOf(path);
    // The mask 07777 takes in the set-id and sticky bits too, so 01700 does not pass for 0700.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace

// Folders in shared places that someone else made, or symlinks in their
// place, must never hold the engine's locks.
TEST(LockFolder, OnlyFoldersOfOursOrTheEnginesAreUsed) {
    ASSERT_EQ(::geteuid(), 0u) << "the test hands folders to other accounts, which needs root";
    const struct passwd* nobodyPw = ::getpwnam("nobody");
    ASSERT_NE(nobodyPw, nullptr);
    // Copied out before the next getpwnam call, which may overwrite the record nobodyPw points to.
    const uid_t nobody = nobodyPw->pw_uid;
    const gid_t nogroup = nobodyPw->pw_gid;
    const struct passwd* enginePw = ::getpwnam(FbClient::kEngineAccount);
    ASSERT_NE(enginePw, nullptr) << "the Firebird server package makes this account";
    const uid_t engine = enginePw->pw_uid;
    const gid_t engineGroup = enginePw->pw_gid;
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    const QString mine = QStringLiteral("norvane-%1").arg(::getuid());

    // Shared is returned as it stands; Runtime and Temp gain a firebird subfolder; FreshTemp is a
    // new sibling of the taken temp name.
    enum class Expect { Shared, Runtime, Temp, FreshTemp };
    struct Case {
        const char* label;
        // Prepares the places under root; returns false when it could not.
        std::function<bool(const QString& root)> prepare;
        Expect expect;
    };
    // A case prepares at most one of the three places, so a refused or absent folder shows up as a
    // fall to temp. The group counts as well as the owner: the engine's folder with mode 0770
    // passes with the engine's group and is refused with nogroup.
    const Case cases[] = {
        {"shared folder of ours",
         [&](const QString& r) { return makeFolder(r + "/shared", me, myGroup, 0700); },
         Expect::Shared},
        {"shared folder of the engine's account",
         [&](const QString& r) { return makeFolder(r + "/shared", engine, engineGroup, 0770); },
         Expect::Shared},
        {"shared folder of another user",
         [&](const QString& r) { return makeFolder(r + "/shared", nobody, nogroup, 0777); },
         Expect::Temp},
        {"shared folder of another user, closed",
         [&](const QString& r) { return makeFolder(r + "/shared", nobody, nogroup, 0700); },
         Expect::Temp},
        {"shared folder of ours that everyone may write to",
         [&](const QString& r) { return makeFolder(r + "/shared", me, myGroup, 01777); },
         Expect::Temp},
        {"shared folder of the engine, group of another user",
         [&](const QString& r) { return makeFolder(r + "/shared", engine, nogroup, 0770); },
         Expect::Temp},
        {"symlink to a shared folder of ours",
         [&](const QString& r) {
             // The target would be accepted on its own, so the link alone decides the refusal.
             return makeFolder(r + "/real", me, myGroup, 0700) &&
                    QFile::link(r + "/real", r + "/shared");
         },
         Expect::Temp},
        {"no shared folder", [](const QString&) { return true; }, Expect::Temp},
        {"private runtime folder",
         [&](const QString& r) { return makeFolder(r + "/run", me, myGroup, 0700); },
         Expect::Runtime},
        {"runtime folder of another user",
         [&](const QString& r) { return makeFolder(r + "/run", nobody, nogroup, 0700); },
         Expect::Temp},
        {"temp folder name taken by another user",
         [&](const QString& r) { return makeFolder(r + "/tmp/" + mine, nobody, nogroup, 0700); },
         Expect::FreshTemp},
        {"temp folder name taken by a symlink",
         [&](const QString& r) {
             return makeFolder(r + "/elsewhere", me, myGroup, 0700) &&
                    QFile::link(r + "/elsewhere", r + "/tmp/" + mine);
         },
         Expect::FreshTemp},
        {"temp folder of ours that others may read",
         [&](const QString& r) { return makeFolder(r + "/tmp/" + mine, me, myGroup, 0755); },
         Expect::FreshTemp},
        {"temp folder of ours from an earlier start",
         [&](const QString& r) { return makeFolder(r + "/tmp/" + mine, me, myGroup, 0700); },
         Expect::Temp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path();
        // Made before prepare runs, since some cases put a folder or link into tmp.
        ASSERT_TRUE(QDir(root).mkdir("tmp"));
        ASSERT_TRUE(c.prepare(root));
        const FbClient::LockPlaces places{root + "/shared", root + "/run", root + "/tmp"};
        const QString chosen = FbClient::chooseLockDirectory(places);
        switch (c.expect) {
            case Expect::Shared:
                EXPECT_EQ(chosen, places.shared);
                break;
            case Expect::Runtime:
                EXPECT_EQ(chosen, root + "/run/firebird");
                EXPECT_TRUE(isPrivate(chosen));
                break;
            case Expect::Temp:
                EXPECT_EQ(chosen, root + "/tmp/" + mine + "/firebird");
                EXPECT_TRUE(isPrivate(root + "/tmp/" + mine));
                EXPECT_TRUE(isPrivate(chosen));
                break;
            case Expect::FreshTemp: {
                // A folder of its own beside the taken name; nothing is put
                // into what someone else holds.
                const QString base = QFileInfo(chosen).path();
                EXPECT_TRUE(base.startsWith(root + "/tmp/" + mine + "-")) << base.toStdString();
                EXPECT_EQ(QFileInfo(chosen).fileName(), "firebird");
                EXPECT_TRUE(isPrivate(base));
                EXPECT_TRUE(isPrivate(chosen));
                // In the symlink case this path leads through the link, in the others into the
                // taken folder itself.
                EXPECT_FALSE(QFileInfo::exists(root + "/tmp/" + mine + "/firebird"));
                EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere/firebird"));
                break;
            }
        }
    }
}

// With no place to make a private folder the client does not load, and its
// message names the folder.
TEST(LockFolder, NoPrivateFolderIsAnErrorNamingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file in the place of temp stops even root, which a folder without write permission
    // would not.
    const QString notAFolder = dir.filePath("tmp");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const FbClient::LockPlaces places{dir.filePath("shared"), QString(), notAFolder};
    try {
        FbClient::chooseLockDirectory(places);
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains(notAFolder + "/norvane-")) << e.message().toStdString();
    }
}
