#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nrv::test {

// Absolute path of a file in the source tree (tests find their fixtures so).
QString sourcePath(const QString& relative);

// A test certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it, generated once per test process with OpenSSL.
// otherCaFile() is an unrelated authority that signed nothing we serve.
class TestCertificates {
public:
    static TestCertificates& instance();
    QString caFile() const { return caFile_; }
    QString otherCaFile() const { return otherCaFile_; }
    void* serverCert() const { return serverCert_; }  // X509*
    void* serverKey() const { return serverKey_; }    // EVP_PKEY*

private:
    TestCertificates();
    QString caFile_;
    QString otherCaFile_;
    void* serverCert_ = nullptr;
    void* serverKey_ = nullptr;
};

// One scripted reply of the stand-in server.
struct StandInReply {
    enum class Kind {
        Plain,    // body as it is (text/* bodies are gzipped by the server when asked)
        Gzip,     // body gzip-compressed here, sent with Content-Encoding: gzip
        Slow,     // first half of the body, then a wait until release() is true
        Drop,     // Content-Length of the whole body, then the connection closes
                  // after dropAfter bytes
        Trickle,  // Content-Length of the whole body, then one byte every
                  // trickleMs until the client gives up or the body is sent
    };
    StandInReply() = default;
    StandInReply(int code, std::string content, std::string type = "text/plain")
        : status(code), body(std::move(content)), contentType(std::move(type)) {}

    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    Kind kind = Kind::Plain;
    // Slow: the rest of the body goes once this is true; other kinds: the
    // reply goes once it is true. Given up after 30 s.
    std::function<bool()> release;
    size_t dropAfter = 0;    // Drop
    int trickleMs = 50;      // Trickle
    int delayHeadersMs = 0;  // wait this long before answering at all
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply
};

// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, sorted
    bool hasHeader(const std::string& lowerName) const;
    std::string header(const std::string& lowerName) const;
};

// In-process HTTP or HTTPS server on 127.0.0.1 with an ephemeral port
// (cpp-httplib). It answers:
//  - the content server's requests /exeversion, /exeupdatedata,
//    /filedownload?exename=NAME (NAME.exe from the download folder),
//    /templatedata?templatename=basedata and /reportupdate from fixture files;
//  - the remote database service's /api?id=ID[&cmd=configlocked|verify&cfgpass=P]
//    for the databases added, and /api?cmd=admintools pages;
//  - /bytes?n=N: N bytes of a fixed pattern, streamed (for large downloads);
//  - /gzipzeros?n=N: N zero bytes (a multiple of 1 MiB), gzip-encoded;
//  - any path given a scripted reply with setReply (status, empty, gzip,
//    slow, dropped).
class StandInServer {
public:
    enum class Scheme { Http, Https };

    explicit StandInServer(Scheme scheme = Scheme::Http);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing "/".
    QString baseUrl() const;
    QString url(const QString& pathAndQuery) const { return baseUrl() + pathAndQuery; }

    // Content-server fixtures: a folder holding exeversion.txt,
    // exeupdatedata.json, templatedata.sql and reportupdate.bin (each
    // optional; a missing one answers 404), and the folder of programs that
    // /filedownload serves.
    void loadContentFixtures(const QString& folder);
    void setDownloadFolder(const QString& folder);

    // Remote service: a database id it knows, locked when password is not empty.
    void addRemoteDatabase(const std::string& id, const std::string& password = std::string());
    // Reads "id=password" lines (password may be empty) from a fixture file.
    void loadRemoteDatabases(const QString& file);
    // The lock query for this database id is answered with an empty body and
    // this status: 500 as a service that breaks between two requests would,
    // 200 as one that says nothing of a lock.
    void failLockQuery(const std::string& id, int status = 500);

    // Answers path (without query) with reply from now on, before any route.
    void setReply(const std::string& path, StandInReply reply);

    // Every request in order; target holds the query exactly as sent, still
    // percent-encoded.
    std::vector<ReceivedRequest> requests() const;
    ReceivedRequest lastRequest() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    int port_ = 0;
    Scheme scheme_;
};

// A bare TCP server on 127.0.0.1 for what an HTTP library server cannot do:
//  - Capture: records the raw request bytes (headers in wire order) and
//    answers 200 with body "ok";
//  - Silent: accepts connections and never answers;
//  - Close: accepts and closes at once, before any reply.
class RawServer {
public:
    enum class Mode { Capture, Silent, Close };
    explicit RawServer(Mode mode);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;
    // Raw request heads received so far (up to and including the blank line).
    std::vector<std::string> captured() const;

private:
    void run();
    Mode mode_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> captured_;
    std::vector<int> held_;
};

// A loopback port on which nothing listens (bound once, then released).
int unusedLoopbackPort();

// gzip (RFC 1952) of data, for fixtures and scripted replies.
std::string gzipCompress(const std::string& data);

}  // namespace nrv::test
