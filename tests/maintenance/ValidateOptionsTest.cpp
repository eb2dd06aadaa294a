/*
 * Drives the modal options dialog through validateoptions::run and checks what it hands back
 * through its reference arguments. run does not return while the dialog is open, so each test
 * gives runDialog a callback that a timer calls from inside the dialog's event loop. The callback
 * looks at or clicks the controls and has to close the dialog itself, or the test would never get
 * past run.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "maintenance/ValidateOptions.h"

using namespace nrv;

namespace {

struct Choice {
    QString mode;
    // The flags start as true and accepted as false, so a flag that run leaves unwritten stays
    // true and fails the tests that expect false.
    bool full = true, pages = true, mend = true, checksum = true, shadows = true;
    bool accepted = false;
};

// Runs the options dialog; act is called once it is shown.
Choice runDialog(const std::function<void(TfrmOptions*)>& act) {
    // Queued before run is called, because nothing after that call executes until the dialog has
    // closed.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
    Choice c;
    c.accepted = validateoptions::run(c.mode, c.full, c.pages, c.mend, c.checksum, c.shadows);
    return c;
}

}  // namespace

TEST(ValidateOptions, ControlsAndTheirInitialState) {
    runDialog([](TfrmOptions* d) {
        EXPECT_EQ(d->objectName(), "frmOptions");
        EXPECT_EQ(d->windowTitle(), "Options");
        const struct {
            const char* name;
            const char* caption;
        } boxes[] = {{"chbxFull", "Validate Full"},
                     {"chbxPages", "Validate Pages"},
                     {"chbxMend", "Mend Records"},
                     {"chbxChecksum", "Ignore Checksum"},
                     {"chbxKillShadows", "Kill Shadows"}};
        for (const auto& b : boxes) {
            auto* box = d->findChild<QCheckBox*>(b.name);
            ASSERT_NE(box, nullptr) << b.name;
            EXPECT_EQ(box->text(), b.caption);
            EXPECT_FALSE(box->isChecked());
        }
        auto* mode = d->findChild<QComboBox*>("cbxMode");
        ASSERT_NE(mode, nullptr);
        // The box has to take typed text: Analyze is a mode but not one of the three list entries.
        EXPECT_TRUE(mode->isEditable());
        EXPECT_EQ(mode->currentText(), "Check");
        ASSERT_EQ(mode->count(), 3);
        EXPECT_EQ(mode->itemText(0), "Check");
        EXPECT_EQ(mode->itemText(1), "Repair");
        EXPECT_EQ(mode->itemText(2), "Sweep");
        auto* load = d->findChild<QPushButton*>("btnLoad");
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->text(), "Validate");
        d->reject();
    });
}

TEST(ValidateOptions, ValidateHandsBackTheChoices) {
    const Choice c = runDialog([](TfrmOptions* d) {
        QTest::mouseClick(d->chbxFull, Qt::LeftButton);
        QTest::mouseClick(d->chbxChecksum, Qt::LeftButton);
        d->cbxMode->setCurrentText("Analyze");  // typed, not in the list
        QTest::mouseClick(d->btnLoad, Qt::LeftButton);
    });
    EXPECT_TRUE(c.accepted);
    EXPECT_EQ(c.mode, "Analyze");
    EXPECT_TRUE(c.full);
    EXPECT_FALSE(c.pages);
    EXPECT_FALSE(c.mend);
    EXPECT_TRUE(c.checksum);
    EXPECT_FALSE(c.shadows);

    // A fresh dialog every time: nothing of the last run is kept.
    const Choice again = runDialog([](TfrmOptions* d) {
        EXPECT_FALSE(d->chbxFull->isChecked());
        EXPECT_EQ(d->cbxMode->currentText(), "Check");
        QTest::mouseClick(d->btnLoad, Qt::LeftButton);
    });
    EXPECT_TRUE(again.accepted);
    EXPECT_EQ(again.mode, "Check");
    EXPECT_FALSE(again.full);
}

TEST(ValidateOptions, CancelClearsEveryFlag) {
    const Choice c = runDialog([](TfrmOptions* d) {
        // Ticked first, so that Escape has a choice to discard.
        d->chbxMend->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(c.accepted);
    EXPECT_FALSE(c.full || c.pages || c.mend || c.checksum || c.shadows);
}

TEST(ValidateOptions, ASecondRunWhileOpenOnlyRaisesTheFirst) {
    // Starts as true so that only a refusal by the nested run can make it false. That run has to
    // return at once: if it opened a loop of its own, the reject below would not be reached.
    bool secondResult = true;
    const Choice c = runDialog([&](TfrmOptions* d) {
        QString mode;
        bool a = true, b = true, m = true, k = true, s = true;
        secondResult = validateoptions::run(mode, a, b, m, k, s);
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        d->reject();
    });
    EXPECT_FALSE(secondResult);
    EXPECT_FALSE(c.accepted);
}
