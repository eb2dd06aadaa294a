/*
 * Drives the service functions over a bus address that leads to StandInSystemd, which holds units,
 * records the calls it gets and can refuse them or leave them unanswered. Direct start and stop
 * calls report through their result or an Error, while the menu requests and the restart report
 * refusals as prompts, which ScriptedPrompts collects. Those arrive through the event loop, so the
 * tests wait for them with runUntil. The later tests withhold the answers to show that a question
 * times out and that waiting does not block the loop.
 */
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTimer>

#include "EventLatency.h"
#include "ScriptedPrompts.h"
#include "StandInSystemd.h"
#include "common/Error.h"
#include "common/platform/ServiceControl.h"

namespace nrv {
namespace {

using test::EventLatency;
using test::runUntil;
using test::StandInSystemd;

// gtest builds a new fixture for each test, so units, recorded calls and prompts start out empty.
// The bus address lives outside the fixture and has to be set and cleared by hand.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(systemd.address().isEmpty()) << systemd.error().toStdString();
        setServiceBusAddress(systemd.address());
    }
    // This runs before systemd is destroyed, so the address does not outlive the bus it names.
    void TearDown() override { setServiceBusAddress({}); }

    StandInSystemd systemd;
    test::ScriptedPrompts prompts;
};

TEST_F(ServiceControl, StatesReadAsTheWindowsCodesAndTexts) {
    const struct {
        const char* active;
        unsigned code;
        const char* text;
    } cases[] = {
        {"active", 4, "Started"},
        {"inactive", 1, "Stopped"},
        {"failed", 1, "Stopped"},
        {"activating", 2, "Start Pending"},
        {"deactivating", 3, "Stop Pending"},
        {"reloading", 5, "Continue Pending"},
        {"maintenance", 0, ""},
    };
    // Each round adds "svc" again in another state, and the readings have to follow it.
    // "maintenance" has no Windows counterpart and gives code 0 with an empty text.
    for (const auto& c : cases) {
        StandInSystemd::Unit u;
        u.activeState = QLatin1String(c.active);
        systemd.addUnit(QStringLiteral("svc"), u);
        EXPECT_EQ(serviceStateCode(QStringLiteral("svc")), c.code) << c.active;
        EXPECT_EQ(serviceStatus(QStringLiteral("svc")), QLatin1String(c.text)) << c.active;
        EXPECT_TRUE(serviceExists(QStringLiteral("svc"))) << c.active;
    }
    // Not installed.
    EXPECT_EQ(serviceStateCode(QStringLiteral("missing")), 0u);
    // Code and text are the same as for "maintenance" above; serviceExists is what tells the two
    // apart.
    EXPECT_EQ(serviceStatus(QStringLiteral("missing")), QString());
    EXPECT_FALSE(serviceExists(QStringLiteral("missing")));
}

TEST_F(ServiceControl, StartAndStopAskSystemdToReplaceJobsAndMayAskForRights) {
    systemd.addUnit(QStringLiteral("svc"));
    EXPECT_TRUE(stopService(QStringLiteral("svc"), false));
    EXPECT_EQ(systemd.activeState(QStringLiteral("svc")), QStringLiteral("inactive"));
    EXPECT_TRUE(startService(QStringLiteral("svc"), false));
    EXPECT_EQ(serviceStatus(QStringLiteral("svc")), QStringLiteral("Started"));
    EXPECT_EQ(systemd.calls(),
              QStringList({QStringLiteral("StopUnit svc.service replace interactive"),
                           QStringLiteral("StartUnit svc.service replace interactive")}));
    // A request without a name sends nothing.
    EXPECT_FALSE(startService({}, false));
    EXPECT_THROW(stopService({}, true), Error);
    EXPECT_EQ(systemd.calls().size(), 2);
}

TEST_F(ServiceControl, ARefusedRequestFailsOrRaisesAndTheMenusShowIt) {
    StandInSystemd::Unit u;
    u.refusal = QStringLiteral("Access denied");
    systemd.addUnit(QStringLiteral("locked"), u);
    EXPECT_FALSE(startService(QStringLiteral("locked"), false));
    try {
        stopService(QStringLiteral("locked"), true);
        FAIL() << "a refused stop did not raise";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Access denied"));
    }
    // The direct calls leave reporting to their caller and show nothing themselves.
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The menus' requests return at once; the refusals are shown as they come.
    requestServiceStart(QStringLiteral("locked"));
    requestServiceStop(QStringLiteral("missing"));
    // Both refusals must have come in before the list is indexed, hence the ASSERT.
    ASSERT_TRUE(runUntil([&] { return prompts.shown.size() == 2; }, 5000));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Access denied"));
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("Unit missing.service not found."));
}

