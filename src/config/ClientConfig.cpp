#include "ClientConfig.h"

#include <QFile>

#include "SchemaUpgrade.h"
#include "common/AtomicFile.h"
#include "common/Prompts.h"
#include "config/CompanyFields.h"

namespace nrv {

namespace {

// Switches a table's filter off for the lifetime of the guard.
class FilterOff {
public:
    explicit FilterOff(MemTable& t) : t_(t), was_(t.filtered()) { t_.setFiltered(false); }
    ~FilterOff() { t_.setFiltered(was_); }
    FilterOff(const FilterOff&) = delete;
    FilterOff& operator=(const FilterOff&) = delete;

private:
    MemTable& t_;
    bool was_;
};

}  // namespace

QList<FieldDef> ClientConfig::companiesLayout() {
    return {
        {field::CompanyName, FieldType::AnsiString, 50},
        {field::CompanyColour, FieldType::Int32},
        {field::ComputerName, FieldType::AnsiString, 50},
        {field::DatabasePath, FieldType::AnsiString, 500},
        {field::ConnectionKey1, FieldType::AnsiString, 50},
        {field::ConnectionKey2, FieldType::AnsiString, 50},
        {field::RemoteDatabase, FieldType::Boolean},
        {field::Default, FieldType::Boolean},
        {field::FBClientDll, FieldType::AnsiString, 255},
        {field::RecID, FieldType::Int32, 0, true},
        {field::DBUser, FieldType::AnsiString, 50},
        {field::DBPass, FieldType::AnsiString, 50},
    };
}

QList<FieldDef> ClientConfig::firebirdLayout() {
    return {
        {field::SingleUser, FieldType::Boolean},    {field::UseAlternate, FieldType::Boolean},
        {field::DBUser, FieldType::AnsiString, 50}, {field::DBPass, FieldType::AnsiString, 50},
        {field::RecID, FieldType::Int32, 0, true},
    };
}

QList<FieldDef> ClientConfig::overridesLayout() {
    return {
        {field::OverrideDescription, FieldType::AnsiString, 200},
        {field::OverrideName, FieldType::AnsiString, 50},
        {field::OverrideValue, FieldType::AnsiString, 5000},
        {field::RecID, FieldType::Int32, 0, true},
    };
}

QList<FieldDef> ClientConfig::generalLayout() {
    return {
        {field::SelectCompany, FieldType::Boolean},
        {field::RecID, FieldType::Int32, 0, true},
    };
}

ClientConfig::ClientConfig(QObject* parent) : QObject(parent) {
    companies_.setFieldDefs(companiesLayout());
    alternateUser_.setFieldDefs(firebirdLayout());
    overrides_.setFieldDefs(overridesLayout());
    generalSettings_.setFieldDefs(generalLayout());
    for (MemTable* t : {&companies_, &alternateUser_, &overrides_, &generalSettings_}) {
        t->useStoredTableRules();
        // A new change is worth a new report if it cannot be stored either.
        connect(t, &MemTable::aboutToPost, this, [this, t] { failureTold_.removeAll(t); });
    }
    companies_.setFilterText(QLatin1String(kLocalFilter));
    companies_.setFiltered(true);
    connect(&companies_, &MemTable::newRecordStarted, this, &ClientConfig::onNewCompany);
    // A deleted company is stored at once, so it does not come back.
    connect(&companies_, &MemTable::currentDeleted, this, [this] {
        storeCompaniesAfterDelete();
        // The default company may be the one that went.
        if (initialized_) setDefaultCompanyCaption();
    });
    connect(&companies_, &MemTable::posted, this, &ClientConfig::onCompanyPosted);
}

// ---- loading -------------------------------------------------------------------------

QStringList ClientConfig::loadedKeys() {
    return {QLatin1String(kCompaniesKey), QLatin1String(kFirebirdKey), QLatin1String(kOverridesKey),
            QLatin1String(kGeneralKey)};
}

bool ClientConfig::loadConfigFile() {
    // A store killed midway left its temporary file, with the passwords in it.
    removeInterruptedWrites(configFilePath());
    if (QFile::exists(configFilePath())) {
        container_.filePath = configFilePath();
        container_.readFile(configFilePath(), loadedKeys());
        // readFile has checked each member we load before taking any, so a
        // damaged one leaves all the tables unloaded.
        loadTableFromContainer(companies_, QLatin1String(kCompaniesKey), container_);
        companies_.open();

        if (loadTableFromContainer(alternateUser_, QLatin1String(kFirebirdKey), container_)) {
            alternateUser_.open();
            bool show = false;
            if (alternateUser_.first())
                show = !alternateUser_.asString(field::DBUser).isEmpty() ||
                       !alternateUser_.asString(field::DBPass).isEmpty();
            emit firebirdPageWanted(show);
        }

        if (loadTableFromContainer(overrides_, QLatin1String(kOverridesKey), container_)) {
            overrides_.open();
            bool found = false;
            const int vi = overrides_.fieldIndex(field::OverrideValue);
            for (int r = 0; vi >= 0 && r < overrides_.allRecordCount() && !found; ++r)
                found = !overrides_.cell(r, vi).toString().isEmpty();
            overrides_.first();
            emit overridesPageWanted(found);
        }

        if (loadTableFromContainer(generalSettings_, QLatin1String(kGeneralKey), container_))
            generalSettings_.open();
        else
            initGeneralTable();
        return true;
    }

    if (QFile::exists(appPath_ + QLatin1String(kLegacyFileName)) &&
        prompts().askYesNo(QStringLiteral("Would you like to import existing settings?"))) {
        container_.clear();
        container_.filePath = configFilePath();
        if (!QFile::exists(appPath_ + QLatin1String(kLegacyFileName))) return false;
        // The import brings no general settings: "Select Company on Startup"
        // starts unticked and can be ticked in this run already.
        initGeneralTable();
        emit legacyImportRequested();
        return true;
    }

    container_.clear();
    container_.filePath = configFilePath();
    companies_.open();
    alternateUser_.open();
    initGeneralTable();
    initializeConfig();
    return false;
}

void ClientConfig::loadReadOnly() {
    const QString path = configFilePath();
    if (!QFile::exists(path))
        throw Error(QStringLiteral("The configuration file %1 does not exist").arg(path));
    const QStringList keys{QLatin1String(kCompaniesKey), QLatin1String(kFirebirdKey)};
    container_.readFile(path, keys);
    loadTableFromContainer(companies_, QLatin1String(kCompaniesKey), container_);
    companies_.open();
    if (loadTableFromContainer(alternateUser_, QLatin1String(kFirebirdKey), container_)) {
        alternateUser_.open();
        alternateUser_.first();
    }
}

void ClientConfig::initGeneralTable() {
    generalSettings_.close();
    generalSettings_.setFieldDefs(generalLayout());
    generalSettings_.open();
    if (generalSettings_.allRecordCount() == 0) {
        generalSettings_.append();
        generalSettings_.setValue(field::SelectCompany, false);
        generalSettings_.post();
    }
}

void ClientConfig::initializeConfig() {
    if (initialized_) return;
    {
        SchemaUpgrade upgrade(companies_);
        upgrade.addField(field::Default, FieldType::Boolean, 0);
        upgrade.addField(field::FBClientDll, FieldType::AnsiString, 255);
        upgrade.addField(field::DBUser, FieldType::AnsiString, 50);
        upgrade.addField(field::DBPass, FieldType::AnsiString, 50);
        upgrade.finish();
    }
    if (!companies_.isActive()) companies_.open();

    // Loaded before anyone is told: the pages ask isInitialized() when
    // they hear of it.
    initialized_ = true;
    emit initialized();
    setDefaultCompanyCaption();
    canSave_ = true;
}

// ---- storing -------------------------------------------------------------------------

bool ClientConfig::store(MemTable& table, const char* key, bool postPending) {
    try {
        saveTableToContainer(table, QLatin1String(key), container_, {.postPending = postPending});
        failureTold_.removeAll(&table);
        return true;
    } catch (const Error& e) {
        // The table stays marked, so every later store tries again; the user
        // has heard about this change already.
        if (!failureTold_.contains(&table)) {
            failureTold_.append(&table);
            prompts().error(e.message());
        }
        return false;
    }
}

void ClientConfig::onCompanyPosted() {
    // Loads and imports before initialisation post rows that are the file's.
    if (!initialized_) return;
    setDefaultCompanyCaption();
    if (companyStoresHeld_ > 0 || !canSave_ || !companies_.isModified()) return;
    store(companies_, kCompaniesKey, false);
}

bool ClientConfig::releaseCompanyStores(bool storeNow) {
    if (companyStoresHeld_ > 0) --companyStoresHeld_;
    if (companyStoresHeld_ > 0 || !initialized_ || !storeNow) return true;
    setDefaultCompanyCaption();
    if (!canSave_ || !companies_.isActive() || !companies_.isModified()) return true;
    return store(companies_, kCompaniesKey, true);
}

bool ClientConfig::storeAtClose() {
    if (!canSave_) return true;
    const std::pair<MemTable*, const char*> tables[] = {
        {&companies_, kCompaniesKey},
        {&alternateUser_, kFirebirdKey},
        {&overrides_, kOverridesKey},
        {&generalSettings_, kGeneralKey},
    };
    try {
        // Every row is stored whatever the filter, so the filter stays as it
        // is (a failed store leaves the window open and showing the same rows).
        for (auto [table, key] : tables) {
            if (table != &companies_) table->postIfEditing();
            if (table->isModified()) saveTableToContainer(*table, QLatin1String(key), container_);
        }
    } catch (const Error& e) {
        // The window stays open to say so, once: the next close ends the
        // program without trying again, so a folder the user cannot write
        // never keeps the window open for good.
        for (auto [table, key] : tables) table->setModifiedMarker(0);
        prompts().error(QStringLiteral("Your changes were not stored. %1\n\nClose the window again "
                                       "to end without storing them.")
                            .arg(e.message()));
        return false;
    }
    return true;
}

bool ClientConfig::storeOnDeactivate() {
    if (!canSave_) return true;
    if (companies_.isModified()) {
        // Leave an edit in progress alone: only posted values are stored,
        // and the filter must not be switched (that would post the edit).
        if (!store(companies_, kCompaniesKey, false)) return false;
    }
    for (auto [table, key] :
         {std::pair{&alternateUser_, kFirebirdKey}, std::pair{&overrides_, kOverridesKey},
          std::pair{&generalSettings_, kGeneralKey}}) {
        if (table->isModified() && !store(*table, key, false)) return false;
    }
    return true;
}

bool ClientConfig::storeCompaniesAfterDelete() {
    if (!canSave_ || !companies_.isActive()) return true;
    failureTold_.removeAll(&companies_);  // a delete is a change of its own
    return store(companies_, kCompaniesKey, true);
}

// ---- company rules -------------------------------------------------------------------

void ClientConfig::onNewCompany() {
    MemTable& t = companies_;
    if (remoteListActive_) {
        t.setValue(field::RemoteDatabase, true);
        return;
    }
    t.setValue(field::RemoteDatabase, false);
    if (alternateUser_.isActive() && alternateUser_.allRecordCount() > 0 &&
        alternateUser_.hasCurrentRow() && alternateUser_.asBool(field::UseAlternate)) {
        t.setValue(field::DBUser, alternateUser_.value(field::DBUser));
        t.setValue(field::DBPass, alternateUser_.value(field::DBPass));
    }
}

bool ClientConfig::haveDefaultCompany() const {
    const int di = companies_.fieldIndex(field::Default);
    if (di < 0) return false;
    for (int r = 0; r < companies_.allRecordCount(); ++r)
        if (companies_.cell(r, di).toBool()) return true;
    return false;
}

QString ClientConfig::defaultCompanyCaptionText() const {
    const int di = companies_.fieldIndex(field::Default);
    if (di < 0) return {};
    for (int r = 0; r < companies_.allRecordCount(); ++r) {
        if (!companies_.cell(r, di).toBool()) continue;
        const bool remote = companies_.cell(r, field::RemoteDatabase).toBool();
        return QStringLiteral("Default Company: ") +
               companies_.cell(r, field::CompanyName).toString() +
               (remote ? QStringLiteral(" [Remote]") : QStringLiteral(" [local]"));
    }
    return {};
}

void ClientConfig::setDefaultCompanyCaption() {
    // Without a default company the header says so, rather than naming one
    // that was deleted, renamed or replaced by an import.
    const QString caption = defaultCompanyCaptionText();
    emit defaultCaptionChanged(caption.isEmpty() ? QStringLiteral("Default Company: ") : caption);
}

void ClientConfig::makeCurrentCompanyDefault() {
    MemTable& t = companies_;
    if (!t.isActive() || t.isEmpty()) return;
    t.postIfEditing();
    const int remembered = t.currentAbsoluteRow();
    if (remembered < 0) return;
    const int di = t.fieldIndex(field::Default);
    try {
        if (di >= 0) {
            // Every other mark goes (an import can leave more than one), so
            // that the client and this window agree on the one default.
            for (int r = 0; r < t.allRecordCount(); ++r)
                if (r != remembered && t.cell(r, di).toBool())
                    t.postRowValue(r, field::Default, false);
            if (!t.cell(remembered, di).toBool()) t.postRowValue(remembered, field::Default, true);
        }
    } catch (...) {
        setDefaultCompanyCaption();
        throw;
    }
    setDefaultCompanyCaption();
    if (canSave_ && initialized_ && companyStoresHeld_ == 0 && t.isModified())
        store(companies_, kCompaniesKey, false);
}

}  // namespace nrv
