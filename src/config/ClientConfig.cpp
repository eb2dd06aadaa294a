#include "ClientConfig.h"

#include <QFile>

#include "DatasetOps.h"
#include "SchemaUpgrade.h"
#include "common/AtomicFile.h"
#include "common/Prompts.h"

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
        {QStringLiteral("CompanyName"), FieldType::AnsiString, 50},
        {QStringLiteral("CompanyColour"), FieldType::Int32},
        {QStringLiteral("ComputerName"), FieldType::AnsiString, 50},
        {QStringLiteral("DatabasePath"), FieldType::AnsiString, 500},
        {QStringLiteral("ConnectionKey1"), FieldType::AnsiString, 50},
        {QStringLiteral("ConnectionKey2"), FieldType::AnsiString, 50},
        {QStringLiteral("RemoteDatabase"), FieldType::Boolean},
        {QStringLiteral("Default"), FieldType::Boolean},
        {QStringLiteral("FBClientDll"), FieldType::AnsiString, 255},
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
        {QStringLiteral("DBUser"), FieldType::AnsiString, 50},
        {QStringLiteral("DBPass"), FieldType::AnsiString, 50},
    };
}

QList<FieldDef> ClientConfig::firebirdLayout() {
    return {
        {QStringLiteral("SingleUser"), FieldType::Boolean},
        {QStringLiteral("UseAlternate"), FieldType::Boolean},
        {QStringLiteral("DBUser"), FieldType::AnsiString, 50},
        {QStringLiteral("DBPass"), FieldType::AnsiString, 50},
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
    };
}

QList<FieldDef> ClientConfig::overridesLayout() {
    return {
        {QStringLiteral("OverrideDescription"), FieldType::AnsiString, 200},
        {QStringLiteral("OverrideName"), FieldType::AnsiString, 50},
        {QStringLiteral("OverrideValue"), FieldType::AnsiString, 5000},
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
    };
}

QList<FieldDef> ClientConfig::generalLayout() {
    return {
        {QStringLiteral("SelectCompany"), FieldType::Boolean},
        {QStringLiteral("RecID"), FieldType::Int32, 0, true},
    };
}

ClientConfig::ClientConfig(QObject* parent) : QObject(parent) {
    tblCompanies_.setFieldDefs(companiesLayout());
    tblFirebird_.setFieldDefs(firebirdLayout());
    tblOverrides_.setFieldDefs(overridesLayout());
    tblGeneral_.setFieldDefs(generalLayout());
    for (MemTable* t : {&tblCompanies_, &tblFirebird_, &tblOverrides_, &tblGeneral_})
        t->useStoredTableRules();
    tblCompanies_.setFilterText(QLatin1String(kLocalFilter));
    tblCompanies_.setFiltered(true);
    tblCompanies_.onNewRecord = [this](MemTable& t) { onNewCompany(t); };
    // A deleted company is stored at once, so it does not come back.
    tblCompanies_.afterDelete = [this](MemTable&) { storeCompaniesAfterDelete(); };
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
        tblConfig_.filePath = configFilePath();
        tblConfig_.readFile(configFilePath(), loadedKeys());
        // readFile has checked each member we load before taking any, so a
        // damaged one leaves all the tables unloaded.
        loadTableFromContainer(tblCompanies_, QLatin1String(kCompaniesKey), tblConfig_);
        tblCompanies_.open();

        if (loadTableFromContainer(tblFirebird_, QLatin1String(kFirebirdKey), tblConfig_)) {
            tblFirebird_.open();
            bool show = false;
            if (tblFirebird_.first())
                show = !tblFirebird_.asString(QStringLiteral("DBUser")).isEmpty() ||
                       !tblFirebird_.asString(QStringLiteral("DBPass")).isEmpty();
            emit firebirdPageWanted(show);
        }

        if (loadTableFromContainer(tblOverrides_, QLatin1String(kOverridesKey), tblConfig_)) {
            tblOverrides_.open();
            bool found = false;
            const int vi = tblOverrides_.fieldIndex(QStringLiteral("OverrideValue"));
            for (int r = 0; vi >= 0 && r < tblOverrides_.allRecordCount() && !found; ++r)
                found = !tblOverrides_.cell(r, vi).toString().isEmpty();
            tblOverrides_.first();
            emit overridesPageWanted(found);
        }

        if (loadTableFromContainer(tblGeneral_, QLatin1String(kGeneralKey), tblConfig_))
            tblGeneral_.open();
        else
            initGeneralTable();
        return true;
    }

    if (QFile::exists(appPath + QLatin1String(kLegacyFileName)) &&
        prompts().askYesNo(QStringLiteral("Would you like to import existing settings?"))) {
        tblConfig_.clear();
        tblConfig_.filePath = configFilePath();
        tblCompany.open();
        if (!QFile::exists(appPath + QLatin1String(kLegacyFileName))) return false;
        emit legacyImportRequested();
        return true;
    }

    tblConfig_.clear();
    tblConfig_.filePath = configFilePath();
    tblCompanies_.open();
    tblFirebird_.open();
    initGeneralTable();
    initializeConfig();
    return false;
}

void ClientConfig::loadReadOnly() {
    const QString path = configFilePath();
    if (!QFile::exists(path))
        throw Error(QStringLiteral("The configuration file %1 does not exist").arg(path));
    const QStringList keys{QLatin1String(kCompaniesKey), QLatin1String(kFirebirdKey)};
    tblConfig_.readFile(path, keys);
    loadTableFromContainer(tblCompanies_, QLatin1String(kCompaniesKey), tblConfig_);
    tblCompanies_.open();
    if (loadTableFromContainer(tblFirebird_, QLatin1String(kFirebirdKey), tblConfig_)) {
        tblFirebird_.open();
        tblFirebird_.first();
    }
}

