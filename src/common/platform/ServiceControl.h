#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace nrv {

// Service control over systemd's D-Bus interface: the service "NAME" is the
// unit "NAME.service". States use the Windows service status codes the rest
// of the program knows (the constants below). Only this computer's services can
// be controlled; a non-empty machine name fails like a missing service.
inline constexpr unsigned kServiceUnknown = 0;  // not installed, no access, no systemd
inline constexpr unsigned kServiceStopped = 1;
inline constexpr unsigned kServiceStartPending = 2;
inline constexpr unsigned kServiceStopPending = 3;
inline constexpr unsigned kServiceRunning = 4;
inline constexpr unsigned kServiceContinuePending = 5;
inline constexpr unsigned kServicePausePending = 6;
inline constexpr unsigned kServicePaused = 7;

// The bus the routines talk to: the system bus unless set. Tests point it at
// a private bus that serves a stand-in systemd manager; an empty address
// returns to the system bus.
void setServiceBusAddress(const QString& address);

// The services are those of this computer: systemd units, "name" standing
// for "name.service".
unsigned serviceStateCode(const QString& service);
bool serviceExists(const QString& service);
// "Stopped", "Start Pending", "Stop Pending", "Started", "Continue Pending",
// "Pause Pending", "Paused", or empty text when no state could be read.
QString serviceStatus(const QString& service);
// The text of a state code; empty for 0 and unknown codes.
QString serviceStateText(unsigned state);

// Ask systemd to start or stop the unit (job mode "replace"; the user may be
// asked to authorise it). True when systemd accepted the request. With
// raiseError a refused request throws Error with systemd's message.
bool startService(const QString& service, bool raiseError);
bool stopService(const QString& service, bool raiseError);

// The routines above wait for systemd's answer. The window never does: it
// asks through ServiceWatch and the request functions below, which return at
// once and hand the answer over on the event loop.

// What one state query found. A systemd that does not answer (or cannot be
// reached) is not a service that is missing: the window must not offer to
// install it.
enum class ServiceAnswer { State, NotInstalled, NoAnswer };
struct ServiceReading {
    ServiceAnswer answer = ServiceAnswer::NoAnswer;
    unsigned state = kServiceUnknown;  // the state code, for ServiceAnswer::State
};

// How long a state query may go unanswered before it reads as NoAnswer.
inline constexpr int kServiceQueryTimeoutMs = 3000;

// The text of a reading for the status places: the state text, empty text for
// a service that is not installed, "Not Responding" for no answer.
QString serviceReadingText(const ServiceReading& reading);

// Reads a service's state without waiting for it, one question at a time: a
// question asked while the last one is unanswered is not sent, so a systemd
// that hangs is never flooded. Answers arrive on the event loop of the thread
// that asked; destroying the watch drops an unanswered question.
class ServiceWatch {
public:
    ServiceWatch(const QString& service, std::function<void(const ServiceReading&)> onReading);
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // Sends a question unless one is unanswered; returns whether it did.
    bool ask();
    bool waiting() const { return waiting_; }
    // The last reading; none until the first answer.
    const std::optional<ServiceReading>& last() const { return last_; }

private:
    void finish(const ServiceReading& reading);

    QString service_;
    std::function<void(const ServiceReading&)> onReading_;
    std::unique_ptr<QObject> context_;  // owns the pending questions
    bool waiting_ = false;
    std::optional<ServiceReading> last_;
};

// Start and stop as the menus do them: the request is sent and the call
// returns at once; a refusal, or no answer within the request's time, is
// shown in an error box with systemd's reason when it comes.
void requestServiceStart(const QString& service);
void requestServiceStop(const QString& service);

// How long a restart waits for the service to report "Stopped".
inline constexpr int kRestartTimeoutMs = 5000;
inline constexpr int kRestartPollMs = 100;

// Restart: ask for the stop, show "Service Status: " and the reading each
// time one comes (asking again about every 100 ms, the window painting in
// between), until the state is "Stopped" or 5 seconds have passed since the
// start, then ask for the start whatever the state reached. A systemd that
// does not answer shows "Not Responding" and cannot hold the restart past its
// 5 seconds. Refusals are shown as for requestServiceStart/Stop.
void restartService(const QString& service, const std::function<void(const QString&)>& show);

}  // namespace nrv
