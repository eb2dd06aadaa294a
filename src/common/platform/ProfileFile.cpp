/*
 * Holds an ini file as a list of lines, each with its original bytes beside the decoded text:
 * lookups use the text, toBytes writes the bytes. parse picks the encoding from the byte-order
 * mark, then splits and classifies the lines. headerIndex and keyIndex find the first match, and
 * the readers and setValue build on them. setValue replaces or inserts single lines made by
 * makeLine, which encodes them in the file's own encoding.
 */
#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <climits>

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/Error.h"

namespace nrv {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr char kUtf16LeMark[] = "\xFF\xFE";

// A line feed inside a name or value would split the line in two when the file is next parsed; a
// carriage return and a NUL are refused along with it.
bool holdsBreak(const QString& s) {
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

// The value part of a key line as the Windows functions return it: trimmed,
// and without one pair of matching quotes around it.
QString unquoted(QStringView v, QChar* quote = nullptr) {
    // Blanks outside the quotes go first, blanks inside them stay. A lone quote character is too
    // short to be a pair and remains part of the value.
    v = v.trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        if (quote) *quote = v.front();
        return v.mid(1, v.size() - 2).toString();
    }
    // A null QChar tells setValue that the value stood without quotes.
    if (quote) *quote = QChar();
    return v.toString();
}

}  // namespace

QString ProfileFile::encodingName() const {
    switch (encoding_) {
        case Encoding::Utf8:
            return QStringLiteral("UTF-8");
        case Encoding::Utf16Le:
            return QStringLiteral("UTF-16LE");
        case Encoding::Ansi:
            break;
    }
    return ansi_.name();
}

// "[Main] ; note" is a header named Main. "[Main" is neither header nor key line, even with a "="
// in it, and "=x" is no key line because its name would be empty. Lookups pass over lines of
// neither kind.
void ProfileFile::classify(Line& line) {
    line.header = line.keyLine = false;
    line.section.clear();
    line.key.clear();
    const QString t = line.text.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.header = true;
            line.section = t.mid(1, close - 1).trimmed();
        }
        return;
    }
    if (t.startsWith(QLatin1Char(';'))) return;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq > 0) {
        line.keyLine = true;
        line.key = t.left(eq).trimmed();
    }
}

QString ProfileFile::decodeLine(const QByteArray& raw) const {
    switch (encoding_) {
        case Encoding::Utf8:
            return QString::fromUtf8(raw);
        case Encoding::Utf16Le: {
            // parse has set an odd last byte aside, so raw holds whole code units here. They are
            // copied low byte first without any check, so unpaired surrogates survive.
            QString s(raw.size() / 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = QChar(char16_t(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8)));
            return s;
        }
        case Encoding::Ansi:
            break;
    }
    return ansi_.decode(raw);
}

// Only the code page branch can give nullopt; the other two always return bytes.
std::optional<QByteArray> ProfileFile::encodeLine(const QString& text) const {
    switch (encoding_) {
        case Encoding::Utf8:
            return text.toUtf8();
        case Encoding::Utf16Le: {
            QByteArray out;
            out.reserve(text.size() * 2);
            for (QChar c : text) {
                out.append(char(c.unicode() & 0xFF));
                out.append(char(c.unicode() >> 8));
            }
            return out;
        }
        case Encoding::Ansi:
            break;
    }
    return ansi_.encode(text);
}

