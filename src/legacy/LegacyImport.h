#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "common/CodePage.h"
#include "config/FieldDef.h"
#include "config/MemTable.h"

namespace nrv {

class ClientConfig;
class Decipher;

// Import of the previous client generation's settings into the client
// tables: the company list ("multico.dat") with the default company from the
// registry, the alternate database user ("compdef.dat") and the overrides
// ("override.ini").
//
// Every chosen file is read, and its rows made, before any table is touched:
// a file that is missing (where one is required) or cannot be read throws
// Error and leaves every table as it was.
class LegacyImport {
public:
    static constexpr const char* kCompaniesFile = "multico.dat";
    static constexpr const char* kDefaultsFile = "compdef.dat";
    static constexpr const char* kOverridesFile = "override.ini";
    // Under HKEY_LOCAL_MACHINE, in the 32-bit view.
    static constexpr const char* kRegistryKey = "Software\\Calverin Limited\\Norvane";
    static constexpr const char* kDefaultDatabaseValue = "DefaultDatabase";

    // registryFile: the Wine registry file to read; empty means the prefix's
    // system.reg (WineRegistry::systemFilePath()).
    LegacyImport(ClientConfig& config, Decipher& decipher, QString registryFile = {});

    struct Choices {
        bool companies = false;
        bool firebird = false;
        bool overrides = false;
        // Blank: the company list in the program folder.
        QString companiesFile;
    };
    // The import page's import: each chosen file must exist.
    void importChosen(const Choices& choices);
    // The import offered at the first start: companies (without the
    // alternate user), alternate user, overrides, each from the program
    // folder. Missing files are taken as the previous generation took them:
    // no company list imports nothing, no defaults file gives an empty
    // alternate user, no override file four empty overrides.
    void importAtFirstStart();

    // Layouts of the two scratch tables the files are loaded into.
    static QList<FieldDef> companyListLayout();
    static QList<FieldDef> companyDefaultsLayout();
    // The company list file as last read, sorted by name.
    const MemTable& companyList() const { return companyList_; }

private:
    struct Plan {
        std::optional<QVariantMap> firebird;
        std::optional<QList<QVariantMap>> companies;
        std::optional<QList<QVariantMap>> overrides;
    };

    QString fileIn(const QString& given, const char* standardName) const;
    // The code page the previous generation wrote its files in (the
    // program's legacy code page setting).
    CodePage windowsCodePage() const;
    // nullopt: missing file and not required.
    std::optional<QVariantMap> readFirebird(const QString& path, bool required);
    std::optional<QList<QVariantMap>> readCompanies(const QString& path, bool required,
                                                    const std::optional<QVariantMap>& altUser);
    QList<QVariantMap> readOverrides(const QString& path, bool required);
    std::optional<QVariantMap> registryDefaultCompany() const;
    void apply(const Plan& plan);

    ClientConfig& config_;
    Decipher& decipher_;
    QString registryFile_;
    // Scratch tables the files are read into.
    MemTable companyList_{QStringLiteral("tblCompany")};
    MemTable companyDefaults_{QStringLiteral("tblCompDefaults_")};
};

}  // namespace nrv
