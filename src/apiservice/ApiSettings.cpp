#include "ApiSettings.h"

#include <QDir>

#include "common/Error.h"
#include "common/Settings.h"
#include "common/StringUtil.h"
#include "common/platform/ProfileFile.h"

namespace nrv {

namespace api {

QString activeField(int n) {
    return QStringLiteral("CFG%1Active").arg(n);
}
QString filenameField(int n) {
    return QStringLiteral("CFG%1Filename").arg(n);
}
QString zentroField(int n) {
    return QStringLiteral("CFG%1Zentro").arg(n);
}
QString configSection(int n) {
    return QStringLiteral("Configuration_%1").arg(n);
}

QString statusLabelText(const QString& stateText) {
    return QStringLiteral("Service Status: ") +
           (isBlank(stateText) ? QStringLiteral("Not Installed") : stateText);
}

MenuState menuState(bool serviceExists, const QString& statusLabel) {
    MenuState m;
    if (!serviceExists) {
        m.start = m.stop = m.restart = m.uninstall = false;
        m.install = true;
        return m;
    }
    if (statusLabel.compare(QLatin1String("Service Status: Stopped"), Qt::CaseInsensitive) == 0)
        m.stop = false;
    else if (statusLabel.compare(QLatin1String("Service Status: Started"), Qt::CaseInsensitive) ==
             0)
        m.start = false;
    m.uninstall = m.restart = true;
    m.install = false;
    return m;
}

MenuState menuStateWithoutAnswer() {
    MenuState m;
    m.install = m.uninstall = false;
    return m;
}

}  // namespace api

namespace {

const QString kSettings = QStringLiteral("Settings");

bool blankText(const QVariant& v) {
    return isBlank(v.toString());
}

QString intText(const QVariant& v) {
    return QString::number(v.isNull() ? 0 : v.toLongLong());
}

QString boolText(const QVariant& v) {
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

ApiSettings::ApiSettings(const QString& programDir, QObject* parent)
    : QObject(parent),
      form_(QStringLiteral("tblAPISettings_")),
      programDir_(QDir::toNativeSeparators(programDir)) {
    if (!programDir_.endsWith(QDir::separator())) programDir_ += QDir::separator();
    using namespace api;
    const auto text = [](const char* name, int size, const char* caption) {
        FieldDef d(QLatin1String(name), FieldType::WideString, size);
        d.caption = QLatin1String(caption);
        return d;
    };
    const auto typed = [](const QString& name, FieldType t, const char* caption) {
        FieldDef d(name, t);
        d.caption = QLatin1String(caption);
        return d;
    };
    QList<FieldDef> defs{
        typed(QLatin1String(kPort), FieldType::Int32, "Service Port"),
        text(kDbUser, 50, "Alternate DB Username"),
        text(kDbPass, 50, "Alternate DB Password"),
        typed(QLatin1String(kUseHttps), FieldType::Boolean, "Use https"),
        typed(QLatin1String(kHttpsPort), FieldType::Int32, "https Port"),
        text(kSslCert, 255, "SSL Certificate"),
        text(kSslKey, 255, "SSL Key"),
        text(kStaticFileDirectory, 255, "Static File Directory"),
        text(kOverrideIp, 50, "Override Local IP Address"),
        text(kOverrideIpRemote, 50, "Override Remote IP Address"),
    };
    for (int n = 0; n < kConfigurations; ++n)
        defs << typed(activeField(n), FieldType::Boolean, "Active");
    for (int n = 0; n < kConfigurations; ++n) {
        FieldDef d(filenameField(n), FieldType::WideString, kMaxPathLength);
        d.caption = QStringLiteral("Database Filename");
        defs << d;
    }
    for (int n = 0; n < kConfigurations; ++n)
        defs << typed(zentroField(n), FieldType::Boolean, "Allow Zentro Access");
    form_.setFieldDefs(defs);
}

QString ApiSettings::iniPath() const {
    return programDir_ + QLatin1String(api::kIniFileName);
}

void ApiSettings::loadIni() {
    using namespace api;
    // The service is a Windows program: a file without a byte-order mark is
    // in the Windows side's code page.
    const ProfileFile ini = ProfileFile::load(iniPath(), Settings(programDir_).legacyCodePage());
    MemTable& t = form_;
    t.close();
    t.open();
    t.append();
    loaded_.fill(false);
    if (ini.hasSection(kSettings)) {
        const auto str = [&](const char* key, const char* field, const QString& def) {
            t.setValue(QLatin1String(field), ini.readString(kSettings, QLatin1String(key), def));
        };
        t.setValue(QLatin1String(kPort), ini.readInteger(kSettings, QStringLiteral("Port"), 93));
        str("DBUsername", kDbUser, QStringLiteral("SYSDBA"));
        str("DBPassword", kDbPass, Settings(programDir_).defaultDbPassword());
        t.setValue(QLatin1String(kUseHttps),
                   ini.readBool(kSettings, QStringLiteral("UseHttps"), false));
        t.setValue(QLatin1String(kHttpsPort),
                   ini.readInteger(kSettings, QStringLiteral("HttpsPort"), 443));
        str("SSLCert", kSslCert, {});
        str("SSLKey", kSslKey, {});
        str("StaticFileDirectory", kStaticFileDirectory, programDir_);
        str("OverrideIP", kOverrideIp, {});
        str("OverrideIPRemote", kOverrideIpRemote, {});
    }
    // Every configuration the file holds, also after a gap: the service
    // serves each section it finds, so the dialog must show each one.
    for (int n = 0; n < kConfigurations; ++n) {
        const QString section = configSection(n);
        if (!ini.hasSection(section)) continue;
        t.setValue(activeField(n), ini.readBool(section, QStringLiteral("Active"), false));
        t.setValue(zentroField(n), ini.readBool(section, QStringLiteral("Zentro"), false));
        t.setValue(filenameField(n), ini.readString(section, QStringLiteral("Database"), {}));
        loaded_[n] = true;
    }
    t.post();
}

void ApiSettings::saveIni() {
    using namespace api;
    MemTable& t = form_;
    if (t.isEditing()) t.post();
    // Starts from the file as it is now, so that comments, keys and sections
    // the dialog does not know stay, and builds the whole file before
    // writing any of it.
    ProfileFile ini = ProfileFile::load(iniPath(), Settings(programDir_).legacyCodePage());
    const ProfileFile before = ini;
    // A key that already reads as the form's value is left as written
    // ("0x5D" stays for 93, a quoted path stays quoted), so that a save
    // without changes gives the file back byte for byte.
    const auto put = [&](const QString& section, const char* key, const QString& value) {
        ini.setValue(section, QLatin1String(key), value);
    };
    const auto putNumber = [&](const QString& section, const char* key, const QString& value) {
        const std::optional<QString> now = ini.value(section, QLatin1String(key));
        if (now && ProfileFile::toInteger(*now) == ProfileFile::toInteger(value)) return;
        put(section, key, value);
    };
    // A flag the section leaves out reads as off: an unticked one is not
    // added, so a save without changes keeps such a file as it is.
    const auto putFlag = [&](const QString& section, const char* key, const QVariant& value) {
        if (!value.toBool() && before.hasSection(section) &&
            !before.value(section, QLatin1String(key)).has_value())
            return;
        putNumber(section, key, boolText(value));
    };
    const auto val = [&](const char* field) { return t.value(QLatin1String(field)); };
    // A port left blank keeps what the file says (absent stays absent): a 0
    // written for it would stop the service from listening.
    const auto putPort = [&](const char* key, const char* field) {
        if (!val(field).isNull()) putNumber(kSettings, key, intText(val(field)));
    };
    putPort("Port", kPort);
    put(kSettings, "DBUsername", val(kDbUser).toString());
    put(kSettings, "DBPassword", val(kDbPass).toString());
    putFlag(kSettings, "UseHttps", val(kUseHttps));
    putPort("HttpsPort", kHttpsPort);
    put(kSettings, "SSLCert", val(kSslCert).toString());
    put(kSettings, "SSLKey", val(kSslKey).toString());
    put(kSettings, "StaticFileDirectory", val(kStaticFileDirectory).toString());
    put(kSettings, "OverrideIP", val(kOverrideIp).toString());
    put(kSettings, "OverrideIPRemote", val(kOverrideIpRemote).toString());
    for (int n = 0; n < kConfigurations; ++n) {
        const QString section = configSection(n);
        const QVariant file = t.value(filenameField(n));
        if (!blankText(file)) {
            putFlag(section, "Active", t.value(activeField(n)));
            putFlag(section, "Zentro", t.value(zentroField(n)));
            put(section, "Database", file.toString());
        } else if (loaded_[n]) {
            // A cleared file name takes the configuration out of service
            // rather than leaving the old database served.
            put(section, "Active", QStringLiteral("0"));
            put(section, "Zentro", QStringLiteral("0"));
            put(section, "Database", QString());
        }
    }
    ini.save(iniPath());
}

bool ApiSettings::setPath(const QString& field, const QString& path) {
    if (path.size() > api::kMaxPathLength) return false;
    form_.setValue(field, path);
    return true;
}

}  // namespace nrv
