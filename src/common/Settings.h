#pragma once

#include <QString>

#include "CodePage.h"

namespace nrv {

// The settings whose values are ours to choose: the content server's base
// address, the default password of the Firebird administrator (SYSDBA), the
// shared documents folder that the remote database service reads and the
// code page of the Windows programs' text. Each
// is looked up, in this order, in the environment, in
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
    static constexpr const char* kSharedDocsEnv = "NORVANE_SHARED_DOCS";
    // A folder a system service can read, unlike any one user's home.
    static constexpr const char* kDefaultSharedDocs = "/var/lib/norvane";
    static constexpr const char* kLegacyCodePageEnv = "NORVANE_LEGACY_CODEPAGE";
    static constexpr const char* kDefaultLegacyCodePage = "windows-1252";

    // programDir: folder that holds norvaneconfig.ini; empty means the
    // folder of the running program.
    explicit Settings(QString programDir = {});

    // The content server's address must be https, or http to a loopback
    // host (127.0.0.0/8, ::1, localhost: local mirrors and tests). Any other
    // value from the environment or the ini file throws Error naming the
    // setting it came from, before anything can be fetched from it.
    QString cloudHost() const;
    QString defaultDbPassword() const;
    // The public documents folder of this computer (the server's document
    // directories default to a folder inside it).
    QString sharedDocsDirectory() const;
    // The code page the Windows programs write text in (the Windows side's
    // ANSI code page): for every text of theirs without a byte-order mark,
    // the ini files, the base-data scripts, the legacy table files and the
    // databases whose character set is NONE. Throws Error naming the setting
    // when the value is not a Windows code page this system can convert.
    CodePage legacyCodePage() const;

    QString iniPath() const;

private:
    // source: where the value came from, in words; empty for the built-in one.
    QString lookUp(const char* envName, const char* key, const QString& fallback,
                   QString* source = nullptr) const;

    QString programDir_;
};

// Why address cannot be the content server's base address, or empty text
// when it can (see Settings::cloudHost).
QString contentServerAddressProblem(const QString& address);

}  // namespace nrv
