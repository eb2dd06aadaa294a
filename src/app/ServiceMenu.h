#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "common/platform/ServiceControl.h"

class QAction;
class QMenu;
class QTimer;

namespace nrv {

// The remote database service's entries of the Tools menu: the status line,
// start, stop and restart, and the status timer that would keep them current
// (created stopped; nothing in the window starts it).
class ServiceMenu : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "norvaneremotedbsvc";

    // The entries belong to tools, the menu they are in; the window shows
    // them on the page that offers them.
    ServiceMenu(QMenu* tools, QAction* status, QAction* start, QAction* stop, QAction* restart);

    QTimer* statusTimer() const { return timer_; }
    // One tick of the status timer: asks for the state (unless the last
    // question is unanswered); the entries change when the answer comes.
    void updateStatus();

private:
    void showReading(const ServiceReading& reading);

    QAction* status_;
    QAction* start_;
    QAction* stop_;
    QAction* restart_;
    QTimer* timer_;
    std::unique_ptr<ServiceWatch> watch_;
    bool restarting_ = false;  // the restart owns the status line
};

}  // namespace nrv
