#include "Working.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "FontUnits.h"
#include "common/Http.h"

namespace nrv {

namespace {

// In units of the desktop's font (FontUnits.h).
constexpr int kWidth = 303;
constexpr int kHeight = 91;
constexpr int kCaptionHeight = 23;
constexpr int kBarWidth = 273;
const QColor kBarColour(40, 211, 0);

QString waitText() {
    return QStringLiteral("Please Wait...");
}

// A busy bar in Qt draws no text, but the moving bar should still read
// "Please Wait...": paint the format text over it while it runs.
class WorkingBar final : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    // The determinate position clamps to the range, as the bar of the
    // original toolkit did; Qt would ignore an out-of-range value instead.
    void setClampedValue(int value) { setValue(std::clamp(value, 0, clampMax_)); }
    void setClampMax(int max) { clampMax_ = max; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QProgressBar::paintEvent(event);
        if (minimum() == 0 && maximum() == 0 && isTextVisible()) {
            QPainter painter(this);
            painter.drawText(rect(), Qt::AlignCenter, format());
        }
    }

private:
    int clampMax_ = 100;
};

QPointer<WorkingWindow> g_window;
QPointer<QWidget> g_owner;
// Whether the owner had the keyboard when the progress window came up.
bool g_ownerWasActive = false;
bool g_processOK = true;
bool g_allowCancel = false;
// True while a transfer waits: ESC then cancels whatever the mode.
bool g_inTransfer = false;

// Installed as the transfers' wait hook while the window is shown. The window
// holds back the owner's input, so all pending events may go through, and
// ESC reaches the window.
bool waitInTransfer() {
    if (!g_window) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    g_inTransfer = true;
    QCoreApplication::processEvents();
    g_inTransfer = false;
    return g_processOK;
}

QString captionText(const QString& caption, bool withEscHint) {
    QString text = QStringLiteral("  ") + caption;
    if (withEscHint) text += QStringLiteral(" (ESC to Cancel)");
    return text;
}

WorkingBar* bar(WorkingWindow& w) {
    return static_cast<WorkingBar*>(w.pb);
}

// The steps every show operation shares before it sets its own mode.
WorkingWindow& prepareWindow(const QString& caption) {
    g_processOK = true;
    if (!g_window) g_window = new WorkingWindow(g_owner);
    setHttpWaitHook(&waitInTransfer);
    g_window->pnlCaption->setText(caption);
    g_window->lblDetail->setVisible(false);
    return *g_window;
}

void presentWindow(WorkingWindow& w) {
    w.setFixedSize(fontSize(&w, kWidth, kHeight));
    if (!w.isVisible()) {
        g_ownerWasActive = g_owner && g_owner->isActiveWindow();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), w.size());
            frame.moveCenter(screen->availableGeometry().center());
            w.move(frame.topLeft());
        }
    }
    w.show();
    w.raise();
    // ESC only reaches the window when it has the keyboard focus.
    w.activateWindow();
    w.repaint();
}

}  // namespace

WorkingWindow::WorkingWindow(QWidget* owner)
    : QWidget(owner, owner ? Qt::Tool | Qt::FramelessWindowHint
                           : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmWorking"));
    // While it shows, the owner takes no clicks or keys: one operation at a time.
    if (owner) setWindowModality(Qt::WindowModal);
    setFixedSize(fontSize(this, kWidth, kHeight));
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);

    pnlCaption = new QLabel(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    pnlCaption->setTextFormat(Qt::PlainText);
    pnlCaption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlCaption->setFixedHeight(fontHeight(this, kCaptionHeight));
    pnlCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont captionFont = font();
    captionFont.setBold(true);
    pnlCaption->setFont(captionFont);
    QPalette captionPalette = pnlCaption->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::black);
    pnlCaption->setPalette(captionPalette);
    outer->addWidget(pnlCaption);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(pnlMain, 1);

    auto* inner = new QVBoxLayout(pnlMain);
    inner->setContentsMargins(2, 2, 2, 2);

    pb = new WorkingBar(pnlMain);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setFixedWidth(fontWidth(this, kBarWidth));
    pb->setFocusPolicy(Qt::NoFocus);
    QPalette barPalette = pb->palette();
    barPalette.setColor(QPalette::Highlight, kBarColour);
    pb->setPalette(barPalette);
    inner->addWidget(pb, 0, Qt::AlignCenter);

    lblWait = new QLabel(waitText(), pnlMain);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    lblWait->setAlignment(Qt::AlignCenter);
    QFont waitFont = font();
    waitFont.setPointSizeF(waitFont.pointSizeF() * 1.5);
    waitFont.setBold(true);
    lblWait->setFont(waitFont);
    inner->addWidget(lblWait, 0, Qt::AlignCenter);

    lblDetail = new QLabel(pnlMain);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setTextFormat(Qt::PlainText);
    lblDetail->setAlignment(Qt::AlignCenter);
    lblDetail->setVisible(false);
    inner->addWidget(lblDetail, 0, Qt::AlignCenter);
}

