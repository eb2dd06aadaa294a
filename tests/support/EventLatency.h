#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace nrv::test {

// What tells a frozen event loop from a turning one. A loop held by a call
// that waits for its answer stands still for the whole wait (the stand-ins
// hang for seconds, a service question times out after 3 s); one that turns
// goes without a tick for a few milliseconds, and for a few hundred on a
// machine busy with other work under the sanitizers (318 ms seen). Half the
// shortest hang is a margin no busy machine crosses and no frozen loop stays
// under. How fast the window really answers is measured in the benchmarks,
// not asserted here.
inline constexpr qint64 kAnswersWithinMs = 1500;

// How long the event loop of this thread went without turning: a 10 ms timer
// ticks while the probe lives, and worstMs() is the longest gap between two
// ticks (or since the last one). A window whose loop turns this often paints
// and answers input at once.
class EventLatency {
public:
    EventLatency() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        since_.start();
        timer_.start(10);
    }
    qint64 worstMs() const { return std::max(worst_, since_.elapsed()); }
    void reset() {
        worst_ = 0;
        since_.restart();
    }

private:
    void tick() { worst_ = std::max(worst_, since_.restart()); }

    QTimer timer_;
    QElapsedTimer since_;
    qint64 worst_ = 0;
};

// Lets the event loop run until done() or ms have passed; whether done().
inline bool runUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace nrv::test
