#include "LoadProgressWindow.h"

#include "progress/Working.h"

namespace nrv {

void LoadProgressWindow::showProgress(const QString& caption, std::uint16_t max, bool allowCancel) {
    showProgress(caption, max, allowCancel);
}

bool LoadProgressWindow::updateProgress(std::uint16_t value) {
    return updateProgress(value);
}

void LoadProgressWindow::showProgressWaiting(const QString& caption) {
    showProgressWaiting(caption);
}

void LoadProgressWindow::progressEnd() {
    progressEnd();
}

}  // namespace nrv
