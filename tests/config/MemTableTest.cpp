/*
 * Exercises an in-memory table of rows with a cursor: field sizes, counters, filters, pending
 * edits, deletion behind a question, and the item model laid over the table. The tests start from
 * the same three-field table and add rows through append, setValue and post. They then look at it
 * in two ways: asString and asInt read the current row, pending edits included, while cell reads a
 * committed row by its absolute index. Where a deletion is confirmed or refused, the answer is
 * scripted before the call that asks for it.
 */
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ScriptedPrompts.h"
#include "config/MemTable.h"
#include "config/MemTableModel.h"

using namespace nrv;

namespace {

void makeCompanies(MemTable& t) {
    t.setFieldDefs({{"Name", FieldType::AnsiString, 10},
                    {"Remote", FieldType::Boolean},
                    {"RecID", FieldType::Int32, 0, true}});
    t.open();
}

void add(MemTable& t, const QString& name, bool remote) {
    t.append();
    t.setValue("Name", name);
    t.setValue("Remote", remote);
    t.post();
}

}  // namespace

TEST(MemTable, TextIsCutToSizeAndAutoIncCounts) {
    MemTable t;
    makeCompanies(t);
    add(t, "a very long company name", false);
    add(t, "b", false);
    t.first();
    EXPECT_EQ(t.asString("name"), "a very lon");  // field names ignore case
    EXPECT_EQ(t.asInt("RecID"), 1);
    t.next();
    EXPECT_EQ(t.asInt("RecID"), 2);
}

TEST(MemTable, FilterShowsOneKindAndNullCountsAsFalse) {
    MemTable t;
    makeCompanies(t);
    add(t, "L1", false);
    add(t, "R1", true);
    // A loaded row is taken as given, so Remote stays null and RecID is 9. The filter for False
    // must count that null as false and show L1 and N.
    t.appendLoadedRow({QVariant(QStringLiteral("N")), QVariant(), QVariant(9)});
    t.setFilterText("Remote=False");
    t.setFiltered(true);
    ASSERT_EQ(t.recordCount(), 2);
    // Visible row 1 is absolute row 2, because the filtered-out R1 lies between L1 and N.
    EXPECT_EQ(t.cell(t.absoluteRow(1), "Name").toString(), "N");
    t.setFilterText("Remote=True");
    ASSERT_EQ(t.recordCount(), 1);
    t.first();
    EXPECT_EQ(t.asString("Name"), "R1");
    EXPECT_EQ(t.allRecordCount(), 3);
}

TEST(MemTable, EditIsPendingUntilPostAndCancelRestores) {
    MemTable t;
    makeCompanies(t);
    add(t, "A", false);
    t.first();
    // Setting a value on a browsed row starts the edit by itself; no call to begin one comes
    // first.
    t.setValue("Name", "B");
    EXPECT_EQ(t.state(), MemTable::State::Edit);
    EXPECT_EQ(t.cell(0, "Name").toString(), "A");  // committed value unchanged
    t.cancel();
    EXPECT_EQ(t.asString("Name"), "A");
    t.setValue("Name", "C");
    t.post();
    EXPECT_EQ(t.cell(0, "Name").toString(), "C");
}

TEST(MemTable, BeforePostRuleMarksStoredTablesModified) {
    MemTable t;
    makeCompanies(t);
    t.useStoredTableRules();
    EXPECT_FALSE(t.isModified());
    add(t, "A", false);
    EXPECT_TRUE(t.isModified());
    // Clears the mark left by add, so that only postRowValue can set it again.
    t.setModifiedMarker(0);
    t.postRowValue(0, "Name", "Z");
    EXPECT_TRUE(t.isModified());
    EXPECT_EQ(t.cell(0, "Name").toString(), "Z");
}

TEST(MemTable, PostOfRowLeavingTheFilterHidesIt) {
    MemTable t;
    makeCompanies(t);
    t.setFilterText("Remote=False");
    t.setFiltered(true);
    add(t, "A", false);
    add(t, "B", false);
    t.first();
    t.setValue("Remote", true);
    // A turns remote and leaves the filtered view, so the cursor must come to rest on B.
    t.post();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.asString("Name"), "B");
}

TEST(MemTableRecordActions, DeleteAsksAndOnlyYesDeletes) {
    test::ScriptedPrompts p;
    MemTable t;
    makeCompanies(t);
    int afterDeletes = 0;
    QObject::connect(&t, &MemTable::currentDeleted, [&] { ++afterDeletes; });
    add(t, "A", false);
    add(t, "B", false);
    t.first();
    p.answerNo();
    t.deleteAsking();
    EXPECT_EQ(t.recordCount(), 2);
    p.answerYes();
    t.deleteAsking();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.asString("Name"), "B");
    // One signal for two calls: the refused deletion must not announce itself.
    EXPECT_EQ(afterDeletes, 1);
    ASSERT_EQ(p.shown.size(), 2);
    EXPECT_EQ(p.shown[0].text, "Are you sure you wish to delete this Record?");
    EXPECT_EQ(p.shown[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(p.shown[0].buttons, MsgButtons::YesNo);
}

TEST(MemTableRecordActions, ClosedAndEmptyTablesAreLeftAlone) {
    test::ScriptedPrompts p;
    MemTable t;
    makeCompanies(t);
    t.close();
    // On a closed table these four calls must neither open it nor ask anything; on an open but
    // empty one deleteAsking must stay silent too.
    t.appendRecord();
    t.postIfEditing();
    t.cancelIfEditing();
    t.deleteAsking();
    EXPECT_FALSE(t.isActive());
    t.open();
    t.deleteAsking();
    EXPECT_TRUE(p.shown.isEmpty());
    t.appendRecord();
    EXPECT_EQ(t.state(), MemTable::State::Insert);
    t.appendRecord();  // posts the first new row before starting another
    t.cancelIfEditing();
    EXPECT_EQ(t.allRecordCount(), 1);
}

TEST(MemTableModel, PassesModelTesterThroughEditsFiltersAndDeletes) {
    test::ScriptedPrompts p;
    MemTable t;
    makeCompanies(t);
    MemTableModel m(&t);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    add(t, "A", false);
    add(t, "B", true);
    add(t, "C", false);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(resets.count(), 0);  // rows arrive without a reset
    t.first();
    t.setValue("Name", "A2");
    // The model shows the pending text, unlike cell, which keeps the committed one until post.
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "A2");
    t.post();
    t.setFilterText("Remote=False");
    t.setFiltered(true);
    EXPECT_EQ(m.rowCount(), 2);
    t.last();
    p.answerYes();
    t.deleteAsking();
    EXPECT_EQ(m.rowCount(), 1);
    // An unposted new row counts in the model at once, and cancelling takes it out again.
    t.appendRecord();
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_TRUE(m.setData(m.index(1, 0), "D"));
    t.cancelIfEditing();
    EXPECT_EQ(m.rowCount(), 1);
    // Row 0 is A2, left after C was deleted. Ticking its box only starts an edit; the row stays
    // visible until the post.
    EXPECT_TRUE(m.setData(m.index(0, 1), Qt::Checked, Qt::CheckStateRole));
    t.post();  // now remote: leaves the local view
    EXPECT_EQ(m.rowCount(), 0);
}
