#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace nrv::test {

// A stand-in xdg-open first on PATH while the object lives. It appends each
// argument it is given to a record file, one a line, so that a test sees
// what would have been opened; every call adds its lines.
class StandInOpener {
public:
    StandInOpener() {
        const QString opener = bin_.filePath(QStringLiteral("xdg-open"));
        ready_ =
            bin_.isValid() &&
            writeAll(opener, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' "
                                            "\"$a\" >> '%1'; done\n")
                                 .arg(recordFile())
                                 .toUtf8()) &&
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(ready_) << "the stand-in xdg-open could not be written";
        path_.emplace("PATH", QFile::encodeName(bin_.path()) + ":" + qgetenv("PATH"));
    }

    bool ready() const { return ready_; }
    // The folder on PATH: other stand-in programs may go beside the opener.
    QString folder() const { return bin_.path(); }
    QString recordFile() const { return bin_.filePath(QStringLiteral("args.txt")); }
    // Everything recorded so far.
    QString recorded() const { return QString::fromUtf8(readAll(recordFile())); }

private:
    QTemporaryDir bin_;
    bool ready_ = false;
    std::optional<ScopedEnv> path_;
};

}  // namespace nrv::test
