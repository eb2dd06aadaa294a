/*
 * Starts a private dbus-daemon and answers a small part of systemd's manager interface on it. The
 * constructor writes the bus configuration, starts the daemon, reads its address and registers a
 * handler that runs on a second thread. Calls from the code under test reach that handler over the
 * bus, while the test sets up and inspects the same unit table and request log directly, under one
 * mutex. Any failed step of the start leaves a reason in the error text and an empty address.
 */
#include "StandInSystemd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <QVariantMap>

namespace nrv::test {

namespace {
const QString kUnitPrefix = QStringLiteral("/org/freedesktop/systemd1/unit/");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
}  // namespace

class StandInSystemd::Handler : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    // Dispatches on path, member name and, for the manager calls, argument count; the interface
    // name is not checked. Returning true tells Qt that the message is dealt with, so Qt sends no
    // reply of its own.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        QMutexLocker lock(&mutex);
        const QList<QVariant> args = m.arguments();
        const QString member = m.member();
        if (!answering) {
            requests << member + QLatin1String(" (unanswered)");
            // True without a reply is what makes the caller wait: false would have Qt answer with
            // an error at once.
            return true;
        }
        if (m.path() == kManagerPath && member == QLatin1String("LoadUnit") && args.size() == 1) {
            const QString name = args[0].toString();
            // GetAll carries only the object path, so the name is remembered here. Loading
            // succeeds for unknown units too; their absence shows in LoadState later.
            names.insert(unitPath(name), name);
            c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(unitPath(name)))));
            return true;
        }
        if (m.path() == kManagerPath &&
            (member == QLatin1String("StartUnit") || member == QLatin1String("StopUnit")) &&
            args.size() == 2) {
            const QString name = args[0].toString();
            // Logged before the unit is looked up, so failed and refused requests appear in
            // calls() as well. While answering, LoadUnit and GetAll are not logged.
            requests << member + QLatin1Char(' ') + name + QLatin1Char(' ') + args[1].toString() +
                            (m.isInteractiveAuthorizationAllowed() ? QStringLiteral(" interactive")
                                                                   : QString());
            // Units are keyed without the suffix: "demo.service" loses its 8 last characters and
            // becomes "demo", while "demo" stays as it is.
            const QString key = name.chopped(name.endsWith(QLatin1String(".service")) ? 8 : 0);
            if (!units.contains(key)) {
                c.send(m.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                          QStringLiteral("Unit %1 not found.").arg(name)));
                return true;
            }
            Unit& u = units[key];
            if (!u.refusal.isEmpty()) {
                c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                          u.refusal));
                return true;
            }
            if (member == QLatin1String("StartUnit"))
                u.activeState = QStringLiteral("active");
            else
                u.activeState =
                    u.stopsAtOnce ? QStringLiteral("inactive") : QStringLiteral("deactivating");
            // Every job gets the same path; the new state is already set when the reply goes out,
            // so there is no job to follow.
            c.send(m.createReply(QVariant::fromValue(
                QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1")))));
            return true;
        }
        if (m.path().startsWith(kUnitPrefix) && member == QLatin1String("GetAll")) {
            // A path that no LoadUnit call has recorded gives an empty name here, so a client has
            // to load the unit before it asks for its properties.
            const QString name = names.value(m.path());
            const QString key = name.chopped(name.endsWith(QLatin1String(".service")) ? 8 : 0);
            QVariantMap props;
            props.insert(QStringLiteral("Id"), name);
            if (units.contains(key)) {
                props.insert(QStringLiteral("LoadState"), QStringLiteral("loaded"));
                props.insert(QStringLiteral("ActiveState"), units[key].activeState);
            } else {
                props.insert(QStringLiteral("LoadState"), QStringLiteral("not-found"));
                props.insert(QStringLiteral("ActiveState"), QStringLiteral("inactive"));
            }
            c.send(m.createReply(QVariant::fromValue(props)));
            return true;
        }
        // Also reached by a known manager member with another number of arguments, such as
        // StartUnit with one.
        c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                  QStringLiteral("Not served by the stand-in: ") + member));
        return true;
    }

    // Escapes each UTF-8 byte other than an ASCII letter or digit as "_" and two hex digits:
    // "my-app.service" ends in "my_2dapp_2eservice". The cast to unsigned char keeps bytes above
    // 0x7f from turning negative where char is signed.
    QString unitPath(const QString& name) {
        QString p = kUnitPrefix;
        for (char c : name.toUtf8()) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                p += QLatin1Char(c);
            else
                p += QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16,
                                               QLatin1Char('0'));
        }
        return p;
    }

    // Guards the members below, which the handler's thread and the test's thread both use.
    mutable QMutex mutex;
    QMap<QString, Unit> units;
    QMap<QString, QString> names;  // object path -> unit name
    QStringList requests;
    bool answering = true;
};

StandInSystemd::StandInSystemd() : handler_(std::make_unique<Handler>()) {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the bus configuration: ") + f.errorString();
        return;
    }
    f.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                "<auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(dir_.path())
                .toUtf8());
    // Flushes the buffered text to disk before the daemon reads it.
    f.close();
    // With --nofork the daemon stays the direct child of this QProcess, so the destructor can stop
    // it; --print-address=1 writes the address to its standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    // Waits for a whole line, as the address may arrive in pieces. The 5 s limit applies to each
    // wait, and the loop also ends if the daemon exits.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon gave no address: ") +
                 QString::fromUtf8(daemon_.readAllStandardError());
        return;
    }
    // The stand-in answers on a thread of its own, so that a blocking call
    // from the test's thread is answered.
    thread_ = new QThread;
    thread_->start();
    handler_->moveToThread(thread_);
    // Registered from that thread, where the object lives.
    QMetaObject::invokeMethod(
        handler_.get(),
        [this] {
            QDBusConnection c =
                QDBusConnection::connectToBus(address_, QStringLiteral("stand-in-systemd"));
            // SubPath brings calls for the manager's path and everything below it to the one
            // handler, so unit paths need no registration of their own.
            if (!c.isConnected() ||
                !c.registerService(QStringLiteral("org.freedesktop.systemd1")) ||
                !c.registerVirtualObject(kManagerPath, handler_.get(), QDBusConnection::SubPath)) {
                error_ =
                    QStringLiteral("the stand-in could not register: ") + c.lastError().message();
                address_.clear();
            }
        },
        Qt::BlockingQueuedConnection);
}

// The order matters: the bus connection goes first, then the handler's thread ends, and the
// handler itself is destroyed only after this body, when no thread runs it any more. After an
// early return from the constructor there is no thread to stop.
StandInSystemd::~StandInSystemd() {
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-systemd"));
    if (thread_) {
        thread_->quit();
        thread_->wait();
        delete thread_;
    }
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // Killed if it has not ended within 3 s; the second wait collects the killed process and
        // returns at once if it had already finished.
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}

void StandInSystemd::addUnit(const QString& name, const Unit& unit) {
    QMutexLocker lock(&handler_->mutex);
    handler_->units.insert(name, unit);
}

QString StandInSystemd::activeState(const QString& name) const {
    QMutexLocker lock(&handler_->mutex);
    return handler_->units.value(name).activeState;
}

QStringList StandInSystemd::calls() const {
    QMutexLocker lock(&handler_->mutex);
    return handler_->requests;
}

}  // namespace nrv::test

namespace nrv::test {

// Applies from the next message handled. Calls swallowed in the meantime are not kept, so
// switching back to true does not answer them.
void StandInSystemd::setAnswering(bool answering) {
    QMutexLocker lock(&handler_->mutex);
    handler_->answering = answering;
}

}  // namespace nrv::test
