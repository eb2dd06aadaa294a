/*
 * Passes each progress call of a content load to the free function of the same name; the nrv::
 * prefix keeps the methods from calling themselves.
 */
#include "LoadProgressWindow.h"

#include "progress/Working.h"

namespace nrv {

void LoadProgressWindow::showProgress(const QString& caption, std::uint16_t max, bool allowCancel) {
    nrv::showProgress(caption, max, allowCancel);
}

bool LoadProgressWindow::updateProgress(std::uint16_t value) {
    return nrv::updateProgress(value);
}

void LoadProgressWindow::showProgressWaiting(const QString& caption) {
    nrv::showProgressWaiting(caption);
}

void LoadProgressWindow::progressEnd() {
    nrv::progressEnd();
}

}  // namespace nrv
