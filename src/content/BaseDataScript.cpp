#include "BaseDataScript.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace nrv {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five positions
// Windows leaves undefined map to the C1 control of the same number, as
// Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeCp1252(QByteArrayView bytes) {
    QString s(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out[i] = (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : char16_t(c);
    }
    return s;
}

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// The scripts come from a Windows tool whose trimming removes every control
// character along with the blanks, not only what Unicode calls white space.
bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}

QString trimControl(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isTrimmed(s[from])) ++from;
    while (to > from && isTrimmed(s[to - 1])) --to;
    return s.mid(from, to - from);
}

// The tool's substring: count characters from the 1-based position start,
// nothing when count is not positive or start lies past the end.
QString copyFrom(const QString& s, qsizetype start, qsizetype count) {
    if (start < 1) start = 1;
    if (count <= 0 || start > s.size()) return {};
    return s.mid(start - 1, count);
}

// 1-based position of the first occurrence, 0 when absent or when the text
// sought is empty.
qsizetype position(const QString& s, const QString& sought) {
    if (sought.isEmpty()) return 0;
    return s.indexOf(sought) + 1;
}

}  // namespace

QString decodeScriptText(QByteArrayView bytes) {
    const auto starts = [&](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < static_cast<qsizetype>(bom.size())) return false;
        qsizetype i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(bytes[i++]) != b) return false;
        return true;
    };
    if (starts({0xEF, 0xBB, 0xBF})) return decodeWith(QStringConverter::Utf8, bytes.sliced(3));
    if (starts({0xFF, 0xFE})) return decodeWith(QStringConverter::Utf16LE, bytes.sliced(2));
    if (starts({0xFE, 0xFF})) return decodeWith(QStringConverter::Utf16BE, bytes.sliced(2));
    return decodeCp1252(bytes);
}

QStringList splitScriptLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

ScriptLines::ScriptLines(QByteArrayView bytes) : bytes_(bytes) {
    const auto starts = [&](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < static_cast<qsizetype>(bom.size())) return false;
        qsizetype i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(bytes[i++]) != b) return false;
        return true;
    };
    if (starts({0xEF, 0xBB, 0xBF})) {
        encoding_ = Encoding::Utf8;
        at_ = 3;
    } else if (starts({0xFF, 0xFE})) {
        encoding_ = Encoding::Utf16LE;
        at_ = 2;
    } else if (starts({0xFE, 0xFF})) {
        encoding_ = Encoding::Utf16BE;
        at_ = 2;
    }
}

QStringView ScriptLines::lineEnd() const {
    switch (end_) {
        case End::CrLf:
            return u"\r\n";
        case End::Lf:
            return u"\n";
        case End::Cr:
            return u"\r";
        case End::None:
            break;
    }
    return {};
}

bool ScriptLines::next() {
    return scan(true);
}

qsizetype ScriptLines::count(QByteArrayView bytes) {
    ScriptLines lines(bytes);
    qsizetype n = 0;
    while (lines.scan(false)) ++n;
    return n;
}

bool ScriptLines::scan(bool decode) {
    const qsizetype size = bytes_.size();
    if (at_ >= size) return false;
    const bool wide = encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE;
    const qsizetype unit = wide ? 2 : 1;
    // The code unit at i, read in the script's encoding (only CR and LF
    // matter here, and they never occur inside a multi-byte character).
    const auto codeAt = [&](qsizetype i) -> char16_t {
        const auto b0 = static_cast<unsigned char>(bytes_[i]);
        if (!wide) return b0;
        if (i + 1 >= size) return 0xFFFF;
        const auto b1 = static_cast<unsigned char>(bytes_[i + 1]);
        return encoding_ == Encoding::Utf16LE ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    };
    qsizetype i = at_;
    end_ = End::None;
    qsizetype lineEnd = size;
    for (; i < size; i += unit) {
        const char16_t c = codeAt(i);
        if (c != u'\r' && c != u'\n') continue;
        lineEnd = i;
        if (c == u'\r' && i + unit < size && codeAt(i + unit) == u'\n') {
            end_ = End::CrLf;
            i += unit;
        } else {
            end_ = c == u'\r' ? End::Cr : End::Lf;
        }
        i += unit;
        break;
    }
    if (decode) {
        const QByteArrayView piece = bytes_.sliced(at_, lineEnd - at_);
        switch (encoding_) {
            case Encoding::Windows1252:
                line_ = decodeCp1252(piece);
                break;
            case Encoding::Utf8:
                line_ = decodeWith(QStringConverter::Utf8, piece);
                break;
            case Encoding::Utf16LE:
                line_ = decodeWith(QStringConverter::Utf16LE, piece);
                break;
            case Encoding::Utf16BE:
                line_ = decodeWith(QStringConverter::Utf16BE, piece);
                break;
        }
    }
    at_ = std::min(i, size);
    return true;
}

