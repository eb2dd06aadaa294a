#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace nrv::test {

// The window must answer within 100 ms; tests allow a little more, since the
// machine that runs them may be busy with other work, and stay far below the
// seconds that a call which waits for its answer takes.
inline constexpr qint64 kAnswersWithinMs = 250;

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
