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
// on Debian). Whoever controls that folder controls the engine's locks, and a
// user who cannot write there would see every local database fail with
// "operating system directive access failed". So unless the folder is a real
// one of ours or of the engine's account that nobody else may write to, the
// engine is pointed at a private folder (FIREBIRD_LOCK) before it loads.
class FbClient {
public:
    static constexpr const char* kLibraryName = "libfbclient.so.2";
    static constexpr const char* kSharedLockDir = "/tmp/firebird";
    // The account the Firebird server runs as, which owns the shared folder.
    static constexpr const char* kEngineAccount = "firebird";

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
    // shared lock folder is not one to trust. Returns the folder the
    // embedded engine will use. Called before the library loads; throws
    // FbError naming the folder when no private folder can be had, and the
    // client then fails to load with that message.
    static QString prepareLockDirectory();

    // Where prepareLockDirectory looks.
    struct LockPlaces {
        QString shared;      // the engine's default lock folder
        QString runtimeDir;  // the user's runtime folder (XDG_RUNTIME_DIR), may be empty
        QString tempDir;     // the system's temporary folder
    };
    // The shared folder when it is a real folder (not a symlink) owned by
    // this user or the engine's account, writable by nobody else (its group
    // only when that is the engine's or ours) and by us. Otherwise
    // "firebird" in the runtime folder when that is a private folder of
    // ours, else in "norvane-<uid>" in the temporary folder. A private folder
    // is a real folder owned by this user with mode 0700; where a name is
    // taken by anything else, a fresh one is made beside it (mkdtemp).
    // Throws FbError naming the folder when none can be made.
    static QString chooseLockDirectory(const LockPlaces& places);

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

// Ends the process with the status, without the clean-up at exit. Firebird
// 3's embedded engine shuts itself down at exit while a thread of its own may
// still run, and the process then dies of a segmentation fault after its work
// is done, more often the busier the machine (its own tools do the same).
// Call it once every attachment and service has been detached and every file
// of ours is written: the database and backup files are then closed and
// complete, and only the engine's unloading is skipped.
[[noreturn]] void endProcess(int status);

}  // namespace nrv
