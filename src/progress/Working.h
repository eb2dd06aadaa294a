#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QFrame;
class QKeyEvent;
class QLabel;
class QProgressBar;

namespace nrv {

// The progress window: one shared borderless window that floats above the
// main window while a long operation runs on the user-interface thread.
class WorkingWindow : public QWidget {
    Q_OBJECT

public:
    explicit WorkingWindow(QWidget* owner = nullptr);

    // Component names double as object names, so tests find them either way.
    QLabel* pnlCaption = nullptr;
    QFrame* pnlMain = nullptr;
    QProgressBar* pb = nullptr;
    QLabel* lblWait = nullptr;
    // Under the bar of a measured operation: the time left and what it works
    // on. Hidden otherwise.
    QLabel* lblDetail = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Determinate bar with maximum maximum; ESC cancels when allowCancel. Whatever
// the mode, ESC cancels an HTTP transfer that waits while the window is shown
// (the window installs the transfers' wait hook until progressEnd).
void showProgress(const QString& caption, std::uint16_t maximum, bool allowCancel);
// Static "Please Wait..." text.
void showProgressWaiting(const QString& caption);
// Moving bar.
void showProgressWaitingAni(const QString& caption);
// Processes pending events, moves the bar, and returns false once the user
// has cancelled.
bool updateProgress(std::uint16_t value);
void updateProgressCaption(const QString& caption, bool showEscText);
// A measured operation: the bar shows the fraction (0..1) as a percentage,
// or moves without one when nothing can be measured (nullopt); the detail
// line under it says what is left and what is being worked on. Does nothing
// when no window is shown.
void updateProgressMeasure(std::optional<double> fraction, const QString& detail);
// Closes the window; does nothing when none is shown.
void progressEnd();

// The window while one is shown, otherwise nullptr.
WorkingWindow* workingWindow();

// The window the progress window belongs to: it floats above it, has no
// task-bar entry of its own and holds back the owner's input while shown.
// nullptr: a free-standing window.
void setProgressOwner(QWidget* owner);
// False once the user has cancelled; every show operation sets it again.
bool processOk();
// Whether ESC cancels; only showProgress changes it.
bool allowCancel();

}  // namespace nrv
