#include "ServiceAddress.h"

#include "Credentials.h"
#include "config/MemTable.h"

namespace nrv {

bool isRemoteHost(const QString& host) {
    return !host.trimmed().isEmpty();
}

ServiceLogin addressService(Credentials& credentials, const QString& host) {
    credentials.SetUserPass();
    ServiceLogin login;
    login.user = credentials.FB_User();
    login.password = credentials.FB_Pass();
    login.managerName =
        isRemoteHost(host) ? host + QStringLiteral(":service_mgr") : QStringLiteral("service_mgr");
    return login;
}

CompanyCommandForm selectCompanyForm(const MemTable& companies, const QString& activePage) {
    if (!companies.isActive() || companies.recordCount() == 0) return CompanyCommandForm::None;
    if (activePage.compare(QLatin1String(kLocalCompaniesPage), Qt::CaseInsensitive) == 0)
        return CompanyCommandForm::Local;
    if (activePage.compare(QLatin1String(kRemoteCompaniesPage), Qt::CaseInsensitive) == 0)
        return CompanyCommandForm::Remote;
    return CompanyCommandForm::None;
}

}  // namespace nrv
