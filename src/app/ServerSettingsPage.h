#pragma once

#include <QWidget>

namespace nrv {

// The "Server Settings" page of the remote database service. Hidden at start.
class ServerSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit ServerSettingsPage(QWidget* parent = nullptr);
};

}  // namespace nrv
