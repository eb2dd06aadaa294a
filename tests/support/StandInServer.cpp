/*
 * Runs loopback HTTP and HTTPS servers inside the test process, so that client code can be tested
 * against replies the test chooses. A request first reaches the pre-routing handler, which records
 * it and, where a reply is set for its path, answers with that; otherwise the content, API, byte
 * and gzip routes serve it. Handlers run on the server's threads while the test changes their
 * tables, so both sides take Impl's mutex, and handlers release it before they wait. RawServer
 * works on plain sockets instead, for connections that stay silent, close at once or have their
 * request head captured as sent.
 */
#include "StandInServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "RunFolder.h"

namespace nrv::test {

namespace {

std::string readFileBytes(const QString& path, bool* found = nullptr) {
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    // A missing file and an empty one both give an empty string; only found tells them apart.
    if (found) *found = ok;
    if (!ok) return {};
    const QByteArray data = f.readAll();
    return std::string(data.constData(), size_t(data.size()));
}

// Turns a failed step into an exception that names it, such as "test certificates: sign".
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates from which the key identifiers are worked out: "hash"
    // reads the subject's public key and "keyid" the issuer's identifier. The public key must
    // therefore be set before this is called, and the issuer must already carry its own
    // identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// issuer == nullptr makes a self-signed authority.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The version field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the number positive within its 16 bytes; a first byte of 0xF3
    // becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Valid from an hour ago, so that a slightly late clock does not find it not yet valid, until
    // 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("norvaneconfig tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    const bool authority = issuer == nullptr;
    // An authority is its own issuer. The subject name has to be complete by now, because the
    // issuer name is copied from it.
    X509* signer = authority ? cert : issuer;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients compare the host they connect to with these names. baseUrl() uses the address,
        // so the IP entry is the one that matters there.
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's length, or 0 on failure.
    check(X509_sign(cert, authority ? key : issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

QString writePem(const QString& dir, const char* name, X509* cert) {
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    check(bio != nullptr, "write PEM");
    check(PEM_write_bio_X509(bio, cert) == 1, "PEM_write_bio_X509");
    BIO_free(bio);
    return path;
}

// The certificates' folder, made once per run.
QString certificateDir() {
    // If the folder cannot be made, the exception leaves the static uninitialised and the next
    // call tries again.
    static const QString dir = [] {
        const QString d = runFolder() + QStringLiteral("/certificates");
        check(QDir().mkpath(d), "certificate folder");
        return d;
    }();
    return dir;
}

std::string lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A 1 MiB block that cycles through 53 characters, from 'A' to 'u'. The cycle does not divide the
// block evenly: it ends on 'X', and a repeated block starts again at 'A'.
const std::string& pattern() {
    static const std::string block = [] {
        std::string b(size_t(1) << 20, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = char('A' + i % 53);
        return b;
    }();
    return block;
}

}  // namespace

QString sourcePath(const QString& relative) {
    // The environment variable wins over the folder compiled in, so a built test can be pointed at
    // another source tree.
    QString root = qEnvironmentVariable("NRV_TEST_SOURCE_DIR");
    if (root.isEmpty()) root = QStringLiteral(NRV_SOURCE_DIR);
    return QDir(root).filePath(relative);
}

std::string gzipCompress(const std::string& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the whole result, so one deflate call with Z_FINISH has to reach
    // the end of the stream; any other result is an error.
    std::string out(deflateBound(&zs, uLong(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// ---------------------------------------------------------------- certificates

TestCertificates& TestCertificates::instance() {
    static TestCertificates certs;
    return certs;
}

// Makes two authorities and a server certificate signed by the first. A client that trusts only
// other-ca.pem therefore has to refuse the server, while one that trusts test-ca.pem can accept
// it. Only the certificates go to files; the private keys stay in memory.
TestCertificates::TestCertificates() {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* otherKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    check(caKey && otherKey && serverKey, "key generation");
    X509* ca = makeCertificate(caKey, "norvaneconfig test CA", nullptr, nullptr);
    X509* other = makeCertificate(otherKey, "unrelated test CA", nullptr, nullptr);
    X509* server = makeCertificate(serverKey, "127.0.0.1", ca, caKey);
    caFile_ = writePem(certificateDir(), "test-ca.pem", ca);
    otherCaFile_ = writePem(certificateDir(), "other-ca.pem", other);
    X509_free(ca);
    X509_free(other);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(otherKey);
    // The server's certificate and key live as long as the process.
    serverCert_ = server;
    serverKey_ = serverKey;
}

// ---------------------------------------------------------------- requests

bool ReceivedRequest::hasHeader(const std::string& lowerName) const {
    // record() stores names in lower case and the comparison is exact, so "content-type" is found
    // and "Content-Type" is not.
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first == lowerName; });
}

std::string ReceivedRequest::header(const std::string& lowerName) const {
    // The list is sorted by name and then value, so of several headers with one name this gives
    // the lowest value, not the first one sent. An absent header and an empty one both give an
    // empty string; hasHeader() tells them apart.
    for (const auto& h : headers)
        if (h.first == lowerName) return h.second;
    return {};
}

// ---------------------------------------------------------------- server

struct StandInServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Ends waitFor() early, so that the destructor does not have to sit out a delayed reply.
    std::atomic<bool> stopping{false};

    // Guards the members below, which the test and the handler threads share.
    mutable std::mutex mutex;
    std::vector<ReceivedRequest> received;
    // Keyed by path and looked up before the built-in routes, so an entry here hides the route of
    // the same path.
    std::map<std::string, StandInReply> replies;
    std::map<std::string, std::string> contentFiles;  // path -> body; absent = 404
    // While this is empty, downloads answer 404.
    QString downloadFolder;
    std::map<std::string, std::string> databases;   // id -> password
    std::map<std::string, int> failingLockQueries;  // id -> status of its empty reply

    // Waits until done() or the server stops, at most 30 s so that a broken
    // test cannot hang the run.
    void waitFor(const std::function<bool()>& done) const {
        // done() is called about every 5 ms on the handler's thread and without the mutex, so it
        // may take the lock itself but must stand being called while the test thread works. The
        // caller is not told whether done(), the stop or the time limit ended the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopping && !done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void record(const httplib::Request& req) {
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& p : req.params) r.params.emplace(p.first, p.second);
        for (const auto& h : req.headers) r.headers.emplace_back(lower(h.first), h.second);
        // A fixed order makes the recorded headers independent of the order in which they were
        // sent.
        std::sort(r.headers.begin(), r.headers.end());
        std::lock_guard lock(mutex);
        received.push_back(std::move(r));
    }

    void answer(const StandInReply& reply, httplib::Response& res) {
        // Waiting through waitFor() lets the destructor cut the delay short. Its limit applies
        // here too: a delay of 60000 ms ends after 30 s.
        if (reply.delayHeadersMs > 0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayHeadersMs);
            waitFor([until] { return std::chrono::steady_clock::now() >= until; });
        }
        // A Slow reply is left out because it waits for its release in the middle of the body,
        // after the headers have gone.
        if (reply.release && reply.kind != StandInReply::Kind::Slow) waitFor(reply.release);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        switch (reply.kind) {
            case StandInReply::Kind::Plain:
                res.set_content(reply.body, reply.contentType);
                break;
            case StandInReply::Kind::Gzip:
                // Not a text type, so that the server does not compress again.
                res.set_content(gzipCompress(reply.body), "application/octet-stream");
                res.set_header("Content-Encoding", "gzip");
                break;
            case StandInReply::Kind::Slow: {
                // The provider runs after answer() has returned, when the caller's reply may be
                // gone, so it shares ownership of a copy of the body.
                auto body = std::make_shared<std::string>(reply.body);
                auto release = reply.release;
                res.set_content_provider(
                    body->size(), "application/octet-stream",
                    [this, body, release](size_t offset, size_t, httplib::DataSink& sink) {
                        // A body of 10 bytes goes out as 5, the wait, then the other 5. With a
                        // single byte the half is 0, so the wait comes before anything of the body
                        // is sent.
                        const size_t half = body->size() / 2;
                        if (offset < half) return sink.write(body->data(), half);
                        if (release) waitFor(release);
                        return sink.write(body->data() + offset, body->size() - offset);
                    });
                break;
            }
            case StandInReply::Kind::Trickle: {
                auto body = std::make_shared<std::string>(reply.body);
                const int pause = reply.trickleMs;
                res.set_content_provider(
                    body->size(), "application/octet-stream",
                    [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                        // The first byte goes at once and each later one after the pause: 4 bytes
                        // at 100 ms take about 300 ms.
                        if (offset > 0) {
                            const auto until =
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
                            waitFor([until] { return std::chrono::steady_clock::now() >= until; });
                        }
                        // Returning false on a stop gives up the connection instead of trickling
                        // out the rest.
                        return !stopping && sink.write(body->data() + offset, 1);
                    });
                break;
            }
            case StandInReply::Kind::Drop: {
                auto body = std::make_shared<std::string>(reply.body);
                // The headers still announce the full length, so the client can see that the body
                // is cut: with 10 bytes and dropAfter 4 it is promised 10 and gets 4. A dropAfter
                // of 10 or more sends the whole body and drops nothing.
                const size_t dropAfter = std::min(reply.dropAfter, reply.body.size());
                res.set_content_provider(
                    body->size(), "application/octet-stream",
                    [body, dropAfter](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset < dropAfter)
                            return sink.write(body->data() + offset, dropAfter - offset);
                        return false;  // closes the connection mid-body
                    });
                break;
            }
        }
    }

    void serveBytes(const httplib::Request& req, httplib::Response& res) {
        const size_t n = size_t(std::stoull(req.get_param_value("n")));
        res.set_content_provider(n, "application/octet-stream",
                                 [n](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Sends one shared block over and over, so memory use does
                                     // not grow with n. For n = 1500000 the calls write 1048576
                                     // and then 451424 bytes.
                                     const std::string& p = pattern();
                                     const size_t take = std::min(p.size(), n - offset);
                                     return sink.write(p.data(), take);
                                 });
    }

    // A gzip stream of n zero bytes (n a multiple of 1 MiB) built from one
    // compressed 1 MiB block repeated: after a full flush deflate starts
    // afresh, so the block's compressed form is the same every time. Cheap
    // to serve however large n is.
    void serveGzipZeros(const httplib::Request& req, httplib::Response& res) {
        constexpr size_t kBlock = size_t(1) << 20;
        static const std::string compressedBlock = [] {
            z_stream zs{};
            // Negative window bits give raw deflate data without header or trailer, which can
            // stand between the gzip header and trailer written by hand below.
            deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            std::string zeros(kBlock, '\0');
            std::string out(kBlock, '\0');
            zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
            zs.avail_in = uInt(zeros.size());
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            // A full flush ends on a byte boundary and does not mark the block as last, so copies
            // can be joined end to end. Z_FINISH would end the stream after the first one.
            deflate(&zs, Z_FULL_FLUSH);
            out.resize(out.size() - zs.avail_out);
            deflateEnd(&zs);
            return out;
        }();
        // Rounds down to whole blocks: n = 2500000 gives 2 blocks, 2097152 bytes.
        const size_t blocks = size_t(std::stoull(req.get_param_value("n"))) / kBlock;
        const std::string zeros(kBlock, '\0');
        const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(kBlock));
        uLong crc = 0;
        // Combining the block's checksum with itself gives that of the full stream without running
        // over its bytes.
        for (size_t i = 0; i < blocks; ++i) crc = crc32_combine(crc, blockCrc, z_off_t(kBlock));
        auto trailer = std::make_shared<std::string>("\x03\x00", 2);  // final empty block
        // The gzip trailer holds the checksum and then the unpacked size modulo 2^32, low byte
        // first. Two blocks are 0x200000 bytes, written as 00 00 20 00.
        for (uLong v : {crc, uLong(blocks * kBlock)})
            for (int i = 0; i < 4; ++i) trailer->push_back(char((v >> (8 * i)) & 0xFF));

        res.set_header("Content-Encoding", "gzip");
        res.set_chunked_content_provider(
            "application/octet-stream",
            [blocks, trailer, sent = size_t(0)](size_t offset, httplib::DataSink& sink) mutable {
                // Offset 0 marks the first call, which writes the header and goes on to the first
                // block, or straight to the trailer when there are no blocks.
                if (offset == 0) {
                    static const char header[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
                    if (!sink.write(header, sizeof header)) return false;
                }
                // Counts blocks by itself, since the offset counts compressed bytes. Once they are
                // sent, the trailer follows and done() ends the chunked reply.
                if (sent < blocks) {
                    ++sent;
                    return sink.write(compressedBlock.data(), compressedBlock.size());
                }
                if (!sink.write(trailer->data(), trailer->size())) return false;
                sink.done();
                return true;
            });
    }

    void serveContent(const httplib::Request& req, httplib::Response& res) {
        std::string body;
        bool found = false;
        if (req.path == "/filedownload") {
            const std::string name = req.get_param_value("exename");
            // Only plain names: the stand-in never serves a file outside its folder.
            const bool plain = !name.empty() && name.find('/') == std::string::npos &&
                               name.find("..") == std::string::npos;
            // The folder is copied under the lock and the file read without it, so a large
            // download does not hold up other requests. The extension is added here: exename=setup
            // reads setup.exe.
            QString folder;
            {
                std::lock_guard lock(mutex);
                folder = downloadFolder;
            }
            if (plain && !folder.isEmpty())
                body = readFileBytes(
                    QDir(folder).filePath(QString::fromStdString(name) + QStringLiteral(".exe")),
                    &found);
            if (found) {
                res.set_content(body, "application/octet-stream");
                return;
            }
        } else {
            std::lock_guard lock(mutex);
            auto it = contentFiles.find(req.path);
            if (it != contentFiles.end()) {
                found = true;
                body = it->second;
            }
        }
        // A refused name, a missing file and content that was not loaded end in the same 404 page.
        if (!found) {
            res.status = 404;
            res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
            return;
        }
        const bool binary = req.path == "/reportupdate";
        res.set_content(body, binary ? "application/octet-stream" : "text/plain; charset=utf-8");
    }

    void serveApi(const httplib::Request& req, httplib::Response& res) {
        const std::string cmd = req.get_param_value("cmd");
        // Answered before the id check because this page belongs to no database.
        if (cmd == "admintools") {
            res.set_content("<html><body>Remote administration: " + req.get_param_value("action") +
                                "</body></html>",
                            "text/html");
            return;
        }
        if (!req.has_param("id")) {
            res.status = 400;
            res.set_content("missing id", "text/plain");
            return;
        }
        std::string password;
        {
            std::lock_guard lock(mutex);
            // Comes before the database lookup, so the id need not be registered for its lock
            // query to fail. The reply carries only the status.
            if (cmd == "configlocked" && failingLockQueries.count(req.get_param_value("id"))) {
                res.status = failingLockQueries[req.get_param_value("id")];
                return;
            }
            auto it = databases.find(req.get_param_value("id"));
            if (it == databases.end()) {
                res.status = 404;
                res.set_content("unknown database", "text/plain");
                return;
            }
            // Copied so that the replies below are built without the lock.
            password = it->second;
        }
        // A request without cmd only asks whether the database exists. With the password "abc",
        // configlocked answers 1 and verify answers 1 for cfgpass=abc alone. With an empty
        // password, configlocked answers 0 and verify also accepts a missing cfgpass, which reads
        // as empty.
        if (cmd.empty())
            res.set_content("ok", "text/plain");
        else if (cmd == "configlocked")
            res.set_content(password.empty() ? "0" : "1", "text/plain");
        else if (cmd == "verify")
            res.set_content(req.get_param_value("cfgpass") == password ? "1" : "0", "text/plain");
        else {
            res.status = 400;
            res.set_content("unknown command", "text/plain");
        }
    }
};

StandInServer::StandInServer(Scheme scheme) : d_(std::make_unique<Impl>()), scheme_(scheme) {
    if (scheme == Scheme::Https) {
        TestCertificates& certs = TestCertificates::instance();
        d_->server = std::make_unique<httplib::SSLServer>(
            static_cast<X509*>(certs.serverCert()), static_cast<EVP_PKEY*>(certs.serverKey()));
    } else {
        d_->server = std::make_unique<httplib::Server>();
    }
    if (!d_->server->is_valid()) throw std::runtime_error("stand-in server is not valid");
    // The handlers hold the Impl pointer, which stays valid while they run because the destructor
    // joins the server's thread before Impl goes.
    Impl* d = d_.get();
    d->server->set_pre_routing_handler([d](const httplib::Request& req, httplib::Response& res) {
        // Recording comes before routing, so requests that end in a 404 are listed too.
        d->record(req);
        StandInReply reply;
        {
            std::lock_guard lock(d->mutex);
            auto it = d->replies.find(req.path);
            if (it == d->replies.end()) return httplib::Server::HandlerResponse::Unhandled;
            // Copied so that the lock is free while answer() waits; the test can go on setting
            // replies and reading requests.
            reply = it->second;
        }
        d->answer(reply, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const char* path :
         {"/exeversion", "/exeupdatedata", "/filedownload", "/templatedata", "/reportupdate"})
        d->server->Get(path, [d](const httplib::Request& req, httplib::Response& res) {
            d->serveContent(req, res);
        });
    d->server->Get("/api", [d](const httplib::Request& req, httplib::Response& res) {
        d->serveApi(req, res);
    });
    d->server->Get("/bytes", [d](const httplib::Request& req, httplib::Response& res) {
        d->serveBytes(req, res);
    });
    d->server->Get("/gzipzeros", [d](const httplib::Request& req, httplib::Response& res) {
        d->serveGzipZeros(req, res);
    });

    // Binding here, before the thread starts, lets the constructor report a failure and makes the
    // port known to baseUrl().
    port_ = d->server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("stand-in server cannot bind");
    // The constructor then waits until the server runs, so a test can send its first request as
    // soon as it has the object.
    d->thread = std::thread([d] { d->server->listen_after_bind(); });
    while (!d->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandInServer::~StandInServer() {
    // Set before stop() and join(), as a handler inside waitFor() would otherwise hold the join
    // for up to 30 s.
    d_->stopping = true;
    d_->server->stop();
    if (d_->thread.joinable()) d_->thread.join();
}

QString StandInServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(scheme_ == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

void StandInServer::loadContentFixtures(const QString& folder) {
    const std::pair<const char*, const char*> files[] = {
        {"/exeversion", "exeversion.txt"},
        {"/exeupdatedata", "exeupdatedata.json"},
        {"/templatedata", "templatedata.sql"},
        {"/reportupdate", "reportupdate.bin"},
    };
    std::lock_guard lock(d_->mutex);
    // A file that is not in the folder is skipped: its path keeps the body loaded earlier, or goes
    // on answering 404.
    for (const auto& [path, file] : files) {
        bool found = false;
        std::string body = readFileBytes(QDir(folder).filePath(QString::fromLatin1(file)), &found);
        if (found) d_->contentFiles[path] = std::move(body);
    }
}

void StandInServer::setDownloadFolder(const QString& folder) {
    std::lock_guard lock(d_->mutex);
    d_->downloadFolder = folder;
}

void StandInServer::failLockQuery(const std::string& id, int status) {
    std::lock_guard lock(d_->mutex);
    // Stays in force for the server's lifetime; adding the database afterwards does not lift it.
    d_->failingLockQueries[id] = status;
}

void StandInServer::addRemoteDatabase(const std::string& id, const std::string& password) {
    std::lock_guard lock(d_->mutex);
    // An empty password makes an unlocked database, and adding an id again replaces its password.
    d_->databases[id] = password;
}

void StandInServer::loadRemoteDatabases(const QString& file) {
    const QList<QByteArray> lines = QByteArray::fromStdString(readFileBytes(file)).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // Splits at the first equals sign: "ab=c=d" gives the id "ab" and the password "c=d", and
        // "ab=" gives an empty password. Lines without a sign or without an id are skipped. Spaces
        // are trimmed only at the ends of the line, not around the sign.
        const qsizetype eq = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#') || eq <= 0) continue;
        addRemoteDatabase(line.left(eq).toStdString(), line.mid(eq + 1).toStdString());
    }
}

void StandInServer::setReply(const std::string& path, StandInReply reply) {
    std::lock_guard lock(d_->mutex);
    // Replaces an earlier reply for the path; a request already being answered keeps the copy it
    // took.
    d_->replies[path] = std::move(reply);
}

std::vector<ReceivedRequest> StandInServer::requests() const {
    std::lock_guard lock(d_->mutex);
    return d_->received;
}

ReceivedRequest StandInServer::lastRequest() const {
    std::lock_guard lock(d_->mutex);
    // Without a request this is an empty ReceivedRequest, so a test that must tell the difference
    // looks at requests().
    return d_->received.empty() ? ReceivedRequest{} : d_->received.back();
}

void StandInServer::clearRequests() {
    std::lock_guard lock(d_->mutex);
    // Clears only the record; replies, content and databases stay as set.
    d_->received.clear();
}

// ---------------------------------------------------------------- raw server

RawServer::RawServer(Mode mode) : mode_(mode) {
    // SOCK_CLOEXEC keeps programs started by the tests from inheriting the socket and holding it
    // open.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("raw server cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket that run() polls is listening.
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    stop_ = true;
    // run() looks at stop_ at least every 20 ms or so, which keeps this join short. After it no
    // other thread touches held_, so the loop below needs no lock.
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listenFd_);
}

QString RawServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

std::vector<std::string> RawServer::captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

void RawServer::run() {
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The time limit brings the loop back to its stop_ check even when nobody connects.
        if (::poll(&pfd, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (mode_ == Mode::Silent) {
            std::lock_guard lock(mutex_);
            // Kept open and unanswered until the destructor, so the client has to run into its own
            // time limit.
            held_.push_back(fd);
            continue;
        }
        if (mode_ == Mode::Close) {
            ::close(fd);
            continue;
        }
        std::string head;
        char buf[4096];
        // The blank line that ends the head may arrive split over two reads, so the whole text is
        // searched each time. Connections are served one after another, and the next waits until
        // this one is done.
        while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd rfd{fd, POLLIN, 0};
            if (::poll(&rfd, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // The client closed or the read failed; what has arrived so far is still captured.
            if (n <= 0) break;
            head.append(buf, size_t(n));
        }
        {
            std::lock_guard lock(mutex_);
            // Stored before the reply is written, so a client that has its reply can count on
            // finding the request in captured().
            captured_.push_back(head);
        }
        static const char reply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\nok";
        // One byte less than the array, to leave out its terminating zero.
        [[maybe_unused]] const ssize_t w = ::write(fd, reply, sizeof reply - 1);
        ::close(fd);
    }
}

int unusedLoopbackPort() {
    // Binds to port 0 to have the system pick a free port, then closes the socket without ever
    // listening. Connecting to that port is then refused, as long as no other program takes it;
    // nothing reserves it after the return.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace nrv::test
