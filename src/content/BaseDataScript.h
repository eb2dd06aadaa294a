#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <optional>

#include "common/CodePage.h"

namespace nrv {

// The base-data script of the content server: SQL in isql's conventions,
// where statements end with the current terminator (";" at first) and a
// line holding "SET TERM" changes it, so that procedure bodies can use ";"
// inside.
//
// The reader mirrors the loader of the client's own tooling rather than
// isql: a statement ends on the first line that contains the terminator
// anywhere (a ";" inside a quoted string included), and everything collected
// up to that line goes to the server as one statement. A ";" stays in the
// text (the server accepts one at the end); a terminator chosen by SET TERM
// is taken off the end of the text, since the server would refuse it ("END^"
// goes as "END"). Lines whose trimmed text starts with "^" are never part of
// a statement: a lone "^" closes a block without being sent.

// Text of the script: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE;
// without one the bytes are in ansi, the Windows side's code page (the
// legacy code page setting).
QString decodeScriptText(QByteArrayView bytes, const CodePage& ansi = CodePage());

// Lines of the text, broken at CR, LF or CR LF. A break at the very end
// starts no further line; an empty text has no lines.
QStringList splitScriptLines(const QString& text);

// The lines of a script's bytes one at a time, each decoded on its own (the
// byte-order mark chooses the encoding as decodeScriptText does), so that a
// long script never exists as a list of lines or as a whole decoded text.
class ScriptLines {
public:
    explicit ScriptLines(QByteArrayView bytes, const CodePage& ansi = CodePage());
    // Moves to the next line; false when there is none.
    bool next();
    const QString& line() const { return line_; }
    // The break that ended the line: "\r\n", "\n", "\r", or empty for a last
    // line without one.
    QStringView lineEnd() const;
    // Number of lines of the whole script, counted without decoding; where
    // next() stands does not matter.
    qsizetype count() const;

private:
    enum class End { None, CrLf, Lf, Cr };
    // The line that starts at byte from: where its text ends, where the
    // next line starts, and the break between them.
    struct Span {
        qsizetype textEnd;
        qsizetype next;
        End end;
    };
    Span span(qsizetype from) const;

    QByteArrayView bytes_;
    // What the byte-order mark chose; without a mark the text is in ansi_.
    std::optional<QStringConverter::Encoding> marked_;
    CodePage ansi_;
    qsizetype start_ = 0;  // the first byte after the mark
    qsizetype at_ = 0;
    QString line_;
    End end_ = End::None;
};

class ScriptStatementReader {
public:
    // Takes the next line of the script with the break that ended it and
    // returns the statement it completes, if it completes one. The lines of
    // a statement are joined with the breaks they had. A statement that
    // would consist of blanks only is not returned: there is nothing in it to
    // run, and blank lines before a statement's first text are not kept.
    std::optional<QString> addLine(const QString& line, QStringView lineEnd = u"\n");

    // The terminator in force. After a "SET TERM" line that does not hold
    // the current terminator it is empty, and no later line ends anything.
    const QString& terminator() const { return terminator_; }
    // Whether lines are collected that no terminator has ended yet.
    bool hasPendingLines() const { return pendingFrom_ > 0; }

    // After the last line: empty when every line went into a statement that
    // was returned (a terminator still set by the last SET TERM line does
    // not matter then); otherwise what was left unsent, naming the line
    // where it went wrong (the SET TERM line that chose a terminator no
    // later line holds, or the first line of a statement that never ended).
    QString unfinished() const;

private:
    QString terminator_ = QStringLiteral(";");
    QString pending_;
    qsizetype lastEndSize_ = 0;  // the break after the last pending line
    qsizetype lines_ = 0;        // lines taken so far
    qsizetype pendingFrom_ = 0;  // line number of the first pending line, 0: none
    qsizetype termLine_ = 0;     // line number of the last SET TERM line
    QString termLineText_;
};

// Every statement of a whole script, in order (what the loader runs).
QStringList scriptStatements(QByteArrayView bytes, const CodePage& ansi = CodePage());

}  // namespace nrv
