#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string>

namespace nrv::test {

// The Firebird server the test script starts on 127.0.0.1
// (scripts/firebird-server.sh), as its environment names it: address and
// SYSDBA password in NRV_FB_HOST and NRV_FB_PASSWORD.
struct FbServer {
    QString host = qEnvironmentVariable("NRV_FB_HOST");
    QString password = qEnvironmentVariable("NRV_FB_PASSWORD");
    bool given() const { return !host.isEmpty() && !password.isEmpty(); }
};

// Whether the tests run in continuous integration, where every test must
// run: a missing server there is a fault of the set-up, not a reason to skip.
inline bool runningInCi() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false" && ci != "no";
}

inline std::string noFbServerText(const char* purpose) {
    return std::string("NRV_FB_HOST / NRV_FB_PASSWORD not set: no Firebird server ") + purpose +
           " (scripts/firebird-server.sh start)";
}

}  // namespace nrv::test

// Ends the test (or the fixture's SetUp) where `server` is not given:
// skipped on a developer's machine, failed under CI.
#define NRV_REQUIRE_FB_SERVER(server, purpose)                                 \
    do {                                                                       \
        if (!(server).given()) {                                               \
            if (::nrv::test::runningInCi())                                    \
                FAIL() << ::nrv::test::noFbServerText(purpose) << " under CI"; \
            else                                                               \
                GTEST_SKIP() << ::nrv::test::noFbServerText(purpose);          \
        }                                                                      \
    } while (false)
