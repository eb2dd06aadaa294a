#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "CompactGuid.h"
#include "common/StringUtil.h"
#include "config/MemTable.h"

namespace nrv {

class ClientConfig;

// The remote database service's side: its server settings (one record, kept
// in memory only, since it holds passwords) and the database configurations
// it offers to remote clients, stored in the client configuration's
// container under "DBCONFIG" and handed to clients as exported files.
//
// Configurations are addressed by their RecID, never by a grid position:
// the grid may be sorted.
class ServerConfig : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDbConfigKey = "DBCONFIG";
    static constexpr const char* kExportFileName = "clientconfig.txt";
    // Sub-folder of the shared documents folder that the document and
    // restore directories default to.
    static constexpr const char* kDocsFolderName = "Norvane";
    // Longest server address a client's company record can hold.
    static constexpr int kMaxClientAddress = 50;

    explicit ServerConfig(ClientConfig& client, QObject* parent = nullptr);

    // The server settings: one record.
    MemTable& settings() { return settings_; }
    const MemTable& settings() const { return settings_; }
    // The database configurations offered to remote clients.
    MemTable& configurations() { return configurations_; }
    const MemTable& configurations() const { return configurations_; }

    static QList<FieldDef> serverSettingsLayout();
    static QList<FieldDef> dbConfigLayout();

    void setDefaultDbPassword(const QString& password) { defaultDbPassword_ = password; }
    void setSharedDocsDirectory(const QString& folder) { sharedDocs_ = folder; }
    const QString& sharedDocsDirectory() const { return sharedDocs_; }
    // The shared documents folder joined with "Norvane".
    QString defaultDirectory() const;
    void setRandomSource(RandomSource source) { random_ = std::move(source); }

    // With init: creates both tables, the settings with their one record
    // (SYSDBA, the default administrator password, https, port 2001, the
    // default directories). Without: nothing.
    void loadServerConfig(bool init);
    // Takes the configurations stored in the client container, when there
    // are any. Throws FormatError for a member that cannot be read.
    bool loadStoredConfigurations();
    // The same, done once, when the server pages are first reached: start-up
    // neither reads nor judges the member, so a damaged one cannot keep the
    // company list from loading. A member that cannot be read closes the
    // configurations table for the rest of the run, so that nothing is
    // stored over it, and throws FormatError (once).
    void takeStoredConfigurations();

    // The Add action: posts a pending edit and appends a configuration with
    // a fresh database id and connection keys. When no secure random value
    // can be had, shows an error and appends nothing.
    bool appendConfiguration();
    // Makes the configuration with this RecID the current row.
    bool locateConfiguration(qlonglong recId);
    // "Re-Generate Connection Keys" on the configuration: asks first; posts at once.
    bool regenerateConnectionKeys(qlonglong recId);
    // "Client Configuration Password": a configuration with a password asks
    // first. Returns the new password once posted.
    std::optional<QString> changeClientPassword(qlonglong recId);

    // Whether any of these configurations is not active.
    bool haveSelectedInactive(const QList<qlonglong>& recIds) const;
    // "Export Selected Configurations": checks the Host, asks about inactive
    // configurations, asks for the file and writes it.
    void exportSelected(const QList<qlonglong>& recIds, const QString& appPath);
    // Writes these configurations (in this order) with the server address
    // into a client configuration file; returns how many. Writes nothing for
    // none. Throws Error when the file cannot be written.
    int writeExportFile(const QList<qlonglong>& recIds, const QString& path) const;
    // Why the server settings cannot be exported, or empty text.
    QString exportAddressProblem() const;
    // Host, ":", HttpPort (0 when empty).
    QString hostAndPort() const;

private:
    MemTable settings_{QStringLiteral("tblServerSettings_")};
    MemTable configurations_{QStringLiteral("tblServerDBConfig_")};

    void onNewConfiguration();
    void beforeSettingsPost();
    void beforeConfigPost();
    void storeConfigurations();
    int absoluteRowOf(qlonglong recId) const;
    // Fresh compact GUIDs, or nothing (error shown) when the source failed.
    std::optional<QStringList> newGuids(int count) const;

    ClientConfig& client_;
    QString defaultDbPassword_;
    QString sharedDocs_;
    RandomSource random_ = systemRandomBytes;
    // Values the new-record rule hands out, made before the row is started.
    QStringList pendingIds_;
    bool loading_ = false;
    bool storedTaken_ = false;
};

}  // namespace nrv
