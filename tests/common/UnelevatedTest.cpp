/*
 * Checks how a program is started without root's rights when the caller itself runs as root for
 * somebody else. The decision is tested in steps that need no privileges: which user is meant,
 * from a user id and an environment passed in as data, and what environment that user's program
 * receives. The real starts use small scripts that write a marker file, which the test waits for
 * and compares. Only the test that truly switches accounts needs root, and it is skipped
 * otherwise.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LauncherFixtures.h"
#include "common/Error.h"
#include "common/platform/Unelevated.h"

using namespace nrv;
using namespace nrv::test;

TEST(Unelevated, InvokingUserComesFromSudoOrPkexecOnlyUnderRoot) {
    struct Case {
        uid_t euid;
        const char* pkexecUid;  // nullptr: not set
        const char* sudoUid;
        std::optional<uid_t> expected;
    };
    // PKEXEC_UID wins when both variables are set. The text must be plain digits naming an
    // ordinary user: signs, trailing letters and 0 give no user. 4294967295 fits in 32 bits but
    // equals uid_t(-1), which the system calls take as "leave unchanged", and 99999999999 does not
    // fit at all.
    const Case cases[] = {
        {0, nullptr, "1000", 1000u},
        {0, "1001", nullptr, 1001u},
        {0, "1001", "1000", 1001u},
        {1000, nullptr, "1000", std::nullopt},  // not root: nothing to leave behind
        {0, nullptr, nullptr, std::nullopt},    // root login
        {0, nullptr, "0", std::nullopt},        // root ran sudo
        {0, nullptr, "", std::nullopt},
        {0, nullptr, "10x", std::nullopt},
        {0, nullptr, "-5", std::nullopt},
        {0, nullptr, "+5", std::nullopt},
        {0, nullptr, "4294967295", std::nullopt},
        {0, nullptr, "99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        // A null pointer leaves the variable out entirely, which is a different case from the row
        // that sets it to an empty text.
        if (c.pkexecUid) env.insert(QStringLiteral("PKEXEC_UID"), QLatin1String(c.pkexecUid));
        if (c.sudoUid) env.insert(QStringLiteral("SUDO_UID"), QLatin1String(c.sudoUid));
        EXPECT_EQ(invokingUid(c.euid, env), c.expected)
            << c.euid << " " << (c.pkexecUid ? c.pkexecUid : "-") << " "
            << (c.sudoUid ? c.sudoUid : "-");
    }
}

// Without sudo or pkexec the program starts as an ordinary detached child,
// with the tail read into arguments and in the folder asked for.
TEST(Unelevated, StartsProgramWithTailInStartupFolder) {
    // Both variables are cleared so that a test run which was itself started through sudo does not
    // take the account-switching path.
    ScopedEnv noSudo("SUDO_UID", std::nullopt);
    ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
    ScriptDir dir;
    ASSERT_TRUE(dir.usable());
    ScriptDir work;
    const QString prog = dir.recorder(QStringLiteral("norvane.exe"), QStringLiteral("marker"));

    // The tail is one string that has to be split into arguments: the quotes hold "C:\My
    // Files\a.fbk" together and are dropped, while the backslashes stay as they are.
    runUnelevated(prog, QStringLiteral(R"(dbid=7 "C:\My Files\a.fbk")"), work.path());
    // The child is detached and may still be running when the call returns, so the marker is
    // waited for instead of read at once.
    const QByteArray marker = waitForFile(dir.file(QStringLiteral("marker")));
    EXPECT_EQ(marker, "cwd=" + work.path().toUtf8() + "\n[dbid=7]\n[C:\\My Files\\a.fbk]\n");

    // Empty tail: no arguments; empty folder: this process's folder.
    QFile::remove(dir.file(QStringLiteral("marker")));
    // The first marker has just been removed, so the one awaited next can only come from this
    // second start.
    EXPECT_TRUE(tryRunUnelevated(prog, QString(), QString()));
    EXPECT_EQ(waitForFile(dir.file(QStringLiteral("marker"))),
              "cwd=" + QDir::currentPath().toUtf8() + "\n");
}

TEST(Unelevated, FailuresRaiseTheSystemMessage) {
    ScriptDir dir;
    ASSERT_TRUE(dir.usable());
    // This script can be started, so the row that combines it with a missing folder fails because
    // of the folder alone.
    const QString prog = dir.script(QStringLiteral("tool.exe"), "exit 0\n");
    const QString missingDir = dir.file(QStringLiteral("no-such-folder"));
    // The file exists but is written without execute permission, which tests a different failure
    // from an absent file.
    writeAll(dir.file(QStringLiteral("plain.exe")), "not executable");

    struct Case {
        QString prog;
        QString dir;
        QString mustMention;
    };
    const Case cases[] = {
        {dir.file(QStringLiteral("absent.exe")), QString(), QString()},
        {dir.file(QStringLiteral("plain.exe")), QString(), QString()},
        {prog, missingDir, missingDir},
    };
    for (const Case& c : cases) {
        // Both ways of starting are tried on the same input: this one reports failure by returning
        // false, the other by throwing.
        EXPECT_FALSE(tryRunUnelevated(c.prog, QString(), c.dir)) << qPrintable(c.prog);
        try {
            runUnelevated(c.prog, QString(), c.dir);
            ADD_FAILURE() << "no error for " << qPrintable(c.prog);
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().isEmpty());
            // Every text contains an empty one, so this check asks something only of the last row,
            // whose message must name the missing folder.
            EXPECT_TRUE(e.message().contains(c.mustMention)) << qPrintable(e.message());
        }
    }
}

// Run as root on behalf of a user, the program gets that user's account.
TEST(Unelevated, LeavesRootForTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no 'nobody' account to switch to";
    // getpwnam() returns a pointer to storage that a later lookup may overwrite, so the fields are
    // copied out before anything else runs.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QByteArray home = nobody->pw_dir;
    const QByteArray name = nobody->pw_name;

    ScriptDir dir;
    ASSERT_TRUE(dir.usable());
    // The account must be able to enter the folder and write its marker.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QByteArray marker = dir.file(QStringLiteral("marker")).toLocal8Bit();
    // The script writes to a ".part" file and renames it, so the waiting test never sees a
    // half-written marker. "${NAME-none}" prints "none" only for an unset variable; one that is
    // set but empty would print nothing and fail the comparison.
    const QString prog = dir.script(
        QStringLiteral("norvane.exe"),
        "echo \"$(id -u) $(id -g) $HOME $USER $LOGNAME ${XDG_RUNTIME_DIR-none} ${SUDO_UID-none} "
        "${ISC_PASSWORD-none}\" > '" +
            marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n");

    // Setting SUDO_UID makes this root process look as if the user had called it through sudo. The
    // variables after it hold root's values on purpose, so any that leak into the child show in
    // the marker.
    ScopedEnv sudo("SUDO_UID", QByteArray::number(uid));
    ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
    ScopedEnv rootsHome("HOME", QByteArray("/root"));
    ScopedEnv rootsName("USER", QByteArray("root"));
    ScopedEnv rootsRuntime("XDG_RUNTIME_DIR", QByteArray("/run/user/0"));
    // A database password in the caller's environment must not reach the user's program; the last
    // "none" expected below stands for it.
    ScopedEnv password("ISC_PASSWORD", QByteArray("secret"));
    runUnelevated(prog, QString(), QString());
    // nobody has no session, so no runtime folder.
    EXPECT_EQ(waitForFile(dir.file(QStringLiteral("marker"))),
              QByteArray::number(uid) + " " + QByteArray::number(gid) + " " + home + " " + name +
                  " " + name + " none none none\n");
}

// Under sudo or pkexec the environment is root's; the program started as the
// user gets the user's own home, name and runtime folder.
TEST(Unelevated, EnvironmentOfTheInvokingUser) {
    QProcessEnvironment root;
    const QStringList rootValues = {
        "HOME=/root",
        "USER=root",
        "LOGNAME=root",
        "XDG_RUNTIME_DIR=/run/user/0",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus",
        "SUDO_UID=1000",
        "SUDO_GID=1000",
        "SUDO_USER=alice",
        "SUDO_COMMAND=/usr/bin/norvaneconfig",
        "PKEXEC_UID=1000",
        "PATH=/usr/sbin:/usr/bin",
        "LANG=de_DE.UTF-8",
        "DISPLAY=:0",
    };
    // The name is the part before the first "=", the value everything after it. The bus address
    // contains a further "=", so taking only the second section would cut it to "unix:path".
    for (const QString& v : rootValues) root.insert(v.section('=', 0, 0), v.section('=', 1));

    // The fields are given by position: user id, name, home folder and runtime folder.
    const InvokingAccount alice{1000, "alice", "/home/alice", "/run/user/1000"};
    // Besides replacing root's home, names and runtime folder, this has to drop the bus address
    // and every SUDO_ and PKEXEC_ variable, while PATH, LANG and DISPLAY pass through unchanged.
    const QProcessEnvironment env = invokingUserEnvironment(root, alice);
    QStringList got = env.toStringList();
    // The list comes in no promised order, so it is sorted before it is compared as a whole.
    // Comparing the whole list also catches variables that should have been removed.
    got.sort();
    EXPECT_EQ(got, QStringList({"DISPLAY=:0", "HOME=/home/alice", "LANG=de_DE.UTF-8",
                                "LOGNAME=alice", "PATH=/usr/sbin:/usr/bin", "USER=alice",
                                "XDG_RUNTIME_DIR=/run/user/1000"}));

    // No session of the user's: no runtime folder rather than root's.
    const InvokingAccount bob{1001, "bob", "/home/bob", QString()};
    const QProcessEnvironment noSession = invokingUserEnvironment(root, bob);
    EXPECT_FALSE(noSession.contains("XDG_RUNTIME_DIR"));
    EXPECT_EQ(noSession.value("HOME"), "/home/bob");
    EXPECT_EQ(noSession.value("LOGNAME"), "bob");
}
