/*
 * Tests the launcher in two layers. Table tests feed launch text to the functions that split it
 * into a file and a parameter tail, and that tail into arguments. The other tests launch for real,
 * using shell scripts in temporary folders in place of programs, xdg-open and pkexec. Each
 * recording script writes what it was given to a marker file, so the checks compare what the
 * started process received. PATH has to be changed before the launch, and a marker reused within a
 * test has to be deleted before the next one.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LauncherFixtures.h"
#include "ScriptedPrompts.h"
#include "common/Error.h"
#include "common/Launcher.h"
#include "common/platform/ShellExecute.h"

using namespace nrv;
using namespace nrv::test;

namespace {

// Expected when the folder exists but the file in it does not. The texts are compared whole, so a
// change of wording in the launcher has to be made here too.
const QString kFileNotFound = QStringLiteral("File not found, make sure the file path is correct.");
// Expected when a folder on the way is missing, or is in fact a plain file.
const QString kPathNotFound = QStringLiteral("The system cannot find the path specified");
const QString kNoAssociation =
    QStringLiteral("There is no application associated with the given filename extension.");

// In silent mode a failure comes back as the returned text. With silent off an empty result proves
// nothing by itself, since the message goes to a box; such callers look at the recorded prompts as
// well.
QString open(const QString& text, bool silent = true) {
    return launchExtProgram(text, {.silentMode = silent});
}

}  // namespace

// The text splits only if its first "." starts an executable extension, in any letter case, that
// is followed by a blank or the end. Exactly one blank is dropped at the split, so "tool.Cmd  two
// blanks" leaves " two blanks".
TEST(Launcher, SplitsProgramFromParametersAndQuotesFileNames) {
    struct Case {
        const char* text;
        // Without quoting, the tail is returned as it stands, and C:\My Files\a.fbk would later
        // break at its blank into two arguments.
        bool quotes;
        const char* file;
        const char* params;
    };
    // A tail is quoted when it has a blank and its last path part has a ".": "file name" and
    // C:\My.Dir\new file stay bare, and a tail already in quotes is not quoted twice. Inner quotes
    // are doubled, so say "hi" to.me becomes "say ""hi"" to.me", which the argument table below
    // turns back into one argument.
    const Case cases[] = {
        {R"(C:\Apps\tool.exe C:\My Files\a.fbk)", true, R"(C:\Apps\tool.exe)",
         R"("C:\My Files\a.fbk")"},
        {R"(C:\Apps\tool.exe C:\My Files\a.fbk)", false, R"(C:\Apps\tool.exe)",
         R"(C:\My Files\a.fbk)"},
        // No executable extension: an address is one name.
        {"myserver:8080/api?cmd=admintools", true, "myserver:8080/api?cmd=admintools", ""},
        {"https://db.example:8080/api?cmd=admintools&dbid=a b", true,
         "https://db.example:8080/api?cmd=admintools&dbid=a b", ""},
        // The first "." is in the folder name, so nothing splits.
        {R"(C:\Users\j.smith\run.exe x)", true, R"(C:\Users\j.smith\run.exe x)", ""},
        {"/opt/nrv/dbupdcloud.exe 12", true, "/opt/nrv/dbupdcloud.exe", "12"},
        {"/opt/nrv/InstallAPI.BAT", true, "/opt/nrv/InstallAPI.BAT", ""},
        {"tool.Cmd  two blanks", true, "tool.Cmd", " two blanks"},
        {"tool.exe ", true, "tool.exe", ""},
        {"tool.exec x", true, "tool.exec x", ""},
        {"tool.ex x", true, "tool.ex x", ""},
        {"report.pdf x", true, "report.pdf x", ""},
        {"tool.vbs a.b c", true, "tool.vbs", R"("a.b c")"},
        {R"(tool.reg say "hi" to.me)", true, "tool.reg", R"("say ""hi"" to.me")"},
        {R"(tool.scr "x y.txt")", true, "tool.scr", R"("x y.txt")"},
        {"tool.com file name", true, "tool.com", "file name"},
        {R"(tool.vbe C:\My.Dir\new file)", true, "tool.vbe", R"(C:\My.Dir\new file)"},
        {"tool.exe a.fbk", true, "tool.exe", "a.fbk"},
    };
    for (const Case& c : cases) {
        const LaunchParts p = splitLaunchText(QString::fromUtf8(c.text), c.quotes);
        EXPECT_EQ(p.file, QString::fromUtf8(c.file)) << c.text;
        EXPECT_EQ(p.params, QString::fromUtf8(c.params)) << c.text;
    }
}

// Runs of blanks and tabs separate arguments outside quotes, and a doubled quote inside quotes
// stands for one quote. An empty pair of quotes still counts as an argument, whereas blanks alone
// give none.
TEST(Launcher, ParameterTextBecomesArguments) {
    struct Case {
        const char* tail;
        QStringList args;
    };
    // A backslash is special only before a quote. In a\\"b c" the two backslashes give one and the
    // quote then opens, so the result is the single argument a\b c; in a\"b the quote is literal.
    // The last row shows that shell characters are plain text here.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"12", {"12"}},
        {" a\tb  c ", {"a", "b", "c"}},
        {R"("C:\My Files\a.fbk")", {R"(C:\My Files\a.fbk)"}},
        {R"("say ""hi"" to.me")", {R"(say "hi" to.me)"}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {R"("" x)", {"", "x"}},
        {R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"("unterminated quote)", {"unterminated quote"}},
        {"; rm -rf / $(x) `y` | z", {";", "rm", "-rf", "/", "$(x)", "`y`", "|", "z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitCommandLine(QString::fromUtf8(c.tail)), c.args) << c.tail;
    }
}

// Blank text has to return before any start is tried: with asAdmin a file that cannot be found
// would raise an error instead.
TEST(Launcher, BlankTextDoesNothing) {
    ScriptedPrompts prompts;
    for (const char* text : {"", "   ", "\t"}) {
        EXPECT_EQ(launchExtProgram(QLatin1String(text)), QString());
        EXPECT_EQ(launchExtProgram(QLatin1String(text), {.asAdmin = true, .silentMode = true}),
                  QString());
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A program with an executable extension starts directly; quoted file
// parameters reach it as one argument, and nothing is shown.
TEST(Launcher, StartsExecutableWithItsParameters) {
    ScriptDir dir;
    // A "." in the temporary path would move the split point to the folder name, and the checks
    // below would fail for that reason alone.
    ASSERT_TRUE(dir.usable()) << qPrintable(dir.path());
    const QString tool = dir.recorder(QStringLiteral("tool.exe"), QStringLiteral("marker"));
    ScriptedPrompts prompts;

    EXPECT_EQ(launchExtProgram(tool + QStringLiteral(R"( C:\My Files\a.fbk)")), QString());
    // The launch does not wait for the program to end, so the marker is polled for.
    const QByteArray marker = waitForFile(dir.file(QStringLiteral("marker")));
    EXPECT_TRUE(marker.endsWith("\n[C:\\My Files\\a.fbk]\n")) << marker.constData();
    // One bracket means one argument; this also catches an extra one ahead of the expected line.
    EXPECT_EQ(marker.count('['), 1) << marker.constData();
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST(Launcher, MissingBatchFileIsReportedInAnErrorBox) {
    ScriptDir dir;
    ASSERT_TRUE(dir.usable());
    const QString bat = dir.file(QStringLiteral("InstallAPI.bat"));
    ScriptedPrompts prompts;

    EXPECT_EQ(open(bat, false), QString());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, kFileNotFound);
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.shown[0].buttons, MsgButtons::OK);

    // Silent mode returns the text instead of showing it.
    EXPECT_EQ(open(bat, true), kFileNotFound);
    // Still one box, the one from the first call.
    EXPECT_EQ(prompts.shown.size(), 1);
}

// Failures that have a message, in silent mode.
TEST(Launcher, ShellFailuresBecomeTheirMessages) {
    ScriptDir dir;
    ASSERT_TRUE(dir.usable());
    // An opener that refuses everything.
    ScriptDir tools;
    tools.recorder(QStringLiteral("xdg-open"), QStringLiteral("opened"), "3");
    PathFirst path(tools.path());
    // Serves both as a document and, in a row below, as a plain file where a folder is expected.
    writeAll(dir.file(QStringLiteral("notes.txt")), "text");

    struct Case {
        QString text;
        QString verb;
        QString expected;
    };
    // Backslashes are ordinary characters in a file name here, so the C:\Users row is one odd name
    // in the current folder and gives "file not found", not "path not found".
    const Case cases[] = {
        {dir.file(QStringLiteral("missing/UnInstallAPI.bat")), QStringLiteral("OPEN"),
         kPathNotFound},
        {dir.file(QStringLiteral("notes.txt/inner.bat")), QStringLiteral("OPEN"), kPathNotFound},
        // Relative to the current folder, which exists.
        {QStringLiteral(R"(C:\Users\j.smith\run.exe x)"), QStringLiteral("OPEN"), kFileNotFound},
        {dir.file(QStringLiteral("notes.txt")), QStringLiteral("OPEN"), kNoAssociation},
        {QStringLiteral("https://127.0.0.1:1/api"), QStringLiteral("OPEN"), kNoAssociation},
        {dir.file(QStringLiteral("notes.txt")), QStringLiteral("print"), kNoAssociation},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launchExtProgram(c.text, {.shellAction = c.verb, .silentMode = true}), c.expected)
            << qPrintable(c.text);
    }
}

// Addresses reach the opener exactly as given: one argument, no shell.
TEST(Launcher, AddressGoesUnchangedToTheOpener) {
    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    tools.recorder(QStringLiteral("xdg-open"), QStringLiteral("opened"));
    PathFirst path(tools.path());
    ScriptedPrompts prompts;

    const QString addresses[] = {
        QStringLiteral("myserver:8080/api?cmd=admintools"),
        QStringLiteral("https://127.0.0.1:8080/api?cmd=admintools&action=backup&dbid=a b;$(id)"),
        QStringLiteral(" http://127.0.0.1:8080/api?cmd=admintools"),
    };
    for (const QString& address : addresses) {
        // A marker left by the previous address could otherwise pass for this one's.
        QFile::remove(tools.file(QStringLiteral("opened")));
        EXPECT_EQ(open(address, false), QString());
        // Read at once without polling, which relies on the launcher returning only after the
        // opener has finished.
        const QByteArray seen = readAll(tools.file(QStringLiteral("opened")));
        EXPECT_TRUE(seen.endsWith("\n[" + address.toUtf8() + "]\n")) << seen.constData();
        // Two lines are the folder line and a single argument. A shell would have cut the second
        // address at its blank and ";" and expanded $(id).
        EXPECT_EQ(seen.count('\n'), 2) << seen.constData();
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A document is handed over by absolute path, so a name that begins with "-"
// can never be taken for one of the opener's options.
TEST(Launcher, DocumentsGoToTheOpenerByAbsolutePath) {
    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    tools.recorder(QStringLiteral("xdg-open"), QStringLiteral("opened"));
    PathFirst path(tools.path());
    ScriptDir docs;
    writeAll(docs.file(QStringLiteral("-x.txt")), "text");
    writeAll(docs.file(QStringLiteral("--help")), "text");

    // The current folder belongs to the whole process. No fatal assertion stands between the
    // change and its restoration, so a failed check in the loop still leads back here.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(docs.path()));
    for (const char* name : {"-x.txt", "--help"}) {
        QFile::remove(tools.file(QStringLiteral("opened")));
        EXPECT_EQ(open(QLatin1String(name)), QString()) << name;
        const QByteArray seen = readAll(tools.file(QStringLiteral("opened")));
        EXPECT_TRUE(seen.endsWith("\n[" + docs.file(QLatin1String(name)).toUtf8() + "]\n"))
            << seen.constData();
    }
    // A missing name that begins with "-" never reaches the opener.
    QFile::remove(tools.file(QStringLiteral("opened")));
    EXPECT_EQ(open(QStringLiteral("-missing")), kFileNotFound);
    QDir::setCurrent(oldCwd);
    EXPECT_FALSE(QFileInfo::exists(tools.file(QStringLiteral("opened"))));
}

// An executable bit alone does not make a program: a file the system cannot
// run goes to the opener like any document.
TEST(Launcher, ExecutableDocumentFallsBackToTheOpener) {
    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    tools.recorder(QStringLiteral("xdg-open"), QStringLiteral("opened"));
    PathFirst path(tools.path());
    const QString doc = tools.file(QStringLiteral("manual.pdf"));
    writeAll(doc, "%PDF-1.4 not a program");
    // The bit is set, but the content has neither a "#!" line nor a binary header, so the system
    // refuses to execute it.
    QFile::setPermissions(doc, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(open(doc), QString());
    EXPECT_TRUE(
        readAll(tools.file(QStringLiteral("opened"))).endsWith("\n[" + doc.toUtf8() + "]\n"));
}

// Run as root on behalf of a user (sudo, pkexec), web pages and documents
// open in that user's programs, never in a browser running as root.
TEST(Launcher, PagesAndDocumentsOpenAsTheInvokingUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no 'nobody' account to switch to";
    // Copied out at once, because getpwnam returns storage that a later lookup may overwrite. The
    // same digits serve as the variable's value and as the expected output of id -u.
    const QByteArray uid = QByteArray::number(nobody->pw_uid);

    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    // The account must be able to run the opener and write its marker.
    QFile::setPermissions(tools.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QByteArray marker = tools.file(QStringLiteral("opened")).toLocal8Bit();
    // Unlike the recorder, this script writes one line with its user id and first argument, and no
    // folder.
    tools.script(QStringLiteral("xdg-open"), "echo \"$(id -u) $1\" > '" + marker +
                                                 ".part' && mv '" + marker + ".part' '" + marker +
                                                 "'\n");
    PathFirst path(tools.path());
    const QString doc = tools.file(QStringLiteral("manual.pdf"));
    writeAll(doc, "%PDF-1.4");
    ScriptedPrompts prompts;

    // Either variable alone must be enough to name the invoking user.
    for (const char* who : {"SUDO_UID", "PKEXEC_UID"}) {
        ScopedEnv invoker(who, uid);
        for (const QString& target :
             {QStringLiteral("https://127.0.0.1:8080/api?cmd=admintools"), doc}) {
            QFile::remove(tools.file(QStringLiteral("opened")));
            EXPECT_EQ(open(target, false), QString()) << who;
            EXPECT_EQ(waitForFile(tools.file(QStringLiteral("opened"))),
                      uid + " " + target.toUtf8() + "\n")
                << who;
        }
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST(Launcher, ElevatedStartGoesThroughPkexec) {
    ScriptDir tools;
    ASSERT_TRUE(tools.usable());
    tools.recorder(QStringLiteral("pkexec"), QStringLiteral("elevated"));
    PathFirst path(tools.path());
    const QString tool = tools.script(QStringLiteral("setup.exe"), "exit 0\n");

    EXPECT_EQ(launchExtProgram(tool + QStringLiteral(" -q C:\\a b.fbk"), {.asAdmin = true}),
              QString());
    const QByteArray seen = waitForFile(tools.file(QStringLiteral("elevated")));
    // The tail has a blank and a file extension, so it is quoted as a whole and arrives as one
    // argument, with -q inside it.
    EXPECT_TRUE(seen.endsWith("\n[" + tool.toUtf8() + "]\n[-q C:\\a b.fbk]\n")) << seen.constData();

    // A file that is not there raises the system's error.
    try {
        // An elevated start reports a missing file by exception, unlike the plain start, which
        // returns or shows a text. The wording is the system's, so only its presence is checked.
        launchExtProgram(tools.file(QStringLiteral("absent.exe")), {.asAdmin = true});
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}
