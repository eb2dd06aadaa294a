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
#include <optional>
#include <string>
#include <utility>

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

constexpr const char kCloudHost[] = "NORVANE_CLOUDHOST";

// Fails a test that ends with the content server's address other than the
// one the run started with (the loopback one main() sets), and puts that one
// back: removed, it would leave the built-in address of the real server for
// every test after it in the same process.
class CloudHostKept : public ::testing::EmptyTestEventListener {
public:
    explicit CloudHostKept(QByteArray loopback) : loopback_(std::move(loopback)) {}
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::optional<QByteArray> now = qEnvironmentVariableIsSet(kCloudHost)
                                                  ? std::optional(qgetenv(kCloudHost))
                                                  : std::nullopt;
        if (now == loopback_) return;
        ADD_FAILURE() << kCloudHost << " was left "
                      << (now ? "as " + now->toStdString() : std::string("unset")) << " instead of "
                      << loopback_.toStdString();
        qputenv(kCloudHost, loopback_);
    }

private:
    QByteArray loopback_;
};

}  // namespace

#include "RunFolder.h"
#include "StandInServer.h"

#if defined(__SANITIZE_ADDRESS__)
#define NRV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NRV_LEAK_CHECK 1
#endif
#endif
#ifdef NRV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Ends the run as the program itself ends: without the exit handlers and
// static destructors, among which the embedded engine's shutdown races its
// own threads and can crash a run whose tests have all passed when the
// machine is busy. What they would have done that matters is done here.
[[noreturn]] void endRun(int status) {
    nrv::test::removeRunFolder();
#ifdef NRV_LEAK_CHECK
    // The leak check that would have run at exit; it ends the process itself
    // when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], kReportChild, sizeof kReportChild - 1) == 0)
        return reportChild(argv[1] + sizeof kReportChild - 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test starts may reach outside this machine: unless a test names
    // its own stand-in, the content server is a loopback port nobody serves.
    if (qEnvironmentVariableIsEmpty(kCloudHost))
        qputenv(kCloudHost, QByteArray("http://127.0.0.1:") +
                                QByteArray::number(nrv::test::unusedLoopbackPort()));
#ifdef NRV_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Ends of tests reach the listeners in reverse order: this one sees each
    // before the result printer does, so a failure it adds counts and shows.
    ::testing::UnitTest::GetInstance()->listeners().Append(new CloudHostKept(qgetenv(kCloudHost)));
    endRun(RUN_ALL_TESTS());
}