std::optional<QString> ScriptStatementReader::addLine(const QString& line, QStringView lineEnd) {
    static const QString kSetTerm = QStringLiteral("SET TERM");
    static const QString kTerm = QStringLiteral("TERM");
    ++lines_;
    if (line.contains(kSetTerm)) {
        // The new terminator is what stands between "TERM " and the first
        // occurrence of the current one: "SET TERM ^ ;" under ";" gives "^",
        // "SET TERM ; ^" under "^" gives ";".
        const qsizetype t = position(line, kTerm);
        const qsizetype p = position(line, terminator_);
        terminator_ = trimControl(copyFrom(line, t + 5, p - t - 5));
        termLine_ = lines_;
        termLineText_ = line.left(80);
        return std::nullopt;
    }
    const QString trimmed = trimControl(line);
    if (!trimmed.startsWith(u'^') && (pendingFrom_ > 0 || !trimmed.isEmpty())) {
        if (pendingFrom_ == 0) pendingFrom_ = lines_;
        pending_ += line;
        pending_ += lineEnd;
        lastEndSize_ = lineEnd.size();
    }
    if (terminator_.isEmpty() || !line.contains(terminator_)) return std::nullopt;
    QString statement = std::move(pending_);
    statement.chop(lastEndSize_);
    pending_ = QString();
    lastEndSize_ = 0;
    pendingFrom_ = 0;
    // The server knows ";" at the end of a statement, but no terminator
    // that a SET TERM chose: "END^" would be refused and the whole
    // procedure lost with it.
    if (terminator_ != QLatin1String(";")) {
        const QString trimmedStatement = trimControl(statement);
        if (trimmedStatement.endsWith(terminator_))
            statement = trimmedStatement.chopped(terminator_.size());
    }
    if (trimControl(statement).isEmpty()) return std::nullopt;
    return statement;
}

QString ScriptStatementReader::unfinished() const {
    if (terminator_ != QLatin1String(";") && termLine_ > 0) {
        const QString chosen =
            terminator_.isEmpty()
                ? QStringLiteral("left no statement terminator")
                : QStringLiteral("set the statement terminator to \"%1\"").arg(terminator_);
        QString text = QStringLiteral("Base data line %1 (\"%2\") %3")
                           .arg(termLine_)
                           .arg(termLineText_, chosen);
        if (pendingFrom_ > 0)
            return text +
                   QStringLiteral("; lines %1 to %2 were never sent, as no later line ends them.")
                       .arg(pendingFrom_)
                       .arg(lines_);
        return text + QStringLiteral(" and no later line set it back to \";\".");
    }
    if (pendingFrom_ > 0)
        return QStringLiteral(
                   "Base data lines %1 to %2 were never sent: no \"%3\" ends the "
                   "statement that begins at line %1.")
            .arg(pendingFrom_)
            .arg(lines_)
            .arg(terminator_);
    return {};
}

QStringList scriptStatements(QByteArrayView bytes) {
    ScriptStatementReader reader;
    QStringList out;
    ScriptLines lines(bytes);
    while (lines.next())
        if (auto statement = reader.addLine(lines.line(), lines.lineEnd())) out << *statement;
    return out;
}

}  // namespace nrv
