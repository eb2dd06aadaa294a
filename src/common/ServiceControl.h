#pragma once

#include <QString>
#include <functional>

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

unsigned ServiceGetStatus(const QString& sMachine, const QString& sService);
bool ServiceExists(const QString& sMachine, const QString& sService);
// "Stopped", "Start Pending", "Stop Pending", "Started", "Continue Pending",
// "Pause Pending", "Paused", or empty text when no state could be read.
QString ServiceStatus(const QString& sMachine, const QString& sService);
// The text of a state code; empty for 0 and unknown codes.
QString serviceStateText(unsigned state);

// Ask systemd to start or stop the unit (job mode "replace"; the user may be
// asked to authorise it). True when systemd accepted the request. With
// raiseError a refused request throws Error with systemd's message.
bool FBStartService(const QString& sMachine, const QString& sService, bool RaiseError);
bool FBStopService(const QString& sMachine, const QString& sService, bool RaiseError);

// Start and stop as the menus do them: a refused request is shown in an
// error box with systemd's reason instead of passing silently.
void requestServiceStart(const QString& service);
void requestServiceStop(const QString& service);

// How long a restart waits for the service to report "Stopped".
inline constexpr int kRestartTimeoutMs = 5000;
inline constexpr int kRestartPollMs = 100;

// Restart: ask for the stop, show "Service Status: " and the state each time
// it is read (about every 100 ms, the user interface kept alive in between),
// until the state is "Stopped" or 5 seconds have passed since the start, then
// ask for the start whatever the state reached. Refusals are shown as for
// requestServiceStart/Stop.
void restartService(const QString& service, const std::function<void(const QString&)>& show);

}  // namespace nrv
