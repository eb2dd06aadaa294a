#include "ValidateOptionsDialog.h"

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
QPointer<ValidateOptionsDialog> g_open;
}  // namespace

ValidateOptionsDialog::ValidateOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));

    full_ = checkBox(this, "chbxFull", "Validate Full");
    pages_ = checkBox(this, "chbxPages", "Validate Pages");
    mend_ = checkBox(this, "chbxMend", "Mend Records");
    checksum_ = checkBox(this, "chbxChecksum", "Ignore Checksum");
    killShadows_ = checkBox(this, "chbxKillShadows", "Kill Shadows");

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("cbxMode"));
    mode_->setEditable(true);
    mode_->addItems({QStringLiteral("Check"), QStringLiteral("Repair"), QStringLiteral("Sweep")});
    mode_->setCurrentText(QStringLiteral("Check"));

    validate_ = new QPushButton(QStringLiteral("Validate"), this);
    validate_->setObjectName(QStringLiteral("btnLoad"));
    validate_->setDefault(true);
    connect(validate_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box : {full_, pages_, mend_, checksum_, killShadows_}) layout->addWidget(box);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("Mode"), this));
    modeRow->addWidget(mode_, 1);
    layout->addLayout(modeRow);
    layout->addWidget(validate_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ValidateChoice ValidateOptionsDialog::choice() const {
    ValidateChoice c;
    c.mode = mode_->currentText();
    c.repair.validateFull = full_->isChecked();
    c.repair.validatePages = pages_->isChecked();
    c.repair.mendRecords = mend_->isChecked();
    c.repair.ignoreChecksum = checksum_->isChecked();
    c.repair.killShadows = killShadows_->isChecked();
    return c;
}

std::optional<ValidateChoice> ValidateOptionsDialog::ask() {
    if (g_open) {
        if (g_open->isVisible()) {
            if (g_open->isMinimized()) g_open->showNormal();
            g_open->raise();
            g_open->activateWindow();
            return std::nullopt;
        }
        g_open->close();
    }

    ValidateOptionsDialog dialog;
    g_open = &dialog;
    dialog.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    const int answer = dialog.exec();
    g_open = nullptr;
    if (answer != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

}  // namespace nrv
