/*
 * Holds an ini file as a list of raw lines, each marked once as header, key line or neither, so
 * that a change rewrites a single line and leaves the others alone. load reads and bounds the
 * bytes, and parse decodes them, notes the byte order mark and line ending, and splits the lines.
 * Lookups go through headerIndex and keyIndex, which setValue uses too, so reading and writing
 * agree on which key is meant. toBytes joins the lines again, and save hands the result to the
 * atomic writer.
 */
#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <climits>

#include "AtomicFile.h"
#include "Error.h"

namespace nrv {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five unassigned
// bytes keep their Latin-1 meaning as Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80-0x9F equal their Unicode code point and are widened as they are; the rest go
// through the table, so 0x80 gives U+20AC. Each byte yields one character, so this decoding cannot
// fail.
QString fromCp1252(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(char16_t(b)));
    }
    return out;
}

QString decode(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end of the bytes count as an error, where a
    // stateful decoder would wait for more input. One invalid byte sends the whole text to the
    // Windows-1252 fallback, so the two encodings are not mixed within a file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return fromCp1252(bytes);
}

bool holdsBreak(const QString& s) {
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

}  // namespace

ProfileFile::Line ProfileFile::parseLine(const QString& text) {
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    // A line that starts with "[" is never a key line, even when its "]" is missing: "[a=b" stays
    // plain text and does not end the section before it.
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.header = true;
            line.section = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    if (t.startsWith(QLatin1Char(';'))) return line;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Requiring eq > 0 leaves a line such as "=x" as plain text, since it has no key name to find
    // it by.
    if (eq > 0) {
        line.keyLine = true;
        line.key = t.left(eq).trimmed();
    }
    return line;
}

ProfileFile ProfileFile::parse(const QByteArray& bytes) {
    ProfileFile f;
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        f.bom_ = true;
        view = view.sliced(3);
    }
    const QString text = decode(view);
    if (text.isEmpty()) return f;
    const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
    // The first line break sets the ending that toBytes writes for every line. A text without a
    // break keeps the default "\r\n".
    if (firstLf >= 0 && (firstLf == 0 || text[firstLf - 1] != QLatin1Char('\r')))
        f.eol_ = QStringLiteral("\n");
    f.endsWithEol_ = text.endsWith(QLatin1Char('\n'));
    QStringList parts = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty part. That part is no line of the file, and
    // keeping it would add a line on each save; endsWithEol_ restores the final ending.
    if (f.endsWithEol_) parts.removeLast();
    for (QString& p : parts) {
        if (p.endsWith(QLatin1Char('\r'))) p.chop(1);
        f.lines_.append(parseLine(p));
    }
    return f;
}

ProfileFile ProfileFile::load(const QString& path) {
    // A link to a file not (yet) there reads as a missing file too.
    if (!QFileInfo::exists(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to read ") + path + QStringLiteral(": ") +
                    file.errorString());
    if (file.size() > kMaxBytes)
        throw Error(QStringLiteral("Unable to read ") + path +
                    QStringLiteral(": the file is larger than an ini file can be"));
    // Asks for one byte more than allowed, so a file that grew after the size check, or whose
    // reported size was too small, is still refused and not cut off silently.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        throw Error(QStringLiteral("Unable to read ") + path +
                    QStringLiteral(": the file is larger than an ini file can be"));
    return parse(bytes);
}

