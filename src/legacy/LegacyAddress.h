#pragma once

#include <QString>

namespace nrv {

// How the previous client generation wrote database addresses.

// A remote company's address ("https://server:8080/db/acme.fdb") split into
// its server part and its database path. The path is the URI's path
// component, percent-decoded, with its leading "/" ("/" when there is none).
QString remoteUrlPath(const QString& address);
// The address without its path component: cut where the path was found, so a
// path text that also occurs elsewhere in the address leaves the rest whole.
// A query or fragment stays.
QString remoteUrlHost(const QString& address);

struct ComputerAndPath {
    QString computerName;
    QString databasePath;
};
// The registry's "DefaultDatabase": "computer:C:\path" (exactly two colons)
// gives the computer and the drive path; anything else is all path.
ComputerAndPath splitDefaultDatabase(const QString& text);

}  // namespace nrv
