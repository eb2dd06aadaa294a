#include "BaseDataScript.h"

#include <QStringDecoder>
#include <algorithm>

namespace nrv {

namespace {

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

QString decodeScriptText(QByteArrayView bytes, const CodePage& ansi) {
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
    return ansi.decode(bytes);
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

ScriptLines::ScriptLines(QByteArrayView bytes, const CodePage& ansi) : bytes_(bytes), ansi_(ansi) {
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
            case Encoding::Ansi:
                line_ = ansi_.decode(piece);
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
    // A terminator left at "^" after the last block is no fault: every line
    // went to the server. Only lines still waiting for a terminator are.
    if (pendingFrom_ == 0) return {};
    if (terminator_ != QLatin1String(";") && termLine_ > 0) {
        const QString chosen =
            terminator_.isEmpty()
                ? QStringLiteral("left no statement terminator")
                : QStringLiteral("set the statement terminator to \"%1\"").arg(terminator_);
        return QStringLiteral(
                   "Base data line %1 (\"%2\") %3; lines %4 to %5 were never sent, as no later "
                   "line ends them.")
            .arg(QString::number(termLine_), termLineText_, chosen, QString::number(pendingFrom_),
                 QString::number(lines_));
    }
    return QStringLiteral(
               "Base data lines %1 to %2 were never sent: no \"%3\" ends the "
               "statement that begins at line %1.")
        .arg(pendingFrom_)
        .arg(lines_)
        .arg(terminator_);
}

QStringList scriptStatements(QByteArrayView bytes, const CodePage& ansi) {
    ScriptStatementReader reader;
    QStringList out;
    ScriptLines lines(bytes, ansi);
    while (lines.next())
        if (auto statement = reader.addLine(lines.line(), lines.lineEnd())) out << *statement;
    return out;
}

}  // namespace nrv
