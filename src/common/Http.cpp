#include "common/Http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "common/Error.h"
#include "common/Prompts.h"

namespace nrv {

namespace {

// The body is copied into the caller's stream in blocks of this size.
constexpr qint64 kBlockBytes = qint64(1) << 20;
// Pending events are processed at most this often while a transfer runs, so
// that a fast download is not slowed down by repainting.
constexpr qint64 kEventIntervalMs = 20;

QMutex& extraCaMutex() {
    static QMutex m;
    return m;
}
QString& extraCaOverride() {
    static QString path;
    return path;
}

HttpWaitHook& waitHook() {
    static HttpWaitHook hook;
    return hook;
}

std::atomic<qint64>& maxBodyOverride() {
    static std::atomic<qint64> bytes{0};
    return bytes;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one exchange, shared with libcurl's callbacks.
struct Exchange {
    CURL* curl = nullptr;
    QByteArray body;
    // True once the final reply's status line and headers are in: from then on
    // a failure belongs to reading the body, not to sending the request.
    bool headersDone = false;
    // The body goes straight to this device (streamed 200 replies only).
    QIODevice* sink = nullptr;
    bool streaming = false;
    qint64 streamed = 0;
    // Set when a callback stopped the transfer for a reason of our own.
    QString stopReason;
    QString clientError;  // a failure of the transfer machinery itself
    QElapsedTimer sinceEvents;
    qint64 maxBody = kHttpMaxBodyBytes;
    // A reply that is not 200 is read as text whatever the caller wanted.
    qint64 maxTextBody = kHttpMaxTextBytes;
    // Time-out of the phases after connecting: how long the exchange may go
    // without anything arriving. The clock restarts when the request goes
    // out and whenever a header line or body bytes come in.
    qint64 idleLimitMs = 0;
    QElapsedTimer sinceActivity;
    bool idleTimedOut = false;
    // Overall limit of the exchange (text replies), from the start.
    qint64 deadlineMs = 0;
    QElapsedTimer sinceStart;
    bool deadlineMissed = false;
    // The minimum rate in force (downloads), for the message.
    long minRate = 0;
    long minRateWindow = 0;
};

QString limitText(qint64 limit) {
    return QStringLiteral("The server's reply is larger than the limit of %1 bytes").arg(limit);
}

// Touching a large fresh buffer page by page is what a big download costs
// most; huge pages cut the number of page faults by a factor of 512 where
// the kernel offers them on request.
void adviseLargeBuffer(QByteArray& buffer) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHuge = quintptr(2) << 20;
    if (buffer.capacity() < qsizetype(4 * kHuge)) return;
    const quintptr from = (quintptr(buffer.data()) + kHuge - 1) & ~(kHuge - 1);
    const quintptr to = (quintptr(buffer.data()) + quintptr(buffer.capacity())) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
#endif
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t len = size * count;
    ex->sinceActivity.restart();
    const bool blankLine = len == 0 || (len <= 2 && (data[0] == '\r' || data[0] == '\n'));
    if (!blankLine) return len;
    long code = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return len;  // end of an interim (1xx) reply
    ex->headersDone = true;
    if (code != 200) ex->maxBody = std::min(ex->maxBody, ex->maxTextBody);
    ex->streaming = ex->sink && code == 200;
    curl_off_t declared = -1;
    curl_easy_getinfo(ex->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > ex->maxBody) {
        ex->stopReason = limitText(ex->maxBody);
        return 0;
    }
    // One allocation of the announced size; the memory is only taken up as
    // the body arrives, so a length that lies costs nothing.
    if (declared > 0) {
        try {
            ex->body.reserve(qsizetype(declared));
            adviseLargeBuffer(ex->body);
        } catch (const std::bad_alloc&) {
            ex->stopReason = QStringLiteral("Not enough memory for the server's reply");
            return 0;
        }
    }
    return len;
}

QString inflationText(qint64 decoded, qint64 received) {
    return QStringLiteral(
               "The server's compressed reply expands to more than %1 times its size (%2 bytes "
               "from %3 received); it is refused")
        .arg(kHttpMaxInflation)
        .arg(decoded)
        .arg(received);
}

// A gzip bomb: the decoded body outgrows what arrived on the wire by far more
// than any real reply does. libcurl counts the received body bytes before it
// decodes them.
bool inflatesTooMuch(Exchange& ex, qint64 decoded) {
    if (decoded <= kHttpInflationFloorBytes) return false;
    curl_off_t received = 0;
    curl_easy_getinfo(ex.curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    if (decoded <= qint64(received) * kHttpMaxInflation) return false;
    ex.stopReason = inflationText(decoded, qint64(received));
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t len = size * count;
    ex->sinceActivity.restart();
    if (inflatesTooMuch(*ex,
                        (ex->streaming ? ex->streamed : qint64(ex->body.size())) + qint64(len)))
        return 0;
    if (ex->streaming) {
        if (ex->streamed + qint64(len) > ex->maxBody) {
            ex->stopReason = limitText(ex->maxBody);
            return 0;
        }
        if (ex->sink->write(data, qint64(len)) != qint64(len)) {
            ex->stopReason = QStringLiteral("The server's reply cannot be stored: %1")
                                 .arg(ex->sink->errorString());
            return 0;
        }
        ex->streamed += qint64(len);
        return len;
    }
    if (qint64(ex->body.size()) + qint64(len) > ex->maxBody) {
        ex->stopReason = limitText(ex->maxBody);
        return 0;
    }
    try {
        const qsizetype needed = ex->body.size() + qsizetype(len);
        if (needed > ex->body.capacity()) {
            // Grown here rather than by append(), which copies into a new
            // block each time; reserve() reallocates in place, and the
            // kernel moves large blocks without copying them.
            ex->body.reserve(std::max({needed, 2 * ex->body.capacity(), qsizetype(1) << 16}));
            adviseLargeBuffer(ex->body);
        }
        ex->body.append(data, qsizetype(len));
    } catch (const std::bad_alloc&) {
        ex->stopReason = QStringLiteral("Not enough memory for the server's reply");
        return 0;
    }
    return len;
}

// The exchange runs on the user-interface thread; letting pending events
// through keeps the window painted while it waits. By default user input
// stays queued until the call returns, so a click cannot start a second
// operation in the middle of this one; the progress window's hook lets ESC
// through to cancel. Returns false when the exchange is to end.
bool processPendingEvents(Exchange& ex) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return true;
    if (ex.sinceEvents.isValid() && ex.sinceEvents.elapsed() < kEventIntervalMs) return true;
    bool goOn = true;
    if (const HttpWaitHook hook = waitHook())
        goOn = hook();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ex.sinceEvents.restart();
    return goOn;
}

struct MultiDeleter {
    CURL* easy;
    void operator()(CURLM* m) const {
        curl_multi_remove_handle(m, easy);
        curl_multi_cleanup(m);
    }
};

// Runs the transfer to its end. libcurl's own blocking loop wakes only about
// once a second while a server keeps quiet, which is too seldom to keep a
// window painted, so the transfer is driven here and waits at most
// kEventIntervalMs between looks at the event queue.
CURLcode runTransfer(CURL* h, Exchange& ex) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init(), MultiDeleter{h});
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLMcode mc = curl_multi_add_handle(multi.get(), h);
    for (int running = 1; mc == CURLM_OK;) {
        mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK || running == 0) break;
        if (ex.idleLimitMs > 0 && ex.sinceActivity.elapsed() > ex.idleLimitMs) {
            ex.idleTimedOut = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (ex.deadlineMs > 0 && ex.sinceStart.elapsed() > ex.deadlineMs) {
            ex.deadlineMissed = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        mc = curl_multi_poll(multi.get(), nullptr, 0, int(kEventIntervalMs), nullptr);
        if (mc == CURLM_OK && !processPendingEvents(ex)) {
            ex.stopReason = httpCancelledText();
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }
    if (mc != CURLM_OK) {
        ex.clientError = QString::fromUtf8(curl_multi_strerror(mc));
        return CURLE_FAILED_INIT;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
    return CURLE_FAILED_INIT;
}

// The connection is up and the request is about to go out.
int onConnected(void* user, char*, char*, int, int) {
    static_cast<Exchange*>(user)->sinceActivity.restart();
    return CURL_PREREQFUNC_OK;
}

bool hasLineBreak(const QByteArray& s) {
    return s.contains('\r') || s.contains('\n');
}

QByteArray readCaFile(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the certificate authority file %1: %2")
                    .arg(path, f.errorString());
        return {};
    }
    return f.readAll();
}

}  // namespace

void setHttpWaitHook(HttpWaitHook hook) {
    waitHook() = std::move(hook);
}

QString httpCancelledText() {
    return QStringLiteral("The transfer was cancelled");
}

void setHttpMaxBodyBytes(qint64 bytes) {
    maxBodyOverride() = bytes;
}

qint64 httpMaxBodyBytes() {
    const qint64 bytes = maxBodyOverride();
    return bytes > 0 ? bytes : kHttpMaxBodyBytes;
}

void setHttpExtraCaFile(const QString& path) {
    QMutexLocker lock(&extraCaMutex());
    extraCaOverride() = path;
}

QString httpExtraCaFile() {
    {
        QMutexLocker lock(&extraCaMutex());
        if (!extraCaOverride().isEmpty()) return extraCaOverride();
    }
    return qEnvironmentVariable(kHttpExtraCaEnv);
}

QString httpGet(const QString& url, QString& errorStr, const HttpRequestOptions& options) {
    QIODevice* const responseStream = options.responseStream;
    const int timeoutMs = options.timeoutMs;
    const bool compress = options.compress;
    const QString& contentType = options.contentType;
    const QString& authHeader = options.authHeader;
    const QString& additionalHeaders = options.additionalHeaders;
    errorStr.clear();
    if (options.status) *options.status = 0;
    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        errorStr = QStringLiteral("The HTTP client could not be created");
        return {};
    }
    CURL* h = curl.get();

