#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "config/MemTable.h"

namespace nrv {

// Names of the API service, its files, the form table's fields and the ini
// file's sections and keys.
namespace api {
inline constexpr const char* kServiceName = "nrvapisvc";
inline constexpr const char* kIniFileName = "norvaneapi.ini";
inline constexpr const char* kInstallScript = "InstallAPI.sh";
inline constexpr const char* kUninstallScript = "UnInstallAPI.sh";
inline constexpr int kConfigurations = 10;
inline constexpr int kMaxPathLength = 255;

inline constexpr const char* kPort = "Port";
inline constexpr const char* kDbUser = "DBUser";
inline constexpr const char* kDbPass = "DBPass";
inline constexpr const char* kUseHttps = "UseHttps";
inline constexpr const char* kHttpsPort = "HttpsPort";
inline constexpr const char* kSslCert = "SSLCert";
inline constexpr const char* kSslKey = "SSLKey";
inline constexpr const char* kStaticFileDirectory = "StaticFileDirectory";
inline constexpr const char* kOverrideIp = "OverrideIP";
inline constexpr const char* kOverrideIpRemote = "OverrideIPRemote";

QString activeField(int n);    // "CFGnActive"
QString filenameField(int n);  // "CFGnFilename"
QString zentroField(int n);    // "CFGnZentro"
QString configSection(int n);  // "Configuration_n"

// "Service Status: " and the state text, or "Service Status: Not Installed"
// when the state text is blank.
QString statusLabelText(const QString& stateText);

// Which entries of the API Service menu are enabled when it opens.
struct MenuState {
    bool start = true;
    bool stop = true;
    bool restart = true;
    bool install = false;
    bool uninstall = true;
};
MenuState menuState(bool serviceExists, const QString& statusLabel);
// While systemd has not answered whether the service exists: the requests
// (which are bounded and report their own failure) but neither Install nor
// Uninstall, since nobody knows which of them applies.
MenuState menuStateWithoutAnswer();
}  // namespace api

// The API service's settings: the one-record form table the dialog edits
// and its reading from and writing to "norvaneapi.ini" in the program folder.
class ApiSettings : public QObject {
    Q_OBJECT

public:
    // programDir: folder of the program, with or without a trailing separator.
    explicit ApiSettings(const QString& programDir, QObject* parent = nullptr);

    QString iniPath() const;
    // The program folder with its trailing separator.
    const QString& programDir() const { return programDir_; }

    // Empties the form table and fills its one record from the ini file.
    // Throws Error when the file exists but cannot be read.
    void loadIni();
    // Posts pending edits and writes the file in one piece. Throws Error (and
    // writes nothing) when the file cannot be written or a value would break
    // the file's lines.
    void saveIni();

    // Puts a chosen file path into field; false (nothing changed) when it is
    // longer than a path field holds.
    bool setPath(const QString& field, const QString& path);

    // The one-record form table.
    MemTable& form() { return form_; }
    const MemTable& form() const { return form_; }

private:
    MemTable form_;
    QString programDir_;
    // Configurations whose sections the last load read: clearing such a file
    // name marks the section inactive instead of leaving it serving.
    std::array<bool, api::kConfigurations> loaded_{};
};

}  // namespace nrv
