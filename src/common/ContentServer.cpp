/*
 * Builds the content server's addresses and runs each request through httpGet, leaving the caller
 * with reply text, a filled stream or a sentence on what failed. fetchInto serves the plain stream
 * fetches, while downloadFile writes to its file as bytes arrive and fetchReportUpdate inspects
 * the raw error text itself. The base address, set at construction, is the only state, so fetches
 * may come in any order.
 */
#include "common/ContentServer.h"

#include <QIODevice>
#include <QUrl>

#include "common/Error.h"
#include "common/Http.h"

namespace nrv {

namespace {

// Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing: "7&x=1" becomes
// "7%26x%3D1" and stays one value.
QString queryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Only a blank value is replaced; any other is passed on untrimmed, so " 7" is sent as "%207".
QString majorOrZero(const QString& majorVersion) {
    return majorVersion.trimmed().isEmpty() ? QStringLiteral("0") : majorVersion;
}

// Every stream request of the content server is made the same way.
void fetchInto(const QString& url, QIODevice& stream, QString* failure = nullptr) {
    QString error;
    int status = 0;
    HttpRequestOptions options;
    // Without streamBody the body is gathered in memory and written here only after a complete 200
    // reply, then the stream is rewound; another status leaves it untouched.
    options.responseStream = &stream;
    // Limits connecting and each silence after that, not the whole transfer, which may run past a
    // minute while bytes keep arriving.
    options.timeoutMs = 60000;
    options.compress = true;
    options.contentType = QStringLiteral("text/plain");
    options.status = &status;
    httpGet(url, error, options);
    // Not reached when httpGet throws, as it does when a reply breaks off after its headers; the
    // caller's text then keeps its old value.
    if (failure) *failure = ContentServer::failureText(status, error);
}

// A status not listed gives empty text, and failureText then shows the number alone, as in
// "answered 418".
QString reasonPhrase(int status) {
    switch (status) {
        case 400:
            return QStringLiteral("Bad Request");
        case 401:
            return QStringLiteral("Unauthorized");
        case 403:
            return QStringLiteral("Forbidden");
        case 404:
            return QStringLiteral("Not Found");
        case 500:
            return QStringLiteral("Internal Server Error");
        case 502:
            return QStringLiteral("Bad Gateway");
        case 503:
            return QStringLiteral("Service Unavailable");
        case 504:
            return QStringLiteral("Gateway Timeout");
        default:
            return {};
    }
}

}  // namespace

// Each address method adds its own leading slash, so all trailing ones are dropped here.
ContentServer::ContentServer(const QString& baseUrl) : base_(baseUrl) {
    while (base_.endsWith(u'/')) base_.chop(1);
}

QString ContentServer::exeVersionUrl(const QString& majorVersion) const {
    return base_ + QStringLiteral("/exeversion?exename=norvane&majorversion=") +
           queryValue(majorOrZero(majorVersion)) + QStringLiteral("&minorversion=0");
}

QString ContentServer::exeUpdateDataUrl(const QString& majorVersion) const {
    return base_ + QStringLiteral("/exeupdatedata?majorversion=") +
           queryValue(majorOrZero(majorVersion)) + QStringLiteral("&minorversion=0");
}

QString ContentServer::fileDownloadUrl(const QString& exeName) const {
    return base_ + QStringLiteral("/filedownload?exename=") + queryValue(exeName);
}

QString ContentServer::templateDataUrl() const {
    return base_ + QStringLiteral("/templatedata?templatename=basedata");
}

QString ContentServer::reportUpdateUrl(const QString& dbVersionText) const {
    return base_ + QStringLiteral("/reportupdate?majorversion=") + queryValue(dbVersionText);
}

// With a status other than 200, errorStr holds the reply's body, so it is left out of the
// sentence.
QString ContentServer::failureText(int status, const QString& errorStr) {
    if (status == 200) return {};
    if (status > 0) {
        const QString phrase = reasonPhrase(status);
        return QStringLiteral("the content server answered %1%2")
            .arg(status)
            .arg(phrase.isEmpty() ? QString() : QLatin1Char(' ') + phrase);
    }
    const QString why = errorStr.trimmed();
    return why.isEmpty() ? QStringLiteral("the content server could not be reached")
                         : QStringLiteral("the content server could not be reached: %1").arg(why);
}

QString ContentServer::fetchExeVersion(const QString& majorVersion, QString* failure) const {
    QString error;
    int status = 0;
    HttpRequestOptions options;
    options.status = &status;
    const QString reply = httpGet(exeVersionUrl(majorVersion), error, options);
    if (failure) *failure = failureText(status, error);
    return reply;
}

void ContentServer::fetchExeUpdateData(const QString& majorVersion, QIODevice& stream,
                                       QString* failure) const {
    fetchInto(exeUpdateDataUrl(majorVersion), stream, failure);
}

void ContentServer::fetchFileDownload(const QString& exeName, QIODevice& stream) const {
    fetchInto(fileDownloadUrl(exeName), stream);
}

// The file must already be open for writing, or httpGet throws. Only a 200 body reaches it; the
// text of an error reply is kept apart.
void ContentServer::downloadFile(const QString& exeName, QIODevice& file, QString* failure) const {
    QString error;
    int status = 0;
    HttpRequestOptions options;
    options.status = &status;
    options.responseStream = &file;
    options.streamBody = true;
    options.compress = true;
    options.contentType = QStringLiteral("text/plain");
    options.timeoutMs = 60000;
    httpGet(fileDownloadUrl(exeName), error, options);
    if (failure) *failure = failureText(status, error);
}

void ContentServer::fetchTemplateData(QIODevice& stream) const {
    fetchInto(templateDataUrl(), stream);
}

void ContentServer::fetchReportUpdate(const QString& dbVersionText, QIODevice& stream) const {
    QString failure;
    HttpRequestOptions options;
    options.responseStream = &stream;
    options.compress = true;
    options.contentType = QStringLiteral("text/plain");
    options.timeoutMs = 60000;
    // As the body is not streamed, an oversized one comes back as error text with the stream still
    // empty. The test below depends on the wording of limitText in Http.cpp, so the two must
    // change together.
    httpGet(reportUpdateUrl(dbVersionText), failure, options);
    // A set too large to take is not a set that was never published: the
    // user must learn that it exists and why it was not loaded.
    if (stream.size() == 0 && failure.contains(QLatin1String("larger than the limit")))
        throw Error(QStringLiteral("The report set for version %1 is larger than the limit of %2 "
                                   "bytes and was not loaded")
                        .arg(dbVersionText)
                        .arg(httpMaxBodyBytes()));
}

}  // namespace nrv
