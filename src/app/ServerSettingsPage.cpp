#include "ServerSettingsPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nrv {

ServerSettingsPage::ServerSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsDBServer"));
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lblDBServer"));
    l->addWidget(label);
}

}  // namespace nrv
