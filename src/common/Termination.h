#pragma once

#include <functional>

namespace nrv {

// Ending the program on SIGTERM (and on SIGINT and SIGHUP, the same way). The embedded Firebird
// engine catches SIGTERM once it is loaded and then only shuts itself down, so the program would
// live on; and a statement running in the engine holds the user-interface
// thread. So the signal is taken here, before the engine is ever loaded: a
// thread of its own wakes on it, calls cancelWork (which asks the engine to
// stop whatever runs) and queues endOnMainThread for the user-interface
// thread. If the program has still not ended graceSeconds later, it ends
// there with status 128 + the signal's number, after removing the working
// files of its runs.
void installTermination(std::function<void()> cancelWork, std::function<void()> endOnMainThread,
                        int graceSeconds = 10);

// Whether one of those signals has arrived: long work checks it and stops.
// The services manager's loops check it too (FbService), so a run blocked in
// a service request stops as well.
bool terminationRequested();
// The first of them that arrived; 0 while none has.
int terminationSignal();
// "SIGTERM", "SIGINT", "SIGHUP".
const char* signalName(int signal);

// Replaces what a signal does with stop, run on the thread that woke on it
// and expected not to return (a run without the window ends there at once);
// empty: back to the ending above.
void setStopAction(std::function<void(int signal)> stop);
// Run before the forced end: what must not outlive the process.
void setBeforeForcedEnd(std::function<void()> cleanUp);

}  // namespace nrv
