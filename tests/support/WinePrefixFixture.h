#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

#include "ScopedEnv.h"

namespace nrv::test {

// A Wine prefix as "wineboot" lays it out: drive C is the folder drive_c,
// reached through the link dosdevices/c: -> ../drive_c. WINEPREFIX names it
// while the object lives.
class WinePrefixFixture {
public:
    WinePrefixFixture() {
        EXPECT_TRUE(dir_.isValid());
        EXPECT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("dosdevices")));
        EXPECT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("drive_c")));
        EXPECT_EQ(
            ::symlink("../drive_c", QFile::encodeName(prefix() + "/dosdevices/c:").constData()), 0);
        prefixEnv_.emplace("WINEPREFIX", QFile::encodeName(prefix()));
    }
    WinePrefixFixture(const WinePrefixFixture&) = delete;
    WinePrefixFixture& operator=(const WinePrefixFixture&) = delete;

    QString prefix() const { return dir_.path(); }
    // A path below drive C, made as far as its folder.
    QString onDriveC(const QString& relative) const {
        const QString path = prefix() + QStringLiteral("/drive_c/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }

private:
    QTemporaryDir dir_;
    std::optional<ScopedEnv> prefixEnv_;
};

}  // namespace nrv::test
