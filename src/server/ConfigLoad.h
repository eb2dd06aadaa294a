#pragma once

#include <QString>
#include <functional>

namespace nrv {

class ClientConfig;

// Asks for a configuration's password. Returns false when the user
// cancelled. When the user typed something that is not blank, password
// becomes exactly what was typed; otherwise it keeps its value, so a
// password typed for an earlier configuration is offered again.
using ConfigPasswordPrompt = std::function<bool(QString& password)>;

// The "Load" button: asks for a client configuration file and loads it.
void loadClientConfiguration(ClientConfig& client, const QString& appPath,
                             const ConfigPasswordPrompt& askPassword);

// Loads the configurations of a client configuration file into the remote
// companies: each one the remote service knows and lets this client load is
// added, or updates the company at the same address when the user agrees.
// Ends with "Company configurations were loaded" or "No company
// configurations were loaded"; a file that cannot be read is an error box and
// changes nothing. Returns whether any configuration was accepted.
bool loadClientConfigurationFile(ClientConfig& client, const QString& path,
                                 const ConfigPasswordPrompt& askPassword);

}  // namespace nrv
