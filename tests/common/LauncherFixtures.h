#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace nrv::test {

// A folder for scripts and marker files. Its path has no "." in it, because
// the launcher splits program from parameters at the first ".".
class ScriptDir {
public:
    ScriptDir() : dir_(QDir::tempPath() + QStringLiteral("/nrvlaunch-XXXXXX")) {}
    bool usable() const { return dir_.isValid() && !dir_.path().contains(QLatin1Char('.')); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // Writes an executable /bin/sh script.
    QString script(const QString& name, const QByteArray& body) const {
        const QString p = file(name);
        writeAll(p, QByteArrayLiteral("#!/bin/sh\n") + body);
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
        return p;
    }

    // A script that records its arguments, one "[arg]" a line, and its
    // folder into marker, renaming it into place so a reader never sees half.
    QString recorder(const QString& name, const QString& marker, const char* exitCode = "0") const {
        const QByteArray m = file(marker).toLocal8Bit();
        return script(name,
                      "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; "
                      "done; } > '" +
                          m + ".part' && mv '" + m + ".part' '" + m + "'\nexit " + exitCode + "\n");
    }

private:
    QTemporaryDir dir_;
};

// Programs the launcher starts are not waited for; their marker files appear
// some time later.
inline QByteArray waitForFile(const QString& path) {
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(path) && !deadline.hasExpired()) QThread::msleep(20);
    return readAll(path);
}

// Puts folder first on PATH so that a stand-in xdg-open or pkexec is found.
class PathFirst {
public:
    explicit PathFirst(const QString& folder)
        : guard_("PATH", QFile::encodeName(folder) + ":" + qgetenv("PATH")) {}

private:
    ScopedEnv guard_;
};

}  // namespace nrv::test
