#include <gtest/gtest.h>
#include <QElapsedTimer>

#include "ScriptedPrompts.h"
#include "StandInSystemd.h"
#include "common/Error.h"
#include "common/ServiceControl.h"

namespace nrv {
namespace {

using test::StandInSystemd;

class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(systemd.address().isEmpty()) << systemd.error().toStdString();
        setServiceBusAddress(systemd.address());
    }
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
    for (const auto& c : cases) {
        StandInSystemd::Unit u;
        u.activeState = QLatin1String(c.active);
        systemd.addUnit(QStringLiteral("svc"), u);
        EXPECT_EQ(ServiceGetStatus({}, QStringLiteral("svc")), c.code) << c.active;
        EXPECT_EQ(ServiceStatus({}, QStringLiteral("svc")), QLatin1String(c.text)) << c.active;
        EXPECT_TRUE(ServiceExists({}, QStringLiteral("svc"))) << c.active;
    }
    // Not installed, or asked about on another computer.
    EXPECT_EQ(ServiceGetStatus({}, QStringLiteral("missing")), 0u);
    EXPECT_EQ(ServiceStatus({}, QStringLiteral("missing")), QString());
    EXPECT_FALSE(ServiceExists({}, QStringLiteral("missing")));
    EXPECT_EQ(ServiceGetStatus(QStringLiteral("server2"), QStringLiteral("svc")), 0u);
    EXPECT_FALSE(ServiceExists(QStringLiteral("server2"), QStringLiteral("svc")));
}

TEST_F(ServiceControl, StartAndStopAskSystemdToReplaceJobsAndMayAskForRights) {
    systemd.addUnit(QStringLiteral("svc"));
    EXPECT_TRUE(FBStopService({}, QStringLiteral("svc"), false));
    EXPECT_EQ(systemd.activeState(QStringLiteral("svc")), QStringLiteral("inactive"));
    EXPECT_TRUE(FBStartService({}, QStringLiteral("svc"), false));
    EXPECT_EQ(ServiceStatus({}, QStringLiteral("svc")), QStringLiteral("Started"));
    EXPECT_EQ(systemd.calls(),
              QStringList({QStringLiteral("StopUnit svc.service replace interactive"),
                           QStringLiteral("StartUnit svc.service replace interactive")}));
    // Another computer's services are out of reach; nothing is sent.
    EXPECT_FALSE(FBStartService(QStringLiteral("server2"), QStringLiteral("svc"), false));
    EXPECT_THROW(FBStopService(QStringLiteral("server2"), QStringLiteral("svc"), true), Error);
    EXPECT_EQ(systemd.calls().size(), 2);
}

TEST_F(ServiceControl, ARefusedRequestFailsOrRaisesAndTheMenusShowIt) {
    StandInSystemd::Unit u;
    u.refusal = QStringLiteral("Access denied");
    systemd.addUnit(QStringLiteral("locked"), u);
    EXPECT_FALSE(FBStartService({}, QStringLiteral("locked"), false));
    try {
        FBStopService({}, QStringLiteral("locked"), true);
        FAIL() << "a refused stop did not raise";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Access denied"));
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
    requestServiceStart(QStringLiteral("locked"));
    requestServiceStop(QStringLiteral("missing"));
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Access denied"));
    EXPECT_EQ(prompts.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("Unit missing.service not found."));
}

TEST_F(ServiceControl, RestartOfAServiceThatStopsAtOnceStartsItRightAway) {
    systemd.addUnit(QStringLiteral("svc"));
    QStringList shown;
    restartService(QStringLiteral("svc"), [&](const QString& s) { shown << s; });
    EXPECT_EQ(shown, QStringList{QStringLiteral("Service Status: Stopped")});
    ASSERT_EQ(systemd.calls().size(), 2);
    EXPECT_TRUE(systemd.calls()[0].startsWith(QStringLiteral("StopUnit")));
    EXPECT_TRUE(systemd.calls()[1].startsWith(QStringLiteral("StartUnit")));
    EXPECT_EQ(systemd.activeState(QStringLiteral("svc")), QStringLiteral("active"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(ServiceControl, RestartGivesUpWaitingAndStartsAnyway) {
    // A service that never finishes stopping, and one that is not installed:
    // both keep being read until the bound, then the start is asked for.
    StandInSystemd::Unit slow;
    slow.stopsAtOnce = false;
    systemd.addUnit(QStringLiteral("slow"), slow);
    const struct {
        const char* name;
        const char* lastShown;
        int refusals;
    } cases[] = {{"slow", "Service Status: Stop Pending", 0}, {"missing", "Service Status: ", 2}};
    for (const auto& c : cases) {
        prompts.shown.clear();
        QStringList shown;
        QElapsedTimer t;
        t.start();
        restartService(QLatin1String(c.name), [&](const QString& s) { shown << s; });
        RecordProperty(std::string("restart_ms_") + c.name, static_cast<int>(t.elapsed()));
        ASSERT_GT(shown.size(), 1) << c.name;
        EXPECT_EQ(shown.last(), QLatin1String(c.lastShown)) << c.name;
        EXPECT_EQ(shown.count(QLatin1String(c.lastShown)), shown.size()) << c.name;
        EXPECT_TRUE(
            systemd.calls().last().startsWith(QStringLiteral("StartUnit ") + QLatin1String(c.name)))
            << c.name;
        EXPECT_EQ(prompts.shown.size(), c.refusals) << c.name;
    }
    EXPECT_EQ(systemd.activeState(QStringLiteral("slow")), QStringLiteral("active"));
}

TEST(ServiceControlWithoutSystemd, AnUnreachableBusReadsAsNotInstalled) {
    setServiceBusAddress(QStringLiteral("unix:path=/nonexistent/bus"));
    EXPECT_EQ(ServiceStatus({}, QStringLiteral("svc")), QString());
    EXPECT_FALSE(ServiceExists({}, QStringLiteral("svc")));
    EXPECT_FALSE(FBStartService({}, QStringLiteral("svc"), false));
    EXPECT_THROW(FBStopService({}, QStringLiteral("svc"), true), Error);
    setServiceBusAddress({});
}

}  // namespace
}  // namespace nrv
