#include "FbClient.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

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

QString FbClient::prepareLockDirectory() {
    const QByteArray set = qgetenv("FIREBIRD_LOCK");
    if (!set.isEmpty()) return QString::fromLocal8Bit(set);

    const QString shared = QString::fromLatin1(kSharedLockDir);
    // Usable: an existing folder we may create files in. A missing one is
    // not created here, because the engine would make it ours and lock out
    // a Firebird server started later.
    if (::access(kSharedLockDir, W_OK | X_OK) == 0 && QFileInfo(shared).isDir()) return shared;

    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/norvane-%1").arg(::getuid());
    const QString dir = QDir(base).filePath(QStringLiteral("firebird"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir));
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
    prepareLockDirectory();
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

}  // namespace nrv
