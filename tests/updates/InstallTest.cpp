// Installing a downloaded program: the swap that never leaves the target
// without a whole program, names that are refused, links and full disks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>

#include "StandInServer.h"
#include "common/Error.h"
#include "common/Http.h"
#include "updates/Install.h"

using namespace nrv;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison with the
// expected bytes fails and shows which it was.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT ends only this helper, not the test that called it. The data is on disk when the
// function returns, because the QFile closes as it goes out of scope.
void put(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Plays the part of a download that succeeds. The lambda holds its own copy of the data, so it may
// outlive the argument, and a short write becomes an Error with the file's own reason, as a real
// transfer would report it.
std::function<void(QIODevice&)> body(const QByteArray& data) {
    return [data](QIODevice& file) {
        if (file.write(data) != data.size()) throw Error(file.errorString());
    };
}

// Scratch files left in the folder. Hidden entries are listed too, so a leftover whose name starts
// with a dot is still found.
QStringList downloads(const QString& dir) {
    return QDir(dir).entryList({"*.download"}, QDir::Files | QDir::Hidden);
}

}  // namespace

// Breaks the install at one step per case and checks the folder against the message. A failure
// must leave the old program under its own name, whatever else went wrong.
TEST(Install, EveryFailingStepLeavesAWholeProgramAndSaysSo) {
    struct Case {
        const char* name;
        InstallStep failing;
        bool dropFails;
        const char* says;
    };
    const Case cases[] = {
        {"backup name", InstallStep::KeepBackup, false, "Cannot keep"},
        {"new file", InstallStep::PutInPlace, false, "Cannot put the new"},
        {"new file, backup name stays", InstallStep::PutInPlace, true, "It also has the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        put(dir.filePath("tool.exe"), "old program");
        const InstallTarget t = installTarget(dir.path(), "tool", {});
        InstallOptions options;
        // The hook is asked before each step: an errno value makes that step fail, 0 lets it run.
        // In the third case PutInPlace gets EIO and then DropBackupName gets EACCES, so the second
        // name made for the old program cannot be taken away and the message has to mention it.
        options.fault = [&](InstallStep step) {
            if (step == c.failing) return EIO;
            if (step == InstallStep::DropBackupName && c.dropFails) return EACCES;
            return 0;
        };
        const InstallOutcome out = installDownload(t, body("new program"), options);
        EXPECT_FALSE(out.installed);
        EXPECT_EQ(contents(t.target), "old program");
        EXPECT_TRUE(out.error.contains(c.says)) << out.error.toStdString();
        EXPECT_TRUE(out.error.contains("Nothing was replaced")) << out.error.toStdString();
        // The folder holds what the message says: a second name only when
        // it says so, and no scratch file.
        EXPECT_EQ(QFileInfo::exists(t.backup), c.dropFails);
        if (c.dropFails) {
            EXPECT_TRUE(out.error.contains(QDir::toNativeSeparators(t.backup)));
            EXPECT_EQ(contents(t.backup), "old program");
        }
        EXPECT_TRUE(downloads(dir.path()).isEmpty());
    }
}

TEST(Install, NamesThatAppearMeanwhileAreNeverOverwritten) {
    QTemporaryDir dir;
    // A backup name taken after it was chosen.
    put(dir.filePath("tool.exe"), "old program");
    const InstallTarget t = installTarget(dir.path(), "tool", {});
    // Comes after installTarget has chosen the name, so the install meets a file it did not know
    // of when it was planned.
    put(t.backup, "someone's file");
    InstallOutcome out = installDownload(t, body("new program"));
    EXPECT_FALSE(out.installed);
    EXPECT_EQ(contents(t.backup), "someone's file");
    EXPECT_EQ(contents(t.target), "old program");
    EXPECT_TRUE(out.error.contains("Nothing was replaced")) << out.error.toStdString();

    // A first install whose target appears while the download runs: that
    // file is kept under the backup name, never lost.
    const InstallTarget fresh = installTarget(dir.path(), "other", {});
    // The target does not exist when installTarget looks; the body creates it halfway through the
    // download. The install must therefore look again when it swaps the files, and not rely on
    // what was true at the start.
    out = installDownload(fresh, [&](QIODevice& file) {
        put(fresh.target, "appeared");
        file.write("new program");
    });
    EXPECT_TRUE(out.installed) << out.error.toStdString();
    EXPECT_EQ(contents(fresh.target), "new program");
    EXPECT_EQ(contents(fresh.backup), "appeared");
    EXPECT_TRUE(downloads(dir.path()).isEmpty());

    // The ordinary update keeps the old program under its backup name.
    const InstallTarget again = installTarget(dir.path(), "tool", {});
    // This needs the newly looked up target: the backup name in t is still taken by someone's
    // file, and an install with t would be refused as the first one was.
    out = installDownload(again, body("new program"));
    EXPECT_TRUE(out.installed) << out.error.toStdString();
    EXPECT_EQ(contents(again.target), "new program");
    EXPECT_EQ(contents(again.backup), "old program");
}

// A transfer that breaks off (the connection closed with bytes still to
// come) says which program and that the installed one is unchanged.
TEST(Install, ADownloadThatBreaksOffSaysWhatIsLeft) {
    QTemporaryDir dir;
    put(dir.filePath("tool.exe"), "old program");
    const InstallTarget t = installTarget(dir.path(), "tool", {});
    const QString target = t.target;
    // Half the data is written before the throw, so there is a partial scratch file to clean up.
    // The text of the Error must turn up word for word inside the message checked below.
    const InstallOutcome out = installDownload(t, [](QIODevice& file) {
        file.write("half a prog");
        throw Error(QStringLiteral("transfer closed with 31457280 bytes remaining to read"));
    });
    EXPECT_FALSE(out.installed);
    EXPECT_EQ(out.error,
              "The download of " + QFileInfo(target).fileName() +
                  " broke off: transfer closed with 31457280 bytes remaining to read. Nothing was "
                  "replaced: " +
                  target + " is the program it was.");
    EXPECT_EQ(contents(target), "old program");
    EXPECT_TRUE(downloads(dir.path()).isEmpty());
}

TEST(Install, ProgramNamesWithControlCharactersAreRefused) {
    // Besides control characters, the list has a name that would lead out of the folder and one
    // that starts like a command-line option. An empty answer from checkProgramName means the name
    // is accepted.
    for (const char* bad : {"tool\nrm", "tool\tx", "tool\x01", "tool\x7f", "../tool", "-rf"})
        EXPECT_FALSE(checkProgramName(QString::fromLatin1(bad)).isEmpty()) << bad;
    const QString shown = checkProgramName(QStringLiteral("a\nb"));
    // The refusal quotes a bad name to the user, so the line break must not get into the message
    // as it is.
    EXPECT_FALSE(shown.contains(u'\n')) << shown.toStdString();
    EXPECT_TRUE(checkProgramName(QStringLiteral("dbupdcloud")).isEmpty());
}

TEST(Install, ALinkedTargetIsReplacedWhereItPoints) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const QString real = dir.filePath("real/tool-2.exe");
    put(real, "old program");
    ASSERT_TRUE(QFile::link(real, dir.filePath("tool.exe")));
    const InstallTarget t = installTarget(dir.path(), "tool", {});
    const InstallOutcome out = installDownload(t, body("new program"));
    ASSERT_TRUE(out.installed) << out.error.toStdString();
    // The link must survive: a rename onto tool.exe itself would replace the link with a plain
    // file and leave the real program old.
    EXPECT_TRUE(QFileInfo(dir.filePath("tool.exe")).isSymLink());
    EXPECT_EQ(contents(dir.filePath("tool.exe")), "new program");
    EXPECT_EQ(contents(real), "new program");
    // The backup belongs beside the real file, in the folder "real", and not beside the link.
    EXPECT_EQ(QFileInfo(out.backupMade).absolutePath(), QFileInfo(real).absolutePath());
    EXPECT_EQ(contents(out.backupMade), "old program");
}

