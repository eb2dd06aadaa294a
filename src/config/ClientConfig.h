#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "Container.h"
#include "MemTable.h"

namespace nrv {

// The client configuration: the container read from "nrvconfig.cfg" and the
// four client tables loaded from it (company list, alternate database user,
// overrides, general settings), with their loading, upgrading, storing and
// the company list rules.
class ClientConfig : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kConfigFileName = "nrvconfig.cfg";
    static constexpr const char* kLegacyFileName = "multico.dat";
    static constexpr const char* kCompaniesKey = "COMPANIES";
    static constexpr const char* kFirebirdKey = "FIREBIRD";
    static constexpr const char* kOverridesKey = "OVERRIDES";
    static constexpr const char* kGeneralKey = "GENERAL";
    static constexpr const char* kLocalFilter = "RemoteDatabase=False";
    static constexpr const char* kRemoteFilter = "RemoteDatabase=True";

    explicit ClientConfig(QObject* parent = nullptr);

    // Folder of the program, with a trailing separator.
    const QString& appPath() const { return appPath_; }
    void setAppPath(const QString& path) { appPath_ = path; }

    // The container file's members as read, with those start-up does not load.
    ConfigContainer& container() { return container_; }
    const ConfigContainer& container() const { return container_; }
    // The company list, local and remote rows ("COMPANIES").
    MemTable& companies() { return companies_; }
    const MemTable& companies() const { return companies_; }
    // The alternate database user ("FIREBIRD").
    MemTable& alternateUser() { return alternateUser_; }
    const MemTable& alternateUser() const { return alternateUser_; }
    // The overrides ("OVERRIDES").
    MemTable& overrides() { return overrides_; }
    const MemTable& overrides() const { return overrides_; }
    // The general settings ("GENERAL").
    MemTable& generalSettings() { return generalSettings_; }
    const MemTable& generalSettings() const { return generalSettings_; }

    // Whether stores write the file: on once the tables are initialised;
    // whoever must leave the file as it stands (a window ending without
    // storing) switches it off.
    bool canSave() const { return canSave_; }
    void setCanSave(bool on) { canSave_ = on; }
    // initializeConfig has run: the tables are loaded and upgraded, and
    // posted company rows are the user's (stored, caption followed).
    bool isInitialized() const { return initialized_; }

    // Whether new companies are remote ones: true while the remote company
    // list is the one being worked on.
    void setRemoteListActive(bool on) { remoteListActive_ = on; }
    bool remoteListActive() const { return remoteListActive_; }

    QString configFilePath() const { return appPath_ + QLatin1String(kConfigFileName); }

    // The container members start-up loads; it checks these and carries
    // every other member of the file untouched (the server pages' database
    // configurations among them: those are read when the pages are reached).
    static QStringList loadedKeys();

    // Start-up load; true means initializeConfig is to run now. Throws
    // FormatError for a container file that cannot be read or whose member
    // under one of loadedKeys() cannot be: the tables then stay unloaded and
    // canSave false. First removes the temporary files of stores that were
    // killed midway.
    bool loadConfigFile();
    // Loads the company list and the alternate database user for work that
    // leaves the file as it stands: no clean-up of interrupted stores, no
    // import of older settings, no upgrade, nothing written. Throws Error
    // naming the file when it is missing, FormatError when it cannot be read.
    void loadReadOnly();
    void initializeConfig();
    void initGeneralTable();

    // Stores. Each returns false when writing the file failed; the error has
    // been shown and the rest of the sequence skipped.
    bool storeAtClose();
    bool storeOnDeactivate();
    bool storeCompaniesAfterDelete();
    // While held, posts to the company table are not stored one by one (an
    // import posts a row at a time); the release stores what they changed,
    // unless told that a store follows anyway.
    void holdCompanyStores() { ++companyStoresHeld_; }
    bool releaseCompanyStores(bool storeNow = true);

    // ---- company list rules ---------------------------------------------------
    bool haveDefaultCompany() const;
    void setDefaultCompanyCaption();
    // Makes the current visible row the one default company: every other
    // row marked default loses its mark. The change is stored at once.
    void makeCurrentCompanyDefault();
    // The default company's caption text, or empty when there is none.
    QString defaultCompanyCaptionText() const;

    // Layouts of the four tables.
    static QList<FieldDef> companiesLayout();
    static QList<FieldDef> firebirdLayout();
    static QList<FieldDef> overridesLayout();
    static QList<FieldDef> generalLayout();

signals:
    // The load found an alternate user or an override worth showing.
    void firebirdPageWanted(bool shown);
    void overridesPageWanted(bool shown);
    // The tables are loaded and upgraded: views may bind to them now.
    void initialized();
    // The default company's caption for the company page headers.
    void defaultCaptionChanged(const QString& caption);
    // The user accepted the import of the previous generation's settings.
    void legacyImportRequested();

private:
    QString appPath_;
    bool canSave_ = false;
    bool initialized_ = false;
    ConfigContainer container_;
    MemTable companies_{QStringLiteral("tblCompanies_")};
    MemTable alternateUser_{QStringLiteral("tblFirebird_")};
    MemTable overrides_{QStringLiteral("tblOverrides_")};
    MemTable generalSettings_{QStringLiteral("tblGeneral_")};
    bool remoteListActive_ = false;
    int companyStoresHeld_ = 0;
    // Tables whose last failed store has been reported: a failure is told
    // once per change, not at every later attempt.
    QList<const MemTable*> failureTold_;
    // Stores one table; false (error shown, once per change) when the file
    // could not be written.
    bool store(MemTable& table, const char* key, bool postPending);
    // A posted company row reaches the file at once, so that a Save that
    // greys out means the file holds it.
    void onCompanyPosted();
    void onNewCompany();
};

}  // namespace nrv
