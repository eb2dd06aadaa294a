/*
 * Runs the modal options dialog for a validation and checks what it hands back. Each test passes
 * its steps to runDialog(), which queues them on a timer, opens the dialog with ask() and returns
 * the choice once the steps have closed it. Because ask() blocks, the checks on the open dialog
 * sit inside the lambda and those on the result come after it. The steps must end the dialog
 * themselves, by accepting or rejecting it, or the test would hang.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ScriptedPrompts.h"
#include "app/ValidateOptionsDialog.h"

using namespace nrv;

namespace {

// A missing widget is recorded as a failure but null is still returned, because a gtest ASSERT
// cannot be used in a function that returns a value.
template <typename W>
W* child(QWidget* dialog, const char* name) {
    auto* w = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QCheckBox* box(QWidget* dialog, const char* name) {
    return child<QCheckBox>(dialog, name);
}

// Runs the options dialog; act is called once it is shown.
std::optional<ValidateChoice> runDialog(const std::function<void(ValidateOptionsDialog*)>& act) {
    // Queued before ask() is called, since nothing after that call runs until the dialog closes.
    // The zero timer fires once the dialog's own event loop is running, when it is the active
    // modal widget.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<ValidateOptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
    return ValidateOptionsDialog::ask();
}

}  // namespace

TEST(ValidateOptions, ControlsAndTheirInitialState) {
    runDialog([](ValidateOptionsDialog* d) {
        EXPECT_EQ(d->objectName(), "frmOptions");
        EXPECT_EQ(d->windowTitle(), "Options");
        const struct {
            const char* name;
            const char* caption;
        } boxes[] = {{"chbxFull", "Validate &Full"},
                     {"chbxPages", "Validate &Pages"},
                     {"chbxMend", "&Mend Records"},
                     {"chbxChecksum", "Ignore &Checksum"},
                     {"chbxKillShadows", "&Kill Shadows"}};
        for (const auto& b : boxes) {
            auto* box = d->findChild<QCheckBox*>(b.name);
            ASSERT_NE(box, nullptr) << b.name;
            EXPECT_EQ(box->text(), b.caption);
            EXPECT_FALSE(box->isChecked());
        }
        auto* mode = d->findChild<QComboBox*>("cbxMode");
        ASSERT_NE(mode, nullptr);
        // The list holds three modes, but four are accepted: "Analyze" has to be typed, which is
        // why the box must stay editable.
        EXPECT_TRUE(mode->isEditable());
        EXPECT_EQ(mode->currentText(), "Check");
        ASSERT_EQ(mode->count(), 3);
        EXPECT_EQ(mode->itemText(0), "Check");
        EXPECT_EQ(mode->itemText(1), "Repair");
        EXPECT_EQ(mode->itemText(2), "Sweep");
        auto* load = d->findChild<QPushButton*>("btnLoad");
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->text(), "&Validate");
        d->reject();
    });
}

// Two of the five boxes are ticked and the other three checked as false, so a box wired to the
// wrong option would show.
TEST(ValidateOptions, ValidateHandsBackTheChoices) {
    const auto c = runDialog([](ValidateOptionsDialog* d) {
        QTest::mouseClick(box(d, "chbxFull"), Qt::LeftButton);
        QTest::mouseClick(box(d, "chbxChecksum"), Qt::LeftButton);
        child<QComboBox>(d, "cbxMode")->setCurrentText("Analyze");  // typed, not in the list
        QTest::mouseClick(child<QPushButton>(d, "btnLoad"), Qt::LeftButton);
    });
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->mode, "Analyze");
    EXPECT_TRUE(c->repair.validateFull);
    EXPECT_FALSE(c->repair.validatePages);
    EXPECT_FALSE(c->repair.mendRecords);
    EXPECT_TRUE(c->repair.ignoreChecksum);
    EXPECT_FALSE(c->repair.killShadows);

    // A fresh dialog every time: nothing of the last run is kept.
    const auto again = runDialog([](ValidateOptionsDialog* d) {
        EXPECT_FALSE(box(d, "chbxFull")->isChecked());
        EXPECT_EQ(child<QComboBox>(d, "cbxMode")->currentText(), "Check");
        QTest::mouseClick(child<QPushButton>(d, "btnLoad"), Qt::LeftButton);
    });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->mode, "Check");
    EXPECT_FALSE(again->repair.validateFull);
}

TEST(ValidateOptions, CancelHandsBackNoChoice) {
    const auto c = runDialog([](ValidateOptionsDialog* d) {
        // Changes something first, so that the missing result shows the choices being dropped and
        // not just an untouched dialog.
        box(d, "chbxMend")->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(c.has_value());
}

TEST(ValidateOptions, ASecondRunWhileOpenOnlyRaisesTheFirst) {
    // Starts with a value, so that finding it empty afterwards proves the inner call really
    // returned no choice.
    std::optional<ValidateChoice> second = ValidateChoice{};
    const auto c = runDialog([&](ValidateOptionsDialog* d) {
        // Called from inside the open dialog, it has to return at once. Waiting for a second
        // dialog would keep the steps from ever reaching reject().
        second = ValidateOptionsDialog::ask();
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        d->reject();
    });
    EXPECT_FALSE(second.has_value());
    EXPECT_FALSE(c.has_value());
}

// A mode that is none of the four would run nothing and show an empty log as
// if the database were fine: it cannot be typed, and one that got in anyway
// is refused with the four named while the dialog stays open.
TEST(ValidateOptions, OnlyTheFourModesCanBeChosen) {
    // Has to exist before the dialog runs, so that the refusal is collected here.
    nrv::test::ScriptedPrompts prompts;
    const auto typed = runDialog([](ValidateOptionsDialog* d) {
        auto* mode = child<QComboBox>(d, "cbxMode");
        mode->lineEdit()->selectAll();
        // Typed keys go through the input check of the edit field, so the full word never gets in.
        // Lower-case "analyze" does, and is handed back just as typed.
        QTest::keyClicks(mode->lineEdit(), "Verify");
        EXPECT_NE(mode->currentText(), "Verify");
        mode->lineEdit()->selectAll();
        QTest::keyClicks(mode->lineEdit(), "analyze");
        EXPECT_EQ(mode->currentText(), "analyze");
        child<QPushButton>(d, "btnLoad")->click();
    });
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->mode, "analyze");
    EXPECT_TRUE(prompts.shown.isEmpty());

    bool stayedOpen = false;
    const auto forced = runDialog([&](ValidateOptionsDialog* d) {
        auto* mode = child<QComboBox>(d, "cbxMode");
        // setText() does not go through that input check, which is how a wrong mode gets in to
        // test the refusal at the button.
        mode->lineEdit()->setText("Verify");
        child<QPushButton>(d, "btnLoad")->click();
        // Read before reject(), which would hide the dialog in either case.
        stayedOpen = d->isVisible();
        d->reject();
    });
    EXPECT_FALSE(forced.has_value());
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, "The mode must be one of Check, Repair, Analyze or Sweep.");
}
