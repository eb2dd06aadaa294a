#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

namespace nrv {

// Every exchange with a web server is one GET made through these routines.
// A server that cannot be reached or answers with anything but 200 is not an
// error for the caller: it gets an empty result (and an untouched stream), and
// the reason only through FHttpGet's errorStr.
//
// What does raise nrv::Error: a failure after the reply's status and headers
// have arrived (the connection drops or stalls mid-body, a corrupt gzip body)
// and a failure to store the body in the caller's stream. The caller's stream
// is left untouched in those cases too.

// Largest reply body, after gzip/deflate decoding, that an exchange accepts.
// A bigger body (or a gzip bomb that inflates past it) fails the exchange with
// an error text instead of exhausting memory. Generous: the largest thing the
// program fetches is a program file of a few hundred megabytes.
inline constexpr qint64 kHttpMaxBodyBytes = qint64(1) << 30;

// Sets the limit in force for the rest of the process (for a setting, or a
// machine with little memory); 0 or less restores kHttpMaxBodyBytes.
void setHttpMaxBodyBytes(qint64 bytes);
qint64 httpMaxBodyBytes();

// Environment variable naming a PEM file of certificate authorities that are
// trusted in addition to the system's store (for a content server or remote
// service behind a private authority). Unset or empty: the system store only.
inline constexpr char kHttpExtraCaEnv[] = "NORVANE_EXTRA_CA_FILE";

// Overrides kHttpExtraCaEnv for the rest of the process (for a setting read
// from the program's ini file); an empty path falls back to the environment.
void setHttpExtraCaFile(const QString& path);
// The extra certificate authority file in force, or empty text.
QString httpExtraCaFile();

// GET url. Request headers, in this order and each replacing an earlier one
// of the same name: one per line of additionalHeaders ("Name=value"; a line
// without a name sets nothing), Authorization (authHeader; left out when
// empty), Content-Type (only when contentType is not blank), Accept-Encoding
// ("gzip" when compress, else sent empty). A gzip or deflate reply is always
// decoded. timeoutMs applies to each phase (connecting, then any wait without
// data); 0 or less means no limit of our own.
//
// Status 200: with a stream, the body is written into it from its current
// position and the stream is set back to position 0, and the result is empty;
// without one, the result is the body decoded as UTF-8. A stream that is not
// open is opened read-write. Any other status: empty result, errorStr = the
// body as UTF-8. A failed exchange: empty result, errorStr = the client's
// message.
QString FHttpGet(const QString& url, QString& errorStr, QIODevice* responseStream, int timeoutMs,
                 bool compress, const QString& contentType, const QString& authHeader,
                 const QString& additionalHeaders);

// The reply as text; empty on any failure, whose reason is dropped.
QString HttpGet(const QString& url);

// The reply into responseStream; httpHeaders is the Authorization value.
// With showError, a failure whose reason is not blank is shown in an error box.
// The defaults are the values every caller in the program passes.
QString HttpGetStream(const QString& url, QIODevice& responseStream,
                      const QString& httpHeaders = QString(), bool showError = false,
                      const QString& contentType = QStringLiteral("text/plain"),
                      bool compress = true, int timeoutMs = 60000);

}  // namespace nrv
