// Saving a file where others may write too: the links a save follows, the
// files it replaces, and what a second user racing it can make it do.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "FbServer.h"
#include "TempDir.h"
#include "common/AtomicFile.h"
#include "common/Error.h"

using namespace nrv;
using nrv::test::readAll;
using nrv::test::writeAll;

namespace {

// Another user and the group that shares a folder with it; numbers only, so
// that no account needs to exist.
constexpr uid_t kOtherUid = 65534;
constexpr uid_t kThirdUid = 65533;
constexpr gid_t kGroup = 65534;

// What a uid-dependent test needs: root, to hand files and folders to
// another user. Skipped on a developer's machine, failed under CI.
#define NRV_REQUIRE_ROOT()                                                     \
    do {                                                                       \
        if (::geteuid() != 0) {                                                \
            if (::nrv::test::runningInCi())                                    \
                FAIL() << "handing files to another user needs root under CI"; \
            else                                                               \
                GTEST_SKIP() << "handing files to another user needs root";    \
        }                                                                      \
    } while (false)

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

std::optional<struct stat> lstatOf(const QString& path) {
    struct stat st {};
    if (::lstat(local(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

QString linkTarget(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(local(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

bool makeFolder(const QString& path, mode_t mode, uid_t uid = uid_t(-1), gid_t gid = gid_t(-1)) {
    return ::mkdir(local(path).constData(), 0700) == 0 &&
           ::chown(local(path).constData(), uid, gid) == 0 &&
           ::chmod(local(path).constData(), mode) == 0;
}

bool makeFile(const QString& path, const QByteArray& data, mode_t mode, uid_t uid = uid_t(-1),
              gid_t gid = gid_t(-1)) {
    return writeAll(path, data) && ::chown(local(path).constData(), uid, gid) == 0 &&
           ::chmod(local(path).constData(), mode) == 0;
}

QStringList leftoversUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {"*.tmp-*"}, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// The outcome of one save: the reason writeBlocker gives beforehand, and the
// message of the error the save throws (empty when it went through).
struct Outcome {
    std::optional<QString> blocker;
    QString error;
};

Outcome save(const QString& path, const QByteArray& data) {
    Outcome o;
    o.blocker = writeBlocker(path);
    try {
        writeFileAtomically(path, data);
    } catch (const Error& e) {
        o.error = e.message();
        if (o.error.isEmpty()) o.error = QStringLiteral("(an error without a message)");
    }
    return o;
}

// writeBlocker refuses what the save refuses, for the reason the save gives.
void expectAgreement(const Outcome& o) {
    if (o.error.isEmpty()) {
        EXPECT_FALSE(o.blocker) << "writeBlocker said: " << o.blocker->toStdString();
    } else {
        ASSERT_TRUE(o.blocker) << "the save failed, writeBlocker saw nothing: "
                               << o.error.toStdString();
        EXPECT_TRUE(o.error.contains(*o.blocker))
            << o.error.toStdString() << " / " << o.blocker->toStdString();
    }
}

// A folder for a test's layout, readable by everyone (the second user
// walks through it) and writable by its owner alone.
class Layout {
public:
    Layout() {
        EXPECT_TRUE(dir_.isValid());
        EXPECT_EQ(::chmod(local(dir_.path()).constData(), 0755), 0);
    }
    QString operator()(const QString& relative) const { return dir_.path() + '/' + relative; }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// save(path, data) by another user (uid, with the group kGroup only), in a
// child process.
Outcome saveAs(uid_t uid, const QString& path, const QByteArray& data) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {std::nullopt, QStringLiteral("no pipe")};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        const Outcome o = save(path, data);
        // Whether there was a reason, the reason, and the error, apart.
        QByteArray report = o.blocker ? "1" : "0";
        report += o.blocker.value_or(QString()).toUtf8() + '\0' + o.error.toUtf8();
        const bool sent =
            ::write(fds[1], report.constData(), size_t(report.size())) == ssize_t(report.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || report.isEmpty())
        return {std::nullopt, QStringLiteral("the other user's save did not run")};
    const qsizetype split = report.indexOf('\0');
    Outcome o;
    if (report[0] == '1') o.blocker = QString::fromUtf8(report.mid(1, split - 1));
    o.error = QString::fromUtf8(report.mid(split + 1));
    return o;
}

}  // namespace

// The links a save follows and the files it replaces, through real folders:
// a link is followed only from a folder nobody but its owner (root or this
// user) may write, at every step of a chain; the file the save ends at is
// replaced only when it is a regular file. What the save refuses, the files
// behind it keep, and the links stay as they were.
TEST(AtomicFileLinks, FollowsOnlyLinksNobodyElseCouldHaveMade) {
    struct Link {
        const char* at;
        const char* target;  // "@" stands for the layout's folder
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        const char* saved;
        const char* written;      // the file that gets the data; none when refused
        const char* refusedAt;    // what the refusal names
        const char* why;          // and how it says why
        mode_t existingMode = 0;  // a list already at `written`, with this mode
        bool fifo = false;        // a fifo at `saved`
    };
    const Case cases[] = {
        {"a link in a group's folder, 0770",
         {{"grp/nrvconfig.cfg", "../secret"}},
         "grp/nrvconfig.cfg",
         nullptr,
         "grp/nrvconfig.cfg",
         "not followed"},
        {"a link in a group's folder, 2775",
         {{"lib/nrvconfig.cfg", "@/secret"}},
         "lib/nrvconfig.cfg",
         nullptr,
         "lib/nrvconfig.cfg",
         "not followed"},
        {"a link in a sticky folder everyone may write",
         {{"tmp/nrvconfig.cfg", "@/secret"}},
         "tmp/nrvconfig.cfg",
         nullptr,
         "tmp/nrvconfig.cfg",
         "not followed"},
        {"the package's link into the group's folder, no list yet",
         {{"opt/nrvconfig.cfg", "@/lib/nrvconfig.cfg"}},
         "opt/nrvconfig.cfg",
         "lib/nrvconfig.cfg",
         nullptr,
         nullptr},
        {"the package's link to the group's list, which keeps its mode",
         {{"opt/nrvconfig.cfg", "@/lib/nrvconfig.cfg"}},
         "opt/nrvconfig.cfg",
         "lib/nrvconfig.cfg",
         nullptr,
         nullptr,
         0660},
        {"a chain of links in folders only their owner writes",
         {{"opt/nrvconfig.cfg", "../opt2/nrvconfig.cfg"},
          {"opt2/nrvconfig.cfg", "@/lib/nrvconfig.cfg"}},
         "opt/nrvconfig.cfg",
         "lib/nrvconfig.cfg",
         nullptr,
         nullptr,
         0660},
        {"the package's link to a link a member left in the group's folder",
         {{"opt/nrvconfig.cfg", "@/lib/nrvconfig.cfg"}, {"lib/nrvconfig.cfg", "@/secret"}},
         "opt/nrvconfig.cfg",
         nullptr,
         "lib/nrvconfig.cfg",
         "not followed"},
        {"a folder link in the group's folder",
         {{"lib/sub", "@/etc"}},
         "lib/sub/nrvconfig.cfg",
         nullptr,
         "lib/sub",
         "not followed"},
        {"a link to a file not there yet, in the group's folder",
         {{"lib/nrvconfig.cfg", "@/etc/new.cfg"}},
         "lib/nrvconfig.cfg",
         nullptr,
         "lib/nrvconfig.cfg",
         "not followed"},
        {"the package's folder link",
         {{"opt/data", "@/lib"}},
         "opt/data/nrvconfig.cfg",
         "lib/nrvconfig.cfg",
         nullptr,
         nullptr,
         0640},
        {"a plain list in the group's folder",
         {},
         "lib/nrvconfig.cfg",
         "lib/nrvconfig.cfg",
         nullptr,
         nullptr,
         0660},
        {"a fifo where the list should be",
         {},
         "lib/nrvconfig.cfg",
         nullptr,
         "lib/nrvconfig.cfg",
         "not a regular file",
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout at;
        // The files a save must never reach: root's own (this user's when
        // not root), readable by nobody else.
        ASSERT_TRUE(makeFile(at("secret"), "root's secret", 0600));
        ASSERT_TRUE(makeFolder(at("etc"), 0755));
        ASSERT_TRUE(makeFile(at("etc/nrvconfig.cfg"), "root's list", 0600));
        ASSERT_TRUE(makeFolder(at("opt"), 0755));
        ASSERT_TRUE(makeFolder(at("opt2"), 0755));
        ASSERT_TRUE(makeFolder(at("lib"), 02775));
        ASSERT_TRUE(makeFolder(at("grp"), 0770));
        ASSERT_TRUE(makeFolder(at("tmp"), 01777));
        if (c.existingMode) {
            ASSERT_TRUE(makeFile(at(c.written), "the group's list", c.existingMode));
        }
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(local(at(c.saved)).constData(), 0660), 0);
        }
        for (const Link& l : c.links) {
            const QString target = QString::fromLatin1(l.target).replace("@", at.root());
            ASSERT_TRUE(QFile::link(target, at(l.at))) << l.at;
        }

        const Outcome o = save(at(c.saved), "the new list");
        expectAgreement(o);
        if (c.written) {
            EXPECT_EQ(o.error, QString());
            EXPECT_EQ(readAll(at(c.written)), "the new list");
            const auto st = lstatOf(at(c.written));
            ASSERT_TRUE(st);
            EXPECT_TRUE(S_ISREG(st->st_mode));
            EXPECT_EQ(st->st_mode & 07777, c.existingMode ? c.existingMode : 0600u);
        } else {
            EXPECT_TRUE(o.blocker && o.blocker->contains('"' + at(c.refusedAt) + '"'))
                << (o.blocker ? o.blocker->toStdString() : "no reason");
            EXPECT_TRUE(o.error.contains(c.why)) << o.error.toStdString();
            EXPECT_TRUE(o.error.contains(at(c.saved))) << o.error.toStdString();
        }
        EXPECT_EQ(readAll(at("secret")), "root's secret");
        EXPECT_EQ(readAll(at("etc/nrvconfig.cfg")), "root's list");
        EXPECT_FALSE(QFileInfo::exists(at("etc/new.cfg")));
        for (const Link& l : c.links) {
            const QString target = QString::fromLatin1(l.target).replace("@", at.root());
            EXPECT_EQ(linkTarget(at(l.at)), target) << l.at;
        }
        if (c.fifo) {
            const auto st = lstatOf(at(c.saved));
            EXPECT_TRUE(st && S_ISFIFO(st->st_mode));
        }
        EXPECT_EQ(leftoversUnder(at.root()), QStringList());
    }
}

// Whose files a save replaces, saved by root and by a member of the group
// (another uid, in a child process). A file of another owner is not
// replaced, except that root replaces a file of root or of the folder's
// owner, and that root and the members replace a file shared with the group
// that keeps the folder, as the administrators share the company list. A
// replaced file keeps its owner (where root saves), group and mode.
TEST(AtomicFileOwners, AFileOfAnotherOwnerIsReplacedOnlyWhereItIsShared) {
    NRV_REQUIRE_ROOT();
    constexpr gid_t kOtherGroup = 65533;
    struct Case {
        const char* what;
        uid_t saver;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        bool link;            // a link to root's file instead of the file
        bool viaPackageLink;  // saved through a link in a root-only folder
        const char* refusal;  // what the refusal says; none when replaced
        uid_t whose;          // whom the refusal names
    };
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const uid_t none = uid_t(-1);
    const Case cases[] = {
        {"root: a member's list shared with the group, in root's group folder", 0, 0, 02775,
         kOtherUid, kGroup, 0660, false, false, nullptr, none},
        {"root: a member's private file in root's group folder", 0, 0, 02775, kOtherUid, kGroup,
         0600, false, false, "belongs to", kOtherUid},
        {"root: a member's file of another group in root's group folder", 0, 0, 02775, kOtherUid,
         kOtherGroup, 0660, false, false, "belongs to", kOtherUid},
        {"root: a member's shared list in a sticky group folder", 0, 0, 03775, kOtherUid, kGroup,
         0660, false, false, "belongs to", kOtherUid},
        {"root: root's file in root's group folder", 0, 0, 02775, 0, kGroup, 0640, false, false,
         nullptr, none},
        {"root: the folder owner's file in their folder", 0, kOtherUid, 0755, kOtherUid, kGroup,
         0644, false, false, nullptr, none},
        {"root: a third user's file in someone's folder", 0, kOtherUid, 0755, kThirdUid, kGroup,
         0644, false, false, "belongs to", kThirdUid},
        {"root: a link in another user's folder that only they may write", 0, kOtherUid, 0755, 0, 0,
         0600, true, false, "not followed", kOtherUid},
        {"member: root's list as the package leaves it, through the package's link", kOtherUid, 0,
         02775, 0, kGroup, 0660, false, true, nullptr, none},
        {"member: another member's shared list", kOtherUid, 0, 02775, kThirdUid, kGroup, 0660,
         false, false, nullptr, none},
        {"member: another member's private list", kOtherUid, 0, 02775, kThirdUid, kGroup, 0600,
         false, false, "belongs to", kThirdUid},
        {"member: another member's shared list in a sticky group folder", kOtherUid, 0, 03775,
         kThirdUid, kGroup, 0660, false, false, "belongs to", kThirdUid},
        {"member: a link to root's file in the group folder", kOtherUid, 0, 02775, 0, 0, 0600, true,
         false, "not followed", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout at;
        ASSERT_TRUE(makeFile(at("secret"), "root's secret", 0600));
        ASSERT_TRUE(makeFolder(at("shared"), c.folderMode, c.folderOwner, kGroup));
        ASSERT_TRUE(makeFolder(at("opt"), 0755));
        const QString list = at("shared/nrvconfig.cfg");
        if (c.link) {
            ASSERT_TRUE(QFile::link(at("secret"), list));
        } else {
            ASSERT_TRUE(makeFile(list, "their list", c.fileMode, c.fileOwner, c.fileGroup));
        }
        ASSERT_TRUE(QFile::link(list, at("opt/nrvconfig.cfg")));
        const QString saved = c.viaPackageLink ? at("opt/nrvconfig.cfg") : list;

        const Outcome o =
            c.saver == 0 ? save(saved, "the new list") : saveAs(c.saver, saved, "the new list");
        expectAgreement(o);
        const auto st = lstatOf(list);
        ASSERT_TRUE(st);
        if (!c.refusal) {
            EXPECT_EQ(o.error, QString());
            EXPECT_EQ(readAll(list), "the new list");
            EXPECT_EQ(st->st_uid, c.saver == 0 ? c.fileOwner : c.saver);
            EXPECT_EQ(st->st_gid, c.fileGroup);
            EXPECT_EQ(st->st_mode & 07777, c.fileMode);
        } else {
            EXPECT_TRUE(o.error.contains(c.refusal)) << o.error.toStdString();
            EXPECT_TRUE(o.error.contains('"' + list + '"')) << o.error.toStdString();
            // Whose file or folder it is, by number when nobody has the name.
            if (c.whose != none) {
                EXPECT_TRUE(o.error.contains(QStringLiteral("uid %1").arg(c.whose)))
                    << o.error.toStdString();
            }
            if (c.link) {
                EXPECT_TRUE(S_ISLNK(st->st_mode));
            } else {
                EXPECT_EQ(readAll(list), "their list");
                EXPECT_EQ(st->st_uid, c.fileOwner);
                EXPECT_EQ(st->st_mode & 07777, c.fileMode);
            }
        }
        EXPECT_EQ(readAll(at("secret")), "root's secret");
        EXPECT_EQ(leftoversUnder(at.root()), QStringList());
    }

    // A member's own list made read-only stays so.
    Layout at;
    ASSERT_TRUE(makeFolder(at("shared"), 02775, 0, kGroup));
    const QString list = at("shared/nrvconfig.cfg");
    ASSERT_TRUE(makeFile(list, "their list", 0440, kOtherUid, kGroup));
    const Outcome o = saveAs(kOtherUid, list, "the new list");
    expectAgreement(o);
    EXPECT_TRUE(o.error.contains(denied)) << o.error.toStdString();
    EXPECT_EQ(readAll(list), "their list");
}

// A member of the group (another uid, in a child process) keeps swapping the
// list in the group's folder for a link to a file of root's, for a file of
// its own, and for nothing, while root saves the list again and again. Root's
// file is never written, whatever moment each save meets.
TEST(AtomicFileOwners, AMemberRacingRootsSavesNeverRedirectsThem) {
    NRV_REQUIRE_ROOT();
    Layout at;
    ASSERT_TRUE(makeFile(at("secret"), "root's secret", 0600));
    const auto secretBefore = lstatOf(at("secret"));
    ASSERT_TRUE(secretBefore);
    ASSERT_TRUE(makeFolder(at("lib"), 02770, 0, kGroup));
    const QString list = at("lib/nrvconfig.cfg");

    // Everything the child uses, made before it starts: after fork it only
    // makes system calls.
    const QByteArray secret = local(at("secret"));
    const QByteArray target = local(list);
    const QByteArray swapLink = local(at("lib/.swap-link"));
    const QByteArray swapFile = local(at("lib/.swap-file"));
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
            ::_exit(2);
        if (::symlink(secret.constData(), swapLink.constData()) != 0 ||
            ::rename(swapLink.constData(), target.constData()) != 0)
            ::_exit(3);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(4);
        for (unsigned i = 0;; ++i) {
            switch (i % 4) {
                case 0:
                case 1:
                    ::symlink(secret.constData(), swapLink.constData());
                    ::rename(swapLink.constData(), target.constData());
                    break;
                case 2: {
                    const int fd = ::open(swapFile.constData(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
                    if (fd >= 0) ::close(fd);
                    ::rename(swapFile.constData(), target.constData());
                    break;
                }
                default:
                    ::unlink(target.constData());
            }
        }
    }
    ::close(ready[1]);
    ::close(go[0]);
    struct Child {
        pid_t pid;
        ~Child() {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } reaped{child};
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the member's process did not start";
    ::close(ready[0]);

    // The member's link is in place: the first save meets it for sure.
    const Outcome first = save(list, "root's list");
    expectAgreement(first);
    EXPECT_TRUE(first.error.contains("not followed")) << first.error.toStdString();
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    ::close(go[1]);

    for (int i = 0; i < 100; ++i) {
        try {
            writeFileAtomically(list, "root's list");
        } catch (const Error& e) {
            // Refused, and for one of the two reasons a member can cause.
            EXPECT_TRUE(e.message().contains("not followed") ||
                        e.message().contains("not replaced"))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(readAll(at("secret")), "root's secret");
    const auto secretAfter = lstatOf(at("secret"));
    ASSERT_TRUE(secretAfter);
    EXPECT_EQ(secretAfter->st_ino, secretBefore->st_ino);
    EXPECT_EQ(secretAfter->st_uid, 0u);
    EXPECT_EQ(secretAfter->st_mode & 07777, 0600u);
    EXPECT_EQ(secretAfter->st_mtim.tv_sec, secretBefore->st_mtim.tv_sec);
    EXPECT_EQ(secretAfter->st_mtim.tv_nsec, secretBefore->st_mtim.tv_nsec);
    EXPECT_EQ(leftoversUnder(at.root()), QStringList());
}

// The clean-up at start looks where the save would write, and only there:
// through the package's link into the group's folder, never through a link
// the save would refuse; and a fifo under a leftover's name is neither
// opened (which could wait for a writer) nor removed.
TEST(AtomicFileLinks, InterruptedWritesAreClearedWhereTheSaveWouldWrite) {
    Layout at;
    ASSERT_TRUE(makeFolder(at("opt"), 0755));
    ASSERT_TRUE(makeFolder(at("lib"), 02775));
    ASSERT_TRUE(makeFolder(at("etc"), 0755));
    ASSERT_TRUE(QFile::link(at("lib/nrvconfig.cfg"), at("opt/nrvconfig.cfg")));
    ASSERT_TRUE(QFile::link(at("etc/other.cfg"), at("lib/other.cfg")));
    const QString leftover = at("lib/nrvconfig.cfg.tmp-a1B2c3");
    const QString fifo = at("lib/nrvconfig.cfg.tmp-fifo01");
    const QString notOurs = at("etc/other.cfg.tmp-a1B2c3");
    ASSERT_TRUE(makeFile(leftover, "DBPass=secret", 0600));
    ASSERT_TRUE(makeFile(notOurs, "DBPass=secret", 0600));
    ASSERT_EQ(::mkfifo(local(fifo).constData(), 0600), 0);

    EXPECT_EQ(removeInterruptedWrites(at("lib/other.cfg")), 0);
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    EXPECT_EQ(removeInterruptedWrites(at("opt/nrvconfig.cfg")), 1);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    const auto st = lstatOf(fifo);
    EXPECT_TRUE(st && S_ISFIFO(st->st_mode));
    EXPECT_TRUE(lstatOf(at("opt/nrvconfig.cfg")) &&
                S_ISLNK(lstatOf(at("opt/nrvconfig.cfg"))->st_mode));
}
