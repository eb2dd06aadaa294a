#include "ProgressWindow.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "FontUnits.h"
#include "common/Http.h"

namespace nrv {

// A busy bar in Qt draws no text, but the moving bar should still read
// "Please Wait...": paint the format text over it while it runs.
class ProgressBar final : public QProgressBar {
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

QString captionText(const QString& caption, bool withEscHint) {
    QString text = QStringLiteral("  ") + caption;
    if (withEscHint) text += QStringLiteral(" (ESC to Cancel)");
    return text;
}

}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, std::function<bool()> escape)
    : QWidget(owner, owner ? Qt::Tool | Qt::FramelessWindowHint
                           : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      escape_(std::move(escape)) {
    setObjectName(QStringLiteral("frmWorking"));
    // While it shows, the owner takes no clicks or keys: one operation at a time.
    if (owner) setWindowModality(Qt::WindowModal);
    setFixedSize(fontSize(this, kWidth, kHeight));
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);

    pnlCaption_ = new QLabel(this);
    pnlCaption_->setObjectName(QStringLiteral("pnlCaption"));
    pnlCaption_->setTextFormat(Qt::PlainText);
    pnlCaption_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlCaption_->setFixedHeight(fontHeight(this, kCaptionHeight));
    pnlCaption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont captionFont = font();
    captionFont.setBold(true);
    pnlCaption_->setFont(captionFont);
    QPalette captionPalette = pnlCaption_->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::black);
    pnlCaption_->setPalette(captionPalette);
    outer->addWidget(pnlCaption_);

    pnlMain_ = new QFrame(this);
    pnlMain_->setObjectName(QStringLiteral("pnlMain"));
    pnlMain_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(pnlMain_, 1);

    auto* inner = new QVBoxLayout(pnlMain_);
    inner->setContentsMargins(2, 2, 2, 2);

    pb_ = new ProgressBar(pnlMain_);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setFixedWidth(fontWidth(this, kBarWidth));
    pb_->setFocusPolicy(Qt::NoFocus);
    QPalette barPalette = pb_->palette();
    barPalette.setColor(QPalette::Highlight, kBarColour);
    pb_->setPalette(barPalette);
    inner->addWidget(pb_, 0, Qt::AlignCenter);

    lblWait_ = new QLabel(waitText(), pnlMain_);
    lblWait_->setObjectName(QStringLiteral("lblWait"));
    lblWait_->setAlignment(Qt::AlignCenter);
    QFont waitFont = font();
    waitFont.setPointSizeF(waitFont.pointSizeF() * 1.5);
    waitFont.setBold(true);
    lblWait_->setFont(waitFont);
    inner->addWidget(lblWait_, 0, Qt::AlignCenter);

    lblDetail_ = new QLabel(pnlMain_);
    lblDetail_->setObjectName(QStringLiteral("lblDetail"));
    lblDetail_->setTextFormat(Qt::PlainText);
    lblDetail_->setAlignment(Qt::AlignCenter);
    lblDetail_->setVisible(false);
    inner->addWidget(lblDetail_, 0, Qt::AlignCenter);
}

