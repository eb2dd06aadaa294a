// A run of another user for the shared-folder tests, started under that
// user's uid: "lock DATABASE" takes the run lock of a database as a backup
// would, prints "taken" or the refusal, and holds the lock until its
// standard input ends.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "maintenance/RunFiles.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "lock") != 0) return 2;
    const QString database = QString::fromLocal8Bit(argv[2]);
    const nrv::DatabaseLock::Taken taken =
        nrv::DatabaseLock::take(QString(), database, database, true);
    if (!taken.lock) {
        std::printf("%s\n", taken.refusal.toLocal8Bit().constData());
        return 3;
    }
    std::puts("taken");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
