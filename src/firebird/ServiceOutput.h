#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <optional>

namespace nrv {

// One answer of the services manager to a query, read as far as it can be.
// The answer comes from the server, so nothing in it is trusted: a length
// that runs past the answer, or an item that was not asked for, ends the
// reading and marks the answer damaged; what was read before counts. The
// views point into the answer buffer.
struct ServiceAnswer {
    QByteArrayView line;                 // isc_info_svc_line
    QByteArrayView data;                 // isc_info_svc_to_eof
    std::optional<quint32> stdinWanted;  // isc_info_svc_stdin: bytes asked for
    bool timedOut = false;               // isc_info_svc_timeout
    bool notReady = false;               // isc_info_data_not_ready
    bool truncated = false;              // isc_info_truncated
    bool damaged = false;
    bool waiting() const { return timedOut || notReady || truncated; }
};
ServiceAnswer parseServiceAnswer(QByteArrayView answer);

// Puts the text output of a services-manager request back together from the
// server's answers to "one line, please" (isc_info_svc_line) queries. The
// answers come from the server, so nothing in them is trusted: a length that
// runs past the answer, or an item we did not ask for, ends the parsing of
// that answer.
//
// The rules, from the server's behaviour:
// - a complete line comes with its line feed turned into a blank, so an empty
//   line of output is a one-blank answer, not an empty one;
// - an answer carrying the time-out flag holds the part of a line that had
//   arrived when the time-out struck (possibly nothing), and the line goes on
//   in the next answer;
// - an empty answer with the data-not-ready flag means "nothing yet";
// - only an empty answer with neither flag ends the output.
//
// A line is kept up to kMaxLineBytes; the rest of a longer one is dropped and
// the line ends with kCutMarker, so a server that never ends a line cannot
// fill the memory.
class ServiceOutputReader {
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr const char* kCutMarker = " [rest of an over-long line dropped]";

    // Takes one answer buffer; returns false when it ends the output.
    bool take(QByteArrayView answer);
    // The lines completed so far, in order; they are removed from the reader.
    QStringList takeLines();
    // The output has ended (or was abandoned): a line still open counts as
    // complete.
    void finish();
    // The last answer said "nothing yet" without the server having waited.
    bool notReadyWithoutWait() const { return notReadyWithoutWait_; }
    // The last answer carried text (a whole line or a part of one).
    bool carriedText() const { return carriedText_; }

private:
    void append(const QByteArray& text);
    void complete();

    QByteArray pending_;
    bool cut_ = false;  // pending_ reached kMaxLineBytes and the rest was dropped
    QStringList lines_;
    bool notReadyWithoutWait_ = false;
    bool carriedText_ = false;
};

}  // namespace nrv
