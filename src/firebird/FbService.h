#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QIODevice;

#include "FbClient.h"

namespace nrv {

// Where and as whom a services-manager request runs.
struct ServiceLogin {
    QString managerName;  // "service_mgr" or "host[/port]:service_mgr"
    QString user;
    QString password;
    // Only the engine inside this process may serve the request, whatever
    // the client's configuration lists as its providers: the request names
    // something only this process can reach (a /proc/self/fd name), which
    // another process would take for a file of its own.
    bool embeddedOnly = false;
};

// How long a request may go on before it is given up. A server that goes on
// answering "not ready", or asking for more, would otherwise hold the caller
// for ever. The embedded engine and a live server answer every query within
// FbService::kReadTimeoutSeconds, so a server that sends no answer at all is
// gone much sooner than one that is only quiet: a validation or an index
// build may be silent for a long time.
struct ServiceLimits {
    // No answer at all to a query (a connection that carries nothing).
    std::chrono::milliseconds silence = std::chrono::minutes(10);
    // Answers, but nothing new in them: no output, no data, no request for
    // the backup's bytes.
    std::chrono::milliseconds idle = std::chrono::hours(4);
    // The whole request.
    std::chrono::milliseconds overall = std::chrono::hours(16);
    // Whether the program was asked to stop (a signal, the user); checked
    // on the calling thread at least every 50 ms. Empty: a termination
    // signal (terminationRequested).
    std::function<bool()> stop;
};

// One request to the services manager, in the terms of the services API.
struct ServiceRequest {
    enum class Action { Backup, Restore, Repair };

    Action action = Action::Repair;
    QString database;    // isc_spb_dbname, as the server sees it
    QString backupFile;  // isc_spb_bkp_file (backup and restore)
    // isc_spb_options; absent means the request carries no options word.
    std::optional<unsigned> options;
    // isc_spb_verbose. The program's own requests never ask for it; it is
    // there for diagnostics and for exercising the output reader.
    bool verbose = false;

    // Set on a backup: the server sends the backup's bytes as its output
    // (isc_spb_bkp_file "stdout", as gbak does with -se) instead of writing
    // a file of its own, and they are handed to this sink as they arrive,
    // on the worker thread, in order. It returns an empty text, or why the
    // bytes could not be kept; the request is then left and fails with that
    // text. backupFile is not sent.
    using DataSink = std::function<QString(const char* data, qsizetype size)>;
    DataSink dataSink;
    // Restore from this open device ("stdin"): the service connection
    // carries the backup to the server as it asks for it.
    QIODevice* restoreSource = nullptr;

    ServiceLimits limits{};
};

// How one request ended. error holds the server's message when it failed.
struct ServiceOutcome {
    bool ok = false;
    QString error;
    // The first error code of the server's status; 0 for a failure of ours.
    long code = 0;
    // Given up before the end: asked to stop, or a limit ran out. The server
    // may still be at work (a request cannot be cancelled).
    bool stopped = false;
    bool timedOut = false;
    // Whether the connection to the server broke (killed, cut).
    bool connectionLost() const;
};

// Runs services-manager requests and hands every line of their text output
// to a handler as it arrives.
//
// The blocking calls (attaching, starting, reading output) run on a worker
// thread; the calling thread stays in run(), passes each line to onLine as
// soon as it arrives and calls onWait at least every 50 ms, so a window that
// processes its events there stays painted even while the server is silent
// or a connection attempt hangs.
//
// A request cannot be cancelled once started: Firebird 3 offers no way to
// stop a running service, and a client that detaches only stops listening
// while the server finishes the work (a backup file goes on growing). So
// run() waits for the end, and its outcome is the real one, unless the
// request's limits run out or a stop is asked for: then run() returns at
// once with the outcome stopped or timedOut, and the worker thread is left
// to leave on its own at its next answer. From then on it no longer touches
// the request's data sink or restore source, so the caller may let them go.
//
// Output is read one line at a time with a short service time-out. Only an
// answer that is empty and carries neither the time-out nor the
// data-not-ready flag ends the output; an empty line in the output is just a
// line, and a line that a time-out cut in two is joined again. A request with
// a data sink reads its output in as large pieces as the server gives
// (isc_info_svc_to_eof) and hands them over as bytes, with the same end rule.
class FbService {
public:
    using LineHandler = std::function<void(const QString& line)>;
    using WaitHandler = std::function<void()>;

    // Seconds the server waits for output before answering a read with the
    // time-out flag.
    static constexpr int kReadTimeoutSeconds = 1;

    explicit FbService(FbClient& client = FbClient::shared());

    ServiceOutcome run(const ServiceLogin& login, const ServiceRequest& request,
                       const LineHandler& onLine, const WaitHandler& onWait);

private:
    FbClient& client_;
};

}  // namespace nrv
