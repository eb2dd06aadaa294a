#include "common/Termination.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace nrv {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<int> g_signal{0};
int g_wakePipe[2] = {-1, -1};
std::mutex g_actionsMutex;
std::function<void(int)> g_stopAction;
std::function<void()> g_beforeForcedEnd;

// Written from the signal handler and never blocking: once the waiting thread
// has woken and gone on to end the program, nobody reads the pipe again, and
// a handler that waited for room in a full pipe would hold whichever thread
// it ran on for good. One byte waiting is all the wake needs.
void onSignal(int number) {
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    g_requested.store(true);
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void installTermination(std::function<void()> cancelWork, std::function<void()> endOnMainThread,
                        int graceSeconds) {
    if (g_wakePipe[0] >= 0) return;
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // A reader gone away (a closed terminal, output piped into head) makes a
    // write fail with an error the writer reports, rather than end the
    // program in the middle of a run with its files half done. Nothing
    // here relies on the signal: the HTTP client tells libcurl to leave
    // signals alone, and Qt ignores SIGPIPE itself once it writes to a
    // process or a socket. A program started from here gets the default
    // back (ShellExecute does it, and QProcess in its child).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // An interrupt at the terminal and a closed terminal end a run as the
    // service manager's stop does: with the work stopped, not cut off.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);

    std::thread([cancelWork = std::move(cancelWork), end = std::move(endOnMainThread),
                 graceSeconds] {
        // The pipe does not block: wait for a byte to read.
        for (;;) {
            pollfd wake{g_wakePipe[0], POLLIN, 0};
            if (::poll(&wake, 1, -1) < 0) continue;
            char byte = 0;
            if (::read(g_wakePipe[0], &byte, 1) == 1) break;
        }
        std::function<void(int)> stop;
        {
            std::lock_guard<std::mutex> guard(g_actionsMutex);
            stop = g_stopAction;
        }
        if (stop) stop(g_signal.load());
        if (cancelWork) cancelWork();
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, end, Qt::QueuedConnection);
        // Whatever still holds the program (a service request the engine
        // cannot stop) gets this long; then the program ends regardless.
        std::this_thread::sleep_for(std::chrono::seconds(graceSeconds));
        {
            std::lock_guard<std::mutex> guard(g_actionsMutex);
            if (g_beforeForcedEnd) g_beforeForcedEnd();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(128 + g_signal.load());
    }).detach();
}

bool terminationRequested() {
    return g_requested.load();
}

int terminationSignal() {
    return g_signal.load();
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

void setStopAction(std::function<void(int signal)> stop) {
    std::lock_guard<std::mutex> guard(g_actionsMutex);
    g_stopAction = std::move(stop);
}

void setBeforeForcedEnd(std::function<void()> cleanUp) {
    std::lock_guard<std::mutex> guard(g_actionsMutex);
    g_beforeForcedEnd = std::move(cleanUp);
}

}  // namespace nrv
