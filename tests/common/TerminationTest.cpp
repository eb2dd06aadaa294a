// The signal handling that ends the program, in a process of its own each
// (a death test): what it installs stays for the rest of the process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>

#include "common/Termination.h"

using namespace nrv;

namespace {

std::atomic<int> g_stoppedOn{-1};

// A stop that never returns, as the window's does: once it runs, nothing
// reads the wake pipe again.
void stopForGood(int signal) {
    g_stoppedOn.store(signal);
    for (;;) ::pause();
}

// Exits 0 when the thread waited for a signal, woke on it, and a flood of
// signals after it never held the thread they arrived on; another status
// says which of those failed.
[[noreturn]] void floodAfterTheWake() {
    // A handler held for good on a full pipe ends the process here instead
    // of the test run; nothing that works comes near this.
    ::alarm(60);
    setStopAction(&stopForGood);
    installTermination({}, {}, 3600);
    // Room for a thread that wakes without a signal to show it.
    ::usleep(200 * 1000);
    if (g_stoppedOn.load() != -1) ::_exit(2);
    // More than a pipe holds: each signal writes one byte that nobody reads
    // once the first one has woken the thread.
    for (int i = 0; i < 100000; ++i) ::raise(SIGHUP);
    while (g_stoppedOn.load() == -1) ::usleep(1000);
    ::_exit(g_stoppedOn.load() == SIGHUP && terminationSignal() == SIGHUP ? 0 : 3);
}

// Exits 0 when a write to a pipe nobody reads any more fails with EPIPE
// instead of ending the process.
[[noreturn]] void writeToAGoneReader() {
    // Whatever this process was started with, the default (the end).
    ::signal(SIGPIPE, SIG_DFL);
    installTermination({}, {}, 3600);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(2);
    ::close(fds[0]);
    const ssize_t n = ::write(fds[1], "x", 1);
    ::_exit(n < 0 && errno == EPIPE ? 0 : 3);
}

}  // namespace

TEST(TerminationDeathTest, WakesOnASignalAndAFloodOfThemNeverHoldsTheHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(floodAfterTheWake(), ::testing::ExitedWithCode(0), "");
}

// A closed terminal or output piped into head makes writes fail; the run
// goes on to its end and reports, instead of dying half done.
TEST(TerminationDeathTest, AReaderGoneAwayIsAWriteErrorNotTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeToAGoneReader(), ::testing::ExitedWithCode(0), "");
}
