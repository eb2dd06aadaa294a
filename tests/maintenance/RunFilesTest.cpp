// Working files under hidden names, the locks that tell a live run's files
// from those of a run that is gone, and one run per database.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FbFixture.h"
#include "maintenance/RunFiles.h"

using namespace nrv;
using namespace nrv::test;

namespace {

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A lock file as a run marked so holds it; -1 when not held.
int holdLock(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

}  // namespace

TEST(WorkFile, IsHiddenBesideItsFileAndTakesTheNameOnlyWhenComplete) {
    DbFolder dir;
    const QString final = dir.path("ACME.FDB.20261215-020000.fbk");
    {
        const auto work = WorkFile::beside(final, "part");
        ASSERT_TRUE(work);
        EXPECT_EQ(QFileInfo(work->path()).absolutePath(), QFileInfo(final).absolutePath());
        EXPECT_EQ(QFileInfo(work->path()).fileName(),
                  ".ACME.FDB.20261215-020000.fbk.nrv-" + runMark() + ".part");
        EXPECT_EQ(finalNameOf(work->path()), QFileInfo(final).absoluteFilePath());
        ASSERT_TRUE(writeAll(work->path(), "complete"));
        // This run's lock is there while it has working files.
        EXPECT_TRUE(namesIn(dir.path("")).contains(".nrv-" + runMark() + ".lock"));
        EXPECT_EQ(work->commit(), "");
        EXPECT_EQ(readAll(final), "complete");
    }
    // Nothing of the run stays: no working file, no lock.
    EXPECT_EQ(namesIn(dir.path("")), QStringList{"ACME.FDB.20261215-020000.fbk"});

    // Never over a name that is taken meanwhile, unless asked to replace.
    struct Case {
        bool replace;
        QByteArray after;
    };
    for (const Case& c : {Case{false, "someone's"}, Case{true, "new"}}) {
        ASSERT_TRUE(writeAll(final, "someone's"));
        const auto work = WorkFile::beside(final, "part");
        ASSERT_TRUE(writeAll(work->path(), "new"));
        const QString why = work->commit(c.replace);
        EXPECT_EQ(why.isEmpty(), c.replace) << why.toStdString();
        EXPECT_EQ(readAll(final), c.after);
    }
    // Not committed: it goes with the object.
    {
        const auto work = WorkFile::beside(dir.path("R.FDB"), "restore");
        ASSERT_TRUE(writeAll(work->path(), "half"));
    }
    EXPECT_EQ(namesIn(dir.path("")), QStringList{"ACME.FDB.20261215-020000.fbk"});
}

TEST(WorkFile, LeftoversOfRunsThatAreGoneAreRemovedAndThoseOfALiveRunStay) {
    DbFolder dir;
    struct Run {
        const char* mark;
        enum { Live, Gone, NoLock } state;
        bool removed;
    };
    const Run runs[] = {
        {"aaaaaaaaaaaa", Run::Live, false},
        {"bbbbbbbbbbbb", Run::Gone, true},
        // Files of the same shape that no lock records are strangers'.
        {"cccccccccccc", Run::NoLock, false},
    };
    QList<int> held;
    for (const Run& r : runs) {
        const QString mark = QString::fromLatin1(r.mark);
        QByteArray recorded;
        for (const char* kind : {"part", "verify", "restore2"}) {
            const QString name = ".ACME.FDB.nrv-" + mark + "." + kind;
            ASSERT_TRUE(writeAll(dir.path(name), "x"));
            recorded += name.toUtf8() + '\n';
        }
        const QString lock = dir.path(".nrv-" + mark + ".lock");
        // Names a lock file records that are not its run's own are not taken
        // from it: another run's form, a path, the database.
        recorded += ".ACME.FDB.nrv-cccccccccccc.part\n../ACME.FDB\nACME.FDB\n";
        if (r.state == Run::Live) {
            held << holdLock(lock);
            ASSERT_TRUE(writeAll(lock, recorded));
        }
        if (r.state == Run::Gone) {
            ASSERT_TRUE(writeAll(lock, recorded));
        }
    }
    // Not working files: never touched.
    const QStringList others = {"ACME.FDB", ".ACME.FDB.nrvlock", ".hidden",
                                ".ACME.FDB.nrv-short.part", "ACME.FDB.nrv-dddddddddddd.part"};
    for (const QString& name : others) ASSERT_TRUE(writeAll(dir.path(name), "keep"));
    // This run's own files are never leftovers.
    const auto own = WorkFile::beside(dir.path("OWN.FDB"), "part");
    ASSERT_TRUE(writeAll(own->path(), "mine"));

    const QStringList removed = removeLeftovers(dir.path(""));
    const QStringList left = namesIn(dir.path(""));
    for (const Run& r : runs)
        for (const char* kind : {"part", "verify", "restore2"}) {
            const QString name = QStringLiteral(".ACME.FDB.nrv-%1.%2").arg(r.mark, kind);
            EXPECT_EQ(left.contains(name), !r.removed) << name.toStdString();
            EXPECT_EQ(removed.contains(dir.path(name)), r.removed) << name.toStdString();
        }
    // The dead run's lock goes too, and is named after what it recorded.
    EXPECT_EQ(removed.size(), 4);
    EXPECT_EQ(removed.value(3), dir.path(".nrv-bbbbbbbbbbbb.lock"));
    EXPECT_FALSE(left.contains(".nrv-bbbbbbbbbbbb.lock"));
    EXPECT_TRUE(left.contains(".nrv-aaaaaaaaaaaa.lock"));
    for (const QString& name : others) EXPECT_TRUE(left.contains(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(own->path()));
    for (int fd : held) ::close(fd);

    // Once the live run is gone, its files go too, and its lock last.
    const QStringList later = removeLeftovers(dir.path(""));
    EXPECT_EQ(later.size(), 4);
    EXPECT_EQ(later.value(3), dir.path(".nrv-aaaaaaaaaaaa.lock"));
}

// What a dead run recorded goes only while it is what that run made: a
// regular file (or its private folder) of that run's own user. A FIFO in
// the lock's place or a stranger's look-alike never stops or loses anything.
TEST(WorkFile, LeftoversAreOnlyWhatADeadRunRecordedAndOwned) {
    DbFolder dir;
    const QString mark = "eeeeeeeeeeee";
    const QStringList names = {".A.FDB.nrv-eeeeeeeeeeee.part", ".B.FDB.nrv-eeeeeeeeeeee.part",
                               ".C.FDB.nrv-eeeeeeeeeeee.restoring", ".D.FDB.nrv-eeeeeeeeeeee.part",
                               ".E.FDB.nrv-eeeeeeeeeeee.part"};
    ASSERT_TRUE(writeAll(dir.path(names[0]), "dead run's"));
    // Another user's file under a recorded name.
    ASSERT_TRUE(writeAll(dir.path(names[1]), "precious"));
    ASSERT_EQ(::chown(QFile::encodeName(dir.path(names[1])).constData(), 65534, 65534), 0);
    // The private folder of a restore, with what the engine began in it.
    ASSERT_TRUE(QDir().mkdir(dir.path(names[2])));
    ASSERT_TRUE(writeAll(dir.path(names[2] + "/restored.fdb"), "half"));
    // A link under a recorded name: the link may go, never what it leads to.
    ASSERT_TRUE(writeAll(dir.path("target"), "kept"));
    ASSERT_TRUE(QFile::link(dir.path("target"), dir.path(names[3])));
    // A FIFO: never opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(names[4])).constData(), 0600), 0);
    ASSERT_TRUE(writeAll(dir.path(".nrv-" + mark + ".lock"), names.join('\n').toUtf8() + '\n'));
    // A FIFO named as a lock beside them, and a stranger's folder of the shape.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path(".nrv-ffffffffffff.lock")).constData(), 0600), 0);
    ASSERT_TRUE(writeAll(dir.path(".G.FDB.nrv-ffffffffffff.part"), "unrecorded"));
    ASSERT_TRUE(QDir().mkpath(dir.path(".thesis.nrv-archive00001.old")));
    ASSERT_TRUE(writeAll(dir.path(".thesis.nrv-archive00001.old/chapter1"), "words"));

    const QStringList removed = removeLeftovers(dir.path(""));
    EXPECT_EQ(removed, QStringList({dir.path(names[0]), dir.path(names[2]),
                                    dir.path(".nrv-" + mark + ".lock")}));
    const QStringList left = namesIn(dir.path(""));
    for (int i : {1, 4}) EXPECT_TRUE(left.contains(names[i])) << i;
    EXPECT_TRUE(QFileInfo(dir.path(names[3])).isSymLink());
    EXPECT_EQ(readAll(dir.path("target")), "kept");
    EXPECT_EQ(readAll(dir.path(names[1])), "precious");
    EXPECT_EQ(readAll(dir.path(".thesis.nrv-archive00001.old/chapter1")), "words");
    EXPECT_TRUE(left.contains(".G.FDB.nrv-ffffffffffff.part"));
    EXPECT_TRUE(left.contains(".nrv-ffffffffffff.lock"));
    EXPECT_FALSE(left.contains(".nrv-" + mark + ".lock"));
}

TEST(DatabaseLock, ASecondRunIsRefusedAtOnceNamingTheFirst) {
    DbFolder dir;
    const QString db = dir.path("ACME.FDB");
    ASSERT_TRUE(writeAll(db, "database"));
    auto first = DatabaseLock::take(QString(), db, db, true);
    ASSERT_TRUE(first.lock) << first.refusal.toStdString();
    // Through another name of the same file too.
    ASSERT_TRUE(QFile::link(db, dir.path("link.FDB")));
    for (const QString& path : {db, dir.path("link.FDB")}) {
        const auto second = DatabaseLock::take(QString(), path, "Acme's database", true);
        EXPECT_FALSE(second.lock);
        EXPECT_EQ(second.refusal,
                  QStringLiteral("Another run is working on Acme's database (process %1)")
                      .arg(::getpid()));
    }
    // A database on another computer is locked on this one by its server's name.
    const auto remote =
        DatabaseLock::take("dbserver", "/srv/ACME.FDB", "dbserver:/srv/ACME.FDB", false);
    ASSERT_TRUE(remote.lock);
    EXPECT_EQ(
        DatabaseLock::take("dbserver", "/srv/ACME.FDB", "dbserver:/srv/ACME.FDB", false).refusal,
        QStringLiteral("Another run is working on dbserver:/srv/ACME.FDB (process %1)")
            .arg(::getpid()));
    EXPECT_TRUE(DatabaseLock::take("other", "/srv/ACME.FDB", "x", false).lock);

    first.lock.reset();
    EXPECT_TRUE(DatabaseLock::take(QString(), db, db, true).lock);
}
