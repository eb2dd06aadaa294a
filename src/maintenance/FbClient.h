#pragma once

#include <QString>
#include <memory>
#include <mutex>

namespace Firebird {
class IMaster;
class IProvider;
class IUtil;
class IStatus;
}  // namespace Firebird

namespace nrv {

// The Firebird client library, loaded when first needed. A missing library is
// reported as an FbError when something tries to connect, so the program
// starts and does everything else without it.
//
// A path without a host is served by the embedded engine that the client
// loads as a plugin. That engine keeps lock files in a folder shared by every
// Firebird process of the machine (/tmp/firebird, owned by the firebird user
// on Debian). A user who cannot write there would see every local database
// fail with "operating system directive access failed", so in that case the
// engine is pointed at a private folder (FIREBIRD_LOCK) before it loads.
class FbClient {
public:
    static constexpr const char* kLibraryName = "libfbclient.so.2";
    static constexpr const char* kSharedLockDir = "/tmp/firebird";

    explicit FbClient(QString libraryName = QString::fromLatin1(kLibraryName));
    ~FbClient();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    // The one client of the program.
    static FbClient& shared();

    const QString& libraryName() const { return libraryName_; }

    // Each loads the library on first use and throws FbError when it or its
    // entry point is missing; the failure is remembered and thrown again.
    Firebird::IMaster* master();
    Firebird::IProvider* provider();
    Firebird::IUtil* util();

    // The text of an error status, the way Firebird's tools print it.
    QString formatStatus(Firebird::IStatus* status);

    // Sets FIREBIRD_LOCK to a private folder when it is not set and the
    // shared lock folder is not usable by this user. Returns the folder the
    // embedded engine will use. Called before the library loads.
    static QString prepareLockDirectory();

    // The client and its engine open lock files, database files and sockets
    // without close-on-exec. A program started from here (an updater, gbak)
    // would inherit them: it would hold the database's lock for as long as it
    // runs, and a Firebird tool crashes on the inherited lock files. So every
    // descriptor above the standard three gets close-on-exec after each
    // Firebird call that may have opened one; nothing in this program means
    // to hand descriptors down.
    static void closeDescriptorsOnExec();

private:
    void load();

    QString libraryName_;
    std::once_flag once_;
    void* handle_ = nullptr;
    Firebird::IMaster* master_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    QString loadError_;
};

}  // namespace nrv
