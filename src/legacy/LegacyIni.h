#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>

namespace nrv {

// The previous generation's "override.ini", read as Windows reads a profile
// file: section and key names without regard to case, names and values
// trimmed, one pair of enclosing quotes taken off a value, the first of
// repeated sections or keys counting. Text is single-byte (Windows-1252)
// unless the file starts with a UTF-8 or UTF-16 byte order mark.
class LegacyIni {
public:
    static constexpr qint64 kMaxFileSize = 16LL * 1024 * 1024;

    static LegacyIni parse(QByteArrayView data);
    // Throws Error when the file exists but cannot be read or is too large;
    // a missing file gives an empty ini.
    static LegacyIni readFile(const QString& path);

    // nullopt when the section or the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

private:
    // Lower-case section -> lower-case key -> value.
    QHash<QString, QHash<QString, QString>> sections_;
};

}  // namespace nrv
