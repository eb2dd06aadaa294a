#pragma once

#include <QString>

namespace nrv {

// The machine part of a company's server (ComputerName): without the
// "/port" after it, and without the brackets around an IPv6 address
// ("[fe80::1]/3051"). Trimmed; empty for the embedded engine.
QString serverMachineName(const QString& host);

// Whether a company's server runs on this computer, so that the files in its
// database's folder are the files seen here: no host (the embedded engine),
// "localhost", or a name or address that resolves to a loopback address or
// to an address of one of this computer's network interfaces. A name that
// does not resolve counts as another computer.
bool isThisComputer(const QString& host);

}  // namespace nrv
