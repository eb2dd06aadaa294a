/*
 * Exercises the progress window, a single shared window that free functions create, change and
 * destroy. A show function creates the window or switches the mode of the one already open,
 * updateProgress moves the bar and handles waiting events, and progressEnd destroys the window.
 * ESC does not stop any work by itself: it changes the caption and makes processOk and
 * updateProgress return false, and the working loop has to react to that. The state is global, so
 * each test ends the window when it finishes.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "StandInServer.h"
#include "common/Http.h"
#include "progress/Working.h"

using namespace nrv;

namespace {

// Gives an empty string when there is no window, so a comparison fails instead of crashing.
QString caption() {
    return workingWindow() ? workingWindow()->pnlCaption->text() : QString();
}

// keyClick delivers the key before it returns, so the effect can be checked on the next line. The
// assertion leaves only this helper, not the calling test.
void pressEsc() {
    ASSERT_NE(workingWindow(), nullptr);
    QTest::keyClick(workingWindow(), Qt::Key_Escape);
}

class Working : public ::testing::Test {
protected:
    // Also runs after tests that have already closed the window, which works because a second
    // progressEnd does nothing.
    void TearDown() override { progressEnd(); }
};

}  // namespace

TEST_F(Working, WindowLayoutAndComponentNames) {
    showProgress(QStringLiteral("Backing Up Database"), 10, false);
    WorkingWindow* w = workingWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("frmWorking"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    // A fixed size in the units of the desktop's font.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), w->minimumSize());
    const QSize fixed = w->size();
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    for (const char* name : {"pnlCaption", "pnlMain", "pb", "lblWait"}) {
        EXPECT_NE(w->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_GE(w->pnlCaption->height(), w->pnlCaption->fontMetrics().height());
    EXPECT_TRUE(w->pnlCaption->font().bold());
    // The bar must fill more than three quarters of the window and still leave a margin.
    EXPECT_GT(w->pb->width(), fixed.width() * 3 / 4);
    EXPECT_LT(w->pb->width(), fixed.width());
    EXPECT_EQ(w->pb->palette().color(QPalette::Highlight), QColor(40, 211, 0));
    EXPECT_EQ(w->lblWait->text(), QStringLiteral("Please Wait..."));
}

// The three modes share one window; each switch sets caption, bar and label.
TEST_F(Working, ModesSwitchOnTheSameWindow) {
    showProgress(QStringLiteral("Copying"), 50, true);
    // A QPointer becomes null when its object is destroyed, so comparing with it later proves that
    // the same window was kept and not replaced.
    QPointer<WorkingWindow> first = workingWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(caption(), QStringLiteral("  Copying (ESC to Cancel)"));
    EXPECT_TRUE(first->pb->isVisible());
    EXPECT_FALSE(first->lblWait->isVisible());
    EXPECT_EQ(first->pb->maximum(), 50);
    EXPECT_EQ(first->pb->value(), 0);
    EXPECT_FALSE(first->pb->isTextVisible());

    showProgressWaiting(QStringLiteral("Fetching Versions"));
    EXPECT_EQ(workingWindow(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Fetching Versions"));
    EXPECT_FALSE(first->pb->isVisible());
    EXPECT_TRUE(first->lblWait->isVisible());
    EXPECT_EQ(first->size(), first->minimumSize());

    showProgressWaitingAni(QStringLiteral("Loading Base Data"));
    EXPECT_EQ(workingWindow(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Loading Base Data"));
    EXPECT_TRUE(first->pb->isVisible());
    EXPECT_FALSE(first->lblWait->isVisible());
    // A moving bar: Qt's busy range, still labelled.
    EXPECT_EQ(first->pb->minimum(), 0);
    EXPECT_EQ(first->pb->maximum(), 0);
    EXPECT_TRUE(first->pb->isTextVisible());
    EXPECT_EQ(first->pb->format(), QStringLiteral("Please Wait..."));

    showProgress(QStringLiteral("Restoring"), 7, false);
    EXPECT_EQ(workingWindow(), first.data());
    EXPECT_EQ(caption(), QStringLiteral("  Restoring"));
    EXPECT_EQ(first->pb->maximum(), 7);
    EXPECT_EQ(first->pb->value(), 0);
    EXPECT_TRUE(first->pb->isVisible());
    EXPECT_FALSE(first->lblWait->isVisible());
}

TEST_F(Working, UpdateProgressMovesAndClampsTheBar) {
    showProgress(QStringLiteral("Validating"), 10, false);
    QProgressBar* pb = workingWindow()->pb;
    EXPECT_TRUE(updateProgress(4));
    EXPECT_EQ(pb->value(), 4);
    // QProgressBar ignores a value outside its range, so without the clamp the bar would stay at 4
    // instead of filling up to 10.
    EXPECT_TRUE(updateProgress(15));
    EXPECT_EQ(pb->value(), 10);

    // A maximum of 0 is an empty determinate bar, not Qt's busy indicator.
    showProgress(QStringLiteral("Nothing to do"), 0, false);
    // Qt shows the busy indicator when minimum and maximum are both 0, so the range has to stay
    // wider than that. The value 3 is then held at 0, which leaves the bar empty.
    EXPECT_GT(pb->maximum(), pb->minimum());
    EXPECT_TRUE(updateProgress(3));
    EXPECT_EQ(pb->value(), 0);
}

TEST_F(Working, EscWithoutCancelAllowedDoesNothing) {
    showProgress(QStringLiteral("Backing Up Database"), 10, false);
    EXPECT_FALSE(allowCancel());
    pressEsc();
    EXPECT_TRUE(processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Backing Up Database"));
    EXPECT_TRUE(updateProgress(1));
}

TEST_F(Working, EscCancelsWhenAllowedUntilTheNextShow) {
    showProgress(QStringLiteral("Downloading"), 10, true);
    pressEsc();
    EXPECT_FALSE(processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
    // Once cancelled, every further update says so, not just the first. A loop that misses one
    // answer still stops at the next.
    EXPECT_FALSE(updateProgress(2));
    EXPECT_FALSE(updateProgress(3));
    ASSERT_NE(workingWindow(), nullptr) << "the window stays until ProgressEnd";

    // A new show starts afresh; the waiting mode keeps ESC cancelling active.
    showProgressWaiting(QStringLiteral("Still Working"));
    EXPECT_TRUE(processOk());
    EXPECT_TRUE(allowCancel());
    pressEsc();
    EXPECT_FALSE(updateProgress(0));

    // ESC also counts when the bar has the focus.
    showProgress(QStringLiteral("Again"), 5, true);
    // The key goes to the bar, a child widget, and still has to reach the cancel handling of the
    // window.
    QTest::keyClick(workingWindow()->pb, Qt::Key_Escape);
    EXPECT_FALSE(processOk());
}

// updateProgress is where a queued key press gets handled.
TEST_F(Working, UpdateProgressHandlesPendingEsc) {
    showProgress(QStringLiteral("Sweeping"), 10, true);
    // The event is only queued here, and Qt deletes it after delivery, so it must come from new.
    // processOk is therefore still true on the next line. updateProgress(5) then delivers the key
    // and returns false from that same call.
    QCoreApplication::postEvent(workingWindow(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(processOk());
    EXPECT_FALSE(updateProgress(5));
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
}

// ESC cancels a transfer whatever the mode, the waiting form included: a
// server that trickles its reply must not hold the window for long.
TEST_F(Working, EscCancelsATransferInAnyMode) {
    test::StandInServer server;
    test::StandInReply trickle{200, std::string(200, 't')};
    trickle.kind = test::StandInReply::Kind::Trickle;
    trickle.trickleMs = 40;  // 8 s for the whole body
    server.setReply("/trickle", trickle);

    // Sets cancelling to not allowed, which the waiting mode then keeps. ESC can therefore work
    // below only because a transfer is running.
    showProgress(QStringLiteral("Reset"), 1, false);
    showProgressWaiting(QStringLiteral("Downloading norvane.exe"));
    pressEsc();  // no transfer running: nothing to cancel
    EXPECT_TRUE(processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Downloading norvane.exe"));

    // Fires while httpGet is waiting, so httpGet has to keep handling events during the transfer.
    // With the window as context, the timer is dropped if the window goes first.
    QTimer::singleShot(300, workingWindow(), [] { pressEsc(); });
    QBuffer stream;
    QString error;
    EXPECT_EQ(httpGet(server.url(QStringLiteral("/trickle")), error, {.responseStream = &stream}),
              QString());
    EXPECT_EQ(error, httpCancelledText());
    // A cancelled transfer leaves nothing in the caller's stream, even if part of the body had
    // already arrived.
    EXPECT_EQ(stream.size(), 0);
    EXPECT_FALSE(processOk());
    EXPECT_EQ(caption(), QStringLiteral("  Cancelling... please wait"));
}

// The waiting modes let the main window catch up before they show.
TEST_F(Working, WaitingModesProcessPendingEventsFirst) {
    for (auto show : {&showProgressWaiting, &showProgressWaitingAni}) {
        bool ran = false;
        // Queued before the show call and checked straight after it, with no event loop in
        // between. Only the show function itself can have let it run.
        QTimer::singleShot(0, qApp, [&] { ran = true; });
        show(QStringLiteral("Waiting"));
        EXPECT_TRUE(ran);
    }
}

TEST_F(Working, UpdateProgressCaptionShowsHintOnlyWhenAllowedAndAsked) {
    struct Case {
        bool allowCancel;
        bool showEscText;
        const char* expected;
    };
    // The hint needs both flags: offering ESC would mislead when cancelling is not allowed. The
    // two leading spaces are added in every case.
    const Case cases[] = {
        {true, true, "  Step 2 (ESC to Cancel)"},
        {true, false, "  Step 2"},
        {false, true, "  Step 2"},
        {false, false, "  Step 2"},
    };
    for (const Case& c : cases) {
        showProgress(QStringLiteral("Step 1"), 3, c.allowCancel);
        updateProgressCaption(QStringLiteral("Step 2"), c.showEscText);
        EXPECT_EQ(caption(), QLatin1String(c.expected))
            << "allow " << c.allowCancel << " hint " << c.showEscText;
    }
}

TEST_F(Working, CallsWithoutAWindowAreHarmless) {
    progressEnd();
    ASSERT_EQ(workingWindow(), nullptr);
    // Changing the caption must not create a window as a side effect.
    updateProgressCaption(QStringLiteral("Nobody sees this"), true);
    EXPECT_EQ(workingWindow(), nullptr);
    showProgress(QStringLiteral("x"), 1, false);
    progressEnd();
    // Without a window nothing can have been cancelled, so the answer is true and a loop that
    // shows no progress keeps going.
    EXPECT_TRUE(updateProgress(1));
    EXPECT_EQ(workingWindow(), nullptr);
}

TEST_F(Working, ProgressEndTwice) {
    showProgressWaitingAni(QStringLiteral("Downloading norvane.exe"));
    QPointer<WorkingWindow> w = workingWindow();
    ASSERT_TRUE(w);
    progressEnd();
    // Null straight after the call, so the window was deleted at once and not left for the event
    // loop to delete later.
    EXPECT_TRUE(w.isNull()) << "the window is destroyed, not just hidden";
    EXPECT_EQ(workingWindow(), nullptr);
    progressEnd();
    EXPECT_EQ(workingWindow(), nullptr);

    // The next show builds a new window.
    showProgressWaiting(QStringLiteral("Again"));
    EXPECT_NE(workingWindow(), nullptr);
}

// A measured operation: the bar gives its percentage, or moves where nothing
// is measured, and the line under it tells the time left and the table; a
// show operation afterwards hides that line again.
TEST_F(Working, MeasuredProgressShowsPercentageAndDetail) {
    showProgressWaiting(QStringLiteral("Restoring Database"));
    WorkingWindow* w = workingWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->lblDetail->isVisible());

    // The fraction is scaled to a range of 1000, so 0.427 becomes the value 427. The text cuts the
    // percentage instead of rounding it: 42.7 shows as 42%, and the bar does not claim more than
    // was done.
    updateProgressMeasure(0.427, QStringLiteral("about 1 min 05 s left, table BIG"));
    EXPECT_TRUE(w->pb->isVisible());
    EXPECT_FALSE(w->lblWait->isVisible());
    EXPECT_EQ(w->pb->maximum(), 1000);
    EXPECT_EQ(w->pb->value(), 427);
    EXPECT_EQ(w->pb->text(), QStringLiteral("42%"));
    EXPECT_TRUE(w->lblDetail->isVisible());
    EXPECT_EQ(w->lblDetail->text(), QStringLiteral("about 1 min 05 s left, table BIG"));
    EXPECT_EQ(w->size(), w->minimumSize());
    // The detail fits under the bar.
    EXPECT_LE(w->lblDetail->geometry().bottom(), w->pnlMain->contentsRect().bottom());

    // No fraction means nothing to measure, so the range goes to 0 as in the animated waiting
    // mode. The detail line is still updated.
    updateProgressMeasure(std::nullopt, QStringLiteral("12 s, table ORDERS"));
    EXPECT_EQ(w->pb->maximum(), 0);  // moving
    EXPECT_EQ(w->lblDetail->text(), QStringLiteral("12 s, table ORDERS"));

    showProgress(QStringLiteral("Copying"), 10, false);
    EXPECT_FALSE(w->lblDetail->isVisible());
    progressEnd();
    updateProgressMeasure(0.5, QStringLiteral("nothing shown"));  // no window: nothing
    EXPECT_EQ(workingWindow(), nullptr);
}

TEST_F(Working, TheWindowFollowsTheDesktopsFont) {
    // The font belongs to the whole application, so it is kept here and put back below for the
    // tests that follow.
    const QFont desktop = QApplication::font();
    QList<QSize> sizes;
    for (int points : {8, 16}) {
        QFont f = desktop;
        f.setPointSize(points);
        QApplication::setFont(f);
        showProgress(QStringLiteral("Backing Up Database"), 10, false);
        ASSERT_NE(workingWindow(), nullptr);
        EXPECT_EQ(workingWindow()->pnlCaption->font().pointSize(), points);
        sizes.append(workingWindow()->size());
        // Ending the window makes the next pass build a new one, which then takes its size from
        // the new font.
        progressEnd();
    }
    QApplication::setFont(desktop);
    // The font doubles from 8 to 16 points. Asking for more than 1.5 times the size leaves room
    // for rounding and for parts that do not grow: a width of 300 has to become more than 450.
    EXPECT_GT(sizes[1].width(), sizes[0].width() * 3 / 2);
    EXPECT_GT(sizes[1].height(), sizes[0].height() * 3 / 2);
}
