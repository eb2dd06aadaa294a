/*
 * Feeds hand-built service answers to a ServiceOutputReader, so no server is needed. take() tells
 * whether more output may follow, takeLines() hands over the lines completed so far, and finish()
 * releases text still waiting for its end. The reader keeps state between answers, so the order of
 * calls matters.
 */
#include <gtest/gtest.h>
#include <ibase.h>

#include "FbFixture.h"
#include "maintenance/ServiceOutput.h"

using namespace nrv;

namespace {

// An answer as the server builds it: the line item with its text, then the
// flags, then the end marker.
QByteArray answer(const QByteArray& text, std::initializer_list<unsigned char> flags = {}) {
    QByteArray a;
    a.append(char(isc_info_svc_line));
    // The length goes low byte first: 300 characters give 0x2c, then 0x01.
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
    // Tells of the latest answer only: the text taken next clears it.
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
    // With the time-out flag the trailing space belongs to the text; without it, as after ORDERS,
    // it marks the line's end and is dropped.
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
    // "abc" is a literal of its own because the hex escape before it would take those letters as
    // digits.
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
        // Would bring out any fragment kept from the bad bytes.
        r.finish();
        EXPECT_TRUE(r.takeLines().isEmpty()) << c.what;
    }
}
