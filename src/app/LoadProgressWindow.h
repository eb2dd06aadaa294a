#pragma once

#include "content/LoadProgress.h"

namespace nrv {

// Shows the content loads' progress in the program's progress window.
class LoadProgressWindow final : public LoadProgress {
public:
    void showProgress(const QString& caption, std::uint16_t max, bool allowCancel) override;
    bool updateProgress(std::uint16_t value) override;
    void showProgressWaiting(const QString& caption) override;
    void progressEnd() override;
};

}  // namespace nrv
