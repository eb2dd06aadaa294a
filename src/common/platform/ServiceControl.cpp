/*
 * Talks to systemd over D-Bus to read a service's state and to start, stop or restart it. Blocking
 * functions build on call(); the others build on callAsync(), whose answers arrive on the event
 * loop. Reading a state takes two calls, LoadUnit for the unit's object path and GetAll for its
 * properties, which stateCode turns into a kService code. Each asynchronous answer is tied to a
 * context object, and deleting that object drops the answers still due. The bus address is shared
 * by all calls and looked up anew for each.
 */
#include "ServiceControl.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

#include "common/Error.h"
#include "common/Prompts.h"

namespace nrv {

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A state query must never hold the window for long: the status timer asks
// twice a second.
constexpr int kQueryTimeoutMs = kServiceQueryTimeoutMs;
// A start or stop may wait for the user to authorise it.
constexpr int kRequestTimeoutMs = 120000;

// An empty address stands for the system bus.
QString& busAddress() {
    static QString address;
    return address;
}

QDBusConnection bus() {
    const QString& address = busAddress();
    if (address.isEmpty()) return QDBusConnection::systemBus();
    // The connection's name contains the address, so calls for one address share a connection and
    // another address gets its own.
    return QDBusConnection::connectToBus(address, QStringLiteral("nrv-services:") + address);
}

QString unitName(const QString& service) {
    return service + QStringLiteral(".service");
}

// Result of one call: the reply, or the reason it failed.
struct CallResult {
    QDBusMessage reply;
    QString error;
    // Success is judged by the text alone, so every failure has to leave some text in error.
    bool ok() const { return error.isEmpty(); }
};

// QDBus::Block waits without running the event loop, so the calling thread handles no events until
// the reply is in or timeoutMs is over.
CallResult call(QDBusMessage msg, int timeoutMs) {
    QDBusConnection c = bus();
    if (!c.isConnected()) {
        const QString why = c.lastError().message();
        return {{}, why.isEmpty() ? QStringLiteral("The service manager cannot be reached.") : why};
    }
    const QDBusMessage reply = c.call(msg, QDBus::Block, timeoutMs);
    // A time-out arrives here as an error message too. The error's name fills in when it has no
    // text, because ok() looks for text.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString why = reply.errorMessage();
        return {reply, why.isEmpty() ? reply.errorName() : why};
    }
    return {reply, {}};
}

// The load state comes first: for a unit without a unit file systemd still reports "inactive",
// which would read as stopped. A failed unit counts as stopped. The two paused codes never come
// from here.
unsigned stateCode(const QVariantMap& props) {
    if (props.value(QStringLiteral("LoadState")).toString() == QLatin1String("not-found"))
        return kServiceUnknown;
    const QString active = props.value(QStringLiteral("ActiveState")).toString();
    if (active == QLatin1String("active")) return kServiceRunning;
    if (active == QLatin1String("inactive") || active == QLatin1String("failed"))
        return kServiceStopped;
    if (active == QLatin1String("activating")) return kServiceStartPending;
    if (active == QLatin1String("deactivating")) return kServiceStopPending;
    if (active == QLatin1String("reloading")) return kServiceContinuePending;
    return kServiceUnknown;
}

// GetAll answers with a single map from property names to variants. A reply without arguments
// gives an empty map.
QVariantMap plainProperties(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty()) return {};
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    // Values still wrapped in a QDBusVariant are unwrapped, so that callers can use toString() on
    // them directly.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->canConvert<QDBusVariant>()) *it = qvariant_cast<QDBusVariant>(*it).variant();
    return map;
}

// LoadUnit is used because GetUnit finds only units systemd already has in memory, and a stopped
// service may not be among them.
QDBusMessage loadUnitCall(const QString& service) {
    QDBusMessage load = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager,
                                                       QStringLiteral("LoadUnit"));
    load << unitName(service);
    return load;
}

// LoadState and ActiveState both belong to the Unit interface, so asking for that one interface is
// enough.
QDBusMessage propertiesCall(const QString& unitPath) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kSystemd, unitPath, kProperties, QStringLiteral("GetAll"));
    get << kUnit;
    return get;
}

// Load state and active state of the unit, empty when they cannot be read.
QVariantMap unitProperties(const QString& service) {
    // The two calls block one after the other, so this can take up to twice kQueryTimeoutMs. An
    // empty map stands for every kind of failure.
    if (service.isEmpty()) return {};
    const CallResult loaded = call(loadUnitCall(service), kQueryTimeoutMs);
    if (!loaded.ok() || loaded.reply.arguments().isEmpty()) return {};
    const auto path = qvariant_cast<QDBusObjectPath>(loaded.reply.arguments().first());
    if (path.path().isEmpty()) return {};
    const CallResult props = call(propertiesCall(path.path()), kQueryTimeoutMs);
    if (!props.ok()) return {};
    return plainProperties(props.reply);
}