int ProfileFile::headerIndex(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (lines_[i].header && lines_[i].section.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ProfileFile::keyIndex(const QString& section, const QString& key) const {
    const int h = headerIndex(section);
    if (h < 0) return -1;
    // The search ends at the next header, so keys in a later section of the same name are not
    // found.
    for (int i = h + 1; i < lines_.size() && !lines_[i].header; ++i)
        if (lines_[i].keyLine && lines_[i].key.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool ProfileFile::hasSection(const QString& section) const {
    return headerIndex(section) >= 0;
}

std::optional<QString> ProfileFile::value(const QString& section, const QString& key) const {
    const int i = keyIndex(section, key);
    if (i < 0) return std::nullopt;
    const QString& t = lines_[i].text;
    // Only the first "=" separates, so "k=a=b" has the value "a=b". keyIndex returns key lines
    // only, so the "=" is there.
    return t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& def) const {
    return value(section, key).value_or(def);
}

// Strips one sign, then an optional "0x", and checks the remaining characters before converting,
// so that conversion is not left to decide what a number may look like.
std::optional<int> ProfileFile::toInteger(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // Catches texts that were only a sign or a prefix, such as "-" or "0x".
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t) {
        // isDigit also accepts digits of other scripts, hence the ASCII bound. A second sign or an
        // inner space fails here as well: "--5" and "- 5" are no integers.
        const bool digit = c.isDigit() && c.unicode() < 0x80;
        const bool hex = base == 16 && QStringLiteral("abcdefABCDEF").contains(c);
        if (!digit && !hex) return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok) return std::nullopt;
    // Hexadecimal texts name the 32-bit pattern, as "0xFFFFFFFF" is -1.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull)
        return static_cast<int>(static_cast<quint32>(magnitude));
    const qlonglong v = negative ? -static_cast<qlonglong>(magnitude) : qlonglong(magnitude);
    // The range check on v is not enough for large positive numbers: 18446744073709551615 turns
    // into -1 as a signed value and would pass. The magnitude test refuses it, yet leaves room for
    // -2147483648.
    if (magnitude > 0x80000000ull || v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

int ProfileFile::readInteger(const QString& section, const QString& key, int def) const {
    const auto v = value(section, key);
    if (!v) return def;
    // A key that exists with empty or non-numeric text gives def, just as a missing key does.
    return toInteger(*v).value_or(def);
}

void ProfileFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    // Line breaks are looked for in the untrimmed name, so "main" followed by a line break is
    // refused and not quietly trimmed into a valid name.
    if (s.isEmpty() || holdsBreak(section) || section.contains(QLatin1Char(']')))
        throw Error(QStringLiteral("The section name \"%1\" cannot be written to an ini file.")
                        .arg(section));
    // parseLine would read a key starting with "[" or ";" back as a header or a comment, and would
    // end the name at an inner "=", so the value could not be found again.
    if (k.isEmpty() || holdsBreak(key) || key.contains(QLatin1Char('=')) ||
        k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')))
        throw Error(
            QStringLiteral("The key name \"%1\" cannot be written to an ini file.").arg(key));
    if (holdsBreak(value))
        throw Error(QStringLiteral("The value of %1 in section %2 holds a line break or a NUL "
                                   "character and cannot be written to an ini file.")
                        .arg(k, s));
    const QString v = value.trimmed();
    const int i = keyIndex(s, k);
    if (i >= 0) {
        Line& line = lines_[i];
        // Keeps the line up to its "=", with the key's own spelling and indentation: setting "
        // Port = 3050" to 3051 gives "  Port =3051".
        line.text = line.text.left(line.text.indexOf(QLatin1Char('=')) + 1) + v;
        return;
    }
    const int h = headerIndex(s);
    if (h >= 0) {
        // The new key goes after the section's last key line, so blank lines and comments that
        // trail the section stay below it. A section without keys gets it directly under the
        // header.
        int at = h + 1;
        for (int j = h + 1; j < lines_.size() && !lines_[j].header; ++j)
            if (lines_[j].keyLine) at = j + 1;
        lines_.insert(at, parseLine(k + QLatin1Char('=') + v));
        return;
    }
    // Sets a new section off with one blank line, unless the file is empty or already ends in a
    // blank one.
    if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty()) lines_.append(Line{});
    lines_.append(parseLine(QLatin1Char('[') + s + QLatin1Char(']')));
    lines_.append(parseLine(k + QLatin1Char('=') + v));
}

QByteArray ProfileFile::toBytes() const {
    QString text;
    for (int i = 0; i < lines_.size(); ++i) {
        text += lines_[i].text;
        // The last line gets an ending only if the file had one when read; a new ProfileFile
        // starts with endsWithEol_ true.
        if (i + 1 < lines_.size() || endsWithEol_) text += eol_;
    }
    QByteArray out = bom_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += text.toUtf8();
    return out;
}

void ProfileFile::save(const QString& path) const {
    try {
        // The settings hold a database password: a new file is the owner's
        // alone, an existing one keeps its permissions.
        writeFileAtomically(path, toBytes());
    } catch (const Error& e) {
        // The reason for the failure follows on a line of its own, so the message names both the
        // file and the cause.
        throw Error(QStringLiteral("Unable to write to ") + path + QStringLiteral("\n") +
                    e.message());
    }
}

}  // namespace nrv