// The optional is dereferenced unchecked: the code page must be able to encode CR and LF.
QByteArray ProfileFile::encodedEol() const {
    return *encodeLine(crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n"));
}

// section and key serve only the error message. eol is left empty for the caller: insertLine fills
// in the file's ending, setValue copies that of the line it replaces.
ProfileFile::Line ProfileFile::makeLine(const QString& text, const QString& section,
                                        const QString& key) const {
    const std::optional<QByteArray> raw = encodeLine(text);
    if (!raw)
        throw Error(QStringLiteral("The value of %1 in section %2 cannot be saved: the file is in "
                                   "%3, which cannot hold every character of \"%4\".")
                        .arg(key, section, encodingName(), text));
    Line line;
    line.raw = *raw;
    line.text = text;
    classify(line);
    return line;
}

ProfileFile ProfileFile::parse(const QByteArray& bytes, const CodePage& ansi) {
    ProfileFile f(ansi);
    QByteArrayView body(bytes);
    if (body.startsWith(kUtf8Mark)) {
        f.encoding_ = Encoding::Utf8;
        body = body.sliced(3);
    } else if (body.startsWith(kUtf16LeMark)) {
        f.encoding_ = Encoding::Utf16Le;
        body = body.sliced(2);
        // Without its partner this byte is no code unit, and unitIs would look past the end of
        // body for the second half. toBytes writes it back last.
        if (body.size() % 2) {
            f.tail_ = body.last(1).toByteArray();
            body.chop(1);
        }
    }
    // Lines end at a line feed, a whole code unit of the encoding; a carriage
    // return before it belongs to the ending.
    const qsizetype unit = f.encoding_ == Encoding::Utf16Le ? 2 : 1;
    // In UTF-16 the second byte must be 0 too: U+010A has the low byte 0x0A but is a letter, not a
    // line feed.
    const auto unitIs = [&](qsizetype at, char c) {
        return body[at] == c && (unit == 1 || body[at + 1] == 0);
    };
    bool eolSeen = false;
    qsizetype start = 0;
    while (start < body.size()) {
        // For "a=1\r\n" in an 8-bit encoding, end is 4, contentEnd 3, eol holds 2 bytes and the
        // next line starts at 5.
        qsizetype end = start;
        while (end < body.size() && !unitIs(end, '\n')) end += unit;
        Line line;
        qsizetype contentEnd = end;
        // A last line without a line feed keeps an empty eol, and a carriage return at its end
        // stays in raw.
        if (end < body.size()) {
            const bool cr = end - start >= unit && unitIs(end - unit, '\r');
            if (cr) contentEnd -= unit;
            line.eol = body.sliced(contentEnd, end + unit - contentEnd).toByteArray();
            // The first ending found decides for lines added later; a file without any keeps the
            // default, CR LF.
            if (!eolSeen) f.crlf_ = cr;
            eolSeen = true;
        }
        line.raw = body.sliced(start, contentEnd - start).toByteArray();
        line.text = f.decodeLine(line.raw);
        classify(line);
        f.lines_.append(std::move(line));
        start = end + unit;
    }
    return f;
}

ProfileFile ProfileFile::load(const QString& path, const CodePage& ansi) {
    // A link to a file not (yet) there reads as a missing file too.
    if (!QFileInfo::exists(path)) return ProfileFile(ansi);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to read ") + path + QStringLiteral(": ") +
                    file.errorString());
    const auto tooLarge = [&] {
        return Error(QStringLiteral("Unable to read ") + path +
                     QStringLiteral(": the file is larger than an ini file can be"));
    };
    if (file.size() > kMaxBytes) throw tooLarge();
    // One byte more than allowed is asked for, so a file that has grown since size() was read is
    // still noticed.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) throw tooLarge();
    return parse(bytes, ansi);
}