// Sends msg without waiting; done gets the reply (or the error, a time-out
// included) on the event loop, unless context is gone by then.
void callAsync(const QDBusMessage& msg, int timeoutMs, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
    QDBusConnection c = bus();
    if (!c.isConnected()) {
        const QString why = c.lastError().message();
        const QDBusMessage failed = msg.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
            why.isEmpty() ? QStringLiteral("The service manager cannot be reached.") : why);
        // Handed over like any answer: never from inside the call.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), failed] { done(failed); }, Qt::QueuedConnection);
        return;
    }
    // context is also the watcher's parent: deleting it deletes the watcher, and done is then not
    // called.
    auto* watcher = new QDBusPendingCallWatcher(c.asyncCall(msg, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // The watcher is still emitting finished, so it must not be deleted on
                         // the spot; the deletion waits for the event loop, and reply() can still
                         // be read below.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

bool isErrorReply(const QDBusMessage& m) {
    return m.type() != QDBusMessage::ReplyMessage;
}

QString errorText(const QDBusMessage& m) {
    return m.errorMessage().isEmpty() ? m.errorName() : m.errorMessage();
}

// Outlives every window: the replies to start and stop requests are shown
// whenever they come. Replies still due from a bus that is no longer used are
// dropped with it.
std::unique_ptr<QObject>& requestContextHolder() {
    static std::unique_ptr<QObject> context;
    return context;
}

// Made on the first request, and again on the next one after setServiceBusAddress has dropped it.
QObject* requestContext() {
    std::unique_ptr<QObject>& context = requestContextHolder();
    if (!context) context = std::make_unique<QObject>();
    return context.get();
}

// Success is silent. The reply means that systemd has queued the job, not that the service has
// reached its new state; that has to be asked for separately.
void requestAsync(const QString& service, const char* method) {
    if (service.isEmpty()) {
        prompts().error(QStringLiteral("No service name was given."));
        return;
    }
    QDBusMessage msg =
        QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, QLatin1String(method));
    // "replace" lets this job take the place of a conflicting one that is still queued.
    msg << unitName(service) << QStringLiteral("replace");
    msg.setInteractiveAuthorizationAllowed(true);
    // The lambda captures nothing, so it can run long after the caller and its window are gone.
    callAsync(msg, kRequestTimeoutMs, requestContext(), [](const QDBusMessage& reply) {
        if (isErrorReply(reply)) prompts().error(errorText(reply));
    });
}

// The blocking counterpart of requestAsync. True means that systemd took the job, not that the
// service has finished starting or stopping. On failure the reason is thrown when raiseError is
// set; otherwise the caller learns only that it failed.
bool request(const QString& service, const char* method, bool raiseError) {
    QString error;
    if (service.isEmpty()) {
        error = QStringLiteral("No service name was given.");
    } else {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, QLatin1String(method));
        msg << unitName(service) << QStringLiteral("replace");
        // Lets polkit ask the user for the rights to control the service.
        msg.setInteractiveAuthorizationAllowed(true);
        error = call(msg, kRequestTimeoutMs).error;
    }
    if (error.isEmpty()) return true;
    if (raiseError) throw Error(error);
    return false;
}

}  // namespace

// Empty text means not installed, or a state code that serviceStateText has no words for.
// restartService compares the result with "Stopped".
QString serviceReadingText(const ServiceReading& reading) {
    switch (reading.answer) {
        case ServiceAnswer::State:
            return serviceStateText(reading.state);
        case ServiceAnswer::NotInstalled:
            return {};
        case ServiceAnswer::NoAnswer:
            break;
    }
    return QStringLiteral("Not Responding");
}

ServiceWatch::ServiceWatch(const QString& service,
                           std::function<void(const ServiceReading&)> onReading)
    : service_(service), onReading_(std::move(onReading)), context_(std::make_unique<QObject>()) {}

// Deleting context_ drops the queued calls and pending watchers, so the lambdas that captured this
// do not run once the watch is gone.
ServiceWatch::~ServiceWatch() = default;

// One question at a time: while an answer is due, a further call sends nothing and returns false.
// After true, onReading_ is called later from the event loop, never from inside ask().
bool ServiceWatch::ask() {
    if (waiting_) return false;
    waiting_ = true;
    // Nothing is sent for an empty name, but the answer still goes through the event loop, so
    // callers see the same order of events as with a real service.
    if (service_.isEmpty()) {
        QMetaObject::invokeMethod(
            context_.get(),
            [this] {
                finish({ServiceAnswer::NotInstalled, kServiceUnknown});
            },
            Qt::QueuedConnection);
        return true;
    }
    // Two questions, as for the waiting routines: the unit's object, then
    // its states. Either one unanswered within its time reads as no answer.
    callAsync(loadUnitCall(service_), kQueryTimeoutMs, context_.get(),
              [this](const QDBusMessage& loaded) {
                  if (isErrorReply(loaded)) {
                      // Only this error proves that the unit is missing. Others, such as a
                      // time-out or a lost connection, say nothing about the service and read as
                      // no answer.
                      const bool missing = loaded.errorName() ==
                                           QLatin1String("org.freedesktop.systemd1.NoSuchUnit");
                      finish({missing ? ServiceAnswer::NotInstalled : ServiceAnswer::NoAnswer,
                              kServiceUnknown});
                      return;
                  }
                  const auto path =
                      loaded.arguments().isEmpty()
                          ? QDBusObjectPath()
                          : qvariant_cast<QDBusObjectPath>(loaded.arguments().first());
                  if (path.path().isEmpty()) {
                      finish({ServiceAnswer::NoAnswer, kServiceUnknown});
                      return;
                  }
                  // waiting_ stays set between the two questions. Each has its own time limit, so
                  // a reading can take up to twice kQueryTimeoutMs.
                  callAsync(propertiesCall(path.path()), kQueryTimeoutMs, context_.get(),
                            [this](const QDBusMessage& props) {
                                if (isErrorReply(props)) {
                                    finish({ServiceAnswer::NoAnswer, kServiceUnknown});
                                    return;
                                }
                                const QVariantMap map = plainProperties(props);
                                // Tested here although stateCode does it too, because stateCode
                                // gives kServiceUnknown both for a missing unit and for an active
                                // state it does not know.
                                if (map.value(QStringLiteral("LoadState")).toString() ==
                                    QLatin1String("not-found"))
                                    finish({ServiceAnswer::NotInstalled, kServiceUnknown});
                                else
                                    finish({ServiceAnswer::State, stateCode(map)});
                            });
              });
    return true;
}

