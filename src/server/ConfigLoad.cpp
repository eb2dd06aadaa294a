/*
 * Takes the rows of an exported configuration file into the client's company list. The file is
 * read into a temporary table and its fields are checked before the list is touched. Each row then
 * passes the same gates in order: address and lengths, presence on the remote service, lock and
 * password, and consent when the company already exists. A row that fails a gate is skipped and
 * the next one is tried, whereas a thrown Error ends the load. While rows are handled, the list is
 * switched to its remote companies and put back afterwards.
 */
#include "ConfigLoad.h"

#include "ServerConfig.h"
#include "ServerFields.h"
#include "common/Error.h"
#include "common/Prompts.h"
#include "common/RemoteService.h"
#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/Container.h"

namespace nrv {

namespace {

namespace sf = serverfield;

// Shows the remote companies for the length of a load (new companies are
// remote ones, and only remote companies are candidates for an update).
class RemoteListScope {
public:
    // The old state is read in the initialiser list, before the body changes anything, so the
    // destructor can restore it. The filter text is exchanged while the filter is off.
    explicit RemoteListScope(ClientConfig& c)
        : c_(c),
          wasActive_(c.remoteListActive()),
          oldFilter_(c.companies().filterText()),
          wasFiltered_(c.companies().filtered()) {
        c_.setRemoteListActive(true);
        MemTable& t = c_.companies();
        if (!wasFiltered_ || oldFilter_ != QLatin1String(ClientConfig::kRemoteFilter)) {
            changed_ = true;
            t.setFiltered(false);
            t.setFilterText(QLatin1String(ClientConfig::kRemoteFilter));
            t.setFiltered(true);
        }
    }
    // Runs on every way out of the load, also when an Error passes through, so the user gets back
    // the list and filter that were set before.
    ~RemoteListScope() {
        c_.setRemoteListActive(wasActive_);
        if (!changed_) return;
        MemTable& t = c_.companies();
        t.setFiltered(false);
        t.setFilterText(oldFilter_);
        t.setFiltered(wasFiltered_);
    }
    // A copy would restore the list a second time, possibly in the middle of a load.
    RemoteListScope(const RemoteListScope&) = delete;
    RemoteListScope& operator=(const RemoteListScope&) = delete;

private:
    ClientConfig& c_;
    bool wasActive_;
    QString oldFilter_;
    bool wasFiltered_;
    // Stays false when the remote filter was already on; the destructor then leaves the filter
    // alone.
    bool changed_ = false;
};

// One row of the file as plain text. databaseId comes from the file's DatabaseURL field but ends
// up in the company's DatabasePath field, so the two tables use different names for the same
// value.
struct Configuration {
    QString description;
    QString hostAndPort;
    QString databaseId;
    QString key1;
    QString key2;
};

bool hasWebScheme(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Why a configuration cannot become a company as it stands, or empty text.
// Nothing is guessed or cut: a wrong address or a cut key would only fail
// later, against the wrong server or the wrong database.
QString configurationProblem(const Configuration& c, const MemTable& companies) {
    const QString name =
        QStringLiteral("The company configuration [%1] is skipped: ").arg(c.description);
    if (!hasWebScheme(c.hostAndPort))
        return name + QStringLiteral(
                          "its server address \"%1\" does not start with http:// or "
                          "https://.")
                          .arg(c.hostAndPort);
    // The pointers refer into c, which outlives this array. The description is not among the
    // checked values.
    const std::pair<QLatin1String, const QString*> values[] = {
        {field::ComputerName, &c.hostAndPort},
        {field::DatabasePath, &c.databaseId},
        {field::ConnectionKey1, &c.key1},
        {field::ConnectionKey2, &c.key2},
    };
    for (const auto& [fieldName, value] : values) {
        const int fi = companies.fieldIndex(fieldName);
        // A field that the company table lacks counts as size 0, and size 0 means that no limit is
        // checked.
        const int size = fi < 0 ? 0 : companies.field(fi).size;
        // The limit itself still fits: with a size of 50, 50 characters pass and 51 are refused.
        // Only the first value that is too long gets reported.
        if (size > 0 && value->size() > size)
            return name +
                   QStringLiteral(
                       "its %1 \"%2\" is longer than the %3 characters a "
                       "company can hold.")
                       .arg(fieldName == field::ComputerName   ? QStringLiteral("server address")
                            : fieldName == field::DatabasePath ? QStringLiteral("database id")
                                                               : QString(fieldName))
                       .arg(*value)
                       .arg(size);
    }
    return {};
}

// Needs a record already opened by edit() or append(), and leaves posting to the caller. On an
// update the company name is overwritten too, so the company takes over the description in the
// file.
void setCompanyFields(MemTable& companies, const Configuration& c) {
    companies.setValue(field::CompanyName, c.description);
    companies.setValue(field::ComputerName, c.hostAndPort);
    companies.setValue(field::DatabasePath, c.databaseId);
    companies.setValue(field::ConnectionKey1, c.key1);
    companies.setValue(field::ConnectionKey2, c.key2);
    companies.setValue(field::RemoteDatabase, true);
}

// Visible index of the remote company at this address, or -1.
int findCompany(const MemTable& companies, const Configuration& c) {
    const int ci = companies.fieldIndex(field::ComputerName);
    const int pi = companies.fieldIndex(field::DatabasePath);
    for (int i = 0; i < companies.recordCount(); ++i) {
        // The loop counts visible rows but cells are addressed by absolute row, hence the
        // conversion. Hidden companies are not searched, so the result depends on the filter that
        // RemoteListScope has set.
        const int row = companies.absoluteRow(i);
        // Both parts must match exactly, letter case included; the same database id on another
        // port is a different company.
        if (companies.cell(row, ci).toString() == c.hostAndPort &&
            companies.cell(row, pi).toString() == c.databaseId)
            return i;
    }
    return -1;
}

bool loadInto(ClientConfig& client, const MemTable& member,
              const ConfigPasswordPrompt& askPassword) {
    MemTable& companies = client.companies();
    // Finishes an edit that is still open before the filter changes and the current record moves.
    companies.postIfEditing();
    // Must live until the function returns, since findCompany relies on its filter for every row.
    RemoteListScope remoteList(client);
    bool accepted = false;
    // One password for the whole load: confirming the dialog blank sends
    // the one typed before.
    QString password;
    for (int r = 0; r < member.allRecordCount(); ++r) {
        const Configuration c{member.cell(r, sf::DatabaseDescription).toString(),
                              member.cell(r, sf::HostandPort).toString(),
                              member.cell(r, sf::DatabaseURL).toString(),
                              member.cell(r, sf::ConnectionKey1).toString(),
                              member.cell(r, sf::ConnectionKey2).toString()};
        // Checked before the service is contacted, so a malformed address never causes a request.
        const QString problem = configurationProblem(c, companies);
        if (!problem.isEmpty()) {
            prompts().info(problem);
            continue;
        }
        const QString unreachable =
            QStringLiteral("Sorry, unable to the connect to the remote configuration [") +
            c.description + QStringLiteral("], will be skipped");
        const RemoteService service(c.hostAndPort);
        if (!service.isPresent(c.databaseId)) {
            prompts().info(unreachable);
            continue;
        }
        // Inside this switch, continue goes on with the next configuration of the surrounding
        // loop, while break leads on to adding or updating the company.
        switch (service.configLockState(c.databaseId)) {
            case RemoteService::LockState::NoReply:
                prompts().info(unreachable);
                continue;
            case RemoteService::LockState::Locked:
                // Without a prompt, or when the user cancels, only this configuration is skipped,
                // and no message is shown.
                if (!askPassword || !askPassword(password)) continue;
                // There is one try per configuration. A wrong password stays in the variable and
                // is passed to the prompt again for the next locked one.
                if (!service.verifyPassword(c.databaseId, password)) {
                    prompts().info(QStringLiteral("Incorrect password"));
                    continue;
                }
                break;
            case RemoteService::LockState::Unlocked:
                break;
        }
        // Searched afresh for each row, so companies posted earlier in this load are considered as
        // well.
        const int existing = findCompany(companies, c);
        if (existing >= 0) {
            // The move has to come first: asString, edit and the later setValue calls work on the
            // current record.
            companies.moveTo(existing);
            const QString name = companies.asString(field::CompanyName);
            if (!prompts().askYesNo(QStringLiteral("The company configuration - ") + name +
                                    QStringLiteral(", exists with the same remote location (") +
                                    c.hostAndPort + c.databaseId +
                                    QStringLiteral("), would you like to update ") + name +
                                    QLatin1Char('?')))
                continue;
            companies.edit();
        } else {
            companies.append();
        }
        setCompanyFields(companies, c);
        companies.post();
        // Only a configuration that reached the list counts as loaded.
        accepted = true;
    }
    return accepted;
}

}  // namespace

// Reading errors, missing fields and an inactive company list each end in an error box and false,
// before any company is changed. An absent or empty table is not an error; it falls through to the
// closing message that nothing was loaded.
bool loadClientConfigurationFile(ClientConfig& client, const QString& path,
                                 const ConfigPasswordPrompt& askPassword) {
    const QString key = QLatin1String(ServerConfig::kDbConfigKey);
    ConfigContainer file;
    MemTable member(key);
    bool found = false;
    try {
        file.readFile(path, {key});
        found = loadTableFromContainer(member, key, file);
    } catch (const Error& e) {
        prompts().error(e.message());
        return false;
    }
    bool accepted = false;
    if (found && member.allRecordCount() > 0) {
        // loadInto reads these five fields by name in every row, so one missing field rejects the
        // whole file up front.
        for (QLatin1String f : {sf::HostandPort, sf::DatabaseURL, sf::DatabaseDescription,
                                sf::ConnectionKey1, sf::ConnectionKey2}) {
            if (!member.hasField(f)) {
                prompts().error(QStringLiteral("%1 is not a client configuration file: its "
                                               "configurations have no field %2.")
                                    .arg(path, QString(f)));
                return false;
            }
        }
        if (!client.companies().isActive()) {
            prompts().error(QStringLiteral(
                "The company list is not loaded, so no configuration can be added to it."));
            return false;
        }
        try {
            accepted = loadInto(client, member, askPassword);
        } catch (const Error& e) {
            // Drops the record that was being filled when the error came. Companies posted for
            // earlier rows are not taken back.
            client.companies().cancelIfEditing();
            prompts().error(e.message());
            return false;
        }
    }
    prompts().info(accepted ? QStringLiteral("Company configurations were loaded")
                            : QStringLiteral("No company configurations were loaded"));
    return accepted;
}

void loadClientConfiguration(ClientConfig& client, const QString& appPath,
                             const ConfigPasswordPrompt& askPassword) {
    FileDialogOptions dialog;
    dialog.initialDir = appPath;
    dialog.fileName = QLatin1String(ServerConfig::kExportFileName);
    dialog.defaultExt = QStringLiteral("txt");
    dialog.filter = QStringLiteral("Text Files|*.txt|Config Files|*.cfg|All Files|*.*");
    const auto path = prompts().openFile(dialog);
    // A cancelled dialog ends here without any message.
    if (!path) return;
    loadClientConfigurationFile(client, *path, askPassword);
}

}  // namespace nrv
