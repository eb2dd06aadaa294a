#pragma once

#include <QString>

#include "firebird/FbService.h"

namespace nrv {

class Credentials;
class MemTable;

// The service addressing rule: the credentials in force (setUserPass runs
// first), and the services manager of the company's server. A host that is
// blank after trimming means the local services manager ("service_mgr",
// served by the embedded engine); any other host is used as it stands, with
// ":service_mgr" after it (Firebird's syntax, so "host/3051" names a port).
ServiceLogin addressService(Credentials& credentials, const QString& host);

// Where a local company's database is: its server (ComputerName as it
// stands, blank for this computer) and the file as that server sees it
// (DatabasePath). A drive-letter path on this computer, as the Windows side
// writes it, is the file the Wine prefix's drive maps it to; the record keeps
// the path as written.
struct CompanyDatabase {
    QString host;
    QString path;
    // Why the path cannot be used here (a drive the prefix does not map);
    // empty when it can.
    QString problem;
};
// The database of the company in a row of the company table (an absolute
// row, whatever the filter shows), as an operation on it uses it.
CompanyDatabase companyDatabaseAt(const MemTable& companies, int absoluteRow);

// Whether a host reaches the server over TCP/IP (not blank after trimming).
bool isRemoteHost(const QString& host);

// What the company selection rule makes of a command of the Action menu.
enum class CompanyCommandForm {
    None,    // nothing to do: no company on the page, or not a company page
    Local,   // the command runs on the selected local company
    Remote,  // the remote hand-off for the selected remote company
};

// Which company list the user is working on when a command starts.
enum class CompanyList {
    None,    // neither company list is in front
    Local,   // the local companies
    Remote,  // the remote companies
};

// companies: the company table as filtered for the list in front.
CompanyCommandForm selectCompanyForm(const MemTable& companies, CompanyList list);

}  // namespace nrv
