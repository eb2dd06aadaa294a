// Shared main of the test executables: a QCoreApplication, or for the tests
// of windows and dialogs (NRV_TEST_WIDGETS) a QApplication on the offscreen
// platform, so that timers, events and widgets work.
//
// A test executable also serves as the program that tests of program starts
// launch: started with --report-child=FILE it writes the descriptors it was
// given and its environment into FILE and ends, before it opens anything of
// its own.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>
#ifdef NRV_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr const char kReportChild[] = "--report-child=";

// One line "fd N" per open descriptor, then one line "env NAME=value" per
// variable; written beside FILE and renamed, so a reader never sees half.
int reportChild(const char* file) {
    std::string text;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            if (std::atoi(entry->d_name) == own) continue;
            text += std::string("fd ") + entry->d_name + "\n";
        }
        ::closedir(dir);
    }
    for (char** e = environ; *e; ++e) text += std::string("env ") + *e + "\n";
    const std::string part = std::string(file) + ".part";
    FILE* out = std::fopen(part.c_str(), "w");
    if (!out) return 1;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) return 1;
    return std::rename(part.c_str(), file) == 0 ? 0 : 1;
}

}  // namespace

#include "StandInServer.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kReportChild, sizeof kReportChild - 1) == 0)
        return reportChild(argv[1] + sizeof kReportChild - 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test starts may reach outside this machine: unless a test names
    // its own stand-in, the content server is a loopback port nobody serves.
    if (qEnvironmentVariableIsEmpty("NORVANE_CLOUDHOST"))
        qputenv("NORVANE_CLOUDHOST", QByteArray("http://127.0.0.1:") +
                                         QByteArray::number(nrv::test::unusedLoopbackPort()));
#ifdef NRV_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
