/*
 * Checks what a started program inherits from this process: its open descriptors and its
 * environment. The test executable, linked under a second name, serves as the child and writes
 * what it sees to a marker file, which the parent waits for and parses. One test sets up a leaked
 * descriptor and some variables, then goes through five ways of starting; the other hands a fixed
 * list to childEnvironment and starts nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSet>
#include <functional>

#include "LauncherFixtures.h"
#include "ScriptedPrompts.h"
#include "common/Launcher.h"
#include "common/platform/ShellExecute.h"
#include "common/platform/Unelevated.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// What a started program reported about itself (see the shared test main).
struct ChildReport {
    QSet<int> descriptors;
    QStringList environment;

    bool hasVariable(const char* name) const {
        // The '=' makes the whole name count: ISC_PASSWORD does not match an entry
        // ISC_PASSWORD_HINT=keep.
        const QString prefix = QLatin1String(name) + QLatin1Char('=');
        for (const QString& e : environment)
            if (e.startsWith(prefix)) return true;
        return false;
    }
};

// Lines with neither prefix are skipped, so an empty report gives an empty descriptor set, which
// fails the comparison with {0, 1, 2} instead of passing unnoticed.
ChildReport parseReport(const QByteArray& text) {
    ChildReport r;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("fd ")) r.descriptors.insert(line.mid(3).toInt());
        if (line.startsWith("env ")) r.environment << QString::fromLocal8Bit(line.mid(4));
    }
    return r;
}

// A descriptor opened without close-on-exec, as the Firebird engine opens its
// lock files on threads of its own.
class LeakedDescriptor {
public:
    LeakedDescriptor() : fd_(::open("/dev/null", O_RDONLY)) {}
    ~LeakedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Every way this program starts another one: the program gets the standard
// three descriptors only, and none of the variables that stay with us.
TEST(ChildProcess, SeesOnlyStandardDescriptorsAndNoPrivateVariables) {
    ScriptDir dir;
    ASSERT_TRUE(dir.usable()) << qPrintable(dir.path());
    // The test executable itself is the started program; ".exe" lets the
    // launcher split its parameters off.
    const QString helper = dir.file(QStringLiteral("child.exe"));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), helper));
    const QString marker = dir.file(QStringLiteral("report"));
    const QByteArray reportArg = "--report-child=" + marker.toLocal8Bit();

    // Stand-ins for the opener and for pkexec hand over to the helper.
    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    // Ignores the document or address it is given and runs the helper, so both opener starts yield
    // a report. The single quotes keep a path with spaces in one piece.
    tools.script(QStringLiteral("xdg-open"),
                 "exec '" + helper.toLocal8Bit() + "' '" + reportArg + "'\n");
    // Runs its own arguments as the command; "$@" passes each one on unsplit.
    tools.script(QStringLiteral("pkexec"), "exec \"$@\"\n");
    PathFirst path(tools.path());
    writeAll(dir.file(QStringLiteral("notes")), "a document");

    LeakedDescriptor leaked;
    // Below 3 the leak would be hidden among the descriptors a child may have, and -1 means the
    // open failed.
    ASSERT_GE(leaked.fd(), 3);
    ScopedEnv password("ISC_PASSWORD", QByteArray("secret"));
    ScopedEnv lock("FIREBIRD_LOCK", QByteArray("/tmp/ours"));
    ScopedEnv host("NORVANE_CLOUDHOST", QByteArray("https://127.0.0.1:1"));
    ScopedEnv ca("NORVANE_EXTRA_CA_FILE", QByteArray("/tmp/ca.pem"));
    ScopedEnv kept("NRV_CHILD_SEES_THIS", QByteArray("yes"));
    ScopedEnv noSudo("SUDO_UID", std::nullopt);
    ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
    ScriptedPrompts prompts;

    struct Start {
        const char* label;
        std::function<void()> run;
    };
    const QString withArgs = helper + QLatin1Char(' ') + QString::fromLocal8Bit(reportArg);
    // The first three starts must also return an empty string; the last two are judged by the
    // child's report alone.
    const Start starts[] = {
        {"program through the launcher", [&] { EXPECT_EQ(launchExtProgram(withArgs), QString()); }},
        {"document through the opener",
         [&] { EXPECT_EQ(launchExtProgram(dir.file(QStringLiteral("notes"))), QString()); }},
        {"address through the opener",
         [&] { EXPECT_EQ(launchExtProgram(QStringLiteral("https://127.0.0.1:1/x")), QString()); }},
        {"elevated start", [&] { launchExtProgram(withArgs, {.asAdmin = true}); }},
        {"unelevated start",
         [&] { runUnelevated(helper, QString::fromLocal8Bit(reportArg), QString()); }},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.label);
        // Without this, the report of the previous start could be read again and a start that
        // launched nothing would pass.
        QFile::remove(marker);
        s.run();
        const ChildReport r = parseReport(waitForFile(marker));
        // Set equality fails on an extra descriptor and on a missing standard one alike.
        EXPECT_EQ(r.descriptors, QSet<int>({0, 1, 2}));
        for (const char* name :
             {"ISC_PASSWORD", "FIREBIRD_LOCK", "NORVANE_CLOUDHOST", "NORVANE_EXTRA_CA_FILE"})
            EXPECT_FALSE(r.hasVariable(name)) << name;
        // Guards against a child with an empty environment, which would satisfy the absence checks
        // above.
        EXPECT_TRUE(r.environment.contains(QStringLiteral("NRV_CHILD_SEES_THIS=yes")));
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST(ChildProcess, EnvironmentLeavesOutOnlyThePrivateVariables) {
    // ISC_PASSWORD and FIREBIRD_LOCK go by exact name, so ISC_PASSWORD_HINT and FIREBIRD stay.
    // NORVANE_ goes as a prefix, even with nothing after it, but only at the start and in
    // capitals.
    const QStringList given = {
        "PATH=/usr/bin",
        "ISC_PASSWORD=masterkey",
        "ISC_USER=SYSDBA",
        "FIREBIRD_LOCK=/x",
        "FIREBIRD=/usr/lib/firebird",
        "NORVANE_CLOUDHOST=https://h",
        "NORVANE_=x",
        "NORVANE_EXTRA_CA_FILE=/ca",
        "norvane_cloudhost=lower",
        "MY_NORVANE_X=1",
        "ISC_PASSWORD_HINT=keep",
        "HOME=/root",
        "ISC_PASSWORD",
        "=odd",
    };
    // Lists compare in order, so the eight entries left of fourteen must keep their sequence. An
    // entry without '=' is still matched by name, and one with an empty name stays.
    EXPECT_EQ(childEnvironment(given),
              QStringList({"PATH=/usr/bin", "ISC_USER=SYSDBA", "FIREBIRD=/usr/lib/firebird",
                           "norvane_cloudhost=lower", "MY_NORVANE_X=1", "ISC_PASSWORD_HINT=keep",
                           "HOME=/root", "=odd"}));
}
