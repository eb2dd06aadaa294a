/*
 * Checks who ends a transaction and what others see of it. Work done through an FbTransaction is
 * pending until commit() and is undone by rollback() or when the object goes out of scope, while
 * execute() and executeText() on the attachment commit by themselves. The tests make their changes
 * through att_ and let rowsSeenOutside() count the rows from a second attachment.
 */
#include <gtest/gtest.h>

#include "FbFixture.h"
#include "firebird/FbError.h"

using namespace nrv;
using namespace nrv::test;

namespace {

class FbTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        att_.createDatabase(dir_.path("tra.fdb"), kUser, kPassword);
        att_.execute(QStringLiteral("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20))"));
    }
    int rowsSeenOutside() {
        // Each call opens a new attachment, which sees only committed rows and none of the pending
        // work on att_.
        FbAttachment other;
        other.attach(dir_.path("tra.fdb"), kUser, kPassword);
        return other.execute(QStringLiteral("select count(*) from T")).rows[0][0].toInt();
    }

    // Declared before att_, so the attachment is destroyed first and the folder object outlives
    // it.
    DbFolder dir_;
    FbAttachment att_;
};

}  // namespace

TEST_F(FbTransactionTest, WorkStaysPendingUntilCommitAndGoesWhenNotCommitted) {
    {
        FbTransaction tra(att_);
        for (int i = 1; i <= 3; ++i)
            tra.execute(QStringLiteral("insert into T (ID, NAME) values (:ID, :NAME)"),
                        {{"ID", i}, {"NAME", QStringLiteral("row %1").arg(i)}});
        // Seen inside, not outside, and the one statement text was prepared once.
        EXPECT_EQ(tra.execute(QStringLiteral("select count(*) from T")).rows[0][0].toInt(), 3);
        EXPECT_EQ(tra.execute(QStringLiteral("select count(*) from MON$STATEMENTS where "
                                             "MON$ATTACHMENT_ID = CURRENT_CONNECTION and "
                                             "MON$SQL_TEXT starting with 'insert into T'"))
                      .rows[0][0]
                      .toInt(),
                  1);
        EXPECT_EQ(rowsSeenOutside(), 0);
    }
    EXPECT_EQ(rowsSeenOutside(), 0);

    FbTransaction tra(att_);
    tra.execute(QStringLiteral("insert into T (ID) values (:ID)"), {{"ID", 7}});
    tra.commit();
    EXPECT_FALSE(tra.isActive());
    EXPECT_EQ(rowsSeenOutside(), 1);
    EXPECT_THROW(tra.execute(QStringLiteral("select * from T")), Error);
}

TEST_F(FbTransactionTest, FailedStatementLeavesTheTransactionToTheCaller) {
    FbTransaction tra(att_);
    tra.execute(QStringLiteral("insert into T (ID) values (1)"));
    EXPECT_THROW(tra.execute(QStringLiteral("insert into NOWHERE values (1)")), FbError);
    // This one fails on its value and not on its text, because "x" can't become an INTEGER.
    EXPECT_THROW(tra.execute(QStringLiteral("insert into T (ID) values (:ID)"), {{"ID", "x"}}),
                 FbError);
    // Neither failure ended the transaction, so the row from the first insert is still pending
    // until rollback() removes it.
    EXPECT_TRUE(tra.isActive());
    tra.rollback();
    EXPECT_FALSE(tra.isActive());
    EXPECT_EQ(rowsSeenOutside(), 0);
}

TEST_F(FbTransactionTest, ExecuteTextSendsTheStatementAsWritten) {
    // A PSQL body's ":X" is its own variable, not a parameter.
    const SqlResult block = att_.executeText(QStringLiteral(
        "EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE X INTEGER = 2; BEGIN N = :X * 3; "
        "SUSPEND; END"));
    // X is 2, so the single row that SUSPEND returns holds 6.
    EXPECT_EQ(block.rows, (QList<QVariantList>{{qlonglong(6)}}));
    // A marker has nothing to bind to.
    EXPECT_THROW(att_.executeText(QStringLiteral("insert into T (ID) values (?)")), Error);
    // A script's own transaction control has nothing to end here.
    for (const char* sql : {"COMMIT WORK", "ROLLBACK", "COMMIT;"})
        EXPECT_NO_THROW(att_.executeText(QString::fromLatin1(sql))) << sql;
    att_.executeText(QStringLiteral("insert into T (ID, NAME) values (1, ':NAME')"));
    // The one row is visible at once, without a commit from the test, and the refused insert above
    // added none.
    EXPECT_EQ(rowsSeenOutside(), 1);
    EXPECT_EQ(att_.execute(QStringLiteral("select NAME from T")).rows[0][0].toString(),
              QStringLiteral(":NAME"));
}
