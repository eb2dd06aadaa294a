#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace nrv {

namespace {
// Firebird's customary administrator password; installations that changed it
// say so through the environment or the ini file.
const char* const kBuiltInPassword = "masterkey";
}  // namespace

Settings::Settings(QString programDir) : programDir_(std::move(programDir)) {}

QString Settings::iniPath() const {
    const QString dir =
        programDir_.isEmpty() ? QCoreApplication::applicationDirPath() : programDir_;
    return QDir(dir).filePath(QString::fromLatin1(kIniFileName));
}

QString Settings::lookUp(const char* envName, const char* key, const QString& fallback) const {
    const QString fromEnv = qEnvironmentVariable(envName);
    if (!fromEnv.isEmpty()) return fromEnv;

    const QString path = iniPath();
    if (QFileInfo(path).isFile()) {
        QSettings ini(path, QSettings::IniFormat);
        const QString fromIni =
            ini.value(QStringLiteral("Settings/") + QString::fromLatin1(key)).toString();
        if (!fromIni.isEmpty()) return fromIni;
    }
    return fallback;
}

QString Settings::cloudHost() const {
    return lookUp(kCloudHostEnv, "CloudHost", QString::fromLatin1(kDefaultCloudHost));
}

QString Settings::defaultDbPassword() const {
    return lookUp(kPasswordEnv, "DefaultDBPassword", QString::fromLatin1(kBuiltInPassword));
}

}  // namespace nrv
