#include "FbClient.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <firebird/Interface.h>

#include "FbError.h"

namespace nrv {

namespace {
using GetMaster = Firebird::IMaster* (*)();
}  // namespace

FbClient::FbClient(QString libraryName) : libraryName_(std::move(libraryName)) {}

FbClient::~FbClient() {
    // The shared client lives until the process ends, and the library with
    // it: the engine's threads may still be winding down at exit, and
    // unloading their code under them would crash. A client of another
    // library (tests) never got as far as loading anything else.
    if (provider_) provider_->release();
}

FbClient& FbClient::shared() {
    // Deliberately leaked, for the reason given in the destructor.
    static FbClient* client = new FbClient();
    return *client;
}

namespace {

uid_t engineAccount(gid_t* group) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwnam_r(FbClient::kEngineAccount, &pw, buffer.data(), buffer.size(),
                              &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found) return static_cast<uid_t>(-1);
    *group = pw.pw_gid;
    return pw.pw_uid;
}

// The engine's shared folder is trusted only as a real folder (a symlink
// could lead anywhere) of ours or of the engine's own account that nobody
// else may write to, and in which we may create files.
bool sharedFolderUsable(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    gid_t engineGroup = static_cast<gid_t>(-1);
    const uid_t engine = engineAccount(&engineGroup);
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != engine) return false;
    if (st.st_mode & S_IWOTH) return false;
    if ((st.st_mode & S_IWGRP) && st.st_gid != engineGroup && st.st_gid != ::getegid())
        return false;
    return ::access(local.constData(), W_OK | X_OK) == 0;
}

// A real folder of ours that only we may enter.
bool isPrivateFolder(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 07777) == 0700;
    ::close(fd);
    return ok;
}

// wanted, when it is (or can be made) a private folder; otherwise a fresh
// private folder beside it. Someone else may have made the name first in a
// folder everyone writes to, such as the system's temporary folder: such a
// folder, or a symlink in its place, is never used.
QString privateFolder(const QString& wanted) {
    const QByteArray local = QFile::encodeName(wanted);
    if (::mkdir(local.constData(), 0700) == 0) {
        // The umask may have taken bits; the folder is ours, but only if it
        // is still the one just made.
        const int fd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, 0700);
            ::close(fd);
        }
    }
    if (isPrivateFolder(local)) return wanted;
    QByteArray pattern = local + "-XXXXXX";
    if (::mkdtemp(pattern.data())) return QFile::decodeName(pattern);
    const int err = errno;
    throw FbError(
        QStringLiteral("The Firebird lock folder %1 is not a private folder of this user, and no "
                       "private folder could be made beside it: %2")
            .arg(wanted, QString::fromLocal8Bit(std::strerror(err))));
}

}  // namespace

QString FbClient::chooseLockDirectory(const LockPlaces& places) {
    if (!places.shared.isEmpty() && sharedFolderUsable(places.shared)) return places.shared;
    QString base;
    if (!places.runtimeDir.isEmpty() && isPrivateFolder(QFile::encodeName(places.runtimeDir)))
        base = places.runtimeDir;
    else
        base = privateFolder(
            QDir(places.tempDir).filePath(QStringLiteral("norvane-%1").arg(::getuid())));
    return privateFolder(QDir(base).filePath(QStringLiteral("firebird")));
}

QString FbClient::prepareLockDirectory() {
    const QByteArray set = qgetenv("FIREBIRD_LOCK");
    if (!set.isEmpty()) return QString::fromLocal8Bit(set);

    LockPlaces places;
    places.shared = QString::fromLatin1(kSharedLockDir);
    places.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    places.tempDir = QDir::tempPath();
    const QString dir = chooseLockDirectory(places);
    // The engine uses its shared folder unless told otherwise.
    if (dir != places.shared) qputenv("FIREBIRD_LOCK", QFile::encodeName(dir));
    return dir;
}

void FbClient::closeDescriptorsOnExec() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

void FbClient::load() {
    try {
        prepareLockDirectory();
    } catch (const FbError& e) {
        loadError_ = e.message();
        return;
    }
    const QByteArray name = QFile::encodeName(libraryName_);
    handle_ = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        loadError_ = QStringLiteral("The Firebird client library %1 could not be loaded: %2")
                         .arg(libraryName_, QString::fromLocal8Bit(why ? why : "unknown reason"));
        return;
    }
    auto getMaster = reinterpret_cast<GetMaster>(::dlsym(handle_, "fb_get_master_interface"));
    if (!getMaster || !(master_ = getMaster())) {
        loadError_ = QStringLiteral(
                         "The Firebird client library %1 does not provide "
                         "fb_get_master_interface (Firebird 3 or later is needed)")
                         .arg(libraryName_);
        ::dlclose(handle_);
        handle_ = nullptr;
        master_ = nullptr;
        return;
    }
    provider_ = master_->getDispatcher();
    util_ = master_->getUtilInterface();
    if (this == &shared()) {
        // The embedded engine's threads must be stopped before the library's
        // own clean-up runs at exit, or they race it (Firebird's tools crash
        // at exit this way). Handlers registered now run before the clean-up
        // that the library registered while loading.
        std::atexit([] {
            FbClient& c = shared();
            if (!c.provider_) return;
            Firebird::IStatus* status = c.master_->getStatus();
            Firebird::CheckStatusWrapper wrapper(status);
            c.provider_->shutdown(&wrapper, 5000, fb_shutrsn_app_stopped);
            status->dispose();
        });
    }
}

Firebird::IMaster* FbClient::master() {
    std::call_once(once_, [this] { load(); });
    if (!master_) throw FbError(loadError_);
    return master_;
}

Firebird::IProvider* FbClient::provider() {
    master();
    return provider_;
}

Firebird::IUtil* FbClient::util() {
    master();
    return util_;
}

QString FbClient::formatStatus(Firebird::IStatus* status) {
    char buffer[4096];
    const unsigned n = util()->formatStatus(buffer, sizeof buffer, status);
    QString text =
        QString::fromUtf8(buffer, static_cast<qsizetype>(qMin<unsigned>(n, sizeof buffer)));
    // Trailing line breaks add nothing to a message box or a log line.
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

void endProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace nrv
