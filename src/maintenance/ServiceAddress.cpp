/*
 * Works out where a company's database is and which services manager answers for it. Both depend
 * on isRemoteHost: for a host blank after trimming, companyDatabaseAt maps the path through the
 * Wine prefix and addressService leaves the host out of the manager's name. selectCompanyForm
 * stands apart and turns the list in front into the form a command takes.
 */
#include "ServiceAddress.h"

#include "common/platform/WinePath.h"
#include "config/CompanyFields.h"
#include "config/MemTable.h"
#include "firebird/Credentials.h"

namespace nrv {

CompanyDatabase companyDatabaseAt(const MemTable& companies, int absoluteRow) {
    auto text = [&](const QString& name) {
        const int i = companies.fieldIndex(name);
        // A column the table lacks reads as empty text, so a missing ComputerName counts as this
        // computer.
        return i < 0 ? QString() : companies.cell(absoluteRow, i).toString();
    };
    CompanyDatabase db{text(field::ComputerName), text(field::DatabasePath), {}};
    // A server elsewhere reads its own drive letters.
    if (!isRemoteHost(db.host)) {
        const ResolvedPath local = resolveWindowsPath(db.path);
        db.path = local.path;
        db.problem = local.problem;
    }
    return db;
}

bool isRemoteHost(const QString& host) {
    return !host.trimmed().isEmpty();
}

ServiceLogin addressService(Credentials& credentials, const QString& host) {
    credentials.setUserPass();
    ServiceLogin login;
    login.user = credentials.fbUser();
    login.password = credentials.fbPass();
    // The untrimmed host goes in front, so "srv/3051" gives "srv/3051:service_mgr".
    login.managerName =
        isRemoteHost(host) ? host + QStringLiteral(":service_mgr") : QStringLiteral("service_mgr");
    return login;
}

CompanyCommandForm selectCompanyForm(const MemTable& companies, CompanyList list) {
    if (!companies.isActive() || companies.recordCount() == 0) return CompanyCommandForm::None;
    switch (list) {
        case CompanyList::Local:
            return CompanyCommandForm::Local;
        case CompanyList::Remote:
            return CompanyCommandForm::Remote;
        case CompanyList::None:
            break;
    }
    return CompanyCommandForm::None;
}

}  // namespace nrv
