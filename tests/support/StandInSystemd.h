#pragma once

#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QThread;

namespace nrv::test {

// One unit of the stand-in systemd.
struct StandInUnit {
    QString activeState = QStringLiteral("active");
    // A stop leaves the unit "inactive" at once; otherwise it stays
    // "deactivating" for good.
    bool stopsAtOnce = true;
    // Non-empty: start and stop are refused with this message.
    QString refusal;
};

// A private D-Bus bus (dbus-daemon started for the test) serving a stand-in
// of systemd's manager: LoadUnit, StartUnit, StopUnit and the units' load and
// active states, as the service control layer uses them. Units not added
// read as "not-found", and starting or stopping them fails as in systemd.
class StandInSystemd {
public:
    using Unit = StandInUnit;

    StandInSystemd();
    ~StandInSystemd();

    // Empty when the bus could not be started (the reason is in error()).
    const QString& address() const { return address_; }
    const QString& error() const { return error_; }

    // name without ".service".
    void addUnit(const QString& name, const Unit& unit = {});
    QString activeState(const QString& name) const;
    // Requests received, as "StartUnit NAME.service replace interactive".
    QStringList calls() const;
    // false: every call is taken and never answered, as by a systemd that
    // hangs. Callers see their time-out.
    void setAnswering(bool answering);

    class Handler;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    std::unique_ptr<Handler> handler_;
    QThread* thread_ = nullptr;
};

}  // namespace nrv::test
