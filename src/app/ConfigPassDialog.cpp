#include "ConfigPassDialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "server/ServerConfig.h"

namespace nrv {

ConfigPassDialog::ConfigPassDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfigPass"));
    setWindowTitle(QStringLiteral("Configuration Password"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(295, 114);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlConfigPass"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(8, 8, 279, 65);
    auto* label = new QLabel(QStringLiteral("This configuration requires a &password"), panel);
    label->setObjectName(QStringLiteral("lblConfigPass"));
    label->setGeometry(7, 6, 265, 18);
    edit_ = new QLineEdit(panel);
    edit_->setObjectName(QStringLiteral("edtPass"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setGeometry(7, 30, 265, 24);
    label->setBuddy(edit_);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    ok->setGeometry(131, 81, 75, 25);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(212, 81, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    edit_->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool ConfigPassDialog::run(QString& password, QWidget* parent) {
    ConfigPassDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QString typed = dialog.edit_->text();
    if (!isBlank(typed)) password = typed;
    return true;
}

}  // namespace nrv
