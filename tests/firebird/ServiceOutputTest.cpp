#include <gtest/gtest.h>
#include <ibase.h>

#include "FbFixture.h"
#include "firebird/ServiceOutput.h"

using namespace nrv;

namespace {

// An answer as the server builds it: the line item with its text, then the
// flags, then the end marker.
QByteArray answer(const QByteArray& text, std::initializer_list<unsigned char> flags = {}) {
    QByteArray a;
    a.append(char(isc_info_svc_line));
    a.append(char(text.size() & 0xff));
    a.append(char(text.size() >> 8));
    a.append(text);
    for (unsigned char f : flags) a.append(char(f));
    a.append(char(isc_info_end));
    return a;
}

}  // namespace

TEST(ServiceOutput, OnlyAnEmptyAnswerWithoutFlagsEndsTheOutput) {
    ServiceOutputReader r;
    EXPECT_TRUE(r.take(answer("gbak: first ")));
    EXPECT_TRUE(r.take(answer(" ")));  // an empty line of output
    EXPECT_TRUE(r.take(answer("", {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer("", {isc_info_data_not_ready})));
    EXPECT_TRUE(r.notReadyWithoutWait());
    EXPECT_TRUE(r.take(answer("gbak: after the gap ")));
    EXPECT_FALSE(r.notReadyWithoutWait());
    EXPECT_FALSE(r.take(answer("")));
    EXPECT_EQ(r.takeLines(), (QStringList{"gbak: first", "", "gbak: after the gap"}));
}

TEST(ServiceOutput, ALineCutByATimeOutIsJoined) {
    ServiceOutputReader r;
    EXPECT_TRUE(r.take(answer("gbak: writ", {isc_info_svc_timeout})));
    EXPECT_TRUE(r.takeLines().isEmpty());
    EXPECT_TRUE(r.take(answer("ing table ", {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer("ORDERS ")));
    EXPECT_EQ(r.takeLines(), QStringList{"gbak: writing table ORDERS"});

    // The last line may come without a line feed; it is kept at the end.
    EXPECT_TRUE(r.take(answer("no line feed", {isc_info_svc_timeout})));
    EXPECT_FALSE(r.take(answer("")));
    r.finish();
    EXPECT_EQ(r.takeLines(), QStringList{"no line feed"});
}

TEST(ServiceOutput, MalformedAnswersAreNotReadPastTheirEnd) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool more;
    };
    const Case cases[] = {
        {"nothing at all", QByteArray(), false},
        {"length past the end",
         QByteArray("\x3e\xff\x7f"
                    "abc",
                    6),
         false},
        {"length cut short", QByteArray("\x3e\x05", 2), false},
        {"unknown item", QByteArray("\x99\x01", 2), false},
        {"flag only", QByteArray("\x40\x01", 2), true},
    };
    for (const Case& c : cases) {
        ServiceOutputReader r;
        EXPECT_EQ(r.take(c.bytes), c.more) << c.what;
        r.finish();
        EXPECT_TRUE(r.takeLines().isEmpty()) << c.what;
    }
}

// A line the server never ends is kept up to the limit and marked; the
// lines after it are whole again.
TEST(ServiceOutput, AnOverLongLineIsCutWithAMarker) {
    ServiceOutputReader r;
    const QByteArray chunk(30000, 'x');
    // Far more than the limit, in answers cut by time-outs.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(r.take(answer(chunk, {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer("end of the long line ")));
    EXPECT_TRUE(r.take(answer("gbak: next line ")));
    QStringList lines = r.takeLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(ServiceOutputReader::kMaxLineBytes, 'x') +
                            QLatin1String(ServiceOutputReader::kCutMarker));
    EXPECT_EQ(lines[1], "gbak: next line");

    // A cut through a character drops the character whole; a line exactly
    // at the limit is not cut.
    const QByteArray euro = "\xe2\x82\xac";
    QByteArray text(ServiceOutputReader::kMaxLineBytes - 1, 'y');
    EXPECT_TRUE(r.take(answer(text.left(30000), {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer(text.mid(30000) + euro, {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer(QByteArray(1000, 'z') + " ", {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer(" ")));
    lines = r.takeLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromLatin1(text) + QLatin1String(ServiceOutputReader::kCutMarker));
    QByteArray exact(ServiceOutputReader::kMaxLineBytes, 'e');
    EXPECT_TRUE(r.take(answer(exact.left(40000), {isc_info_svc_timeout})));
    EXPECT_TRUE(r.take(answer(exact.mid(40000))));
    EXPECT_EQ(r.takeLines(), QStringList{QString::fromLatin1(exact)});
}