TEST(Install, AWriteTheDiskRefusesNamesTheSystemsReason) {
    // A file-size limit cuts the download short the way a full disk does:
    // the kernel takes part of a write and refuses the rest.
    test::StandInServer server;
    QTemporaryDir dir;
    put(dir.filePath("tool.exe"), "old program");
    const InstallTarget t = installTarget(dir.path(), "tool", {});
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is the error this test wants to see reported.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap = old;
    // The limit is 1048576 + 100 = 1048676 bytes, well below the 3145728 the server sends, and the
    // odd 100 keep it off a round block boundary. Only the soft limit changes, so it can be raised
    // again without privileges.
    cap.rlim_cur = (1 << 20) + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    const InstallOutcome out = installDownload(t, [&](QIODevice& file) {
        QString ignored;
        HttpRequestOptions options;
        options.responseStream = &file;
        options.streamBody = true;
        httpGet(server.url("/bytes?n=3145728"), ignored, options);
    });
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler hold for the whole process, so both are put back before the
    // checks, and later tests do not inherit them.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(out.installed);
    EXPECT_TRUE(out.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << out.error.toStdString();
    // "Unknown error" is Qt's text for a device that has no error set; seeing it would mean the
    // system's reason was lost on the way.
    EXPECT_FALSE(out.error.contains("Unknown error")) << out.error.toStdString();
    EXPECT_EQ(contents(t.target), "old program");
    EXPECT_TRUE(downloads(dir.path()).isEmpty());
}