void WorkingWindow::keyPressEvent(QKeyEvent* event) {
    // A transfer can always be cancelled: nothing is installed from a
    // cancelled one, and a server may trickle for as long as it likes.
    if (event->key() == Qt::Key_Escape && (g_allowCancel || g_inTransfer)) {
        g_processOK = false;
        pnlCaption->setText(captionText(QStringLiteral("Cancelling... please wait"), false));
        pnlCaption->repaint();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void showProgress(const QString& caption, std::uint16_t maximum, bool allowCancel) {
    WorkingWindow& w = prepareWindow(captionText(caption, allowCancel));
    g_allowCancel = allowCancel;
    // A range of 0..0 would turn Qt's bar into a busy indicator; an empty
    // determinate bar is what a maximum of 0 means here.
    w.pb->setRange(0, std::max<int>(maximum, 1));
    bar(w)->setClampMax(maximum);
    w.pb->setValue(0);
    w.pb->setTextVisible(false);
    w.pb->setFormat(QStringLiteral("%p%"));
    w.pb->setVisible(true);
    w.lblWait->setVisible(false);
    presentWindow(w);
}

void showProgressWaiting(const QString& caption) {
    // Let the main window repaint before the progress window covers it; the
    // user's clicks wait until the operation is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WorkingWindow& w = prepareWindow(captionText(caption, false));
    w.pb->setRange(0, 100);
    bar(w)->setClampMax(100);
    w.pb->setValue(0);
    w.pb->setVisible(false);
    w.lblWait->setVisible(true);
    presentWindow(w);
}

void showProgressWaitingAni(const QString& caption) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WorkingWindow& w = prepareWindow(captionText(caption, false));
    bar(w)->setClampMax(100);
    w.pb->setRange(0, 0);
    w.pb->setValue(75);
    w.pb->setFormat(waitText());
    w.pb->setTextVisible(true);
    w.pb->setVisible(true);
    w.lblWait->setVisible(false);
    presentWindow(w);
}

bool updateProgress(std::uint16_t value) {
    // This is where a pending ESC press reaches the window.
    QCoreApplication::processEvents();
    const bool ok = g_processOK;
    if (g_window) {
        bar(*g_window)->setClampedValue(value);
        g_window->pb->repaint();
    }
    return ok;
}

void updateProgressCaption(const QString& caption, bool showEscText) {
    if (!g_window) return;
    g_window->pnlCaption->setText(captionText(caption, g_allowCancel && showEscText));
    g_window->repaint();
}

void updateProgressMeasure(std::optional<double> fraction, const QString& detail) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!g_window) return;
    WorkingWindow& w = *g_window;
    constexpr int kSteps = 1000;
    if (fraction) {
        if (w.pb->maximum() != kSteps) {
            w.pb->setRange(0, kSteps);
            bar(w)->setClampMax(kSteps);
        }
        bar(w)->setClampedValue(static_cast<int>(*fraction * kSteps));
        w.pb->setFormat(QStringLiteral("%p%"));
    } else {
        w.pb->setRange(0, 0);
        w.pb->setFormat(waitText());
    }
    w.pb->setTextVisible(true);
    w.pb->setVisible(true);
    w.lblWait->setVisible(false);
    const QString shown =
        w.lblDetail->fontMetrics().elidedText(detail, Qt::ElideRight, w.pb->width());
    if (w.lblDetail->text() != shown) w.lblDetail->setText(shown);
    w.lblDetail->setVisible(!detail.isEmpty());
    w.repaint();
}

void progressEnd() {
    if (!g_window) return;
    setHttpWaitHook({});
    delete g_window.data();
    // The keyboard goes back to the window the progress window belonged to.
    if (g_owner && g_ownerWasActive && g_owner->isVisible()) g_owner->activateWindow();
    g_ownerWasActive = false;
}

WorkingWindow* workingWindow() {
    return g_window.data();
}

void setProgressOwner(QWidget* owner) {
    if (g_window && g_window->parentWidget() != owner) delete g_window.data();
    g_owner = owner;
}

bool processOk() {
    return g_processOK;
}

bool allowCancel() {
    return g_allowCancel;
}

}  // namespace nrv