void ClientConfig::initGeneralTable() {
    tblGeneral_.close();
    tblGeneral_.setFieldDefs(generalLayout());
    tblGeneral_.open();
    if (tblGeneral_.allRecordCount() == 0) {
        tblGeneral_.append();
        tblGeneral_.setValue(QStringLiteral("SelectCompany"), false);
        tblGeneral_.post();
    }
}

void ClientConfig::initializeConfig() {
    if (configInitialized) return;
    startAddFields(tblCompanies_, cloneds);
    addField(tblCompanies_, QStringLiteral("Default"), FieldType::Boolean, 0);
    addField(tblCompanies_, QStringLiteral("FBClientDll"), FieldType::AnsiString, 255);
    addField(tblCompanies_, QStringLiteral("DBUser"), FieldType::AnsiString, 50);
    addField(tblCompanies_, QStringLiteral("DBPass"), FieldType::AnsiString, 50);
    finishAddFields(tblCompanies_, cloneds);
    if (!tblCompanies_.isActive()) tblCompanies_.open();

    emit initialized();
    setDefaultCompanyCaption();
    canSave = true;
    configInitialized = true;
}

// ---- storing -------------------------------------------------------------------------

bool ClientConfig::store(MemTable& table, const char* key, bool postPending) {
    try {
        saveTableToContainer(table, QLatin1String(key), true, tblConfig_, postPending);
        return true;
    } catch (const Error& e) {
        prompts().error(e.message());
        return false;
    }
}

bool ClientConfig::storeAtClose() {
    if (!canSave) return true;
    const std::pair<MemTable*, const char*> tables[] = {
        {&tblCompanies_, kCompaniesKey},
        {&tblFirebird_, kFirebirdKey},
        {&tblOverrides_, kOverridesKey},
        {&tblGeneral_, kGeneralKey},
    };
    try {
        // Every row is stored whatever the filter, so the filter stays as it
        // is (a failed store leaves the window open and showing the same rows).
        for (auto [table, key] : tables) {
            if (table != &tblCompanies_) dsPost(table);
            if (dsModified(table))
                saveTableToContainer(*table, QLatin1String(key), true, tblConfig_);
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
    if (!canSave) return true;
    if (dsModified(&tblCompanies_)) {
        // Leave an edit in progress alone: only posted values are stored,
        // and the filter must not be switched (that would post the edit).
        if (!store(tblCompanies_, kCompaniesKey, false)) return false;
    }
    for (auto [table, key] :
         {std::pair{&tblFirebird_, kFirebirdKey}, std::pair{&tblOverrides_, kOverridesKey},
          std::pair{&tblGeneral_, kGeneralKey}}) {
        if (dsModified(table) && !store(*table, key, false)) return false;
    }
    return true;
}

bool ClientConfig::storeCompaniesAfterDelete() {
    if (!canSave || !tblCompanies_.isActive()) return true;
    return store(tblCompanies_, kCompaniesKey, true);
}

// ---- company rules -------------------------------------------------------------------

void ClientConfig::onNewCompany(MemTable& t) {
    if (remoteListActive_) {
        t.setValue(QStringLiteral("RemoteDatabase"), true);
        return;
    }
    t.setValue(QStringLiteral("RemoteDatabase"), false);
    if (tblFirebird_.isActive() && tblFirebird_.allRecordCount() > 0 &&
        tblFirebird_.hasCurrentRow() && tblFirebird_.asBool(QStringLiteral("UseAlternate"))) {
        t.setValue(QStringLiteral("DBUser"), tblFirebird_.value(QStringLiteral("DBUser")));
        t.setValue(QStringLiteral("DBPass"), tblFirebird_.value(QStringLiteral("DBPass")));
    }
}

bool ClientConfig::haveDefaultCompany() const {
    const int di = tblCompanies_.fieldIndex(QStringLiteral("Default"));
    if (di < 0) return false;
    for (int r = 0; r < tblCompanies_.allRecordCount(); ++r)
        if (tblCompanies_.cell(r, di).toBool()) return true;
    return false;
}

QString ClientConfig::defaultCompanyCaptionText() const {
    const int di = tblCompanies_.fieldIndex(QStringLiteral("Default"));
    if (di < 0) return {};
    for (int r = 0; r < tblCompanies_.allRecordCount(); ++r) {
        if (!tblCompanies_.cell(r, di).toBool()) continue;
        const bool remote = tblCompanies_.cell(r, QStringLiteral("RemoteDatabase")).toBool();
        return QStringLiteral("Default Company: ") +
               tblCompanies_.cell(r, QStringLiteral("CompanyName")).toString() +
               (remote ? QStringLiteral(" [Remote]") : QStringLiteral(" [local]"));
    }
    return {};
}

void ClientConfig::setDefaultCompanyCaption() {
    const QString caption = defaultCompanyCaptionText();
    if (!caption.isEmpty()) emit defaultCaptionChanged(caption);
}

void ClientConfig::makeCurrentCompanyDefault() {
    MemTable& t = tblCompanies_;
    if (!t.isActive() || t.isEmpty()) return;
    dsPost(&t);
    const int remembered = t.currentAbsoluteRow();
    if (remembered < 0) return;
    const int di = t.fieldIndex(QStringLiteral("Default"));
    try {
        if (di >= 0) {
            for (int r = 0; r < t.allRecordCount(); ++r) {
                if (t.cell(r, di).toBool()) {
                    t.postRowValue(r, QStringLiteral("Default"), false);
                    break;
                }
            }
            t.postRowValue(remembered, QStringLiteral("Default"), true);
        }
    } catch (...) {
        setDefaultCompanyCaption();
        throw;
    }
    setDefaultCompanyCaption();
}

}  // namespace nrv
