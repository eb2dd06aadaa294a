#pragma once

#include <QString>
#include <cstdint>

namespace nrv {

// How the content loads show their progress. The loads sit below the
// progress window in the layering, so they reach it through this seam: the
// main window installs one that forwards to the progress window's
// operations, tests install a recording one.
class LoadProgress {
public:
    virtual ~LoadProgress() = default;

    // Determinate bar: caption, maximum, whether ESC may cancel.
    virtual void showProgress(const QString& caption, std::uint16_t max, bool allowCancel) = 0;
    // Moves the bar; returns false once the user has cancelled.
    virtual bool updateProgress(std::uint16_t value) = 0;
    // The waiting form with its "Please Wait..." text.
    virtual void showProgressWaiting(const QString& caption) = 0;
    // Closes the window; harmless when none is shown.
    virtual void progressEnd() = 0;
};

// Never null: until one is installed, nothing is shown and each update only
// lets pending events be processed.
LoadProgress& loadProgress();
// Installs p (not owned); nullptr restores the silent one.
void setLoadProgress(LoadProgress* p);

}  // namespace nrv