QString ProgressWindow::caption() const {
    return pnlCaption_->text();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
    // A transfer can always be cancelled: nothing is installed from a
    // cancelled one, and a server may trickle for as long as it likes.
    if (event->key() == Qt::Key_Escape && escape_ && escape_()) {
        pnlCaption_->setText(captionText(QStringLiteral("Cancelling... please wait"), false));
        pnlCaption_->repaint();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

WindowProgress::WindowProgress(QWidget* owner) : owner_(owner) {}

WindowProgress::~WindowProgress() {
    end();
}

bool WindowProgress::escape() {
    if (!allowCancel_ && !inTransfer_) return false;
    processOk_ = false;
    return true;
}

// Installed as the transfers' wait hook while the window is shown. The window
// holds back the owner's input, so all pending events may go through, and
// ESC reaches the window.
bool WindowProgress::waitInTransfer() {
    if (!window_) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    inTransfer_ = true;
    QCoreApplication::processEvents();
    inTransfer_ = false;
    return processOk_;
}

// The steps every show operation shares before it sets its own mode.
ProgressWindow& WindowProgress::prepare(const QString& caption) {
    processOk_ = true;
    if (!window_) window_ = new ProgressWindow(owner_, [this] { return escape(); });
    setHttpWaitHook([this] { return waitInTransfer(); });
    window_->pnlCaption_->setText(caption);
    window_->lblDetail_->setVisible(false);
    return *window_;
}

void WindowProgress::present(ProgressWindow& w) {
    w.setFixedSize(fontSize(&w, kWidth, kHeight));
    if (!w.isVisible()) {
        ownerWasActive_ = owner_ && owner_->isActiveWindow();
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

void WindowProgress::show(const QString& caption, std::uint16_t maximum, bool allowCancel) {
    ProgressWindow& w = prepare(captionText(caption, allowCancel));
    allowCancel_ = allowCancel;
    // A range of 0..0 would turn Qt's bar into a busy indicator; an empty
    // determinate bar is what a maximum of 0 means here.
    w.pb_->setRange(0, std::max<int>(maximum, 1));
    w.pb_->setClampMax(maximum);
    w.pb_->setValue(0);
    w.pb_->setTextVisible(false);
    w.pb_->setFormat(QStringLiteral("%p%"));
    w.pb_->setVisible(true);
    w.lblWait_->setVisible(false);
    present(w);
}

void WindowProgress::waiting(const QString& caption) {
    // Let the main window repaint before the progress window covers it; the
    // user's clicks wait until the operation is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ProgressWindow& w = prepare(captionText(caption, false));
    w.pb_->setRange(0, 100);
    w.pb_->setClampMax(100);
    w.pb_->setValue(0);
    w.pb_->setVisible(false);
    w.lblWait_->setVisible(true);
    present(w);
}

void WindowProgress::waitingAnimated(const QString& caption) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ProgressWindow& w = prepare(captionText(caption, false));
    w.pb_->setClampMax(100);
    w.pb_->setRange(0, 0);
    w.pb_->setValue(75);
    w.pb_->setFormat(waitText());
    w.pb_->setTextVisible(true);
    w.pb_->setVisible(true);
    w.lblWait_->setVisible(false);
    present(w);
}

bool WindowProgress::update(std::uint16_t value) {
    // This is where a pending ESC press reaches the window.
    QCoreApplication::processEvents();
    const bool ok = processOk_;
    if (window_) {
        window_->pb_->setClampedValue(value);
        window_->pb_->repaint();
    }
    return ok;
}

void WindowProgress::updateCaption(const QString& caption, bool showEscText) {
    if (!window_) return;
    window_->pnlCaption_->setText(captionText(caption, allowCancel_ && showEscText));
    window_->repaint();
}

void WindowProgress::updateMeasure(std::optional<double> fraction, const QString& detail) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!window_) return;
    ProgressWindow& w = *window_;
    constexpr int kSteps = 1000;
    if (fraction) {
        if (w.pb_->maximum() != kSteps) {
            w.pb_->setRange(0, kSteps);
            w.pb_->setClampMax(kSteps);
        }
        w.pb_->setClampedValue(static_cast<int>(*fraction * kSteps));
        w.pb_->setFormat(QStringLiteral("%p%"));
    } else {
        w.pb_->setRange(0, 0);
        w.pb_->setFormat(waitText());
    }
    w.pb_->setTextVisible(true);
    w.pb_->setVisible(true);
    w.lblWait_->setVisible(false);
    const QString shown =
        w.lblDetail_->fontMetrics().elidedText(detail, Qt::ElideRight, w.pb_->width());
    if (w.lblDetail_->text() != shown) w.lblDetail_->setText(shown);
    w.lblDetail_->setVisible(!detail.isEmpty());
    w.repaint();
}

void WindowProgress::end() {
    if (!window_) return;
    setHttpWaitHook({});
    delete window_.data();
    // The keyboard goes back to the window the progress window belonged to.
    if (owner_ && ownerWasActive_ && owner_->isVisible()) owner_->activateWindow();
    ownerWasActive_ = false;
}

}  // namespace nrv
