// Which company servers count as this computer. Only names this machine
// answers itself (its own name, numeric addresses) are looked up, so no
// query leaves it.
#include <netdb.h>

#include <gtest/gtest.h>
#include <QSysInfo>

#include "maintenance/ThisComputer.h"

using namespace nrv;

TEST(ThisComputer, MachineNameWithoutPortOrBrackets) {
    const struct {
        const char* host;
        const char* machine;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" dbserver ", "dbserver"},
        {"dbserver/3051", "dbserver"},
        {"10.1.2.3/3050", "10.1.2.3"},
        {"[fe80::1]/3051", "fe80::1"},
        {"[::1]", "::1"},
        {"::1", "::1"},
    };
    for (const auto& c : cases) EXPECT_EQ(serverMachineName(c.host), c.machine) << c.host;
}

TEST(ThisComputer, LoopbackAndOwnNameAreHereOtherAddressesAreNot) {
    const struct {
        QString host;
        bool here;
    } cases[] = {
        {"", true},
        {"  ", true},
        {"localhost", true},
        {"LocalHost/3051", true},
        {"127.0.0.1", true},
        {"127.0.0.2/3050", true},
        {"::1", true},
        {"[::1]/3050", true},
        {"[::ffff:127.0.0.1]/3050", true},
        // Documentation addresses: never one of this machine's.
        {"192.0.2.1", false},
        {"192.0.2.1/3050", false},
        {"[2001:db8::1]/3050", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isThisComputer(c.host), c.here) << c.host.toStdString();

    // A shared company list names the server by its network name.
    const QString own = QSysInfo::machineHostName();
    ASSERT_FALSE(own.isEmpty());
    addrinfo* found = nullptr;
    ASSERT_EQ(::getaddrinfo(own.toUtf8().constData(), nullptr, nullptr, &found), 0)
        << "this machine's name does not resolve: " << own.toStdString();
    ::freeaddrinfo(found);
    EXPECT_TRUE(isThisComputer(own)) << own.toStdString();
    EXPECT_TRUE(isThisComputer(own + "/3050")) << own.toStdString();
}
