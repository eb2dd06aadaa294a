/*
 * Connects the four service entries to start, stop and restart requests, and turns readings of the
 * service's state into the status text and enabled entries. A timer tick calls updateStatus(),
 * which only asks; the answer reaches showReading() through the callback given to the watch. A
 * restart writes its own progress into the status line, and restarting_ keeps readings out of it
 * meanwhile.
 */
#include "ServiceMenu.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "common/StringUtil.h"
#include "common/platform/ServiceControl.h"

namespace nrv {

namespace {
const QString kService = QLatin1String(ServiceMenu::kServiceName);
}

ServiceMenu::ServiceMenu(QMenu* tools, QAction* status, QAction* start, QAction* stop,
                         QAction* restart)
    : QObject(tools),
      status_(status),
      start_(start),
      stop_(stop),
      restart_(restart),
      timer_(new QTimer(this)),
      watch_(std::make_unique<ServiceWatch>(
          kService, [this](const ServiceReading& reading) { showReading(reading); })) {
    timer_->setObjectName(QStringLiteral("TimerServiceStatus"));
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &ServiceMenu::updateStatus);
    status_->setEnabled(false);
    connect(start_, &QAction::triggered, this, [] { requestServiceStart(kService); });
    connect(stop_, &QAction::triggered, this, [] { requestServiceStop(kService); });
    connect(restart_, &QAction::triggered, this, [this] {
        // Set before the restart begins, so that a reading delivered while it runs cannot replace
        // the progress text.
        restarting_ = true;
        restartService(kService, [this](const QString& s) { status_->setText(s); });
        restarting_ = false;
    });
}

void ServiceMenu::updateStatus() {
    watch_->ask();
}

// Started allows only stop, while Stopped and Paused allow only start. Another state changes the
// text but leaves both entries as they were; a blank one reads as "Not Installed".
void ServiceMenu::showReading(const ServiceReading& reading) {
    if (restarting_) return;
    const QString state = serviceReadingText(reading);
    if (state.compare(QLatin1String("Started"), Qt::CaseInsensitive) == 0) {
        stop_->setEnabled(true);
        start_->setEnabled(false);
    } else if (state.compare(QLatin1String("Stopped"), Qt::CaseInsensitive) == 0 ||
               state.compare(QLatin1String("Paused"), Qt::CaseInsensitive) == 0) {
        start_->setEnabled(true);
        stop_->setEnabled(false);
    }
    status_->setText(isBlank(state)
                         ? QStringLiteral("Service Status: Not Installed")
                         : QStringLiteral("Service Status: (") + state + QLatin1Char(')'));
}

}  // namespace nrv