// Every path started by ask() ends here; one that did not would leave waiting_ set and block all
// later questions.
void ServiceWatch::finish(const ServiceReading& reading) {
    // Cleared before the callback, so that onReading_ may call ask() again at once.
    waiting_ = false;
    last_ = reading;
    if (onReading_) onReading_(reading);
}

void setServiceBusAddress(const QString& address) {
    // Replies to start and stop requests on the old bus are dropped only when the address really
    // changes. A ServiceWatch has its own context, so its pending question is not affected.
    if (address != busAddress()) requestContextHolder().reset();
    busAddress() = address;
}

// restartService waits for the exact text "Stopped", so changing that word here means changing it
// there. Unknown codes give empty text.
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
            return {};
    }
}

// kServiceUnknown covers a missing unit, an unreadable one and an unlisted state alike;
// ServiceWatch tells the first two apart.
unsigned serviceStateCode(const QString& service) {
    const QVariantMap props = unitProperties(service);
    return props.isEmpty() ? kServiceUnknown : stateCode(props);
}

// False also when the service manager did not answer, so it does not prove that the service is
// missing.
bool serviceExists(const QString& service) {
    const QVariantMap props = unitProperties(service);
    return !props.isEmpty() &&
           props.value(QStringLiteral("LoadState")).toString() != QLatin1String("not-found");
}

QString serviceStatus(const QString& service) {
    return serviceStateText(serviceStateCode(service));
}

// Blocks the caller until systemd replies, for up to kRequestTimeoutMs if the user is asked for
// authorisation.
bool startService(const QString& service, bool raiseError) {
    return request(service, "StartUnit", raiseError);
}

bool stopService(const QString& service, bool raiseError) {
    return request(service, "StopUnit", raiseError);
}

// Returns at once; a failure is shown through prompts() when the reply comes.
void requestServiceStart(const QString& service) {
    requestAsync(service, "StartUnit");
}

void requestServiceStop(const QString& service) {
    requestAsync(service, "StopUnit");
}

// Asks for the stop, polls until the service reads as stopped or the time is up, then asks for the
// start. show gets one line per reading and must hold a function, as it is called untested.
void restartService(const QString& service, const std::function<void(const QString&)>& show) {
    QElapsedTimer elapsed;
    // The clock starts before the stop request, so the time spent sending it counts towards
    // kRestartTimeoutMs.
    elapsed.start();
    requestServiceStop(service);
    // The wait runs on a local event loop, so the window paints and the
    // answers come in; clicks wait until the restart is over. It ends on
    // "Stopped" or at the bound, whatever systemd does.
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    // A coarse timer, the default, may be off by some per cent of its interval.
    bound.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer next;
    next.setSingleShot(true);
    // The callback refers to loop, next and elapsed, so watch is declared after them and destroyed
    // before them.
    ServiceWatch watch(service, [&](const ServiceReading& reading) {
        const QString text = serviceReadingText(reading);
        show(QStringLiteral("Service Status: ") + text);
        // A failed service also reads as "Stopped" and ends the wait. One that is not installed or
        // does not answer is asked again until the bound; with 200 ms left, the next question
        // waits 200 ms at most.
        if (text == QLatin1String("Stopped"))
            loop.quit();
        else
            next.start(int(std::min<qint64>(
                kRestartPollMs, std::max<qint64>(0, kRestartTimeoutMs - elapsed.elapsed()))));
    });
    QObject::connect(&next, &QTimer::timeout, &loop, [&watch] { watch.ask(); });
    bound.start(int(std::max<qint64>(0, kRestartTimeoutMs - elapsed.elapsed())));
    // The first answer cannot come before exec() runs, because callAsync never calls back from
    // inside the call; a quit() ahead of exec() would be lost.
    watch.ask();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Sent after a time-out as well, so the service is asked to start even when "Stopped" was
    // never seen.
    requestServiceStart(service);
}

}  // namespace nrv
