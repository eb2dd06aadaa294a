/*
 * Starts, stops and queries systemd units over D-Bus and translates their state into the kService
 * codes and texts. Every exchange passes through call(), which reduces a failure to an error text.
 * Queries ask for the unit's properties and read a failed exchange as an unknown state, whereas
 * start and stop requests go through request(), which returns false or throws. restartService
 * combines both: it requests a stop, polls the state, then requests a start.
 */
#include "ServiceControl.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

#include "Error.h"
#include "Prompts.h"

namespace nrv {

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A state query must never hold the window for long: the status timer asks
// twice a second.
constexpr int kQueryTimeoutMs = 3000;
// A start or stop may wait for the user to authorise it.
constexpr int kRequestTimeoutMs = 120000;

// A static inside a function exists from its first use, whatever order the program's other static
// objects are built in.
QString& busAddress() {
    static QString address;
    return address;
}

QDBusConnection bus() {
    const QString& address = busAddress();
    if (address.isEmpty()) return QDBusConnection::systemBus();
    // Qt keeps connections by name and returns the existing one for a known name. With the address
    // in the name, a changed address gets its own connection, and repeated calls for the same
    // address share one.
    return QDBusConnection::connectToBus(address, QStringLiteral("nrv-services:") + address);
}

QString unitName(const QString& service) {
    return service + QStringLiteral(".service");
}

// Result of one call: the reply, or the reason it failed.
struct CallResult {
    QDBusMessage reply;
    QString error;
    // An empty error is the only sign of success, so each failure path in call() must supply some
    // text; this is why it falls back to a fixed sentence or the error's name.
    bool ok() const { return error.isEmpty(); }
};

CallResult call(QDBusMessage msg, int timeoutMs) {
    QDBusConnection c = bus();
    if (!c.isConnected()) {
        const QString why = c.lastError().message();
        return {{}, why.isEmpty() ? QStringLiteral("The service manager cannot be reached.") : why};
    }
    // Blocks the calling thread without running its event loop, so the window does not repaint
    // until the reply or the timeout comes.
    const QDBusMessage reply = c.call(msg, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString why = reply.errorMessage();
        return {reply, why.isEmpty() ? reply.errorName() : why};
    }
    return {reply, {}};
}

unsigned stateCode(const QVariantMap& props) {
    // Checked before the active state because systemd reports a unit it cannot find as "inactive",
    // which would otherwise pass for a stopped service.
    if (props.value(QStringLiteral("LoadState")).toString() == QLatin1String("not-found"))
        return kServiceUnknown;
    const QString active = props.value(QStringLiteral("ActiveState")).toString();
    if (active == QLatin1String("active")) return kServiceRunning;
    // A service that ended in failure counts as stopped, so restartService does not go on waiting
    // for it.
    if (active == QLatin1String("inactive") || active == QLatin1String("failed"))
        return kServiceStopped;
    if (active == QLatin1String("activating")) return kServiceStartPending;
    if (active == QLatin1String("deactivating")) return kServiceStopPending;
    if (active == QLatin1String("reloading")) return kServiceContinuePending;
    return kServiceUnknown;
}

// Load state and active state of the unit, empty when they cannot be read.
QVariantMap unitProperties(const QString& service) {
    if (service.isEmpty()) return {};
    // LoadUnit also reads a unit that systemd does not hold in memory, as is usual for a stopped
    // service; GetUnit would fail for it.
    QDBusMessage load = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager,
                                                       QStringLiteral("LoadUnit"));
    load << unitName(service);
    const CallResult loaded = call(load, kQueryTimeoutMs);
    if (!loaded.ok() || loaded.reply.arguments().isEmpty()) return {};
    const auto path = qvariant_cast<QDBusObjectPath>(loaded.reply.arguments().first());
    // The object path addresses the second call, which fetches the properties. Each of the two
    // calls has its own 3000 ms limit, so one query can take up to about 6 s.
    if (path.path().isEmpty()) return {};
    QDBusMessage get = QDBusMessage::createMethodCall(kSystemd, path.path(), kProperties,
                                                      QStringLiteral("GetAll"));
    get << kUnit;
    const CallResult props = call(get, kQueryTimeoutMs);
    if (!props.ok() || props.reply.arguments().isEmpty()) return {};
    const QDBusArgument arg = props.reply.arguments().first().value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    // Values may still be wrapped in a QDBusVariant. They are unwrapped here because the callers
    // read them with toString, which would give an empty text for the wrapper.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->canConvert<QDBusVariant>()) *it = qvariant_cast<QDBusVariant>(*it).variant();
    return map;
}

