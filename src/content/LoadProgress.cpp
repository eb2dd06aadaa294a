/*
 * Keeps one process-wide pointer to the progress display in use. It starts at the silent object
 * and goes back there on null, so loadProgress can dereference it without a check.
 */
#include "LoadProgress.h"

#include <QCoreApplication>

namespace nrv {

namespace {

class SilentProgress final : public LoadProgress {
public:
    void showProgress(const QString&, std::uint16_t, bool) override {}
    bool updateProgress(std::uint16_t) override {
        QCoreApplication::processEvents();
        return true;
    }
    void showProgressWaiting(const QString&) override {}
    void progressEnd() override {}
};

SilentProgress g_silent;
LoadProgress* g_progress = &g_silent;

}  // namespace

LoadProgress& loadProgress() {
    return *g_progress;
}

void setLoadProgress(LoadProgress* p) {
    g_progress = p ? p : &g_silent;
}

}  // namespace nrv
