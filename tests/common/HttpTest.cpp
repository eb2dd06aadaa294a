#include "common/Http.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <optional>

#include "ScopedEnv.h"
#include "ScriptedPrompts.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "common/Error.h"

using nrv::test::RawServer;
using nrv::test::ScopedEnv;
using nrv::test::StandInReply;
using nrv::test::StandInServer;

namespace {

// A caller's stream that already holds bytes, positioned at its end, so that
// both "untouched" and "written from the current position" can be seen.
struct PrefilledStream {
    QByteArray data = "keep";
    QBuffer buffer{&data};
    PrefilledStream() {
        buffer.open(QIODevice::ReadWrite);
        buffer.seek(4);
    }
};

std::string repeatBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 3);
    return s;
}

QByteArray patternBytes(qint64 n) {
    QByteArray out(n, '\0');
    for (qint64 i = 0; i < n; ++i) out[i] = char('A' + (i % (1 << 20)) % 53);
    return out;
}

}  // namespace

// Every way an exchange can end once the server has answered, with and
// without a caller's stream.
TEST(HttpTest, RepliesFollowTheFailureTable) {
    StandInServer server;
    const std::string html = "<html><body><h1>Not here</h1></body></html>";
    const std::string utf8 =
        "Beschreibung=Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac";

    struct Row {
        const char* name;
        StandInReply reply;
        bool compress;
        std::optional<QByteArray> body;  // set: success with these bytes
        QString error;                   // expected errorStr otherwise
    };
    std::vector<Row> rows;
    rows.push_back({"200 text", {200, utf8}, false, QByteArray::fromStdString(utf8), {}});
    rows.push_back({"200 empty body", {200, ""}, false, QByteArray(), {}});
    rows.push_back(
        {"404 html", {404, html, "text/html"}, false, std::nullopt, QString::fromStdString(html)});
    rows.push_back(
        {"500 utf-8 text", {500, utf8}, false, std::nullopt, QString::fromStdString(utf8)});
    rows.push_back({"204 no content", {204, ""}, false, std::nullopt, QString()});
    {
        StandInReply gz{200, repeatBytes(100000)};
        gz.kind = StandInReply::Kind::Gzip;
        rows.push_back({"200 gzip asked for", gz, true, QByteArray::fromStdString(gz.body), {}});
        rows.push_back(
            {"200 gzip not asked for", gz, false, QByteArray::fromStdString(gz.body), {}});
        StandInReply gz404{404, "gone for good"};
        gz404.kind = StandInReply::Kind::Gzip;
        rows.push_back({"404 gzip", gz404, true, std::nullopt, QStringLiteral("gone for good")});
    }
    StandInReply redirect{302, "moved"};
    rows.push_back({"302 not followed", redirect, false, std::nullopt, QStringLiteral("moved")});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.setReply("/r", row.reply);

        QString error = QStringLiteral("stale");
        const QString text =
            nrv::httpGet(server.url(QStringLiteral("/r")), error, {.compress = row.compress});
        if (row.body) {
            EXPECT_EQ(text, QString::fromUtf8(*row.body));
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(error, row.error);
        }

        PrefilledStream stream;
        error = QStringLiteral("stale");
        const QString streamResult = nrv::httpGet(server.url(QStringLiteral("/r")), error,
                                                  {.responseStream = &stream.buffer,
                                                   .compress = row.compress,
                                                   .contentType = QStringLiteral("text/plain")});
        EXPECT_TRUE(streamResult.isEmpty());
        if (row.body) {
            EXPECT_EQ(stream.data, "keep" + *row.body);
            EXPECT_EQ(stream.buffer.pos(), 0);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(stream.data, "keep");
            EXPECT_EQ(stream.buffer.pos(), 4);
            EXPECT_EQ(error, row.error);
        }
    }
}

