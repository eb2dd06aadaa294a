/*
 * Turns the earlier client's files and one registry value into rows, then writes those rows into
 * the tables of ClientConfig. Both entry points, importChosen and importAtFirstStart, let the read
 * methods fill a Plan and hand it to apply, the one place here that changes the client tables. A
 * read that throws therefore ends the import before a table is emptied. In importChosen the user
 * found by readFirebird feeds into readCompanies, which fixes the order of those two calls. The
 * scratch tables are members and outlive a single import, so companyList() still answers
 * afterwards.
 */
#include "LegacyImport.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <numeric>

#include "Decipher.h"
#include "LegacyAddress.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/platform/ProfileFile.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/MemTable.h"
#include "config/TableStream.h"
#include "legacy/WineRegistry.h"

namespace nrv {

namespace {

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

bool mentionsHttp(const QString& s) {
    return s.contains(QLatin1String("http"));
}

void requireFile(const QString& path) {
    if (!QFile::exists(path))
        throw Error(QStringLiteral("File %1 was not found").arg(QDir::toNativeSeparators(path)));
}

// Empties a client table (every row, whatever its filter) for the imported
// rows, opening it when the container did not hold it.
void empty(MemTable& t) {
    t.close();
    t.open();
    t.setModifiedMarker(MemTable::kModified);
}

// Values go in between append and post, in the order of the map's keys. A field the map does not
// name is left as append made it.
void appendRow(MemTable& t, const QVariantMap& values) {
    t.append();
    for (auto it = values.cbegin(); it != values.cend(); ++it) t.setValue(it.key(), it.value());
    t.post();
}

}  // namespace

// Both references are kept, so config and decipher must outlive this object.
LegacyImport::LegacyImport(ClientConfig& config, Decipher& decipher, QString registryFile)
    : config_(config), decipher_(decipher), registryFile_(std::move(registryFile)) {}

QList<FieldDef> LegacyImport::companyListLayout() {
    return {
        {field::CompanyName, FieldType::AnsiString, 50},
        {field::CompanyColour, FieldType::Int32},
        {field::ComputerName, FieldType::AnsiString, 50},
        {field::DatabasePath, FieldType::AnsiString, 255},
    };
}

QList<FieldDef> LegacyImport::companyDefaultsLayout() {
    return {
        {field::SingleUser, FieldType::Boolean},
        {field::UseAlternate, FieldType::Boolean},
        {field::DBUser, FieldType::AnsiString, 50},
        {field::DBPass, FieldType::AnsiString, 100},
    };
}

CodePage LegacyImport::windowsCodePage() const {
    return Settings(config_.appPath()).legacyCodePage();
}

// The name is joined on without a separator, so appPath() has to end with one. A given path is
// returned untrimmed.
QString LegacyImport::fileIn(const QString& given, const char* standardName) const {
    if (!isBlank(given)) return given;
    return config_.appPath() + QLatin1String(standardName);
}

// ---- reading ---------------------------------------------------------------------------

std::optional<QVariantMap> LegacyImport::readFirebird(const QString& path, bool required) {
    if (required) requireFile(path);
    // The full row is made first, so every return below carries all four fields and importChosen
    // can dereference the result without a check.
    QVariantMap row{{field::SingleUser, false},
                    {field::UseAlternate, false},
                    {field::DBUser, QString()},
                    {field::DBPass, QString()}};
    if (!QFile::exists(path)) return row;

    MemTable& defaults = companyDefaults_;
    if (defaults.fieldCount() == 0) defaults.setFieldDefs(companyDefaultsLayout());
    readTableStreamFile(path, defaults, windowsCodePage().name());
    if (defaults.allRecordCount() == 0) return row;
    row[field::SingleUser] = defaults.cell(0, field::SingleUser).toBool();
    row[field::UseAlternate] = defaults.cell(0, field::UseAlternate).toBool();
    const QString user = defaults.cell(0, field::DBUser).toString();
    if (!isBlank(user)) row[field::DBUser] = user;
    const QString pass = defaults.cell(0, field::DBPass).toString();
    // A blank password never reaches the decipherer, so a file without one causes no message about
    // the library.
    if (!isBlank(pass)) {
        // Told to the user when it fails; the password is then left empty for
        // them to type, never stored as if it had been deciphered to nothing.
        if (const auto plain = decipher_.decrypt(pass, 0)) row[field::DBPass] = *plain;
    }
    return row;
}

std::optional<QVariantMap> LegacyImport::registryDefaultCompany() const {
    const WineRegistry reg = WineRegistry::readFile(
        registryFile_.isEmpty() ? WineRegistry::systemFilePath() : registryFile_);
    const auto* key = reg.key32(QLatin1String(kRegistryKey));
    // No key means no default company at all. A key without a usable text value still gives a
    // "Default" row, with both address fields empty.
    if (!key) return std::nullopt;
    QString text;
    const auto v = WineRegistry::value(*key, QLatin1String(kDefaultDatabaseValue));
    if (v && (v->kind == WineRegistry::ValueKind::String ||
              v->kind == WineRegistry::ValueKind::ExpandString))
        text = v->text;
    // "SRV:C:\db\a.fdb" has two colons and gives computer "SRV" and path "C:\db\a.fdb";
    // "C:\db\a.fdb" has one and is all path, with an empty computer.
    const ComputerAndPath split = splitDefaultDatabase(text);
    return QVariantMap{{field::Default, true},
                       {field::CompanyName, QStringLiteral("Default")},
                       {field::CompanyColour, QVariant()},
                       {field::ComputerName, split.computerName},
                       {field::DatabasePath, split.databasePath},
                       {field::RemoteDatabase,
                        mentionsHttp(split.computerName) || mentionsHttp(split.databasePath)}};
}

std::optional<QList<QVariantMap>> LegacyImport::readCompanies(
    const QString& path, bool required, const std::optional<QVariantMap>& altUser) {
    if (required) requireFile(path);
    // Without the list the registry is not asked either, and the nullopt makes apply leave the
    // company table alone.
    if (!QFile::exists(path)) return std::nullopt;

    // Loaded into a local table first, so a file that fails to read leaves companyList_ with its
    // earlier rows.
    MemTable loaded;
    loaded.setFieldDefs(companyListLayout());
    readTableStreamFile(path, loaded, windowsCodePage().name());

    // The user's collation, case-sensitive; equal names keep the file's order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    const int nameField = loaded.fieldIndex(field::CompanyName);
    QVector<int> order(loaded.allRecordCount());
    // Row numbers are sorted, not rows: for the names C, A, B the order 0, 1, 2 becomes 1, 2, 0,
    // and the rows are then copied in that order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collator.compare(loaded.cell(a, nameField).toString(),
                                loaded.cell(b, nameField).toString()) < 0;
    });
    MemTable& list = companyList_;
    list.setFieldDefs(companyListLayout());
    list.open();
    list.beginBulkLoad();
    for (int r : order) list.appendLoadedRow(loaded.rowValues(r));
    list.endBulkLoad();

    QList<QVariantMap> rows;
    if (auto def = registryDefaultCompany()) rows.append(*def);
    for (int r = 0; r < list.allRecordCount(); ++r) {
        const QString computer = list.cell(r, field::ComputerName).toString();
        const QString databasePath = list.cell(r, field::DatabasePath).toString();
        const bool remote = mentionsHttp(computer) || mentionsHttp(databasePath);
        QVariantMap row{{field::Default, false},
                        {field::CompanyName, list.cell(r, field::CompanyName)},
                        {field::CompanyColour, list.cell(r, field::CompanyColour).toInt()},
                        {field::RemoteDatabase, remote},
                        {field::ComputerName, computer},
                        {field::DatabasePath, databasePath}};
        // An address held wholly in the path is split only when no computer is named. With server
        // srv:8080 and path /db/a.fdb, the computer keeps everything up to srv:8080 and the
        // database path becomes /db/a.fdb.
        if (remote && mentionsHttp(databasePath) && isBlank(computer)) {
            row[field::ComputerName] = remoteUrlHost(databasePath);
            row[field::DatabasePath] = remoteUrlPath(databasePath);
        }
        rows.append(row);
    }
    // The alternate user goes onto every row, the registry's included. Without one the two fields
    // are absent from the rows and appendRow does not set them.
    if (altUser) {
        for (QVariantMap& row : rows) {
            row[field::DBUser] = altUser->value(field::DBUser);
            row[field::DBPass] = altUser->value(field::DBPass);
        }
    }
    return rows;
}

