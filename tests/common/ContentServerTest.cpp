/*
 * Checks the addresses ContentServer builds and the replies it hands back. The first test compares
 * strings and needs no server. The second fetches from a local HTTPS server filled from fixture
 * files, then compares both the request the server recorded and the bytes the caller received. The
 * test authority has to be trusted before the first fetch, and that setting lives outside the
 * ContentServer object.
 */
#include "common/ContentServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "ScriptedPrompts.h"
#include "StandInServer.h"
#include "TempDir.h"
#include "common/Http.h"
#include "common/Version.h"

using nrv::ContentServer;
using nrv::test::StandInServer;

namespace {

QString fixture(const QString& relative) {
    return nrv::test::sourcePath(QStringLiteral("tests/common/fixtures/") + relative);
}

// Trusts the stand-in's test authority for one test.
class TrustTestCa {
public:
    TrustTestCa() { nrv::setHttpExtraCaFile(nrv::test::TestCertificates::instance().caFile()); }
    // Sets an empty path rather than restoring an earlier one, so two of these must not be nested:
    // the inner one would end the outer one's trust.
    ~TrustTestCa() { nrv::setHttpExtraCaFile(QString()); }
};

}  // namespace

TEST(ContentServerTest, AddressesOfTheFiveRequests) {
    const ContentServer cs(QStringLiteral("https://content.example.com"));
    struct Row {
        QString url;
        const char* expected;
    };
    // An empty or blank version becomes 0, while 7.5 passes through whole. Reserved characters are
    // percent-encoded inside the value: a&exename=b c turns into a%26exename%3Db%20c and stays a
    // single parameter. A base address ending in a slash gives the same result as one without.
    const Row rows[] = {
        {cs.exeVersionUrl(QStringLiteral("12")),
         "https://content.example.com/exeversion?exename=norvane&majorversion=12&minorversion=0"},
        {cs.exeVersionUrl(QString()),
         "https://content.example.com/exeversion?exename=norvane&majorversion=0&minorversion=0"},
        {cs.exeUpdateDataUrl(QStringLiteral("12")),
         "https://content.example.com/exeupdatedata?majorversion=12&minorversion=0"},
        {cs.exeUpdateDataUrl(QStringLiteral(" ")),
         "https://content.example.com/exeupdatedata?majorversion=0&minorversion=0"},
        {cs.fileDownloadUrl(QStringLiteral("labelprint")),
         "https://content.example.com/filedownload?exename=labelprint"},
        {cs.templateDataUrl(), "https://content.example.com/templatedata?templatename=basedata"},
        {cs.reportUpdateUrl(QStringLiteral("7.5")),
         "https://content.example.com/reportupdate?majorversion=7.5"},
        // Values from the command line or a server reply cannot add parameters.
        {cs.fileDownloadUrl(QStringLiteral("a&exename=b c")),
         "https://content.example.com/filedownload?exename=a%26exename%3Db%20c"},
        {cs.exeVersionUrl(QStringLiteral("1#x")),
         "https://content.example.com/"
         "exeversion?exename=norvane&majorversion=1%23x&minorversion=0"},
        {cs.reportUpdateUrl(QStringLiteral("7,5")),
         "https://content.example.com/reportupdate?majorversion=7%2C5"},
        {ContentServer(QStringLiteral("https://content.example.com/")).templateDataUrl(),
         "https://content.example.com/templatedata?templatename=basedata"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.url, QString::fromLatin1(row.expected));
}

// All five requests against the HTTPS stand-in, as the server sees them and
// as the caller receives the replies.
TEST(ContentServerTest, FetchesFromTheStandIn) {
    TrustTestCa trust;
    StandInServer server(StandInServer::Scheme::Https);
    server.loadContentFixtures(fixture(QStringLiteral("contentserver")));
    // Programs come from a folder of their own: the request for v7_0_3_12_x64 is answered with
    // pe/v7_0_3_12_x64.exe.
    server.setDownloadFolder(fixture(QStringLiteral("pe")));
    nrv::test::ScriptedPrompts prompts;
    const ContentServer cs(server.baseUrl());

    // Unlike the four fetches below, this one returns its text directly instead of filling a
    // stream, and its request carries neither a content type nor an accepted encoding.
    EXPECT_EQ(cs.fetchExeVersion(QString()), QString::fromUtf8(nrv::test::readAll(fixture(
                                                 QStringLiteral("contentserver/exeversion.txt")))));
    auto r = server.lastRequest();
    EXPECT_EQ(r.target, "/exeversion?exename=norvane&majorversion=0&minorversion=0");
    EXPECT_FALSE(r.hasHeader("content-type"));
    EXPECT_EQ(r.header("accept-encoding"), "");

    struct StreamRow {
        const char* name;
        std::function<void(QBuffer&)> fetch;
        const char* target;
        QString expectedFile;
    };
    const StreamRow rows[] = {
        {"utility list", [&](QBuffer& b) { cs.fetchExeUpdateData(QStringLiteral("3"), b); },
         "/exeupdatedata?majorversion=3&minorversion=0",
         fixture(QStringLiteral("contentserver/exeupdatedata.json"))},
        {"program download",
         [&](QBuffer& b) { cs.fetchFileDownload(QStringLiteral("v7_0_3_12_x64"), b); },
         "/filedownload?exename=v7_0_3_12_x64", fixture(QStringLiteral("pe/v7_0_3_12_x64.exe"))},
        {"base data", [&](QBuffer& b) { cs.fetchTemplateData(b); },
         "/templatedata?templatename=basedata",
         fixture(QStringLiteral("contentserver/templatedata.sql"))},
        {"report layouts", [&](QBuffer& b) { cs.fetchReportUpdate(QStringLiteral("7"), b); },
         "/reportupdate?majorversion=7", fixture(QStringLiteral("contentserver/reportupdate.bin"))},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.name);
        QBuffer stream;
        row.fetch(stream);
        // The stream must be rewound after filling, so a caller can read from the start without
        // seeking.
        EXPECT_EQ(stream.pos(), 0);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files into the
        // test log.
        EXPECT_TRUE(stream.data() == nrv::test::readAll(row.expectedFile));
        // Has to be read right after the fetch, since the next request replaces it.
        r = server.lastRequest();
        EXPECT_EQ(r.target, row.target);
        EXPECT_EQ(r.header("content-type"), "text/plain");
        // The request offers gzip, yet the stream was compared with the plain fixture, so a
        // compressed reply would have to be unpacked before it reaches the caller.
        EXPECT_EQ(r.header("accept-encoding"), "gzip");
    }

    // A downloaded program is the file byte for byte: its version reads back.
    QBuffer program;
    cs.fetchFileDownload(QStringLiteral("v7_0_3_12_x64"), program);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v7_0_3_12_x64.exe"));
    // getVersion takes a path, so the bytes go to disk first; a failed write stops the test here
    // instead of showing up as a wrong version.
    ASSERT_TRUE(nrv::test::writeAll(path, program.data()));
    EXPECT_EQ(nrv::getVersion(path), QStringLiteral("7.0.3.12"));

    // Nothing published, or no server at all: empty streams, no message.
    QBuffer none;
    cs.fetchFileDownload(QStringLiteral("notpublished"), none);
    EXPECT_EQ(none.size(), 0);
    // Uses a port with no listener, so the connection itself fails, whereas the request before it
    // reached a running server that had no such file.
    const ContentServer down(
        QStringLiteral("https://127.0.0.1:%1").arg(nrv::test::unusedLoopbackPort()));
    EXPECT_TRUE(down.fetchExeVersion(QStringLiteral("1")).isEmpty());
    down.fetchReportUpdate(QStringLiteral("7"), none);
    EXPECT_EQ(none.size(), 0);
    // The prompts object was created before the first request, so this covers the successful
    // fetches as well as the failed ones.
    EXPECT_TRUE(prompts.shown.isEmpty());
}
