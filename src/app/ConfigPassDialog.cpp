/*
 * Builds a small modal prompt with one masked field and hands the typed text back through the
 * caller's string. The constructor lays out the field and buttons, whose clicks end the dialog as
 * accepted or rejected; run() then reads the field only after acceptance.
 */
#include "ConfigPassDialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "server/ServerConfig.h"
#include "widgets/FontUnits.h"

namespace nrv {

ConfigPassDialog::ConfigPassDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfigPass"));
    setWindowTitle(tr("Configuration Password"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Laid out, not placed: the dialog takes the size its contents need in
    // the desktop's font, and keeps it.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlConfigPass"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* label = new QLabel(tr("This configuration requires a &password"), panel);
    label->setObjectName(QStringLiteral("lblConfigPass"));
    edit_ = new QLineEdit(panel);
    edit_->setObjectName(QStringLiteral("edtPass"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMinimumWidth(fontWidth(edit_, 265));
    // The ampersand in the label makes Alt+P a shortcut, which needs this buddy to move the focus
    // to the field.
    label->setBuddy(edit_);
    auto* fields = new QVBoxLayout(panel);
    fields->addWidget(label);
    fields->addWidget(edit_);

    auto* ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edit_->setFocus();
    // Sizes the dialog before it is shown, because the centring below reads rect().
    adjustSize();

    // An explicit move also stops Qt from centring the dialog over its parent. With the screen's
    // centre at (960, 520) and a 300 by 120 dialog, the corner goes to (811, 461).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool ConfigPassDialog::run(QString& password, QWidget* parent) {
    ConfigPassDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QString typed = dialog.edit_->text();
    // OK on a blank field still returns true, so the caller goes on with the password it passed
    // in.
    if (!isBlank(typed)) password = typed;
    return true;
}

}  // namespace nrv