// Failures of the send step are results, never exceptions: empty text, an
// untouched stream and the client's message.
TEST(HttpTest, FailedExchangesGiveTheClientsMessage) {
    RawServer closing(RawServer::Mode::Close);
    RawServer silent(RawServer::Mode::Silent);
    StandInServer server;
    StandInReply late{200, "too late"};
    late.delayHeadersMs = 4000;
    server.setReply("/late", late);

    struct Row {
        const char* name;
        QString url;
        int timeoutMs;
    };
    const Row rows[] = {
        {"nothing listens",
         QStringLiteral("http://127.0.0.1:%1/x").arg(nrv::test::unusedLoopbackPort()), 60000},
        {"closed before replying", closing.baseUrl() + QStringLiteral("/x"), 60000},
        {"no reply within the time-out", silent.baseUrl() + QStringLiteral("/x"), 1000},
        {"headers later than the time-out", server.url(QStringLiteral("/late")), 1000},
        {"not an http address", QStringLiteral("file:///etc/hostname"), 60000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrefilledStream stream;
        QString error;
        QString result;
        EXPECT_NO_THROW(
            result = nrv::httpGet(
                row.url, error,
                {.responseStream = &stream.buffer, .timeoutMs = row.timeoutMs, .compress = true}));
        EXPECT_TRUE(result.isEmpty());
        EXPECT_FALSE(error.trimmed().isEmpty());
        EXPECT_EQ(stream.data, "keep");
        EXPECT_EQ(stream.buffer.pos(), 4);
    }

    // httpGetText drops the reason: the caller sees only empty text.
    EXPECT_TRUE(nrv::httpGetText(
                    QStringLiteral("http://127.0.0.1:%1/x").arg(nrv::test::unusedLoopbackPort()))
                    .isEmpty());
}

TEST(HttpTest, HttpGetStreamShowsTheReasonOnlyWhenAsked) {
    StandInServer server;
    server.setReply("/missing", {404, "No such program"});
    server.setReply("/blank", {404, "  \r\n"});
    nrv::test::ScriptedPrompts prompts;

    QBuffer stream;
    nrv::httpGetStream(server.url(QStringLiteral("/missing")), stream);
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(stream.size(), 0);

    nrv::httpGetStream(server.url(QStringLiteral("/missing")), stream, QString(), true);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("No such program"));
    EXPECT_EQ(prompts.shown[0].kind, nrv::MsgKind::Error);
    EXPECT_EQ(prompts.shown[0].buttons, nrv::MsgButtons::OK);

    nrv::httpGetStream(server.url(QStringLiteral("/blank")), stream, QString(), true);
    EXPECT_EQ(prompts.shown.size(), 1);

    nrv::httpGetStream(QStringLiteral("http://127.0.0.1:%1/x").arg(nrv::test::unusedLoopbackPort()),
                       stream, QString(), true);
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_FALSE(prompts.shown[1].text.trimmed().isEmpty());
    EXPECT_EQ(stream.size(), 0);
}

TEST(HttpTest, HeadersAsTheServerReceivesThem) {
    StandInServer server;
    server.setReply("/h", {200, "ok"});
    const QString extras = QStringLiteral(
        "X-One=1\nNoEquals\r\nX-Two=a=b\rContent-Type=from/extra\n=nameless\n"
        "Authorization=from extra\nAccept-Encoding=br\n\n");

    QString error;
    nrv::httpGet(server.url(QStringLiteral("/h?q=1")), error,
                 {.compress = true,
                  .contentType = QStringLiteral("application/json"),
                  .authHeader = QStringLiteral("Bearer abc"),
                  .additionalHeaders = extras});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto r = server.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/h?q=1");
    EXPECT_EQ(r.header("x-one"), "1");
    EXPECT_EQ(r.header("x-two"), "a=b");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("authorization"), "Bearer abc");
    EXPECT_EQ(r.header("accept-encoding"), "gzip");
    EXPECT_FALSE(r.hasHeader("noequals"));
    EXPECT_FALSE(r.hasHeader(""));

    // Blank content type: none sent (an extra one stays); no credentials:
    // an extra Authorization is overridden by the empty value and left out;
    // no compression: no gzip asked for (the empty value is on the wire, see
    // below).
    nrv::httpGet(server.url(QStringLiteral("/h")), error, {.contentType = QStringLiteral("   ")});
    r = server.lastRequest();
    EXPECT_FALSE(r.hasHeader("content-type"));
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_EQ(r.header("accept-encoding"), "");

    nrv::httpGet(
        server.url(QStringLiteral("/h")), error,
        {.additionalHeaders = QStringLiteral("Authorization=from extra\nContent-Type=from/extra")});
    r = server.lastRequest();
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_EQ(r.header("content-type"), "from/extra");

    // httpGetStream: the header argument is the Authorization value.
    QBuffer stream;
    nrv::httpGetStream(server.url(QStringLiteral("/h")), stream, QStringLiteral("Basic Zm9v"));
    r = server.lastRequest();
    EXPECT_EQ(r.header("authorization"), "Basic Zm9v");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("accept-encoding"), "gzip");
}

