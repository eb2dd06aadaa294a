#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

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
// without one the bytes are Windows-1252, the code page the scripts are
// written in.
QString decodeScriptText(QByteArrayView bytes);

// Lines of the text, broken at CR, LF or CR LF. A break at the very end
// starts no further line; an empty text has no lines.
QStringList splitScriptLines(const QString& text);

class ScriptStatementReader {
public:
    // Takes the next line of the script and returns the statement it
    // completes, if it completes one. A statement that would consist of
    // blanks only is not returned: there is nothing in it to run.
    std::optional<QString> addLine(const QString& line);

    // The terminator in force. After a "SET TERM" line that does not hold
    // the current terminator it is empty, and no later line ends anything.
    const QString& terminator() const { return terminator_; }
    // Lines collected for a statement that no terminator has ended yet.
    const QStringList& pendingLines() const { return buffer_; }

private:
    QString terminator_ = QStringLiteral(";");
    QStringList buffer_;
};

// Every statement of a whole script, in order (what the loader runs).
QStringList scriptStatements(QByteArrayView bytes);

}  // namespace nrv