QList<QVariantMap> LegacyImport::readOverrides(const QString& path, bool required) {
    if (required) requireFile(path);
    const ProfileFile ini = ProfileFile::load(path, windowsCodePage());
    struct Entry {
        const char* name;
        const char* description;
        const char* section;
        const char* key;
    };
    static constexpr Entry kEntries[] = {
        {"AlternateAppPath", "Alternate Application Path", "DIRECTORIES", "Application"},
        {"AlternateReportPath", "Alternate Report File Path", "DIRECTORIES", "Reports"},
        {"AlternateClientDll", "Alternate FB Client Dll", "DATABASE", "ClientDll"},
        {"AlternateDatabaseFile", "Alternate Default Database File", "DATABASE", "DatabaseFile"},
    };
    QList<QVariantMap> rows;
    // One row for each entry, in table order; a missing section or key gives an empty value, not a
    // missing row.
    for (const Entry& e : kEntries)
        rows.append(
            {{field::OverrideName, QLatin1String(e.name)},
             {field::OverrideDescription, QLatin1String(e.description)},
             {field::OverrideValue,
              ini.value(QLatin1String(e.section), QLatin1String(e.key)).value_or(QString())}});
    return rows;
}

// ---- applying ----------------------------------------------------------------------------

void LegacyImport::apply(const Plan& plan) {
    // A part of the plan that is nullopt leaves its table untouched. The alternate user is written
    // before the companies, an order importAtFirstStart has to work around.
    if (plan.firebird) {
        MemTable& t = config_.alternateUser();
        empty(t);
        appendRow(t, *plan.firebird);
        // The page is asked for only when there is a user or password to show; an empty row is
        // stored without it.
        if (!plan.firebird->value(field::DBUser).toString().isEmpty() ||
            !plan.firebird->value(field::DBPass).toString().isEmpty())
            emit config_.firebirdPageWanted(true);
    }
    if (plan.companies) {
        MemTable& t = config_.companies();
        const bool filtered = t.filtered();
        t.setFiltered(false);
        empty(t);
        for (const QVariantMap& row : *plan.companies) appendRow(t, row);
        t.setFiltered(filtered);
        t.first();
    }
    if (plan.overrides) {
        MemTable& t = config_.overrides();
        empty(t);
        bool anyValue = false;
        for (const QVariantMap& row : *plan.overrides) {
            appendRow(t, row);
            anyValue = anyValue || !row.value(field::OverrideValue).toString().isEmpty();
        }
        t.first();
        // Sent either way, so listeners get false when all the values are empty.
        emit config_.overridesPageWanted(anyValue);
    }
}

