// Shared main of the test executables: a QApplication on the offscreen
// platform (set by CTest) so that widget tests and timers work.
#include <gtest/gtest.h>
#include <QApplication>

#include "StandInServer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test starts may reach outside this machine: unless a test names
    // its own stand-in, the content server is a loopback port nobody serves.
    if (qEnvironmentVariableIsEmpty("NORVANE_CLOUDHOST"))
        qputenv("NORVANE_CLOUDHOST", QByteArray("http://127.0.0.1:") +
                                         QByteArray::number(nrv::test::unusedLoopbackPort()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