// Later sections of the same name are never reached. The name is compared as given with the
// trimmed one from the file, so a name passed with outer blanks finds nothing.
int ProfileFile::headerIndex(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (lines_[i].header && lines_[i].section.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ProfileFile::keyIndex(const QString& section, const QString& key) const {
    const int h = headerIndex(section);
    if (h < 0) return -1;
    // The next header ends the search, so a key of this name in another section is not taken.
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
    // The cut is at the first "=", which a key line is sure to have, so the value may hold more of
    // them: Filter=a=b reads as a=b.
    return unquoted(QStringView(t).mid(t.indexOf(QLatin1Char('=')) + 1));
}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& def) const {
    // A key with nothing after its "=" gives empty text, not def.
    return value(section, key).value_or(def);
}

std::optional<int> ProfileFile::toInteger(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    // Just one sign is taken off; in "--5" the second one fails the digit test.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // Catches empty text as well as a sign or "0x" with nothing behind it.
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t) {
        // isDigit() also accepts the digits of other scripts, hence the ASCII limit.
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
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (magnitude > 0x80000000ull || v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

// def stands in for a missing key and for text that toInteger refuses, such as "abc" or
// "4294967296".
int ProfileFile::readInteger(const QString& section, const QString& key, int def) const {
    const auto v = value(section, key);
    if (!v) return def;
    return toInteger(*v).value_or(def);
}

// at may equal the number of lines, which appends. Indexes found earlier for lines from at onwards
// are off by one afterwards.
void ProfileFile::insertLine(int at, Line line) {
    // A line added after a last line without an ending gives it one.
    if (at > 0 && lines_[at - 1].eol.isEmpty()) lines_[at - 1].eol = encodedEol();
    line.eol = encodedEol();
    lines_.insert(at, std::move(line));
}

// What can throw Error here comes before the first change to lines_, which is how a refused value
// leaves the file as it was. Keep that order when adding steps.
void ProfileFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    // The name is searched for breaks as given, because trimming would hide one at either end.
    if (s.isEmpty() || holdsBreak(section) || section.contains(QLatin1Char(']')))
        throw Error(QStringLiteral("The section name \"%1\" cannot be written to an ini file.")
                        .arg(section));
    // classify would read a key starting with "[" or ";" back as a header or a comment, and one
    // holding "=" would be cut short.
    if (k.isEmpty() || holdsBreak(key) || key.contains(QLatin1Char('=')) ||
        k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')))
        throw Error(
            QStringLiteral("The key name \"%1\" cannot be written to an ini file.").arg(key));
    const int i = keyIndex(s, k);
    QChar quote;
    // A key that already reads as value stays as it is, whatever its line
    // holds.
    if (i >= 0) {
        const QString& t = lines_[i].text;
        if (unquoted(QStringView(t).mid(t.indexOf(QLatin1Char('=')) + 1), &quote) == value) return;
    }
    if (holdsBreak(value))
        throw Error(QStringLiteral("The value of %1 in section %2 holds a line break or a NUL "
                                   "character and cannot be written to an ini file.")
                        .arg(k, s));
    // Reading an unquoted value drops its outer blanks, so they are not written either.
    const QString v = value.trimmed();
    if (i >= 0) {
        Line& line = lines_[i];
        const qsizetype eq = line.text.indexOf(QLatin1Char('='));
        // The text up to the "=" is kept, and with it the key's spelling in the file. Inside
        // quotes the value goes in untrimmed: Name="old" set to " new " becomes Name=" new ".
        const QString text = quote.isNull()
                                 ? QString(line.text.left(eq + 1) + v)
                                 : QString(line.text.left(eq + 1) + quote + value + quote);
        // The old line stays in place until its successor is complete, as makeLine may throw.
        Line changed = makeLine(text, s, k);
        changed.eol = line.eol;
        line = std::move(changed);
        return;
    }
    Line keyLine = makeLine(k + QLatin1Char('=') + v, s, k);
    const int h = headerIndex(s);
    if (h >= 0) {
        int at = h + 1;
        // Finds the place behind the last key but ahead of blank lines or comments that close the
        // section: with the header at 0, keys at 1 and 2 and a blank line at 3, at becomes 3. A
        // section without keys gets the line right after its header.
        for (int j = h + 1; j < lines_.size() && !lines_[j].header; ++j)
            if (lines_[j].keyLine) at = j + 1;
        insertLine(at, std::move(keyLine));
        return;
    }
    // Made before the first insertLine, so a section name that cannot be encoded leaves no
    // half-added section.
    Line header = makeLine(QLatin1Char('[') + s + QLatin1Char(']'), s, k);
    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty())
        insertLine(int(lines_.size()), makeLine(QString(), s, k));
    insertLine(int(lines_.size()), std::move(header));
    insertLine(int(lines_.size()), std::move(keyLine));
}

QByteArray ProfileFile::toBytes() const {
    QByteArray out;
    // parse cut the mark off, so it must be written again, or the next load would take the file
    // for code page text.
    if (encoding_ == Encoding::Utf8) out += kUtf8Mark;
    if (encoding_ == Encoding::Utf16Le) out += kUtf16LeMark;
    // The bytes are taken from raw, not from text, so those that could not be decoded come out as
    // they were read.
    for (const Line& line : lines_) {
        out += line.raw;
        out += line.eol;
    }
    out += tail_;
    return out;
}

void ProfileFile::save(const QString& path) const {
    try {
        // The settings hold a database password: a new file is the owner's
        // alone, an existing one keeps its permissions.
        writeFileAtomically(path, toBytes());
    } catch (const Error& e) {
        throw Error(QStringLiteral("Unable to write to ") + path + QStringLiteral("\n") +
                    e.message());
    }
}

}  // namespace nrv