// Returns true once systemd has accepted the job, which is not yet the moment the service has
// started or stopped; whoever needs the final state must poll ServiceGetStatus. A failure throws
// or returns false, depending on raiseError.
bool request(const QString& sMachine, const QString& sService, const char* method,
             bool raiseError) {
    QString error;
    if (!sMachine.isEmpty()) {
        error = QStringLiteral("Services of another computer (%1) cannot be controlled from here.")
                    .arg(sMachine);
    } else if (sService.isEmpty()) {
        error = QStringLiteral("No service name was given.");
    } else {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, QLatin1String(method));
        // The job mode "replace" lets this request take the place of a conflicting job already
        // queued for the unit, such as a pending start when a stop is asked for.
        msg << unitName(sService) << QStringLiteral("replace");
        // Lets polkit ask the user for the rights to control the service.
        msg.setInteractiveAuthorizationAllowed(true);
        error = call(msg, kRequestTimeoutMs).error;
    }
    if (error.isEmpty()) return true;
    if (raiseError) throw Error(error);
    return false;
}

// For callers that do not handle errors: raiseError is set so that the reason arrives as an Error,
// which is then shown through the default context's prompts.
void requestShown(const QString& service, const char* method) {
    try {
        request({}, service, method, true);
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

}  // namespace

void setServiceBusAddress(const QString& address) {
    // Takes effect with the next call, since bus() reads the address each time; an empty one
    // selects the system bus again.
    busAddress() = address;
}

QString serviceStateText(unsigned state) {
    switch (state) {
        case kServiceStopped:
            return QStringLiteral("Stopped");
        case kServiceStartPending:
            return QStringLiteral("Start Pending");
        case kServiceStopPending:
            return QStringLiteral("Stop Pending");
        case kServiceRunning:
            return QStringLiteral("Started");
        case kServiceContinuePending:
            return QStringLiteral("Continue Pending");
        case kServicePausePending:
            return QStringLiteral("Pause Pending");
        case kServicePaused:
            return QStringLiteral("Paused");
        default:
            // kServiceUnknown has no text, so ServiceStatus returns an empty string for a service
            // that is missing, remote or cannot be queried.
            return {};
    }
}

unsigned ServiceGetStatus(const QString& sMachine, const QString& sService) {
    if (!sMachine.isEmpty()) return kServiceUnknown;
    const QVariantMap props = unitProperties(sService);
    // An empty map means that the query failed or no service was named.
    return props.isEmpty() ? kServiceUnknown : stateCode(props);
}

bool ServiceExists(const QString& sMachine, const QString& sService) {
    if (!sMachine.isEmpty()) return false;
    const QVariantMap props = unitProperties(sService);
    // False also when the service manager gave no answer, so it does not prove that the service is
    // absent.
    return !props.isEmpty() &&
           props.value(QStringLiteral("LoadState")).toString() != QLatin1String("not-found");
}

QString ServiceStatus(const QString& sMachine, const QString& sService) {
    return serviceStateText(ServiceGetStatus(sMachine, sService));
}

bool FBStartService(const QString& sMachine, const QString& sService, bool RaiseError) {
    return request(sMachine, sService, "StartUnit", RaiseError);
}

bool FBStopService(const QString& sMachine, const QString& sService, bool RaiseError) {
    return request(sMachine, sService, "StopUnit", RaiseError);
}

void requestServiceStart(const QString& service) {
    requestShown(service, "StartUnit");
}

void requestServiceStop(const QString& service) {
    requestShown(service, "StopUnit");
}

void restartService(const QString& service, const std::function<void(const QString&)>& show) {
    QElapsedTimer elapsed;
    elapsed.start();
    // A refused stop is shown to the user but does not end the routine: polling goes on until the
    // service is stopped or the time is up.
    requestServiceStop(service);
    for (;;) {
        const QString state = ServiceStatus({}, service);
        show(QStringLiteral("Service Status: ") + state);
        // Leaving on the time limit still leads to the start request below. An unknown state has
        // an empty text and does not match, so it is waited out as well.
        if (state == QLatin1String("Stopped") || elapsed.elapsed() >= kRestartTimeoutMs) break;
        // Waits a little while the window keeps painting, never past the bound.
        QEventLoop pause;
        // Close to the limit the pause shrinks to the time that remains, where a full
        // kRestartPollMs would overshoot it.
        QTimer::singleShot(std::min<qint64>(kRestartPollMs, kRestartTimeoutMs - elapsed.elapsed()),
                           &pause, &QEventLoop::quit);
        // User input stays queued during the pause, so a click cannot begin a second restart
        // inside this one; painting and timers go on.
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    requestServiceStart(service);
}

}  // namespace nrv
