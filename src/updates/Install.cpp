#include "Install.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Error.h"
#include "common/Version.h"

namespace nrv {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool renameFile(const QString& from, const QString& to, QString& error) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error =
        QStringLiteral("Cannot rename %1 to %2: %3")
            .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), systemError(errno));
    return false;
}

// The download's scratch file. It asks the kernel to start writing each
// finished stretch to disk while the rest still arrives, so the flush that
// must come before the new file replaces the old one finds little left to do.
class DownloadFile : public QTemporaryFile {
public:
    using QTemporaryFile::QTemporaryFile;

protected:
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 n = QTemporaryFile::writeData(data, len);
        if (n > 0) written_ += n;
        if (written_ - started_ >= kStretch && QTemporaryFile::flush()) {
            ::sync_file_range(handle(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return n;
    }

private:
    static constexpr qint64 kStretch = 8 << 20;
    qint64 written_ = 0;
    qint64 started_ = 0;
};

constexpr QFile::Permissions kFirstInstallPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
    QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

}  // namespace

QString checkProgramName(const QString& exeName) {
    const bool plain = !exeName.trimmed().isEmpty() && !exeName.contains(u'/') &&
                       !exeName.contains(u'\\') && !exeName.contains(QLatin1String("..")) &&
                       !exeName.startsWith(u'-') && !exeName.startsWith(u'.') &&
                       !exeName.contains(QChar(0));
    if (plain) return {};
    return QStringLiteral("\"%1\" is not a program name that can be installed.").arg(exeName);
}

InstallTarget installTarget(const QString& programDir, const QString& exeName,
                            const QString& runningProgram) {
    InstallTarget t;
    const QFileInfo running(runningProgram);
    t.selfUpdate = !runningProgram.isEmpty() && exeName == running.completeBaseName();
    QString base;
    QString ext;
    if (t.selfUpdate) {
        t.target = running.absoluteFilePath();
        base = running.absolutePath() + u'/' + running.completeBaseName();
        ext = running.suffix().isEmpty() ? QString() : u'.' + running.suffix();
    } else {
        base = QDir(programDir).filePath(exeName);
        ext = QStringLiteral(".exe");
        t.target = base + ext;
    }
    const QString stem = base + versionSuffix(getVersion(t.target));
    t.backup = stem + ext;
    for (int n = 1; QFileInfo::exists(t.backup); ++n)
        t.backup = stem + u'_' + QString::number(n) + ext;
    return t;
}

InstallOutcome installDownload(const InstallTarget& target,
                               const std::function<void(QIODevice&)>& fetch) {
    InstallOutcome outcome;
    const QFileInfo targetInfo(target.target);
    DownloadFile download(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                          QStringLiteral(".XXXXXX.download"));
    if (!download.open()) {
        outcome.error =
            QStringLiteral("Cannot create a file in %1: %2")
                .arg(QDir::toNativeSeparators(targetInfo.absolutePath()), download.errorString());
        return outcome;
    }
    try {
        fetch(download);
    } catch (const Error& e) {
        outcome.error = e.message();
        return outcome;
    }
    if (download.size() == 0) return outcome;  // nothing came: nothing changes
    if (!download.flush() || ::fsync(download.handle()) != 0) {
        outcome.error =
            QStringLiteral("Cannot write %1: %2")
                .arg(QDir::toNativeSeparators(download.fileName()), download.errorString());
        return outcome;
    }
    const bool replacing = targetInfo.exists();
    download.setPermissions(replacing ? QFile::permissions(target.target)
                                      : kFirstInstallPermissions);
    download.close();

    if (replacing && !renameFile(target.target, target.backup, outcome.error)) return outcome;
    if (!renameFile(download.fileName(), target.target, outcome.error)) {
        QString ignored;
        if (replacing) renameFile(target.backup, target.target, ignored);
        return outcome;
    }
    download.setAutoRemove(false);  // it is the installed file now
    syncFolder(targetInfo.absolutePath());
    outcome.installed = true;
    if (replacing) outcome.backupMade = target.backup;
    return outcome;
}

}  // namespace nrv
