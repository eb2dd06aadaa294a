/*
 * Reads a registry file in Wine's text format into a hash of key paths, each holding a hash of
 * value names, and answers lookups from it. parse joins continued lines, follows the current key
 * and leaves the data after "=" to parseData. Key paths go through normalKeyPath and value names
 * are lower-cased, on storing and on lookup alike, so a change to one side needs the other.
 * Trouble with the file is not reported: it gives an empty registry, in which lookups find
 * nothing.
 */
#include "WineRegistry.h"

#include <QDir>
#include <QFile>

#include "common/platform/WinePath.h"

namespace nrv {

namespace {

constexpr char kHeader[] = "WINE REGISTRY Version 2";

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reads Wine-escaped text from s at pos up to the unescaped terminator and
// leaves pos after it. nullopt when the terminator never comes.
std::optional<QString> unescape(const QString& s, qsizetype& pos, QChar terminator) {
    QString out;
    while (pos < s.size()) {
        const QChar c = s[pos++];
        if (c == terminator) return out;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= s.size()) return std::nullopt;
        const QChar e = s[pos++];
        switch (e.unicode()) {
            case 'a':
                out += QChar(0x07);
                break;
            case 'b':
                out += QChar(0x08);
                break;
            case 'e':
                out += QChar(0x1B);
                break;
            case 'f':
                out += QChar(0x0C);
                break;
            case 'n':
                out += QChar(0x0A);
                break;
            case 'r':
                out += QChar(0x0D);
                break;
            case 't':
                out += QChar(0x09);
                break;
            case 'v':
                out += QChar(0x0B);
                break;
            case 'x': {
                uint v = 0;
                int n = 0;
                // At most four digits are taken, which keeps v within one UTF-16 unit. "\x0041b"
                // gives "A" and then an ordinary "b".
                for (; n < 4 && pos < s.size() && hexDigit(s[pos]) >= 0; ++n, ++pos)
                    v = v * 16 + uint(hexDigit(s[pos]));
                // "\x" without digits is the letter itself, as Wine reads it.
                out += n == 0 ? QChar(u'x') : QChar(char16_t(v));
                break;
            }
            default:
                if (e.unicode() >= '0' && e.unicode() <= '7') {
                    uint v = e.unicode() - '0';
                    // Up to three octal digits, the first already in v: "\101" runs 1, 8, 65 and
                    // gives "A".
                    for (int n = 1; n < 3 && pos < s.size() && s[pos].unicode() >= '0' &&
                                    s[pos].unicode() <= '7';
                         ++n, ++pos)
                        v = v * 8 + (s[pos].unicode() - '0');
                    out += QChar(char16_t(v));
                } else {
                    // Any other escaped character stands for itself. This is how a backslash, a
                    // quote or a "]" gets into a text without ending it.
                    out += e;
                }
        }
    }
    return std::nullopt;
}

QString normalKeyPath(const QString& path) {
    QString p = path.toLower();
    while (p.startsWith(QLatin1Char('\\'))) p.remove(0, 1);
    while (p.endsWith(QLatin1Char('\\'))) p.chop(1);
    return p;
}

// Empty parts are skipped, so "01,ff," gives two bytes. One part that is not a hex number up to ff
// rejects the whole value.
std::optional<QByteArray> hexBytes(QStringView text) {
    QByteArray out;
    for (QStringView part : text.split(QLatin1Char(','))) {
        part = part.trimmed();
        if (part.isEmpty()) continue;
        bool ok = false;
        const uint b = part.toUInt(&ok, 16);
        if (!ok || b > 0xFF) return std::nullopt;
        out.append(char(b));
    }
    return out;
}

// The data after "=": nullopt when it is none of the forms Wine writes.
std::optional<WineRegistry::Value> parseData(const QString& line, qsizetype pos) {
    using Kind = WineRegistry::ValueKind;
    // The quoted form below sets no kind and so returns the one a fresh Value starts with.
    WineRegistry::Value v;
    const QStringView rest = QStringView(line).mid(pos);
    if (rest.startsWith(QLatin1Char('"'))) {
        ++pos;
        auto text = unescape(line, pos, QLatin1Char('"'));
        if (!text) return std::nullopt;
        v.text = *text;
        return v;
    }
    if (rest.startsWith(QLatin1String("str("))) {
        const qsizetype close = line.indexOf(QLatin1String("):\""), pos);
        if (close < 0) return std::nullopt;
        bool ok = false;
        // The type is the hex number between "str(" and the closing bracket: "2" in str(2):"text".
        // Type 2 is Windows' REG_EXPAND_SZ; other types are kept as plain strings.
        const int type = QStringView(line).mid(pos + 4, close - pos - 4).toInt(&ok, 16);
        if (!ok) return std::nullopt;
        pos = close + 3;
        auto text = unescape(line, pos, QLatin1Char('"'));
        if (!text) return std::nullopt;
        v.kind = type == 2 ? Kind::ExpandString : Kind::String;
        v.text = *text;
        return v;
    }
    if (rest.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        const QStringView digits = rest.mid(6).trimmed();
        // More than eight digits would not fit 32 bits; they are not converted, ok stays false and
        // the value is rejected. "000000ff" gives 255.
        v.dword = digits.size() <= 8 ? digits.toUInt(&ok, 16) : 0;
        if (!ok) return std::nullopt;
        v.kind = Kind::Dword;
        return v;
    }
    // Takes "hex:" and typed forms such as "hex(b):" alike; the type in brackets is dropped and
    // the value is kept as binary.
    if (rest.startsWith(QLatin1String("hex"))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'), pos);
        if (colon < 0) return std::nullopt;
        auto bytes = hexBytes(QStringView(line).mid(colon + 1));
        if (!bytes) return std::nullopt;
        v.kind = Kind::Binary;
        v.bytes = *bytes;
        return v;
    }
    return std::nullopt;
}

}  // namespace

