#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/Progress.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QProgressBar;

namespace nrv {

class ProgressBar;

// The progress window: a borderless window that floats above the main
// window while a long operation runs on the user-interface thread. It is
// made, shown and closed by a WindowProgress; its parts have the object
// names pnlCaption, pnlMain, pb, lblWait and lblDetail, by which tests find
// them.
class ProgressWindow : public QWidget {
    Q_OBJECT

public:
    // escape: called when ESC is pressed; true when it cancels (the caption
    // then says so).
    explicit ProgressWindow(QWidget* owner = nullptr, std::function<bool()> escape = {});

    // The caption as shown (with its leading blanks and any ESC hint).
    QString caption() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class WindowProgress;

    std::function<bool()> escape_;
    QLabel* pnlCaption_ = nullptr;
    QFrame* pnlMain_ = nullptr;
    ProgressBar* pb_ = nullptr;
    QLabel* lblWait_ = nullptr;
    // Under the bar of a measured operation: the time left and what it works
    // on. Hidden otherwise.
    QLabel* lblDetail_ = nullptr;
};

// Shows progress in the progress window: the window's implementation of
// Progress, and the operations the window's own pages use. One progress
// window at a time, made when first shown and reused until end().
class WindowProgress : public Progress {
public:
    // owner: the window the progress window belongs to: it floats above it,
    // has no task-bar entry of its own and holds back the owner's input
    // while shown. nullptr: a free-standing window.
    explicit WindowProgress(QWidget* owner = nullptr);
    ~WindowProgress() override;
    WindowProgress(const WindowProgress&) = delete;
    WindowProgress& operator=(const WindowProgress&) = delete;

    // Determinate bar with maximum max; ESC cancels when allowCancel.
    // Whatever the mode, ESC cancels an HTTP transfer that waits while the
    // window is shown (the window installs the transfers' wait hook until
    // end).
    void show(const QString& caption, std::uint16_t max, bool allowCancel) override;
    // Processes pending events, moves the bar, and returns false once the
    // user has cancelled.
    bool update(std::uint16_t value) override;
    // Static "Please Wait..." text.
    void waiting(const QString& caption) override;
    // Closes the window; does nothing when none is shown.
    void end() override;

    // Moving bar.
    void waitingAnimated(const QString& caption);
    void updateCaption(const QString& caption, bool showEscText);
    // A measured operation: the bar shows the fraction (0..1) as a
    // percentage, or moves without one when nothing can be measured
    // (nullopt); the detail line under it says what is left and what is
    // being worked on. Does nothing when no window is shown.
    void updateMeasure(std::optional<double> fraction, const QString& detail);

    // The window while one is shown, otherwise nullptr.
    ProgressWindow* window() const { return window_.data(); }
    // False once the user has cancelled; every show operation sets it again.
    bool processOk() const { return processOk_; }
    // Whether ESC cancels; only show changes it.
    bool allowCancel() const { return allowCancel_; }

private:
    ProgressWindow& prepare(const QString& caption);
    void present(ProgressWindow& w);
    bool escape();
    bool waitInTransfer();

    QPointer<QWidget> owner_;
    QPointer<ProgressWindow> window_;
    // Whether the owner had the keyboard when the progress window came up.
    bool ownerWasActive_ = false;
    bool processOk_ = true;
    bool allowCancel_ = false;
    // True while a transfer waits: ESC then cancels whatever the mode.
    bool inTransfer_ = false;
};

}  // namespace nrv
