#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QIODevice;

namespace nrv {

// Every exchange with a web server is one GET made through these routines.
// A server that cannot be reached or answers with anything but 200 is not an
// error for the caller: it gets an empty result (and an untouched stream), and
// the reason only through httpGet's errorStr.
//
// What does raise nrv::Error: a failure after the reply's status and headers
// have arrived (the connection drops or stalls mid-body, the deadline or the
// minimum rate is missed, a corrupt gzip body) and a failure to store the
// body in the caller's stream. The caller's stream is left untouched in those
// cases too. A cancelled exchange is a failed one (errorStr says so), except
// that a streamed body already partly written raises.

// Largest reply body, after gzip/deflate decoding, that an exchange accepts.
// A bigger body (or a gzip bomb that inflates past it) fails the exchange with
// an error text instead of exhausting memory. Generous: the largest thing the
// program fetches is a program file of a few hundred megabytes.
inline constexpr qint64 kHttpMaxBodyBytes = qint64(1) << 30;

// Largest reply read as text: the short answers of the remote service, the
// version reply, and the body of any reply whose status is not 200. A reply
// read as text is held twice (bytes and decoded text), and none of them is
// meant to be more than a few lines.
inline constexpr qint64 kHttpMaxTextBytes = qint64(4) << 20;

// A compressed reply may grow by at most this factor when it is decoded, once
// it is past kHttpInflationFloorBytes: real replies shrink a few times under
// gzip, a gzip bomb a thousand times. Memory stays bounded by what arrived.
inline constexpr qint64 kHttpMaxInflation = 100;
inline constexpr qint64 kHttpInflationFloorBytes = qint64(16) << 20;

// A reply read as text (no stream) must be complete within this time, however
// steadily a server trickles it.
inline constexpr int kHttpTextDeadlineMs = 120000;
// A reply into a stream (a download) must keep up this rate over this window.
inline constexpr long kHttpMinRateBytesPerSecond = 1024;
inline constexpr long kHttpMinRateWindowSeconds = 60;

// Sets the limit in force for the rest of the process (for a setting, or a
// machine with little memory); 0 or less restores kHttpMaxBodyBytes.
void setHttpMaxBodyBytes(qint64 bytes);
qint64 httpMaxBodyBytes();

// What an exchange does while it waits, about every 20 ms, on the thread that
// runs it: returning false cancels the exchange. The default lets pending
// events other than user input through (the window stays painted, clicks wait
// until the exchange is over) and never cancels. The progress window installs
// its own while it is shown, so that ESC cancels a transfer. An empty hook
// restores the default.
using HttpWaitHook = std::function<bool()>;
void setHttpWaitHook(HttpWaitHook hook);

// The reason given for an exchange the wait hook cancelled.
QString httpCancelledText();

// Environment variable naming a PEM file of certificate authorities that are
// trusted in addition to the system's store (for a content server or remote
// service behind a private authority). Unset or empty: the system store only.
inline constexpr char kHttpExtraCaEnv[] = "NORVANE_EXTRA_CA_FILE";

// Overrides kHttpExtraCaEnv for the rest of the process (for a setting read
// from the program's ini file); an empty path falls back to the environment.
void setHttpExtraCaFile(const QString& path);
// The extra certificate authority file in force, or empty text.
QString httpExtraCaFile();

// How httpGet makes its request and where the reply goes. The defaults are
// those of a plain text request (httpGetText).
struct HttpRequestOptions {
    // Status 200 writes the body here; none: the body is the result text.
    QIODevice* responseStream = nullptr;
    // Applies to each phase (connecting, then any wait without data); 0 or
    // less means no limit of our own.
    int timeoutMs = 60000;
    // Without a stream: the whole exchange ends with an error after this many
    // milliseconds; 0 or less: no deadline.
    int textDeadlineMs = kHttpTextDeadlineMs;
    // With a stream: the exchange ends with an error when fewer than
    // minRateBytesPerSecond arrive per second over minRateWindowSeconds; 0:
    // no lower bound.
    long minRateBytesPerSecond = kHttpMinRateBytesPerSecond;
    long minRateWindowSeconds = kHttpMinRateWindowSeconds;
    bool compress = false;  // ask for a gzip reply
    QString contentType{};  // sent only when not blank
    QString authHeader{};   // Authorization; left out when empty
    // One "Name=value" request header a line; a line without a name sets
    // nothing.
    QString additionalHeaders{};
    // A 200 body goes into responseStream as it arrives instead of being held
    // in memory first: for large downloads into a file. The stream must be
    // open for writing. A failure after the first body bytes then raises
    // nrv::Error and leaves what arrived in the stream, so the caller writes
    // to a scratch file and throws it away on an error.
    bool streamBody = false;
    // When set, receives the reply's HTTP status, or 0 when no reply arrived
    // (the reason is then errorStr).
    int* status = nullptr;
};

// GET url. Request headers, in this order and each replacing an earlier one
// of the same name: the lines of additionalHeaders, Authorization,
// Content-Type, Accept-Encoding ("gzip" when compress, else sent empty). A
// gzip or deflate reply is always decoded.
//
// Status 200: with a stream, the body is written into it from its current
// position and the stream is set back to position 0, and the result is empty;
// without one, the result is the body decoded as UTF-8. A stream that is not
// open is opened read-write. Any other status: empty result, errorStr = the
// body as UTF-8. A failed exchange: empty result, errorStr = the client's
// message. Bodies read as text (no stream, or another status) may be at most
// kHttpMaxTextBytes (or the overall limit when that is smaller); a longer one
// fails the exchange with a message saying so.
QString httpGet(const QString& url, QString& errorStr, const HttpRequestOptions& options = {});

// The reply as text; empty on any failure, whose reason is dropped.
QString httpGetText(const QString& url);

// The reply into responseStream; httpHeaders is the Authorization value.
// With showError, a failure whose reason is not blank is shown in an error box.
// The defaults are the values every caller in the program passes.
QString httpGetStream(const QString& url, QIODevice& responseStream,
                      const QString& httpHeaders = QString(), bool showError = false,
                      const QString& contentType = QStringLiteral("text/plain"),
                      bool compress = true, int timeoutMs = 60000);

}  // namespace nrv
