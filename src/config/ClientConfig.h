#pragma once

#include <QString>
#include <functional>

#include "Container.h"
#include "MemTable.h"

namespace nrv {

// The client configuration: the container read from "nrvconfig.cfg" and the
// four client tables loaded from it (company list, alternate database user,
// overrides, general settings), with their loading, upgrading, storing and
// the company list rules.
class ClientConfig {
public:
    static constexpr const char* kConfigFileName = "nrvconfig.cfg";
    static constexpr const char* kLegacyFileName = "multico.dat";
    static constexpr const char* kCompaniesKey = "COMPANIES";
    static constexpr const char* kFirebirdKey = "FIREBIRD";
    static constexpr const char* kOverridesKey = "OVERRIDES";
    static constexpr const char* kGeneralKey = "GENERAL";
    static constexpr const char* kLocalFilter = "RemoteDatabase=False";
    static constexpr const char* kRemoteFilter = "RemoteDatabase=True";

    ClientConfig();

    // Folder of the program, with a trailing separator.
    QString appPath;

    ConfigContainer tblConfig_;
    MemTable tblCompanies_{QStringLiteral("tblCompanies_")};
    MemTable tblFirebird_{QStringLiteral("tblFirebird_")};
    MemTable tblOverrides_{QStringLiteral("tblOverrides_")};
    MemTable tblGeneral_{QStringLiteral("tblGeneral_")};
    MemTable cloneds{QStringLiteral("cloneds")};
    // Used by the import of the previous generation's settings.
    MemTable tblCompany{QStringLiteral("tblCompany")};
    MemTable tblCompDefaults_{QStringLiteral("tblCompDefaults_")};

    bool CanSave = false;
    bool ConfigInitialized = false;

    // ---- what the window supplies ----------------------------------------------
    // Whether the Companies (Remote) page is the active page (new-row rule).
    std::function<bool()> remotePageActive;
    std::function<void(bool)> setFirebirdTabVisible;
    std::function<void(bool)> setOverridesTabVisible;
    // Enables the data sources once the configuration is initialised.
    std::function<void()> enableDataSources;
    // Shows a caption in both company page headers.
    std::function<void(const QString&)> setDefaultCaption;
    // Imports the previous generation's companies, alternate user and
    // overrides; returns whether the import ran.
    std::function<void()> importLegacySettings;

    QString configFilePath() const { return appPath + QLatin1String(kConfigFileName); }

    // Start-up load; true means InitializeConfig is to run now. Throws
    // FormatError for a container file that cannot be read: the tables then
    // stay unloaded and CanSave false. First removes the temporary files of
    // stores that were killed midway.
    bool LoadConfigFile();
    void InitializeConfig();
    void InitGeneralTable();

    // Stores. Each returns false when writing the file failed; the error has
    // been shown and the rest of the sequence skipped.
    bool StoreAtClose();
    bool StoreOnDeactivate();
    bool StoreCompaniesAfterDelete();

    // ---- company list rules ---------------------------------------------------
    bool HaveDefaultCompany() const;
    void SetDefaultCompanyCaption();
    // Makes the current visible row the one default company.
    void btnSetClick();
    // The default company's caption text, or empty when there is none.
    QString defaultCompanyCaptionText() const;

    // Layouts of the four tables.
    static QList<FieldDef> companiesLayout();
    static QList<FieldDef> firebirdLayout();
    static QList<FieldDef> overridesLayout();
    static QList<FieldDef> generalLayout();

private:
    // Stores one table; false (error shown) when the file could not be written.
    bool store(MemTable& table, const char* key, bool postPending);
    void onNewCompany(MemTable& t);
};

}  // namespace nrv
