#pragma once

// What the other users of a shared backup folder leave in it, as the tests
// of the dated backups plant it: files of another user, and marks of
// verification made as a run of this user makes them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "FbServer.h"
#include "cli/DatedBackups.h"

namespace nrv::test {

// The user that the shared folder's other files belong to.
constexpr uid_t kOtherUser = 65534;

// Ends the test where files cannot be handed to another user: skipped on a
// developer's machine run as a user, failed under CI (which runs as root).
#define NRV_REQUIRE_ROOT(purpose)                                                               \
    do {                                                                                        \
        if (::geteuid() != 0) {                                                                 \
            if (::nrv::test::runningInCi())                                                     \
                FAIL() << "handing files to another user " << (purpose)                         \
                       << " needs root, as the tests run under CI";                             \
            else                                                                                \
                GTEST_SKIP() << "handing files to another user " << (purpose) << " needs root"; \
        }                                                                                       \
    } while (false)

// Hands path (not followed if a link) to the other user.
inline bool giveToOtherUser(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// Marks backup as verified, as a run of this user marks the backup it
// verified: empty on success, else why not.
inline QString markVerified(const QString& backup) {
    // The database's name does not matter for a mark: only its folder.
    DatedBackups folder(QFileInfo(backup).path() + QStringLiteral("/ANY.FDB"));
    if (folder.holdFolder() != DatedBackups::Hold::Held) return QStringLiteral("no folder");
    return folder.markVerified(backup, QStringLiteral("Backup verified: ") +
                                           QFileInfo(backup).fileName() +
                                           QStringLiteral(" (planted by the test)"));
}

}  // namespace nrv::test
