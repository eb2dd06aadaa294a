/*
 * Builds the options dialog and runs it modally, then copies its state into the caller's variables
 * if it was accepted. The dialog lives on the stack of run, with g_open pointing to it while exec
 * spins its own event loop. A second call arriving through that loop finds the visible dialog and
 * raises it instead of opening another.
 */
#include "ValidateOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace nrv {

namespace {
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The dialog of the run in progress, if any.
QPointer<TfrmOptions> g_open;
}  // namespace

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));

    chbxFull = checkBox(this, "chbxFull", "Validate Full");
    chbxPages = checkBox(this, "chbxPages", "Validate Pages");
    chbxMend = checkBox(this, "chbxMend", "Mend Records");
    chbxChecksum = checkBox(this, "chbxChecksum", "Ignore Checksum");
    chbxKillShadows = checkBox(this, "chbxKillShadows", "Kill Shadows");

    cbxMode = new QComboBox(this);
    cbxMode->setObjectName(QStringLiteral("cbxMode"));
    cbxMode->setEditable(true);
    cbxMode->addItems({QStringLiteral("Check"), QStringLiteral("Repair"), QStringLiteral("Sweep")});
    cbxMode->setCurrentText(QStringLiteral("Check"));

    btnLoad = new QPushButton(QStringLiteral("Validate"), this);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    // As the default button it also answers Enter. There is no cancel button: Esc or closing the
    // window rejects the dialog.
    btnLoad->setDefault(true);
    connect(btnLoad, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {chbxFull, chbxPages, chbxMend, chbxChecksum, chbxKillShadows})
        layout->addWidget(box);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("Mode"), this));
    modeRow->addWidget(cbxMode, 1);
    layout->addLayout(modeRow);
    layout->addWidget(btnLoad);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

namespace validateoptions {

bool run(QString& Mode, bool& ValidateFull, bool& ValidatePages, bool& MendRecords,
         bool& IgnoreChecksum, bool& KillShadows) {
    if (g_open) {
        if (g_open->isVisible()) {
            if (g_open->isMinimized()) g_open->showNormal();
            g_open->raise();
            g_open->activateWindow();
            return false;
        }
        g_open->close();
    }

    TfrmOptions dialog;
    g_open = &dialog;
    // The size must be settled before the move below, which centres the dialog by its own
    // rectangle.
    dialog.adjustSize();
    // On an available area of 1920 by 1040 at the origin the centre is (959, 519); a dialog of 200
    // by 260 has its own at (99, 129), so it moves to (860, 390).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    const int answer = dialog.exec();
    g_open = nullptr;

    // Cleared before the answer is looked at, so a rejected dialog leaves all five flags false,
    // while Mode keeps the caller's text.
    ValidateFull = ValidatePages = MendRecords = IgnoreChecksum = KillShadows = false;
    if (answer != QDialog::Accepted) return false;
    // The text is read, not the index, because a typed mode need not be in the list.
    Mode = dialog.cbxMode->currentText();
    ValidateFull = dialog.chbxFull->isChecked();
    ValidatePages = dialog.chbxPages->isChecked();
    MendRecords = dialog.chbxMend->isChecked();
    IgnoreChecksum = dialog.chbxChecksum->isChecked();
    KillShadows = dialog.chbxKillShadows->isChecked();
    return true;
}

}  // namespace validateoptions
}  // namespace nrv