    // Headers in the order they are set, a later setting of the same name
    // replacing the earlier value in place.
    QList<QPair<QByteArray, QByteArray>> headers;
    auto setHeader = [&headers](const QByteArray& name, const QByteArray& value) {
        for (auto& hv : headers) {
            if (qstricmp(hv.first.constData(), name.constData()) == 0) {
                hv.second = value;
                return;
            }
        }
        headers.append({name, value});
    };
    if (!additionalHeaders.trimmed().isEmpty()) {
        static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = additionalHeaders.split(kLineBreak);
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
            if (name.isEmpty()) continue;
            setHeader(name.toUtf8(), line.mid(eq + 1).toUtf8());
        }
    }
    setHeader("Authorization", authHeader.toUtf8());
    if (!contentType.trimmed().isEmpty()) setHeader("Content-Type", contentType.toUtf8());
    setHeader("Accept-Encoding", compress ? QByteArray("gzip") : QByteArray());

    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const auto& [name, value] : headers) {
        if (hasLineBreak(name) || hasLineBreak(value) || name.contains(':')) {
            errorStr =
                QStringLiteral("The request header %1 is not valid").arg(QString::fromUtf8(name));
            return {};
        }
        QByteArray line;
        if (!value.isEmpty())
            line = name + ": " + value;
        else if (qstricmp(name.constData(), "Authorization") == 0)
            line = name + ":";  // no credentials: leave the header out
        else
            line = name + ";";  // libcurl's form for a header with an empty value
        curl_slist* grown = curl_slist_append(list.get(), line.constData());
        if (!grown) throw std::bad_alloc();
        list.release();
        list.reset(grown);
    }

    QByteArray caBlob;
    const QString extraCa = httpExtraCaFile();
    if (!extraCa.isEmpty()) {
        // The blob replaces libcurl's default bundle file, so the system
        // bundle goes first and the extra authorities are added to it.
        char* systemBundle = nullptr;
        curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle);
        if (systemBundle) {
            QFile sys(QString::fromLocal8Bit(systemBundle));
            if (sys.open(QIODevice::ReadOnly)) caBlob = sys.readAll() + '\n';
        }
        const QByteArray extra = readCaFile(extraCa, errorStr);
        if (!errorStr.isEmpty()) return {};
        caBlob += extra;
    }

    const QByteArray urlBytes = url.toUtf8();
    char errbuf[CURL_ERROR_SIZE] = {};
    Exchange ex;
    ex.curl = h;
    ex.maxBody = httpMaxBodyBytes();
    ex.maxTextBody = std::min(ex.maxBody, kHttpMaxTextBytes);
    if (!responseStream) ex.maxBody = ex.maxTextBody;
    if (responseStream && options.streamBody) {
        if (!responseStream->isOpen() || !responseStream->isWritable())
            throw Error(
                QStringLiteral("The server's reply cannot be stored: the file is not open"));
        ex.sink = responseStream;
    }

    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Turns on decoding of gzip and deflate replies; the Accept-Encoding that
    // goes on the wire is the one in the header list above.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBlob.isEmpty()) {
        curl_blob blob{caBlob.data(), size_t(caBlob.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (timeoutMs > 0) {
        // Name resolution, connection and TLS handshake.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        // Sending, waiting for the reply and reading it: see runTransfer.
        ex.idleLimitMs = timeoutMs;
    }
    if (!responseStream && options.textDeadlineMs > 0) ex.deadlineMs = options.textDeadlineMs;
    if (responseStream && options.minRateBytesPerSecond > 0 && options.minRateWindowSeconds > 0) {
        // libcurl ends the transfer when the rate stays below the limit for
        // the whole window: a server that trickles a byte now and then is
        // not a download that will ever finish.
        ex.minRate = options.minRateBytesPerSecond;
        ex.minRateWindow = options.minRateWindowSeconds;
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, ex.minRate);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, ex.minRateWindow);
    }
    ex.sinceActivity.start();
    ex.sinceStart.start();
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    const CURLcode rc = runTransfer(h, ex);

    if (!ex.stopReason.isEmpty()) {
        // Part of a streamed body is in the caller's file already: that is a
        // failure the caller must see, not an empty reply.
        if (ex.streaming) throw Error(ex.stopReason);
        errorStr = ex.stopReason;
        return {};
    }
    if (rc != CURLE_OK) {
        QString message = errbuf[0] ? QString::fromUtf8(errbuf).trimmed()
                                    : QString::fromUtf8(curl_easy_strerror(rc));
        if (!ex.clientError.isEmpty()) message = ex.clientError;
        if (ex.idleTimedOut)
            message = QStringLiteral(
                          "Operation timed out after %1 milliseconds with no data "
                          "received")
                          .arg(timeoutMs);
        else if (ex.deadlineMissed)
            message = QStringLiteral(
                          "The server did not complete its reply within the time allowed "
                          "(%1 seconds)")
                          .arg(double(ex.deadlineMs) / 1000.0);
        else if (rc == CURLE_OPERATION_TIMEDOUT && ex.minRate > 0 && ex.headersDone)
            message = QStringLiteral(
                          "The transfer was too slow: less than %1 bytes per second "
                          "arrived over %2 seconds")
                          .arg(ex.minRate)
                          .arg(ex.minRateWindow);
        if (!ex.headersDone) {
            errorStr = message;
            return {};
        }
        throw Error(message);
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (options.status) *options.status = static_cast<int>(status);
    if (status != 200) {
        errorStr = QString::fromUtf8(ex.body);
        return {};
    }
    if (!responseStream) return QString::fromUtf8(ex.body);
    if (ex.streaming) {
        responseStream->seek(0);
        return {};
    }

    if (!responseStream->isOpen() && !responseStream->open(QIODevice::ReadWrite))
        throw Error(QStringLiteral("The server's reply cannot be stored: %1")
                        .arg(responseStream->errorString()));
    auto* buffer = qobject_cast<QBuffer*>(responseStream);
    if (buffer && buffer->buffer().isEmpty() && buffer->pos() == 0 && buffer->isWritable()) {
        // An empty memory stream takes the body as it is: the same bytes as
        // a copy, without holding the reply twice.
        buffer->buffer() = std::move(ex.body);
    } else {
        if (buffer) {
            // Grow the target once instead of doubling.
            const qint64 needed = buffer->pos() + ex.body.size();
            if (needed > buffer->buffer().size()) buffer->buffer().reserve(needed);
        }
        for (qint64 at = 0; at < ex.body.size(); at += kBlockBytes) {
            const qint64 n = std::min(kBlockBytes, qint64(ex.body.size()) - at);
            if (responseStream->write(ex.body.constData() + at, n) != n)
                throw Error(QStringLiteral("The server's reply cannot be stored: %1")
                                .arg(responseStream->errorString()));
        }
    }
    responseStream->seek(0);
    return {};
}

QString httpGetText(const QString& url) {
    QString ignored;
    return httpGet(url, ignored);
}

QString httpGetStream(const QString& url, QIODevice& responseStream, const QString& httpHeaders,
                      bool showError, const QString& contentType, bool compress, int timeoutMs) {
    QString error;
    HttpRequestOptions options;
    options.responseStream = &responseStream;
    options.timeoutMs = timeoutMs;
    options.compress = compress;
    options.contentType = contentType;
    options.authHeader = httpHeaders;
    const QString result = httpGet(url, error, options);
    if (showError && !error.trimmed().isEmpty()) prompts().error(error);
    return result;
}

}  // namespace nrv
