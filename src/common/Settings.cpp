/*
 * Finds each configurable value in the environment, then the ini file, then a built-in default.
 * The public getters all go through lookUp, which reads afresh on every call, as the object keeps
 * nothing but the program folder. Two getters also check what they get, and throw Error with the
 * place the value came from, so the user knows what to change. The password and the shared folder
 * are returned unchecked.
 */
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include "Error.h"

namespace nrv {

namespace {
// Firebird's customary administrator password; installations that changed it
// say so through the environment or the ini file.
const char* const kBuiltInPassword = "masterkey";
bool isLoopbackIpv4(const QString& host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        if (!ok || part.size() > 3 || n < 0 || n > 255 || !part.front().isDigit()) return false;
    }
    return parts.front().toInt() == 127;
}

// This computer itself: local mirrors and test servers, where no one can
// listen in between.
bool isLoopbackHost(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host == QLatin1String("::1") || isLoopbackIpv4(host);
}

}  // namespace

QString contentServerAddressProblem(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()) {
        if (scheme == QLatin1String("https")) return {};
        if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return {};
    }
    // No full stop at the end, because cloudHost continues the sentence with ". Change ...".
    return QStringLiteral(
               "The content server address \"%1\" is not used: program downloads travel only "
               "over https:// (http:// only to this computer itself)")
        .arg(address);
}

Settings::Settings(QString programDir) : programDir_(std::move(programDir)) {}

QString Settings::iniPath() const {
    // With no folder given, the QCoreApplication object must exist before this runs, as
    // applicationDirPath depends on it.
    const QString dir =
        programDir_.isEmpty() ? QCoreApplication::applicationDirPath() : programDir_;
    return QDir(dir).filePath(QString::fromLatin1(kIniFileName));
}

QString Settings::lookUp(const char* envName, const char* key, const QString& fallback,
                         QString* source) const {
    const QString fromEnv = qEnvironmentVariable(envName);
    if (!fromEnv.isEmpty()) {
        if (source)
            *source = QStringLiteral("the environment variable %1").arg(QLatin1String(envName));
        return fromEnv;
    }

    const QString path = iniPath();
    if (QFileInfo(path).isFile()) {
        QSettings ini(path, QSettings::IniFormat);
        const QString fromIni =
            ini.value(QStringLiteral("Settings/") + QString::fromLatin1(key)).toString();
        if (!fromIni.isEmpty()) {
            if (source)
                *source = QStringLiteral("%1 in the [Settings] section of %2")
                              .arg(QLatin1String(key), QDir::toNativeSeparators(path));
            return fromIni;
        }
    }
    // An empty source tells the caller that the built-in default was used, whatever the string
    // held before.
    if (source) source->clear();
    return fallback;
}

QString Settings::cloudHost() const {
    QString source;
    const QString address =
        lookUp(kCloudHostEnv, "CloudHost", QString::fromLatin1(kDefaultCloudHost), &source);
    // Downloads are programs that get run; over plain http anyone on the way
    // could swap them.
    const QString problem = contentServerAddressProblem(address);
    // arg() applies to the added suffix alone, so a "%20" or "%1" inside the quoted address is
    // left as it is. The built-in address is https and passes, so source is not empty here.
    if (!problem.isEmpty()) throw Error(problem + QStringLiteral(". Change %1.").arg(source));
    return address;
}

QString Settings::defaultDbPassword() const {
    return lookUp(kPasswordEnv, "DefaultDBPassword", QString::fromLatin1(kBuiltInPassword));
}

QString Settings::sharedDocsDirectory() const {
    return lookUp(kSharedDocsEnv, "SharedDocsDirectory", QString::fromLatin1(kDefaultSharedDocs));
}

CodePage Settings::legacyCodePage() const {
    QString source;
    const QString name = lookUp(kLegacyCodePageEnv, "LegacyCodePage",
                                QString::fromLatin1(kDefaultLegacyCodePage), &source);
    try {
        return CodePage::named(name);
    } catch (const Error& e) {
        throw Error(e.message() + QStringLiteral(". Change %1.").arg(source));
    }
}

}  // namespace nrv
