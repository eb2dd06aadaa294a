#pragma once

#include <QString>

class QIODevice;

namespace nrv {

// The requests made to the vendor's content server, each address built here
// and nowhere else. The base URL (scheme and server, no trailing "/") comes
// from the program's settings. Query values are percent-encoded, so a value
// from the command line or from a server reply cannot add parameters of its
// own; names, digits and dots travel unchanged.
//
// Every fetch follows the HTTP routines' rules: nothing is raised for an
// unreachable server or another status, the caller simply gets an empty
// result or stream.
class ContentServer {
public:
    explicit ContentServer(const QString& baseUrl);

    const QString& baseUrl() const { return base_; }

    // A blank major version is sent as "0"; the minor version is always 0.
    QString exeVersionUrl(const QString& majorVersion) const;
    QString exeUpdateDataUrl(const QString& majorVersion) const;
    // exeName without ".exe".
    QString fileDownloadUrl(const QString& exeName) const;
    QString templateDataUrl() const;
    // dbVersionText is the database version as text, as the caller formats it.
    QString reportUpdateUrl(const QString& dbVersionText) const;

    // The version reply: name=value lines ("exeversion", "dbversion",
    // "Description"). failure, when given, receives why nothing came back
    // (see failureText), or empty text when the server answered.
    QString fetchExeVersion(const QString& majorVersion, QString* failure = nullptr) const;
    // The utility list, one table in the document format.
    void fetchExeUpdateData(const QString& majorVersion, QIODevice& stream,
                            QString* failure = nullptr) const;
    // The program file, byte for byte.
    void fetchFileDownload(const QString& exeName, QIODevice& stream) const;
    // The same written into an open file as it arrives, never held in memory
    // whole. Nothing written means nothing could be fetched; a failure after
    // the first bytes raises nrv::Error and the file holds a part.
    void downloadFile(const QString& exeName, QIODevice& file, QString* failure = nullptr) const;

    // Why an exchange brought nothing, in words for the user: the server's
    // status ("the content server answered 404 Not Found") or the
    // connection's error ("the content server could not be reached: …").
    // Empty for status 200.
    static QString failureText(int status, const QString& errorStr);
    // The base-data script.
    void fetchTemplateData(QIODevice& stream) const;
    // The report data set in the memory table stream format. A set larger
    // than the reply limit raises nrv::Error saying so, with the limit.
    void fetchReportUpdate(const QString& dbVersionText, QIODevice& stream) const;

private:
    QString base_;
};

}  // namespace nrv
