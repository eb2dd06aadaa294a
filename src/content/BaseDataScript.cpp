#include "BaseDataScript.h"

#include <QStringDecoder>
#include <algorithm>

namespace nrv {

namespace {

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// The encoding a byte-order mark at the start of bytes names (nullopt
// without a mark: the Windows side's code page) and the mark's length.
struct Mark {
    std::optional<QStringConverter::Encoding> encoding;
    qsizetype size = 0;
};

Mark markOf(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return {QStringConverter::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE")) return {QStringConverter::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF")) return {QStringConverter::Utf16BE, 2};
    return {};
}

// The scripts come from a Windows tool whose trimming removes every control
// character along with the blanks, not only what Unicode calls white space.
bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}

QStringView trimControl(QStringView s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isTrimmed(s[from])) ++from;
    while (to > from && isTrimmed(s[to - 1])) --to;
    return s.sliced(from, to - from);
}

// The tool's substring: count characters from the 1-based position start,
// nothing when count is not positive or start lies past the end.
QStringView copyFrom(QStringView s, qsizetype start, qsizetype count) {
    if (start < 1) start = 1;
    if (count <= 0 || start > s.size()) return {};
    return s.sliced(start - 1, std::min(count, s.size() - start + 1));
}

// 1-based position of the first occurrence, 0 when absent or when the text
// sought is empty.
qsizetype position(QStringView s, QStringView sought) {
    if (sought.isEmpty()) return 0;
    return s.indexOf(sought) + 1;
}

}  // namespace

QString decodeScriptText(QByteArrayView bytes, const CodePage& ansi) {
    const Mark mark = markOf(bytes);
    const QByteArrayView text = bytes.sliced(mark.size);
    return mark.encoding ? decodeWith(*mark.encoding, text) : ansi.decode(text);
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
    const Mark mark = markOf(bytes);
    marked_ = mark.encoding;
    start_ = mark.size;
    at_ = start_;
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
    if (at_ >= bytes_.size()) return false;
    const Span s = span(at_);
    const QByteArrayView piece = bytes_.sliced(at_, s.textEnd - at_);
    line_ = marked_ ? decodeWith(*marked_, piece) : ansi_.decode(piece);
    end_ = s.end;
    at_ = s.next;
    return true;
}

qsizetype ScriptLines::count() const {
    qsizetype n = 0;
    for (qsizetype at = start_; at < bytes_.size(); at = span(at).next) ++n;
    return n;
}

ScriptLines::Span ScriptLines::span(qsizetype from) const {
    const qsizetype size = bytes_.size();
    const char* const data = bytes_.data();
    if (marked_ != QStringConverter::Utf16LE && marked_ != QStringConverter::Utf16BE) {
        // CR and LF are single bytes in UTF-8 and in every code page, and
        // never part of a longer character.
        qsizetype i = from;
        while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
        if (i == size) return {size, size, End::None};
        if (data[i] == '\n') return {i, i + 1, End::Lf};
        if (i + 1 < size && data[i + 1] == '\n') return {i, i + 2, End::CrLf};
        return {i, i + 1, End::Cr};
    }
    // UTF-16: a break is a whole code unit; an odd byte at the end is part
    // of the last line's text.
    const bool little = marked_ == QStringConverter::Utf16LE;
    const auto unitAt = [&](qsizetype i) -> char16_t {
        if (i + 1 >= size) return 0xFFFF;
        const auto b0 = static_cast<unsigned char>(data[i]);
        const auto b1 = static_cast<unsigned char>(data[i + 1]);
        return little ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    };
    for (qsizetype i = from; i < size; i += 2) {
        const char16_t c = unitAt(i);
        if (c == u'\n') return {i, i + 2, End::Lf};
        if (c != u'\r') continue;
        if (unitAt(i + 2) == u'\n') return {i, i + 4, End::CrLf};
        return {i, i + 2, End::Cr};
    }
    return {size, size, End::None};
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
        terminator_ = trimControl(copyFrom(line, t + 5, p - t - 5)).toString();
        termLine_ = lines_;
        termLineText_ = line.left(80);
        return std::nullopt;
    }
    const QStringView trimmed = trimControl(line);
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
        const QStringView trimmedStatement = trimControl(statement);
        if (trimmedStatement.endsWith(terminator_))
            statement = trimmedStatement.chopped(terminator_.size()).toString();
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