TEST(HttpTest, HeadersGoOnTheWireInTheirOrder) {
    RawServer capture(RawServer::Mode::Capture);
    QString error;
    const QString text =
        nrv::httpGet(capture.baseUrl() + QStringLiteral("/path?a=1&b=%20x&c=%C3%A9"), error,
                     {.compress = true,
                      .contentType = QStringLiteral("text/plain"),
                      .authHeader = QStringLiteral("Token t"),
                      .additionalHeaders = QStringLiteral("X-First=1\nX-Second=2")});
    EXPECT_EQ(text, QStringLiteral("ok"));
    const auto heads = capture.captured();
    ASSERT_EQ(heads.size(), 1u);
    const std::string& head = heads[0];
    EXPECT_EQ(head.rfind("GET /path?a=1&b=%20x&c=%C3%A9 HTTP/1.1\r\n", 0), 0u) << head;
    const size_t first = head.find("\r\nX-First: 1\r\n");
    const size_t second = head.find("\r\nX-Second: 2\r\n");
    const size_t auth = head.find("\r\nAuthorization: Token t\r\n");
    const size_t type = head.find("\r\nContent-Type: text/plain\r\n");
    const size_t encoding = head.find("\r\nAccept-Encoding: gzip\r\n");
    ASSERT_NE(encoding, std::string::npos) << head;
    EXPECT_LT(first, second);
    EXPECT_LT(second, auth);
    EXPECT_LT(auth, type);
    EXPECT_LT(type, encoding);
    EXPECT_EQ(head.find("Cookie"), std::string::npos);

    // Without compression Accept-Encoding is sent with an empty value, which
    // asks the server for the body as it is; no credentials, no header.
    nrv::httpGet(capture.baseUrl() + QStringLiteral("/plain"), error);
    const std::string plain = capture.captured().at(1);
    EXPECT_NE(plain.find("\r\nAccept-Encoding:\r\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Authorization"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Content-Type"), std::string::npos) << plain;
}

TEST(HttpTest, LargeBodyIsCopiedWholeFromTheStreamPosition) {
    StandInServer server;
    const qint64 n = 3 * (qint64(1) << 20) + 12345;  // several 1 MiB blocks and a tail
    const QByteArray expected = patternBytes(n);

    PrefilledStream stream;
    QString error;
    nrv::httpGet(server.url(QStringLiteral("/bytes?n=%1").arg(n)), error,
                 {.responseStream = &stream.buffer, .compress = true});
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(stream.buffer.pos(), 0);
    ASSERT_EQ(stream.data.size(), 4 + n);
    EXPECT_TRUE(stream.data.startsWith("keep"));
    EXPECT_TRUE(stream.data.mid(4) == expected);

    // A gzip body of several blocks decodes whole.
    QBuffer zeros;
    zeros.open(QIODevice::ReadWrite);
    nrv::httpGet(server.url(QStringLiteral("/gzipzeros?n=%1").arg(3 << 20)), error,
                 {.responseStream = &zeros, .compress = true});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(zeros.data() == QByteArray(3 << 20, '\0'));

    // Any device will do, and one that is not open yet is opened.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("body.bin")));
    nrv::httpGet(server.url(QStringLiteral("/bytes?n=%1").arg(n)), error,
                 {.responseStream = &file});
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.pos(), 0);
    file.close();
    EXPECT_TRUE(nrv::test::readAll(file.fileName()) == expected);
}

// A failure while the body arrives is not caught by the routines: it reaches
// the caller as an error, and the caller's stream is left as it was.
TEST(HttpTest, FailureMidBodyRaisesAndLeavesTheStreamAlone) {
    StandInServer server;
    StandInReply drop{200, repeatBytes(1 << 20)};
    drop.kind = StandInReply::Kind::Drop;
    drop.dropAfter = 300000;
    server.setReply("/drop", drop);
    StandInReply stall{200, repeatBytes(200000)};
    stall.kind = StandInReply::Kind::Slow;
    stall.release = [] { return false; };  // the second half never comes
    server.setReply("/stall", stall);
    StandInReply badGzip{200, "not gzip at all, only labelled so"};
    badGzip.contentType = "application/octet-stream";
    badGzip.headers = {{"Content-Encoding", "gzip"}};
    server.setReply("/badgzip", badGzip);

    for (const char* path : {"/drop", "/stall", "/badgzip"}) {
        SCOPED_TRACE(path);
        PrefilledStream stream;
        QString error;
        try {
            nrv::httpGet(server.url(QString::fromLatin1(path)), error,
                         {.responseStream = &stream.buffer, .timeoutMs = 1000, .compress = true});
            ADD_FAILURE() << "no error raised";
        } catch (const nrv::Error& e) {
            EXPECT_FALSE(e.message().trimmed().isEmpty());
        }
        EXPECT_EQ(stream.data, "keep");
        EXPECT_EQ(stream.buffer.pos(), 4);
    }
    EXPECT_THROW(nrv::httpGetText(server.url(QStringLiteral("/drop"))), nrv::Error);
}

// A body over the limit, announced or inflated from a gzip bomb, fails the
// exchange with an error text; one exactly at the limit is delivered. A small
// limit keeps the test quick; the default is checked for its order of size.
TEST(HttpTest, OversizedBodiesFailWithAnErrorText) {
    EXPECT_GE(nrv::httpMaxBodyBytes(), qint64(512) << 20);
    const qint64 limit = qint64(8) << 20;
    nrv::setHttpMaxBodyBytes(limit);
    struct RestoreLimit {
        ~RestoreLimit() { nrv::setHttpMaxBodyBytes(0); }
    } restore;

    StandInServer server;
    const QString limitText =
        QStringLiteral("The server's reply is larger than the limit of %1 bytes").arg(limit);
    struct Row {
        const char* name;
        QString path;
        bool delivered;
    };
    const Row rows[] = {
        {"declared length over the limit", QStringLiteral("/bytes?n=%1").arg(limit + 1), false},
        {"gzip bomb", QStringLiteral("/gzipzeros?n=%1").arg(limit * 128), false},
        {"gzip body exactly at the limit", QStringLiteral("/gzipzeros?n=%1").arg(limit), true},
        {"body exactly at the limit", QStringLiteral("/bytes?n=%1").arg(limit), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrefilledStream stream;
        QString error;
        EXPECT_NO_THROW(nrv::httpGet(server.url(row.path), error,
                                     {.responseStream = &stream.buffer, .compress = true}));
        if (row.delivered) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(stream.data.size(), 4 + limit);
        } else {
            EXPECT_EQ(error, limitText);
            EXPECT_EQ(stream.data, "keep");
        }
    }
}

TEST(HttpTest, HttpsWithTheTestAuthorityTrustedAndNot) {
    StandInServer server(StandInServer::Scheme::Https);
    server.setReply("/hello", {200, "hello over tls"});
    const QString url = server.url(QStringLiteral("/hello"));
    const auto& certs = nrv::test::TestCertificates::instance();

    {
        ScopedEnv trusted(nrv::kHttpExtraCaEnv, certs.caFile().toLocal8Bit());
        EXPECT_EQ(nrv::httpGetText(url), QStringLiteral("hello over tls"));
        QString error;
        const QString viaName =
            nrv::httpGet(QStringLiteral("https://localhost:%1/hello").arg(server.port()), error);
        EXPECT_EQ(viaName, QStringLiteral("hello over tls")) << error.toStdString();
    }
    server.clearRequests();

    struct Row {
        const char* name;
        QString caFile;
    };
    const Row rows[] = {
        {"system store only", QString()},
        {"an unrelated authority", certs.otherCaFile()},
        {"a missing authority file", QStringLiteral("/nonexistent/ca.pem")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv ca(nrv::kHttpExtraCaEnv,
                     row.caFile.isEmpty() ? std::nullopt : std::optional(row.caFile.toLocal8Bit()));
        nrv::test::ScriptedPrompts prompts;
        PrefilledStream stream;
        QString error;
        const QString result =
            nrv::httpGet(url, error, {.responseStream = &stream.buffer, .compress = true});
        EXPECT_TRUE(result.isEmpty());
        EXPECT_FALSE(error.trimmed().isEmpty());
        EXPECT_EQ(stream.data, "keep");
        QBuffer other;
        nrv::httpGetStream(url, other);
        EXPECT_EQ(other.size(), 0);
        EXPECT_TRUE(prompts.shown.isEmpty());
    }
    // No request ever got through an untrusted connection.
    EXPECT_TRUE(server.requests().empty());

    // A setting overrides the environment.
    ScopedEnv none(nrv::kHttpExtraCaEnv, std::nullopt);
    nrv::setHttpExtraCaFile(certs.caFile());
    EXPECT_EQ(nrv::httpGetText(url), QStringLiteral("hello over tls"));
    nrv::setHttpExtraCaFile(QString());
    EXPECT_TRUE(nrv::httpGetText(url).isEmpty());
}

// While a request waits, pending events are processed, and often: a 10 ms
// timer must tick 20 times before the server answers at all (the server
// gives up after 30 s), and again before the second half of a body comes.
TEST(HttpTest, EventsAreProcessedWhileWaiting) {
    StandInServer server;
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);

    StandInReply quiet{200, "at last"};
    quiet.release = [&ticks] { return ticks >= 20; };
    server.setReply("/quiet", quiet);
    EXPECT_EQ(nrv::httpGetText(server.url(QStringLiteral("/quiet"))), QStringLiteral("at last"));
    EXPECT_GE(ticks.load(), 20);

    StandInReply slow{200, repeatBytes(64 * 1024)};
    slow.kind = StandInReply::Kind::Slow;
    slow.release = [&ticks] { return ticks >= 40; };
    server.setReply("/slow", slow);
    QBuffer stream;
    nrv::httpGetStream(server.url(QStringLiteral("/slow")), stream);
    EXPECT_GE(ticks.load(), 40);
    EXPECT_EQ(stream.size(), 64 * 1024);
}

// Replies read as text (the short answers, and the body of any reply that is
// not 200) have a small limit of their own; only a caller's stream takes up
// to the overall limit.
TEST(HttpTest, TextRepliesHaveASmallLimitOfTheirOwn) {
    StandInServer server;
    const std::string atLimit(size_t(nrv::kHttpMaxTextBytes), 'a');
    const std::string overLimit = atLimit + "b";
    server.setReply("/at", {200, atLimit});
    server.setReply("/over", {200, overLimit});
    server.setReply("/missing", {404, overLimit});
    const QString limitText =
        QStringLiteral("larger than the limit of %1 bytes").arg(nrv::kHttpMaxTextBytes);

    QString error;
    EXPECT_EQ(nrv::httpGet(server.url(QStringLiteral("/at")), error).size(),
              nrv::kHttpMaxTextBytes);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Plain, announced by its length; and gzip, whose size shows only as it
    // inflates.
    const QString over = QStringLiteral("/over");
    const QString zeros = QStringLiteral("/gzipzeros?n=%1").arg(2 * nrv::kHttpMaxTextBytes);
    for (const QString& path : {over, zeros}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(nrv::httpGet(server.url(path), error, {.compress = true}), QString());
        EXPECT_TRUE(error.contains(limitText)) << error.toStdString();
        EXPECT_EQ(nrv::httpGetText(server.url(path)), QString());
        // Into a stream the same reply is delivered whole.
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        nrv::httpGet(server.url(path), error, {.responseStream = &stream, .compress = true});
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_GT(stream.size(), nrv::kHttpMaxTextBytes);
    }

    // An error page is text even when a stream was given, and the stream is
    // left as it was.
    PrefilledStream stream;
    nrv::httpGet(server.url(QStringLiteral("/missing")), error, {.responseStream = &stream.buffer});
    EXPECT_TRUE(error.contains(limitText)) << error.left(200).toStdString();
    EXPECT_EQ(stream.data, "keep");
}

// A server that trickles its reply a byte at a time never trips the wait
// without data: a text request ends at its overall deadline and a download at
// its minimum rate, each with an error that says why. Short limits keep the
// test quick; on a request without them the trickle would complete.
TEST(HttpTest, TrickledRepliesEndAtTheDeadlineOrTheMinimumRate) {
    EXPECT_EQ(nrv::HttpRequestOptions{}.textDeadlineMs, nrv::kHttpTextDeadlineMs);
    StandInServer server;
    StandInReply trickle{200, std::string(200, 't')};
    trickle.kind = StandInReply::Kind::Trickle;
    trickle.trickleMs = 40;  // 8 s for the whole body
    server.setReply("/trickle", trickle);
    const QString url = server.url(QStringLiteral("/trickle"));

    struct Row {
        const char* name;
        bool toStream;
        QString says;
    };
    const Row rows[] = {
        {"text request past its deadline", false,
         QStringLiteral("did not complete its reply within the time allowed (1.5 seconds)")},
        {"download below its minimum rate", true,
         QStringLiteral("too slow: less than 1000 bytes per second arrived over 2 seconds")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrefilledStream stream;
        nrv::HttpRequestOptions options;
        if (row.toStream) options.responseStream = &stream.buffer;
        options.textDeadlineMs = 1500;
        options.minRateBytesPerSecond = 1000;
        options.minRateWindowSeconds = 2;
        QElapsedTimer clock;
        clock.start();
        QString error;
        try {
            nrv::httpGet(url, error, options);
            ADD_FAILURE() << "no error raised; errorStr: " << error.toStdString();
        } catch (const nrv::Error& e) {
            EXPECT_TRUE(e.message().contains(row.says)) << e.message().toStdString();
        }
        // Given up by the deadline, long before the minute of the time-out.
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_EQ(stream.data, "keep");
    }
}

// The wait hook cancels an exchange: before the body, or in the middle of a
// body held in memory, it is a failed exchange that says so; in the middle of
// a body streamed into a file it raises, since part of it is there.
TEST(HttpTest, TheWaitHookCancelsAnExchange) {
    StandInServer server;
    StandInReply late{200, "never seen"};
    late.delayHeadersMs = 8000;
    server.setReply("/late", late);
    StandInReply trickle{200, std::string(200, 't')};
    trickle.kind = StandInReply::Kind::Trickle;
    trickle.trickleMs = 40;
    server.setReply("/trickle", trickle);

    int waits = 0;
    nrv::setHttpWaitHook([&waits] { return ++waits < 25; });
    struct RestoreHook {
        ~RestoreHook() { nrv::setHttpWaitHook({}); }
    } restore;

    for (const char* path : {"/late", "/trickle"}) {
        SCOPED_TRACE(path);
        waits = 0;
        PrefilledStream stream;
        QString error;
        EXPECT_EQ(nrv::httpGet(server.url(QString::fromLatin1(path)), error,
                               {.responseStream = &stream.buffer}),
                  QString());
        EXPECT_EQ(error, nrv::httpCancelledText());
        EXPECT_EQ(stream.data, "keep");
        EXPECT_EQ(waits, 25);
    }

    waits = 0;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("download")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QString error;
    try {
        nrv::httpGet(server.url(QStringLiteral("/trickle")), error,
                     {.responseStream = &file, .streamBody = true});
        ADD_FAILURE() << "no error raised; errorStr: " << error.toStdString();
    } catch (const nrv::Error& e) {
        EXPECT_EQ(e.message(), nrv::httpCancelledText());
    }
}

// A small gzip reply that inflates a thousandfold (200 MiB of zeros from about
// 200 KB) fails with an error that says so, well below the overall limit, and
// the caller's stream keeps what it held. Ordinary compression passes.
TEST(HttpTest, AGzipBombFailsLongBeforeTheSizeLimit) {
    StandInServer server;
    const std::string text = [] {
        std::string s;
        for (long long i = 0; s.size() < (size_t(24) << 20); ++i)
            s += "INSERT INTO T (ID, NAME) VALUES (" + std::to_string(i * 7919 % 1000003) +
                 ", 'row " + std::to_string(i) + "');\n";
        return s;
    }();
    StandInReply script{200, text};
    script.kind = StandInReply::Kind::Gzip;
    server.setReply("/script", script);

    PrefilledStream stream;
    QString error;
    nrv::httpGet(server.url(QStringLiteral("/gzipzeros?n=%1").arg(qint64(200) << 20)), error,
                 {.responseStream = &stream.buffer, .compress = true});
    EXPECT_TRUE(error.contains(QStringLiteral("expands to more than 100 times its size")))
        << error.toStdString();
    EXPECT_EQ(stream.data, "keep");

    QBuffer plain;
    nrv::httpGet(server.url(QStringLiteral("/script")), error,
                 {.responseStream = &plain, .compress = true});
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(plain.data().size(), qsizetype(text.size()));
}
