#pragma once

#include <QString>
#include <cstdint>

namespace nrv {

// The progress window: one shared borderless window that floats above the
// main window while a long operation runs on the user-interface thread.

// Determinate bar with maximum iMax; ESC cancels when allowCancel.
void ShowProgress(const QString& sCaption, std::uint16_t iMax, bool allowCancel);
// Static "Please Wait..." text.
void ShowProgressWaiting(const QString& sCaption);
// Moving bar.
void ShowProgressWaitingAni(const QString& sCaption);
// Processes pending events, moves the bar, and returns false once the user
// has cancelled.
bool UpdateProgress(std::uint16_t iValue);
void UpdateProgressCaption(const QString& sCaption, bool showEscText);
// Closes the window; does nothing when none is shown.
void ProgressEnd();

}  // namespace nrv
