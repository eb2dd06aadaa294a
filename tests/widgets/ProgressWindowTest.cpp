/*
 * Drives the progress window through WindowProgress and reads the results back from the real
 * widgets, found by object name. The show and waiting calls create the window or switch the one
 * that is there, the update calls move it and report a cancel, and end destroys it. Key presses
 * are sent to the window directly or queued, since cancelling depends on when events are handled.
 * One test also runs an HTTP transfer against a local server to see ESC break it off.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "StandInServer.h"
#include "common/Http.h"
#include "widgets/ProgressWindow.h"

using namespace nrv;

namespace {

// A part of the progress window, found by its object name.
template <typename T>
T* part(const QWidget* w, const char* name) {
    // A missing window counts as a missing part, and the failure names the part that was looked
    // for.
    T* found = w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Each test gets a WindowProgress of its own, so the cancel state and the window of one test do
// not reach the next.
class ProgressWindowTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early. Tests that have already called end are
    // fine, as a second call does nothing.
    void TearDown() override { progress.end(); }

    // Empty when there is no window, so a check on the caption fails instead of crashing.
    QString caption() const { return progress.window() ? progress.window()->caption() : QString(); }
    // keyClick delivers the key before it returns, so its effect can be checked on the next line.
    void pressEsc() {
        ASSERT_NE(progress.window(), nullptr);
        QTest::keyClick(progress.window(), Qt::Key_Escape);
    }

    // Free-standing: no owner window.
    WindowProgress progress;
};

}  // namespace

TEST_F(ProgressWindowTest, WindowLayoutAndComponentNames) {
    progress.show(QStringLiteral("Backing Up Database"), 10, false);
    ProgressWindow* w = progress.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("frmWorking"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    // A fixed size in the units of the desktop's font.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), w->minimumSize());
    // The bar is measured against this width instead of a pixel count, because the window's size
    // depends on the font.
    const QSize fixed = w->size();
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    for (const char* name : {"pnlCaption", "pnlMain", "pb", "lblWait"}) {
        EXPECT_NE(w->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_GE(part<QLabel>(w, "pnlCaption")->height(),
              part<QLabel>(w, "pnlCaption")->fontMetrics().height());
    EXPECT_TRUE(part<QLabel>(w, "pnlCaption")->font().bold());
    EXPECT_GT(part<QProgressBar>(w, "pb")->width(), fixed.width() * 3 / 4);
    EXPECT_LT(part<QProgressBar>(w, "pb")->width(), fixed.width());
    EXPECT_EQ(part<QProgressBar>(w, "pb")->palette().color(QPalette::Highlight),
              QColor(40, 211, 0));
    EXPECT_EQ(part<QLabel>(w, "lblWait")->text(), QStringLiteral("Please Wait..."));
}

// The three modes share one window; each switch sets caption, bar and label.
TEST_F(ProgressWindowTest, ModesSwitchOnTheSameWindow) {
    progress.show(QStringLiteral("Copying"), 50, true);
    // A QPointer becomes null when its window is destroyed. If a mode switch built a new window,
    // the comparisons with first.data() below would fail instead of looking at a dead object.
    QPointer<ProgressWindow> first = progress.window();
    ASSERT_TRUE(first);
    // The window adds the two leading spaces itself, and the hint because cancelling is allowed.
    EXPECT_EQ(caption(), QStringLiteral("  Copying (ESC to Cancel)"));
    EXPECT_TRUE(part<QProgressBar>(first, "pb")->isVisible());
    EXPECT_FALSE(part<QLabel>(first, "lblWait")->isVisible());
    EXPECT_EQ(part<QProgressBar>(first, "pb")->maximum(), 50);
    EXPECT_EQ(part<QProgressBar>(first, "pb")->value(), 0);
    EXPECT_FALSE(part<QProgressBar>(first, "pb")->isTextVisible());

    progress.waiting(QStringLiteral("Fetching Versions"));
    EXPECT_EQ(progress.window(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Fetching Versions"));
    EXPECT_FALSE(part<QProgressBar>(first, "pb")->isVisible());
    EXPECT_TRUE(part<QLabel>(first, "lblWait")->isVisible());
    EXPECT_EQ(first->size(), first->minimumSize());

    progress.waitingAnimated(QStringLiteral("Loading Base Data"));
    EXPECT_EQ(progress.window(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Loading Base Data"));
    EXPECT_TRUE(part<QProgressBar>(first, "pb")->isVisible());
    EXPECT_FALSE(part<QLabel>(first, "lblWait")->isVisible());
    // A moving bar: Qt's busy range, still labelled.
    EXPECT_EQ(part<QProgressBar>(first, "pb")->minimum(), 0);
    // Qt shows a bar whose minimum and maximum are both 0 as busy. The next show has to set a real
    // range again, which the checks with 7 at the end cover.
    EXPECT_EQ(part<QProgressBar>(first, "pb")->maximum(), 0);
    EXPECT_TRUE(part<QProgressBar>(first, "pb")->isTextVisible());
    EXPECT_EQ(part<QProgressBar>(first, "pb")->format(), QStringLiteral("Please Wait..."));

    progress.show(QStringLiteral("Restoring"), 7, false);
    EXPECT_EQ(progress.window(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Restoring"));
    EXPECT_EQ(part<QProgressBar>(first, "pb")->maximum(), 7);
    EXPECT_EQ(part<QProgressBar>(first, "pb")->value(), 0);
    EXPECT_TRUE(part<QProgressBar>(first, "pb")->isVisible());
    EXPECT_FALSE(part<QLabel>(first, "lblWait")->isVisible());
}

TEST_F(ProgressWindowTest, UpdateProgressMovesAndClampsTheBar) {
    progress.show(QStringLiteral("Validating"), 10, false);
    QProgressBar* pb = part<QProgressBar>(progress.window(), "pb");
    EXPECT_TRUE(progress.update(4));
    EXPECT_EQ(pb->value(), 4);
    // 15 is past the maximum of 10, so the bar stops at 10. The result is still true, because it
    // tells whether to go on, not whether the value was in range.
    EXPECT_TRUE(progress.update(15));
    EXPECT_EQ(pb->value(), 10);

    // A maximum of 0 is an empty determinate bar, not Qt's busy indicator.
    progress.show(QStringLiteral("Nothing to do"), 0, false);
    // pb is still valid, since show reuses the window. The range must not be 0 to 0, which Qt
    // would draw as busy, and the 3 passed next must leave the bar empty.
    EXPECT_GT(pb->maximum(), pb->minimum());
    EXPECT_TRUE(progress.update(3));
    EXPECT_EQ(pb->value(), 0);
}

TEST_F(ProgressWindowTest, EscWithoutCancelAllowedDoesNothing) {
    progress.show(QStringLiteral("Backing Up Database"), 10, false);
    EXPECT_FALSE(progress.allowCancel());
    pressEsc();
    // The key was handled but left no trace: the operation goes on and the caption does not
    // change.
    EXPECT_TRUE(progress.processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Backing Up Database"));
    EXPECT_TRUE(progress.update(1));
}

TEST_F(ProgressWindowTest, EscCancelsWhenAllowedUntilTheNextShow) {
    progress.show(QStringLiteral("Downloading"), 10, true);
    pressEsc();
    EXPECT_FALSE(progress.processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
    // A cancel sticks: each later update reports it again, so a loop that misses one false result
    // still stops at the next.
    EXPECT_FALSE(progress.update(2));
    EXPECT_FALSE(progress.update(3));
    ASSERT_NE(progress.window(), nullptr) << "the window stays until ProgressEnd";

    // A new show starts afresh; the waiting mode keeps ESC cancelling active.
    progress.waiting(QStringLiteral("Still Working"));
    // The waiting call clears the cancel but keeps the permission given by the last show, which
    // was true here.
    EXPECT_TRUE(progress.processOk());
    EXPECT_TRUE(progress.allowCancel());
    pressEsc();
    EXPECT_FALSE(progress.update(0));

    // ESC also counts when the bar has the focus.
    progress.show(QStringLiteral("Again"), 5, true);
    // The key goes to the bar, a child widget, and has to find its way to the window's handling.
    QTest::keyClick(part<QProgressBar>(progress.window(), "pb"), Qt::Key_Escape);
    EXPECT_FALSE(progress.processOk());
}

// update is where a queued key press gets handled.
TEST_F(ProgressWindowTest, UpdateProgressHandlesPendingEsc) {
    progress.show(QStringLiteral("Sweeping"), 10, true);
    // postEvent only queues the key and takes ownership of the event, unlike keyClick. Asking
    // processOk does not run the queue, so it is still true; update handles the key first and then
    // answers false.
    QCoreApplication::postEvent(progress.window(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(progress.processOk());
    EXPECT_FALSE(progress.update(5));
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
}

// ESC cancels a transfer whatever the mode, the waiting form included: a
// server that trickles its reply must not hold the window for long.
TEST_F(ProgressWindowTest, EscCancelsATransferInAnyMode) {
    test::StandInServer server;
    test::StandInReply trickle{200, std::string(200, 't')};
    trickle.kind = test::StandInReply::Kind::Trickle;
    trickle.trickleMs = 40;  // 8 s for the whole body
    server.setReply("/trickle", trickle);

    // This show forbids cancelling and the waiting call keeps that, so whatever ESC does below
    // comes from the running transfer and not from the permission.
    progress.show(QStringLiteral("Reset"), 1, false);
    progress.waiting(QStringLiteral("Downloading norvane.exe"));
    pressEsc();  // no transfer running: nothing to cancel
    EXPECT_TRUE(progress.processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Downloading norvane.exe"));

    // httpGet blocks, so the key has to come from a timer, which can only fire if httpGet handles
    // events while it waits. At 300 ms and 40 ms a step, about 7 of the 200 steps have passed.
    QTimer::singleShot(300, progress.window(), [this] { pressEsc(); });
    QBuffer stream;
    QString error;
    EXPECT_EQ(httpGet(server.url(QStringLiteral("/trickle")), error, {.responseStream = &stream}),
              QString());
    EXPECT_EQ(error, httpCancelledText());
    // Part of the body had arrived before the cancel, yet none of it may end up in the caller's
    // stream.
    EXPECT_EQ(stream.size(), 0);
    EXPECT_FALSE(progress.processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
}

// The waiting modes let the main window catch up before they show.
TEST_F(ProgressWindowTest, WaitingModesProcessPendingEventsFirst) {
    for (auto show : {&WindowProgress::waiting, &WindowProgress::waitingAnimated}) {
        bool ran = false;
        // A timer of 0 ms fires only when events are processed, and nothing else here does that,
        // so ran shows that the call itself did.
        QTimer::singleShot(0, qApp, [&] { ran = true; });
        (progress.*show)(QStringLiteral("Waiting"));
        EXPECT_TRUE(ran);
    }
}

TEST_F(ProgressWindowTest, UpdateProgressCaptionShowsHintOnlyWhenAllowedAndAsked) {
    struct Case {
        bool allowCancel;
        bool showEscText;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, "  Step 2 (ESC to Cancel)"},
        {true, false, "  Step 2"},
        {false, true, "  Step 2"},
        {false, false, "  Step 2"},
    };
    for (const Case& c : cases) {
        // The permission is set by show alone; updateCaption can leave the hint out but cannot
        // bring it in where cancelling is forbidden.
        progress.show(QStringLiteral("Step 1"), 3, c.allowCancel);
        progress.updateCaption(QStringLiteral("Step 2"), c.showEscText);
        EXPECT_EQ(caption(), QLatin1String(c.expected))
            << "allow " << c.allowCancel << " hint " << c.showEscText;
    }
}

TEST_F(ProgressWindowTest, CallsWithoutAWindowAreHarmless) {
    progress.end();
    ASSERT_EQ(progress.window(), nullptr);
    progress.updateCaption(QStringLiteral("Nobody sees this"), true);
    EXPECT_EQ(progress.window(), nullptr);
    progress.show(QStringLiteral("x"), 1, false);
    progress.end();
    // With no window there is nobody to cancel, so the answer is to go on. Callers need not check
    // for a window first.
    EXPECT_TRUE(progress.update(1));
    EXPECT_EQ(progress.window(), nullptr);
}

TEST_F(ProgressWindowTest, ProgressEndTwice) {
    progress.waitingAnimated(QStringLiteral("Downloading norvane.exe"));
    QPointer<ProgressWindow> w = progress.window();
    ASSERT_TRUE(w);
    progress.end();
    // Checked straight after end with no event loop in between, so the window must be gone by the
    // time end returns.
    EXPECT_TRUE(w.isNull()) << "the window is destroyed, not just hidden";
    EXPECT_EQ(progress.window(), nullptr);
    progress.end();
    EXPECT_EQ(progress.window(), nullptr);

    // The next show builds a new window.
    progress.waiting(QStringLiteral("Again"));
    EXPECT_NE(progress.window(), nullptr);
}

// A measured operation: the bar gives its percentage, or moves where nothing
// is measured, and the line under it tells the time left and the table; a
// show operation afterwards hides that line again.
TEST_F(ProgressWindowTest, MeasuredProgressShowsPercentageAndDetail) {
    progress.waiting(QStringLiteral("Restoring Database"));
    ProgressWindow* w = progress.window();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(part<QLabel>(w, "lblDetail")->isVisible());

    progress.updateMeasure(0.427, QStringLiteral("about 1 min 05 s left, table BIG"));
    EXPECT_TRUE(part<QProgressBar>(w, "pb")->isVisible());
    EXPECT_FALSE(part<QLabel>(w, "lblWait")->isVisible());
    // The bar counts in thousandths: 0.427 becomes 427 of 1000. Qt cuts the percentage down to a
    // whole number, so 42.7 shows as 42%.
    EXPECT_EQ(part<QProgressBar>(w, "pb")->maximum(), 1000);
    EXPECT_EQ(part<QProgressBar>(w, "pb")->value(), 427);
    EXPECT_EQ(part<QProgressBar>(w, "pb")->text(), QStringLiteral("42%"));
    EXPECT_TRUE(part<QLabel>(w, "lblDetail")->isVisible());
    EXPECT_EQ(part<QLabel>(w, "lblDetail")->text(),
              QStringLiteral("about 1 min 05 s left, table BIG"));
    EXPECT_EQ(w->size(), w->minimumSize());
    // The detail fits under the bar.
    EXPECT_LE(part<QLabel>(w, "lblDetail")->geometry().bottom(),
              part<QFrame>(w, "pnlMain")->contentsRect().bottom());

    // No fraction means nothing can be measured: the bar changes to Qt's busy range while the
    // detail line is still updated.
    progress.updateMeasure(std::nullopt, QStringLiteral("12 s, table ORDERS"));
    EXPECT_EQ(part<QProgressBar>(w, "pb")->maximum(), 0);  // moving
    EXPECT_EQ(part<QLabel>(w, "lblDetail")->text(), QStringLiteral("12 s, table ORDERS"));

    progress.show(QStringLiteral("Copying"), 10, false);
    EXPECT_FALSE(part<QLabel>(w, "lblDetail")->isVisible());
    progress.end();
    progress.updateMeasure(0.5, QStringLiteral("nothing shown"));  // no window: nothing
    EXPECT_EQ(progress.window(), nullptr);
}

TEST_F(ProgressWindowTest, TheWindowFollowsTheDesktopsFont) {
    // The font belongs to the whole application, so it is kept here and put back before the final
    // checks.
    const QFont desktop = QApplication::font();
    QList<QSize> sizes;
    for (int points : {8, 16}) {
        QFont f = desktop;
        f.setPointSize(points);
        QApplication::setFont(f);
        progress.show(QStringLiteral("Backing Up Database"), 10, false);
        ASSERT_NE(progress.window(), nullptr);
        EXPECT_EQ(part<QLabel>(progress.window(), "pnlCaption")->font().pointSize(), points);
        sizes.append(progress.window()->size());
        // Ending each round makes the next show build its window anew, under the font that was
        // just set.
        progress.end();
    }
    QApplication::setFont(desktop);
    // From 8 to 16 points the font doubles. Asking for more than one and a half times the size
    // leaves room for rounding and fixed margins, but still fails for a window sized in pixels.
    EXPECT_GT(sizes[1].width(), sizes[0].width() * 3 / 2);
    EXPECT_GT(sizes[1].height(), sizes[0].height() * 3 / 2);
}
