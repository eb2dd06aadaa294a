#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/ValidateOptionsDialog.h"

using namespace nrv;

namespace {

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
        box(d, "chbxMend")->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(c.has_value());
}

TEST(ValidateOptions, ASecondRunWhileOpenOnlyRaisesTheFirst) {
    std::optional<ValidateChoice> second = ValidateChoice{};
    const auto c = runDialog([&](ValidateOptionsDialog* d) {
        second = ValidateOptionsDialog::ask();
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        d->reject();
    });
    EXPECT_FALSE(second.has_value());
    EXPECT_FALSE(c.has_value());
}