QString WineRegistry::systemFilePath() {
    return QDir(winePrefix()).filePath(QStringLiteral("system.reg"));
}

WineRegistry WineRegistry::readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize) return {};
    return parse(f.read(kMaxFileSize));
}

WineRegistry WineRegistry::parse(QByteArrayView data) {
    WineRegistry reg;
    const QString text = QString::fromUtf8(data);
    qsizetype at = 0;
    bool headerSeen = false;
    QHash<QString, Value>* current = nullptr;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0) end = text.size();
        QString line = text.mid(at, end - at);
        at = end + 1;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Binary data runs on over lines that end with a backslash.
        while (line.endsWith(QLatin1Char('\\')) && at < text.size() &&
               line.contains(QLatin1String("=hex"))) {
            qsizetype next = text.indexOf(QLatin1Char('\n'), at);
            if (next < 0) next = text.size();
            line.chop(1);
            // Trimming takes off the indent and also a carriage return, which would otherwise hide
            // a further backslash from the loop test. "hex:01,\" followed by "  02" becomes
            // "hex:01,02".
            line += QStringView(text).mid(at, next - at).trimmed();
            at = next + 1;
        }
        if (!headerSeen) {
            // The header must be on the very first line; otherwise nothing of the file is used.
            if (!line.startsWith(QLatin1String(kHeader))) return {};
            headerSeen = true;
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) continue;
        if (trimmed.startsWith(QLatin1Char('#'))) {
            if (trimmed == QLatin1String("#arch=win64")) reg.win64_ = true;
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            qsizetype pos = 1;
            const auto path = unescape(trimmed, pos, QLatin1Char(']'));
            // Text after the "]" is ignored. A repeated key goes on filling the same hash, and a
            // header without its end drops the values below it. The pointer is set anew at each
            // header because an insert into keys_ may move entries.
            current = path ? &reg.keys_[normalKeyPath(*path)] : nullptr;
            continue;
        }
        if (!current) continue;
        QString name;
        qsizetype pos = 0;
        if (trimmed.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (trimmed.startsWith(QLatin1Char('"'))) {
            pos = 1;
            const auto n = unescape(trimmed, pos, QLatin1Char('"'));
            if (!n) continue;
            name = *n;
        } else {
            continue;
        }
        if (pos >= trimmed.size() || trimmed[pos] != QLatin1Char('=')) continue;
        // Data that cannot be parsed costs only this value. A name that comes again replaces the
        // earlier value.
        if (auto v = parseData(trimmed, pos + 1)) current->insert(name.toLower(), *v);
    }
    return reg;
}

// The pointer leads into this object's own hash, so it must not be used after the registry is
// gone.
const QHash<QString, WineRegistry::Value>* WineRegistry::key(const QString& path) const {
    const auto it = keys_.constFind(normalKeyPath(path));
    return it == keys_.constEnd() ? nullptr : &*it;
}

const QHash<QString, WineRegistry::Value>* WineRegistry::key32(const QString& path) const {
    if (!win64_) return key(path);
    const QString p = normalKeyPath(path);
    const QString software = QStringLiteral("software");
    // In a 64-bit prefix "Software\Abc" is looked up as "software\wow6432node\abc", with no second
    // try at the plain path. The backslash in the test keeps a key such as "softwarex" out.
    if (p == software || p.startsWith(software + QLatin1Char('\\')))
        return key(QStringLiteral("software\\wow6432node") + p.mid(software.size()));
    return key(p);
}

std::optional<WineRegistry::Value> WineRegistry::value(const QHash<QString, Value>& key,
                                                       const QString& name) {
    const auto it = key.constFind(name.toLower());
    if (it == key.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace nrv
