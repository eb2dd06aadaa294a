#pragma once

#include <QString>

namespace nrv {

// The two settings whose values are ours to choose: the content server's
// base address and the default password of the Firebird administrator
// (SYSDBA). Each is looked up, in this order, in the environment, in
// "norvaneconfig.ini" beside the program (section [Settings]), and finally
// in one built-in default. An empty value counts as not set.
//
// The password is handed only to the Firebird client; nothing here writes it
// anywhere.
class Settings {
public:
    static constexpr const char* kIniFileName = "norvaneconfig.ini";
    static constexpr const char* kCloudHostEnv = "NORVANE_CLOUDHOST";
    // Firebird's own variable for the administrator password.
    static constexpr const char* kPasswordEnv = "ISC_PASSWORD";
    static constexpr const char* kDefaultCloudHost = "https://content.norvane.com";

    // programDir: folder that holds norvaneconfig.ini; empty means the
    // folder of the running program.
    explicit Settings(QString programDir = {});

    QString cloudHost() const;
    QString defaultDbPassword() const;

    QString iniPath() const;

private:
    QString lookUp(const char* envName, const char* key, const QString& fallback) const;

    QString programDir_;
};

}  // namespace nrv