void LegacyImport::importChosen(const Choices& choices) {
    Plan plan;
    std::optional<QVariantMap> altUser;
    if (choices.firebird) {
        // Has to come before the companies: the user read here is copied into their rows, but only
        // when the file has UseAlternate set.
        plan.firebird = readFirebird(fileIn({}, kDefaultsFile), true);
        if (plan.firebird->value(field::UseAlternate).toBool()) altUser = plan.firebird;
    }
    if (choices.companies)
        plan.companies =
            readCompanies(fileIn(choices.companiesFile, kCompaniesFile), true, altUser);
    if (choices.overrides) plan.overrides = readOverrides(fileIn({}, kOverridesFile), true);
    apply(plan);
}

void LegacyImport::importAtFirstStart() {
    Plan companies;
    companies.companies = readCompanies(fileIn({}, kCompaniesFile), false, std::nullopt);
    // Two plans, because apply would write the alternate user of a single plan first. All three
    // reads still come before either apply, so a failed read changes no table.
    Plan rest;
    rest.firebird = readFirebird(fileIn({}, kDefaultsFile), false);
    rest.overrides = readOverrides(fileIn({}, kOverridesFile), false);
    // The company rows go in before the alternate user, as the first start
    // has always run them, so the new-company rule sees no alternate user.
    apply(companies);
    apply(rest);
}

}  // namespace nrv
