#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "TempDir.h"
#include "common/AtomicFile.h"
#include "config/ClientConfig.h"
#include "config/Container.h"

using namespace nrv;
using nrv::test::readAll;
using nrv::test::writeAll;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Runs the writes of a test under umask 0, so that a file created with any
// mode wider than it should be shows it.
class NoUmask {
public:
    NoUmask() : saved_(::umask(0)) {}
    ~NoUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// A store in a child process that the system kills once it has written a few
// kilobytes, as a power cut or a kill would stop it: the temporary file stays
// behind as it was at that moment. Returns whether the child died that way.
bool killedMidway(const QString& path) {
    const QByteArray data(1 << 20, 'x');
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(0);
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        try {
            writeFileAtomically(path, data);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

QStringList leftoversOf(const QString& folder, const QString& name) {
    return QDir(folder).entryList({name + ".tmp-*"}, QDir::Files | QDir::System | QDir::Hidden);
}

}  // namespace

TEST(AtomicWrite, NewFilesAreTheOwnersAloneAndReplacedFilesKeepTheirPermissions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NoUmask noUmask;
    const QString fresh = dir.filePath("nrvconfig.cfg");
    writeFileAtomically(fresh, "DBPass=secret");
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(readAll(fresh), "DBPass=secret");

    const QString shared = dir.filePath("norvaneapi.ini");
    writeFileAtomically(shared, "[a]",
                        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther});
    EXPECT_EQ(modeOf(shared), 0644u);

    for (mode_t kept : {0640u, 0604u, 0400u}) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), kept), 0);
        writeFileAtomically(fresh, "DBPass=other");
        EXPECT_EQ(modeOf(fresh), kept);
        EXPECT_EQ(readAll(fresh), "DBPass=other");
    }

    // A symlink stays one; the file it leads to is replaced.
    const QString link = dir.filePath("link.cfg");
    ASSERT_TRUE(QFile::link(shared, link));
    writeFileAtomically(link, "[b]");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(shared), "[b]");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3);
}

// What a killed store leaves behind is never readable by more people than
// the finished file would be, and the next start removes it, and only it.
TEST(AtomicWrite, StoresKilledMidwayLeaveNothingWiderAndTheNextStartClearsThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ClientConfig config;
    config.setAppPath(dir.path() + "/");
    const QString cfg = config.configFilePath();
    config.container().filePath = cfg;
    config.companies().open();
    config.companies().append();
    config.companies().setValue("CompanyName", "Alpha");
    config.companies().setValue("DBPass", "secret");
    config.companies().post();
    saveTableToContainer(config.companies(), "COMPANIES", config.container());
    ASSERT_EQ(modeOf(cfg), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(cfg).constData(), 0640), 0);
    const QByteArray stored = readAll(cfg);

    // A replaced file: the temporary file already has the file's permissions.
    ASSERT_TRUE(killedMidway(cfg));
    QStringList left = leftoversOf(dir.path(), "nrvconfig.cfg");
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(modeOf(dir.filePath(left[0])), 0640u);
    EXPECT_EQ(readAll(cfg), stored);
    // A new file: owner only from the start, even under umask 0.
    ASSERT_TRUE(QFile::rename(cfg, dir.filePath("moved.cfg")));
    ASSERT_TRUE(killedMidway(cfg));
    ASSERT_TRUE(QFile::rename(dir.filePath("moved.cfg"), cfg));
    QStringList second = leftoversOf(dir.path(), "nrvconfig.cfg");
    second.removeAll(left[0]);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(modeOf(dir.filePath(second[0])), 0600u);

    // Names that only look alike, a symlink, a file of another user and a
    // write in progress all stay.
    const QString elsewhere = dir.filePath("elsewhere.txt");
    ASSERT_TRUE(writeAll(elsewhere, "not ours to remove"));
    const QStringList kept = {"nrvconfig.cfg.tmp-abcde",   "nrvconfig.cfg.tmp-abcdefg",
                              "nrvconfig.cfg.tmp-abc.de",  "nrvconfig.cfg.backup",
                              "nrvconfig.cfg.tmp-",        "other.cfg.tmp-abcdef",
                              "Xnrvconfig.cfg.tmp-abcdef", "nrvconfig.cfg.TMP-abcdef"};
    for (const QString& name : kept) ASSERT_TRUE(writeAll(dir.filePath(name), "x"));
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath("nrvconfig.cfg.tmp-symlnk")));
    const QString othersFile = dir.filePath("nrvconfig.cfg.tmp-nobody");
    ASSERT_TRUE(writeAll(othersFile, "x"));
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::geteuid(), 0u) << "handing a file to another user needs root";
    ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), nobody->pw_uid, nobody->pw_gid),
              0);
    const QString inProgress = dir.filePath("nrvconfig.cfg.tmp-Busy42");
    ASSERT_TRUE(writeAll(inProgress, "x"));
    const int held = ::open(QFile::encodeName(inProgress).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_TRUE(config.loadConfigFile());
    ::close(held);
    EXPECT_EQ(config.companies().allRecordCount(), 1);
    QStringList expected = kept;
    expected << "nrvconfig.cfg"
             << "elsewhere.txt"
             << "nrvconfig.cfg.tmp-symlnk"
             << "nrvconfig.cfg.tmp-nobody"
             << "nrvconfig.cfg.tmp-Busy42";
    expected.sort();
    QStringList present = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    present.sort();
    EXPECT_EQ(present, expected);
    EXPECT_EQ(readAll(elsewhere), "not ours to remove");
}

// The company list in a folder its administrators share (set-group-ID,
// writable by the group) is written for the group too, so that the next
// administrator can replace it and the nightly run can read it; anywhere
// else, and for a file that exists, nothing changes.
TEST(AtomicWrite, ACompanyListNewInASharedFolderIsTheGroups) {
    NoUmask noUmask;
    struct Case {
        mode_t folder;
        bool shared;
        mode_t expected;
    };
    const Case cases[] = {
        {02770, true, 0660}, {02750, true, 0600}, {0770, true, 0600}, {02770, false, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);
        const QString path = dir.filePath("nrvconfig.cfg");
        AtomicWriteOptions options;
        options.shareInGroupFolder = c.shared;
        writeFileAtomically(path, "DBPass=secret", options);
        EXPECT_EQ(modeOf(path), c.expected);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        writeFileAtomically(path, "DBPass=other", options);
        EXPECT_EQ(modeOf(path), 0640u);
    }

    // Through the store that the window and the client share.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02770), 0);
    ClientConfig config;
    config.setAppPath(dir.path() + "/");
    config.container().filePath = config.configFilePath();
    config.companies().open();
    config.companies().append();
    config.companies().setValue("CompanyName", "Acme Ltd");
    config.companies().post();
    saveTableToContainer(config.companies(), "COMPANIES", config.container());
    EXPECT_EQ(modeOf(config.configFilePath()), 0660u);
    // An exported configuration stays its writer's alone, wherever it goes.
    const QString exported = dir.filePath("clientconfig.txt");
    config.container().writeFile(exported);
    EXPECT_EQ(modeOf(exported), 0600u);
}
