#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>

namespace nrv {

// Read-only access to the machine part of the Windows registry as a Wine
// prefix keeps it: the text file system.reg ("WINE REGISTRY Version 2").
//
// Key lines are "[Path\\To\\Key] time", value lines "\"Name\"=data" or
// "@=data" for the default value; names and string data use Wine's escapes
// (\\ \" \n \t \xHHHH \ooo ...). Key and value names are compared without
// regard to case, as Windows does. Lines we cannot make sense of are skipped,
// as Wine's own loader skips them; a file without the header holds no keys.
class WineRegistry {
public:
    enum class ValueKind { String, ExpandString, Dword, Binary };
    struct Value {
        ValueKind kind = ValueKind::String;
        // String kinds: the decoded text.
        QString text;
        quint32 dword = 0;
        QByteArray bytes;
    };

    // The file the registry of HKEY_LOCAL_MACHINE lives in:
    // $WINEPREFIX/system.reg, or ~/.wine/system.reg without the variable.
    static QString systemFilePath();
    // Files larger than this are not read (no prefix comes near it).
    static constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

    WineRegistry() = default;
    static WineRegistry parse(QByteArrayView data);
    // A missing, unreadable or oversized file gives an empty registry: every
    // key is then missing, as a key that cannot be opened is.
    static WineRegistry readFile(const QString& path);

    // Whether the prefix is a 64-bit one ("#arch=win64").
    bool is64Bit() const { return win64_; }
    int keyCount() const { return static_cast<int>(keys_.size()); }

    // path relative to HKEY_LOCAL_MACHINE, separated by backslashes, with or
    // without leading and trailing separators. nullptr when there is no such key.
    const QHash<QString, Value>* key(const QString& path) const;
    // The same key as a 32-bit program sees it: under Software\Wow6432Node
    // in a 64-bit prefix.
    const QHash<QString, Value>* key32(const QString& path) const;

    // A key's value by name (empty name: the default value).
    static std::optional<Value> value(const QHash<QString, Value>& key, const QString& name);

private:
    bool win64_ = false;
    // Lower-case key path -> values by lower-case name.
    QHash<QString, QHash<QString, Value>> keys_;
};

}  // namespace nrv