TEST_F(ServiceControl, RestartOfAServiceThatStopsAtOnceStartsItRightAway) {
    systemd.addUnit(QStringLiteral("svc"));
    QStringList shown;
    restartService(QStringLiteral("svc"), [&](const QString& s) { shown << s; });
    // The first reading already says stopped, so the wait ends after one report.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Service Status: Stopped")});
    // restartService may return before the start has reached systemd, so the second call is waited
    // for.
    ASSERT_TRUE(runUntil([&] { return systemd.calls().size() == 2; }, 5000));
    EXPECT_TRUE(systemd.calls()[0].startsWith(QStringLiteral("StopUnit")));
    EXPECT_TRUE(systemd.calls()[1].startsWith(QStringLiteral("StartUnit")));
    EXPECT_EQ(systemd.activeState(QStringLiteral("svc")), QStringLiteral("active"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(ServiceControl, RestartGivesUpWaitingAndStartsAnyway) {
    // A service that never finishes stopping, and one that is not installed:
    // both keep being read until the bound, then the start is asked for.
    StandInSystemd::Unit slow;
    // The unit stays in "deactivating" after the stop, which reads as "Stop Pending".
    slow.stopsAtOnce = false;
    systemd.addUnit(QStringLiteral("slow"), slow);
    const struct {
        const char* name;
        const char* lastShown;
        // For "missing" the stop and the start are each refused, which makes two prompts; "slow"
        // accepts both.
        int refusals;
    } cases[] = {{"slow", "Service Status: Stop Pending", 0}, {"missing", "Service Status: ", 2}};
    for (const auto& c : cases) {
        // The prompts belong to the fixture and would otherwise carry over from the case before.
        prompts.shown.clear();
        QStringList shown;
        QElapsedTimer t;
        t.start();
        restartService(QLatin1String(c.name), [&](const QString& s) { shown << s; });
        RecordProperty(std::string("restart_ms_") + c.name, static_cast<int>(t.elapsed()));
        // More than one report shows that the state was read again. It also keeps last() below off
        // an empty list.
        ASSERT_GT(shown.size(), 1) << c.name;
        EXPECT_EQ(shown.last(), QLatin1String(c.lastShown)) << c.name;
        // Every report equals the last one, so the state did not change during the wait.
        EXPECT_EQ(shown.count(QLatin1String(c.lastShown)), shown.size()) << c.name;
        EXPECT_TRUE(runUntil([&] { return prompts.shown.size() == c.refusals; }, 5000)) << c.name;
        EXPECT_TRUE(runUntil(
            [&] {
                return systemd.calls().last().startsWith(QStringLiteral("StartUnit ") +
                                                         QLatin1String(c.name));
            },
            5000))
            << c.name;
        // For "slow" the wait for 0 prompts is over at once. Counting again after the start was
        // sent catches a prompt that came in between.
        EXPECT_EQ(prompts.shown.size(), c.refusals) << c.name;
    }
    EXPECT_TRUE(runUntil(
        [&] { return systemd.activeState(QStringLiteral("slow")) == QLatin1String("active"); },
        5000));
}

// The window's reading of a service: its state, a service that is not there,
// and a systemd that takes the question and never answers, which is neither.
TEST_F(ServiceControl, ReadingsTellNoAnswerFromNotInstalled) {
    systemd.addUnit(QStringLiteral("svc"));
    // Declared ahead of the watches, so it outlives them; their callbacks append to it.
    QList<ServiceReading> readings;
    ServiceWatch running(QStringLiteral("svc"), [&](const ServiceReading& r) { readings << r; });
    ServiceWatch missing(QStringLiteral("missing"),
                         [&](const ServiceReading& r) { readings << r; });
    EXPECT_TRUE(running.ask());
    // The first answer is awaited before the second question goes out, which fixes the order:
    // index 0 is "svc", index 1 is "missing".
    ASSERT_TRUE(runUntil([&] { return readings.size() == 1; }, 5000));
    EXPECT_TRUE(missing.ask());
    ASSERT_TRUE(runUntil([&] { return readings.size() == 2; }, 5000));
    EXPECT_EQ(readings[0].answer, ServiceAnswer::State);
    EXPECT_EQ(readings[0].state, kServiceRunning);
    EXPECT_EQ(serviceReadingText(readings[0]), QStringLiteral("Started"));
    EXPECT_EQ(readings[1].answer, ServiceAnswer::NotInstalled);
    EXPECT_EQ(serviceReadingText(readings[1]), QString());

    systemd.setAnswering(false);
    ServiceWatch hung(QStringLiteral("svc"), [&](const ServiceReading& r) { readings << r; });
    ASSERT_TRUE(hung.ask());
    // No reply will end this question, so the wait has to last longer than the query time-out.
    ASSERT_TRUE(runUntil([&] { return readings.size() == 3; }, kServiceQueryTimeoutMs + 3000));
    EXPECT_EQ(readings[2].answer, ServiceAnswer::NoAnswer);
    EXPECT_EQ(serviceReadingText(readings[2]), QStringLiteral("Not Responding"));
    // The watch keeps its latest reading, so it can be looked up without the callback.
    EXPECT_EQ(hung.last()->answer, ServiceAnswer::NoAnswer);
}

// A systemd that never answers holds nothing up: the event loop keeps turning
// while the status is asked for every 50 ms, only one question is out at a
// time, and a restart ends at its bound.
TEST_F(ServiceControl, AHungSystemdNeverHoldsTheEventLoop) {
    systemd.addUnit(QStringLiteral("svc"));
    systemd.setAnswering(false);
    int readings = 0;
    ServiceWatch watch(QStringLiteral("svc"), [&](const ServiceReading&) { ++readings; });
    QTimer ticks;
    // The timer asks every 50 ms without regard to a question still open; holding back the extra
    // ones is up to the watch.
    QObject::connect(&ticks, &QTimer::timeout, [&] { watch.ask(); });
    EventLatency latency;
    ticks.start(50);
    EXPECT_TRUE(runUntil([&] { return readings == 1; }, kServiceQueryTimeoutMs + 3000));
    // The condition is never true, so this just turns the loop for 300 ms. That gives the ticks
    // time to send the second question, but not enough for it to time out as well.
    runUntil([] { return false; }, 300);
    // Without this the watch would go on asking during the restart below.
    ticks.stop();
    EXPECT_EQ(readings, 1);
    RecordProperty("worst_event_gap_ms_status", static_cast<int>(latency.worstMs()));
    EXPECT_LT(latency.worstMs(), test::kAnswersWithinMs);
    // Two questions went out: the first, and the one asked right after its
    // time-out; none while the first was unanswered.
    EXPECT_EQ(systemd.calls().count(QStringLiteral("LoadUnit (unanswered)")), 2)
        << systemd.calls().join(QLatin1Char(',')).toStdString();

    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    // Clears the worst gap so far, so the restart is measured on its own.
    latency.reset();
    restartService(QStringLiteral("svc"), [&](const QString& s) { shown << s; });
    RecordProperty("restart_ms", static_cast<int>(clock.elapsed()));
    // Ends at its bound, far short of a restart that waits for ever.
    EXPECT_LT(clock.elapsed(), 30000);
    RecordProperty("worst_event_gap_ms_restart", static_cast<int>(latency.worstMs()));
    // The restart has used up its waiting time by now, so a small gap means that it kept the event
    // loop turning while it waited.
    EXPECT_LT(latency.worstMs(), test::kAnswersWithinMs);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), QStringLiteral("Service Status: Not Responding"));
    EXPECT_TRUE(prompts.shown.isEmpty());  // a request's own time-out is longer
}

// This suite has its own name because gtest does not allow TEST and TEST_F to share one, and it
// needs no fixture since no bus should answer.
TEST(ServiceControlWithoutSystemd, AnUnreachableBusReadsAsNotInstalled) {
    setServiceBusAddress(QStringLiteral("unix:path=/nonexistent/bus"));
    EXPECT_EQ(serviceStatus(QStringLiteral("svc")), QString());
    EXPECT_FALSE(serviceExists(QStringLiteral("svc")));
    EXPECT_FALSE(startService(QStringLiteral("svc"), false));
    EXPECT_THROW(stopService(QStringLiteral("svc"), true), Error);
    // There is no TearDown here to clear the address. The EXPECT checks above do not leave the
    // test when they fail, so this line is still reached.
    setServiceBusAddress({});
}

}  // namespace
}  // namespace nrv
