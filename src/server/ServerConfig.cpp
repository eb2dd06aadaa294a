/*
 * Keeps the server's settings and its list of database configurations in two in-memory tables, and
 * exports chosen configurations for clients. The rules hang on table signals: a new record
 * receives its id and keys, blank folders are filled in before a post, and each post or delete of
 * a configuration stores the list in the client's container. The actions therefore only edit and
 * post. They draw random values before they touch a record, so a failing source leaves the table
 * as it was. Stored configurations are taken in once, after the client configuration has been
 * initialised.
 */
#include "ServerConfig.h"

#include <QDir>

#include "ServerFields.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "config/ClientConfig.h"
#include "config/Container.h"

namespace nrv {

namespace f = serverfield;

namespace {

// Used both for the message box and for refusing a new record. Its last sentence holds only as
// long as callers obtain their values before they start an edit.
const QString kNoRandom = QStringLiteral(
    "No secure random value could be had from the system, so no key or password was made. "
    "Nothing was changed.");

bool startsWithWebScheme(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

QList<FieldDef> ServerConfig::serverSettingsLayout() {
    return {
        {f::Host, FieldType::AnsiString, 50},
        {f::FBUsername, FieldType::AnsiString, 50},
        {f::FBPassword, FieldType::AnsiString, 50},
        {f::Https, FieldType::Boolean},
        {f::HttpPort, FieldType::Int32},
        {f::ArchiveDirectory, FieldType::AnsiString, 500},
        {f::DocsDirectory, FieldType::AnsiString, 500},
        {f::PublicDirectory, FieldType::AnsiString, 500},
        {f::RecID, FieldType::Int32, 0, true},
        {f::AdminPassword, FieldType::AnsiString, 50},
        {f::DefautDBDirectory, FieldType::AnsiString, 500},
    };
}

// Also the base of the export layout. DatabaseURL and the key and password fields receive
// generated values of 32 characters, which fit their size of 50.
QList<FieldDef> ServerConfig::dbConfigLayout() {
    return {
        {f::RecordActive, FieldType::Boolean},
        {f::DatabaseDescription, FieldType::AnsiString, 500},
        {f::DatabaseURL, FieldType::AnsiString, 50},
        {f::DatabasePath, FieldType::AnsiString, 5000},
        {f::ConnectionKey1, FieldType::AnsiString, 50},
        {f::ConnectionKey2, FieldType::AnsiString, 50},
        {f::ClientPassword, FieldType::AnsiString, 50},
        {f::FBUsername, FieldType::AnsiString, 50},
        {f::FBPassword, FieldType::AnsiString, 50},
        {f::ArchiveSubFolder, FieldType::AnsiString, 500},
        {f::DocsSubFolder, FieldType::AnsiString, 500},
        {f::PublicSubFolder, FieldType::AnsiString, 500},
        {f::RecID, FieldType::Int32, 0, true},
    };
}

// The layouts are set before the rules are connected, so setting them up here cannot trigger a
// rule. Both tables stay closed until they are loaded.
ServerConfig::ServerConfig(ClientConfig& client, QObject* parent)
    : QObject(parent), client_(client) {
    settings_.setFieldDefs(serverSettingsLayout());
    configurations_.setFieldDefs(dbConfigLayout());
    connect(&settings_, &MemTable::aboutToPost, this, &ServerConfig::beforeSettingsPost);
    connect(&configurations_, &MemTable::newRecordStarted, this, &ServerConfig::onNewConfiguration);
    connect(&configurations_, &MemTable::aboutToPost, this, &ServerConfig::beforeConfigPost);
    // Keys handed to clients must survive the session: every posted change
    // is stored, as is a delete.
    connect(&configurations_, &MemTable::posted, this, &ServerConfig::storeConfigurations);
    connect(&configurations_, &MemTable::currentDeleted, this, &ServerConfig::storeConfigurations);
}

QString ServerConfig::defaultDirectory() const {
    // cleanPath removes the doubled slash that appears when the shared folder already ends in one.
    return QDir::cleanPath(sharedDocs_ + QLatin1Char('/') + QLatin1String(kDocsFolderName));
}

// Does nothing unless init is true. Otherwise it opens both tables and creates one settings record
// with defaults; Host is left unset, and export is refused until it has a value.
void ServerConfig::loadServerConfig(bool init) {
    if (!init) return;
    settings_.setFieldDefs(serverSettingsLayout());
    settings_.open();
    settings_.append();
    settings_.setValue(f::FBUsername, QStringLiteral("SYSDBA"));
    settings_.setValue(f::FBPassword, defaultDbPassword_);
    settings_.setValue(f::Https, true);
    settings_.setValue(f::HttpPort, 2001);
    // Posting runs beforeSettingsPost, which fills the four blank directories from
    // defaultDirectory(), so the shared folder must be known by now.
    settings_.post();
    configurations_.setFieldDefs(dbConfigLayout());
    configurations_.open();
}

bool ServerConfig::loadStoredConfigurations() {
    // The stored member brings its own structure; the rows are taken into
    // this program's layout so the rules always find their fields.
    MemTable stored;
    // Without a stored member the current table is left untouched and the caller gets false.
    if (!loadTableFromContainer(stored, QLatin1String(kDbConfigKey), client_.container()))
        return false;
    // Keeps storeConfigurations from writing the list back while it is still being read in.
    loading_ = true;
    configurations_.setFieldDefs(dbConfigLayout());
    configurations_.open();
    configurations_.appendRowsFrom(stored);
    // Rows that come straight from storage do not count as modified.
    configurations_.setModifiedMarker(0);
    configurations_.first();
    loading_ = false;
    return true;
}

// May be called repeatedly: it waits until the client is initialised and then acts once.
void ServerConfig::takeStoredConfigurations() {
    if (storedTaken_ || !client_.isInitialized()) return;
    // Set before the attempt, so a failed read is not tried again.
    storedTaken_ = true;
    try {
        loadStoredConfigurations();
    } catch (const Error&) {
        // A closed table makes appendConfiguration and locateConfiguration refuse, so a partly
        // read list cannot be edited through them. The error still goes on to the caller.
        configurations_.close();
        throw;
    }
}

// ---- rules ---------------------------------------------------------------------------------

void ServerConfig::beforeSettingsPost() {
    MemTable& t = settings_;
    t.setModifiedMarker(MemTable::kModified);
    for (QLatin1String dir :
         {f::ArchiveDirectory, f::DocsDirectory, f::PublicDirectory, f::DefautDBDirectory}) {
        if (isBlank(t.asString(dir))) t.setValue(dir, defaultDirectory());
    }
}

// Gives a new record its identity. The three values normally come from appendConfiguration through
// pendingIds_; a record started in another way finds that list empty, and they are made here.
void ServerConfig::onNewConfiguration() {
    MemTable& t = configurations_;
    t.setValue(f::RecordActive, true);
    QStringList ids = pendingIds_;
    // Emptied at once, so that a later record can never receive the same id and keys.
    pendingIds_.clear();
    if (ids.size() != 3) {
        const auto made = newGuids(3);
        if (!made) {
            // A configuration without its id and keys would be open to anyone.
            t.refuseNewRecord(kNoRandom);
            return;
        }
        ids = *made;
    }
    // The order is fixed: first the database id, then the two connection keys.
    t.setValue(f::DatabaseURL, ids[0]);
    t.setValue(f::ConnectionKey1, ids[1]);
    t.setValue(f::ConnectionKey2, ids[2]);
}

// Runs just before a configuration is posted, so a sub-folder left blank is saved under its
// default name; a blank archive folder becomes "Archive".
void ServerConfig::beforeConfigPost() {
    MemTable& t = configurations_;
    t.setModifiedMarker(MemTable::kModified);
    const std::pair<QLatin1String, const char*> defaults[] = {
        {f::ArchiveSubFolder, "Archive"},
        {f::DocsSubFolder, "Documents"},
        {f::PublicSubFolder, "Public"},
    };
    for (const auto& [field, value] : defaults)
        if (isBlank(t.asString(field))) t.setValue(field, QLatin1String(value));
}

void ServerConfig::storeConfigurations() {
    // Until the client configuration is loaded there is no container to
    // store into. An emptied table is stored too: the member is read back at
    // start, and a deleted configuration must not come back (nor stay
    // offered by a service that reads the same file).
    if (loading_ || !client_.canSave()) return;
    try {
        saveTableToContainer(configurations_, QLatin1String(kDbConfigKey), client_.container());
    } catch (const Error& e) {
        // The error is shown and not passed on, so the posted change or the delete stays in memory
        // although storing it failed.
        prompts().error(e.message());
    }
}

// All or nothing: if the third of three values fails, the first two are dropped. The user is told
// here, so callers just return.
std::optional<QStringList> ServerConfig::newGuids(int count) const {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const auto guid = newCompactGuid(random_);
        if (!guid) {
            prompts().error(kNoRandom);
            return std::nullopt;
        }
        out << *guid;
    }
    return out;
}

// ---- actions --------------------------------------------------------------------------------

bool ServerConfig::appendConfiguration() {
    MemTable& t = configurations_;
    if (!t.isActive()) return false;
    // Drawn before the open edit is posted, so a failure leaves that edit as it is.
    const auto ids = newGuids(3);
    if (!ids) return false;
    t.postIfEditing();
    // Must be set before append(), because the new-record rule picks the values up while the
    // record is being started. The record then stays open for the user to fill in and post.
    pendingIds_ = *ids;
    t.append();
    return true;
}

// Searches hidden rows too and returns an absolute row, or -1 when the id or the field itself is
// missing.
int ServerConfig::absoluteRowOf(qlonglong recId) const {
    const MemTable& t = configurations_;
    const int ri = t.fieldIndex(f::RecID);
    for (int r = 0; ri >= 0 && r < t.allRecordCount(); ++r) {
        const QVariant v = t.cell(r, ri);
        // A null id would convert to 0 and wrongly match a search for 0.
        if (!v.isNull() && v.toLongLong() == recId) return r;
    }
    return -1;
}

bool ServerConfig::locateConfiguration(qlonglong recId) {
    MemTable& t = configurations_;
    if (!t.isActive()) return false;
    // The record already being edited is accepted where it is, without a move.
    if (t.isEditing() && t.value(f::RecID).toLongLong() == recId) return true;
    const int row = absoluteRowOf(recId);
    // A row hidden by a filter cannot become current, so it counts as not found although
    // absoluteRowOf knows it.
    const int visible = row < 0 ? -1 : t.visibleIndexOf(row);
    return visible >= 0 && t.moveTo(visible);
}

// Replaces both keys together and keeps the database id, so clients need new keys but no new
// address. Posting stores the list.
bool ServerConfig::regenerateConnectionKeys(qlonglong recId) {
    if (!locateConfiguration(recId)) return false;
    if (!prompts().askYesNo(QStringLiteral(
            "Are you sure? you will need to update all clients using these keys to connect")))
        return false;
    const auto keys = newGuids(2);
    if (!keys) return false;
    MemTable& t = configurations_;
    t.edit();
    t.setValue(f::ConnectionKey1, (*keys)[0]);
    t.setValue(f::ConnectionKey2, (*keys)[1]);
    t.post();
    return true;
}

// Returns the new password for the caller to pass on, or nothing when the record is not found, the
// user declines or no random value is available.
std::optional<QString> ServerConfig::changeClientPassword(qlonglong recId) {
    if (!locateConfiguration(recId)) return std::nullopt;
    MemTable& t = configurations_;
    // Only replacing a password needs consent; the first one is made without a question.
    if (!isBlank(t.asString(f::ClientPassword)) &&
        !prompts().askYesNo(QStringLiteral("Are you sure? you will need to resend new password to "
                                           "client to be able to load this company")))
        return std::nullopt;
    const auto password = newGuids(1);
    if (!password) return std::nullopt;
    t.edit();
    t.setValue(f::ClientPassword, password->front());
    t.post();
    return password->front();
}

// ---- export ---------------------------------------------------------------------------------

bool ServerConfig::haveSelectedInactive(const QList<qlonglong>& recIds) const {
    // Ids that match no row are ignored, just as writeExportFile skips them.
    for (qlonglong id : recIds) {
        const int row = absoluteRowOf(id);
        if (row >= 0 && !configurations_.cell(row, f::RecordActive).toBool()) return true;
    }
    return false;
}

QString ServerConfig::hostAndPort() const {
    const MemTable& s = settings_;
    if (!s.isActive() || !s.hasCurrentRow()) return {};
    // The scheme is part of Host, so the result is a complete address start: a host of 20
    // characters with port 2001 gives 25.
    return s.asString(f::Host) + QLatin1Char(':') + QString::number(s.value(f::HttpPort).toInt());
}

// Reports the first obstacle only, in the order blank host, missing scheme, excessive length.
// Empty text means that the address can be exported.
QString ServerConfig::exportAddressProblem() const {
    const MemTable& s = settings_;
    const QString host = s.isActive() && s.hasCurrentRow() ? s.asString(f::Host) : QString();
    if (isBlank(host)) return QStringLiteral("You must set a Host in Server Settings");
    // Clients use the address as the start of every request they send.
    if (!startsWithWebScheme(host))
        return QStringLiteral(
                   "The Host in Server Settings, \"%1\", must start with http:// or https://, "
                   "the way clients reach the server.")
            .arg(host);
    // The limit applies to the joined address, so the colon and the port digits use up part of it.
    const QString address = hostAndPort();
    if (address.size() > kMaxClientAddress)
        return QStringLiteral(
                   "The Host and port in Server Settings, \"%1\", are longer than the %2 "
                   "characters a client's company can hold.")
            .arg(address)
            .arg(kMaxClientAddress);
    return {};
}

// Address and inactive selections are settled before the file dialog opens, so the user does not
// choose a file for an export that cannot happen.
void ServerConfig::exportSelected(const QList<qlonglong>& recIds, const QString& appPath) {
    const QString problem = exportAddressProblem();
    if (!problem.isEmpty()) {
        // A host not yet filled in is shown as information, a wrong or too long one as an error.
        const bool noHost =
            isBlank(settings_.isActive() && settings_.hasCurrentRow() ? settings_.asString(f::Host)
                                                                      : QString());
        prompts().message(problem, noHost ? MsgKind::Information : MsgKind::Error, MsgButtons::OK);
        return;
    }
    if (haveSelectedInactive(recIds) &&
        !prompts().askYesNo(QStringLiteral("One or more configurations you have selected is not "
                                           "active, do you wish to continue?")))
        return;
    FileDialogOptions dialog;
    dialog.initialDir = appPath;
    dialog.fileName = QLatin1String(kExportFileName);
    dialog.overwritePrompt = true;
    const auto path = prompts().saveFile(dialog);
    if (!path) return;
    try {
        // Zero means that none of the ids was found: no file was written, and no completion
        // message appears.
        if (writeExportFile(recIds, *path) > 0) prompts().info(QStringLiteral("Export Complete"));
    } catch (const Error& e) {
        prompts().error(e.message());
    }
}

// Builds the export in a table of its own, so the live configurations are only read. Rows follow
// the order of recIds, and an id given twice is exported twice.
int ServerConfig::writeExportFile(const QList<qlonglong>& recIds, const QString& path) const {
    QList<FieldDef> layout = dbConfigLayout();
    // The address is not part of a stored configuration; it comes from the settings and is the
    // same in every exported row.
    layout.append({f::HostandPort, FieldType::AnsiString, 500});
    MemTable exported(QStringLiteral("DBCONFIG"));
    exported.setFieldDefs(layout);
    exported.open();
    const QString address = hostAndPort();
    for (qlonglong id : recIds) {
        const int row = absoluteRowOf(id);
        if (row < 0) continue;
        exported.append();
        exported.setValue(f::HostandPort, address);
        // Only what a client needs to reach the database: never the client
        // password, the credentials or the server's folders.
        for (QLatin1String field : {f::DatabaseDescription, f::DatabaseURL, f::DatabasePath,
                                    f::ConnectionKey1, f::ConnectionKey2})
            exported.setValue(field, configurations_.cell(row, field).toString());
        exported.post();
    }
    // Leaves before any file is touched, so a selection without known ids does not overwrite an
    // existing export.
    if (exported.allRecordCount() == 0) return 0;
    ConfigContainer file;
    file.clear();
    // Stored under the key that the client's loader looks up. With toFile off the table goes into
    // this container only, and writeFile then puts it at the chosen path.
    saveTableToContainer(exported, QLatin1String(kDbConfigKey), file, {.toFile = false});
    file.writeFile(path);
    return exported.allRecordCount();
}

}  // namespace nrv
