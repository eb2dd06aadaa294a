#include "LoadProgressWindow.h"

#include "progress/Working.h"

namespace nrv {

void LoadProgressWindow::showProgress(const QString& caption, std::uint16_t max, bool allowCancel) {
    ShowProgress(caption, max, allowCancel);
}

bool LoadProgressWindow::updateProgress(std::uint16_t value) {
    return UpdateProgress(value);
}

void LoadProgressWindow::showProgressWaiting(const QString& caption) {
    ShowProgressWaiting(caption);
}

void LoadProgressWindow::progressEnd() {
    ProgressEnd();
}

}  // namespace nrv
