// The open table: which rows on screen still name the records at their
// positions. Through the real engine, without any window.
#include "OpenTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountedTable.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

// The counted table of CountedTable.h.
class OpenTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path() + "/table.vek";
    ASSERT_NO_FATAL_FAILURE(CreateCountedTable(path_));
  }

  // Reads the page and returns the Ids of its rows.
  std::vector<int32_t> Read(int32_t page) {
    std::vector<int32_t> ids;
    int32_t rows = 0;
    EXPECT_TRUE(table_.ReadPage(
        page, [&](void* const* buffers) { ids.push_back(*static_cast<const int32_t*>(buffers[0])); }, rows));
    EXPECT_EQ(rows, static_cast<int32_t>(ids.size()));
    return ids;
  }

  // The Ids of every record left, in the order of adding.
  std::vector<int32_t> IdsLeft() {
    std::vector<int32_t> ids;
    for (int32_t position = 1; position <= table_.RecordCount(); ++position) {
      Record record;
      EXPECT_TRUE(GetRecord(table_.CurTable(), 0, position, record));
      ids.push_back(Load<int32_t>(record[0]));
    }
    return ids;
  }

  TempDir dir_;
  std::string path_;
  TOpenTable table_;
};

TEST_F(OpenTableTest, OpenStartsAtTheTableOwnOrderAndPageOne) {
  ASSERT_TRUE(table_.Open(path_));
  EXPECT_EQ(table_.RecordCount(), 250);
  EXPECT_EQ(table_.CurIndex(), 0);
  EXPECT_EQ(table_.CurPage(), 1);
  ASSERT_NE(table_.FieldValues().Data(), nullptr);
  EXPECT_EQ(*static_cast<const int32_t*>(table_.FieldValues().Data()[0]), 0);
  EXPECT_FALSE(table_.RowsAreCurrent()) << "nothing read yet";

  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_FALSE(table_.SetCurIndex(2));
  EXPECT_FALSE(table_.SetCurIndex(-1));
  EXPECT_EQ(table_.CurIndex(), 1);
  Read(2);
  EXPECT_EQ(table_.CurPage(), 2);

  // Opening again, also the same file, starts afresh.
  ASSERT_TRUE(table_.Open(path_));
  EXPECT_EQ(table_.CurIndex(), 0);
  EXPECT_EQ(table_.CurPage(), 1);
  table_.Close();
  EXPECT_EQ(table_.CurTable(), nullptr);
  EXPECT_EQ(table_.FieldValues().Data(), nullptr);
  EXPECT_EQ(table_.RecordCount(), 0);
}

TEST_F(OpenTableTest, AFailedOpenLeavesNoTableOpenAndSaysWhy) {
  ASSERT_TRUE(table_.Open(path_));
  EXPECT_FALSE(table_.Open(dir_.Path() + "/missing.vek"));
  EXPECT_FALSE(table_.IsOpen());
  // The first table was closed: the engine opens it again.
  EXPECT_TRUE(OpenTable(path_));
}

// Rows stand for positions only while they were read under the order and
// the records the table has now.
TEST_F(OpenTableTest, RowsNamePositionsOnlyWhileCurrent) {
  ASSERT_TRUE(table_.Open(path_));
  EXPECT_EQ(Read(2).front(), 101);
  ASSERT_TRUE(table_.PositionOfRow(1));
  EXPECT_EQ(*table_.PositionOfRow(1), 102);
  EXPECT_FALSE(table_.PositionOfRow(100)) << "not a row on screen";
  EXPECT_FALSE(table_.PositionOfRow(-1));

  // Another order: the rows on screen were read under the old one.
  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_FALSE(table_.RowsAreCurrent());
  EXPECT_FALSE(table_.PositionOfRow(1));
  EXPECT_EQ(table_.DeleteRow(1), TOpenTable::TRowResult::Stale);
  EXPECT_EQ(table_.RecordCount(), 250);
  // Back to the order they were read under: they are current again.
  ASSERT_TRUE(table_.SetCurIndex(0));
  EXPECT_TRUE(table_.RowsAreCurrent());

  // A new record changes the positions after it.
  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_EQ(Read(1).front(), 250);
  *static_cast<int32_t*>(table_.FieldValues().Data()[0]) = 251;
  *static_cast<int32_t*>(table_.FieldValues().Data()[1]) = 0;
  ASSERT_TRUE(table_.AddRecord());
  EXPECT_FALSE(table_.RowsAreCurrent());
  EXPECT_EQ(table_.DeleteRow(0), TOpenTable::TRowResult::Stale);
  EXPECT_EQ(table_.RecordCount(), 251);

  // Read again, the rows name their records: row 0 of page 1 is Id 251.
  EXPECT_EQ(Read(1).front(), 251);
  EXPECT_EQ(table_.DeleteRow(0), TOpenTable::TRowResult::Done);
  EXPECT_EQ(table_.RecordCount(), 250);
  EXPECT_FALSE(table_.RowsAreCurrent()) << "a delete moves the rows after it";
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 250; ++id) expected.push_back(id);
  EXPECT_EQ(IdsLeft(), expected);
}

// The rows count as changed by any change, also by an add and a delete that
// leave the record count as it was.
TEST_F(OpenTableTest, AnAddAndADeleteBetweenReadAndUseMakeTheRowsStale) {
  ASSERT_TRUE(table_.Open(path_));
  Read(1);
  ASSERT_TRUE(table_.AddRecord());
  Read(1);
  const std::vector<int32_t> shownBefore = Read(1);
  ASSERT_EQ(table_.DeleteRow(5), TOpenTable::TRowResult::Done);  // Id 6
  ASSERT_EQ(table_.RecordCount(), 250);
  EXPECT_FALSE(table_.RowsAreCurrent());
  EXPECT_EQ(table_.DeleteRow(5), TOpenTable::TRowResult::Stale);
  EXPECT_EQ(IdsLeft().size(), 250u);
  EXPECT_EQ(shownBefore[5], 6);
}

uint8_t DeleteFails(TTableRec*, int32_t, int32_t) { return 0; }
uint8_t ReadFailsAtTen(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  return position == 10 ? 0 : VEKGet(table, index, position, buffers, reserved);
}

TEST_F(OpenTableTest, EngineFailuresChangeNothingAndStopAPageRead) {
  ASSERT_TRUE(table_.Open(path_));
  TRecordCalls calls;
  calls.Del = &DeleteFails;
  calls.Get = &ReadFailsAtTen;
  table_.SetRecordCalls(calls);
  std::vector<int32_t> ids;
  int32_t rows = 0;
  EXPECT_FALSE(table_.ReadPage(
      1, [&](void* const* buffers) { ids.push_back(*static_cast<const int32_t*>(buffers[0])); }, rows));
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(table_.ShownRows().Count, 9);
  EXPECT_TRUE(table_.PositionOfRow(8));
  EXPECT_FALSE(table_.PositionOfRow(9)) << "the row that could not be read is not on screen";
  EXPECT_EQ(table_.DeleteRow(3), TOpenTable::TRowResult::Failed);
  EXPECT_TRUE(table_.RowsAreCurrent()) << "a refused delete changed nothing";
  EXPECT_EQ(table_.RecordCount(), 250);
  // An invalid page reads nothing and keeps the rows on screen.
  EXPECT_FALSE(table_.ReadPage(
      4, [](void* const*) { ADD_FAILURE(); }, rows));
  EXPECT_EQ(table_.CurPage(), 1);
  EXPECT_EQ(table_.ShownRows().Count, 9);
}

// Several rows deleted at once: exactly the records they show, whatever the
// order the rows are named in, in one batch of the engine (all or none).
uint8_t DeleteFailsOnThirdCall(TTableRec* table, int32_t index, int32_t position) {
  static int calls = 0;
  return ++calls % 3 == 0 ? 0 : VEKDel(table, index, position);
}

TEST_F(OpenTableTest, SeveralRowsAreDeletedInOneBatchAllOrNone) {
  ASSERT_TRUE(table_.Open(path_));
  // ByDown lists the records backwards: row r of page 2 is Id 150 - r.
  ASSERT_TRUE(table_.SetCurIndex(1));
  Read(2);
  ASSERT_EQ(table_.DeleteRows({4, 0, 2, 2, 99}), TOpenTable::TRowResult::Done);
  EXPECT_FALSE(table_.RowsAreCurrent());
  std::vector<int32_t> expected;
  for (int32_t id = 1; id <= 250; ++id)
    if (id != 150 && id != 148 && id != 146 && id != 51) expected.push_back(id);
  EXPECT_EQ(IdsLeft(), expected);
  // Rows read before that change name nothing: none of them is deleted.
  EXPECT_EQ(table_.DeleteRows({0, 1}), TOpenTable::TRowResult::Stale);
  // A row beyond those shown is no record either.
  Read(1);
  EXPECT_EQ(table_.DeleteRows({0, 100}), TOpenTable::TRowResult::Stale);
  EXPECT_EQ(IdsLeft(), expected);

  // The third delete of a batch refused: the two before it are undone.
  TRecordCalls calls;
  calls.Del = &DeleteFailsOnThirdCall;
  table_.SetRecordCalls(calls);
  Read(1);
  EXPECT_EQ(table_.DeleteRows({0, 1, 2, 3}), TOpenTable::TRowResult::Failed);
  EXPECT_EQ(IdsLeft(), expected);
  EXPECT_EQ(table_.RecordCount(), 246);
  EXPECT_TRUE(table_.RowsAreCurrent()) << "a refused batch changed nothing";
  // The table takes further changes afterwards: no batch was left open.
  table_.SetRecordCalls(TRecordCalls{});
  EXPECT_EQ(table_.DeleteRows({0}), TOpenTable::TRowResult::Done);
  EXPECT_EQ(table_.RecordCount(), 245);
  table_.Close();
  TablePtr reopened = OpenTable(path_);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->RecordCount, 245);
}

// The record added last is found again in each order and filter, after
// deletes before it, another program's adds and an edit of its row; once
// deleted, or left out by a filter, it is nowhere.
TEST_F(OpenTableTest, TheLastAddedRecordIsFollowedThroughOrdersChangesAndFilters) {
  // Another program, forked before the table opens here: step 1 adds Ids
  // 900..902 with Down 0, first in ByDown and last in the order of adding.
  Peer other([&](int) {
    TablePtr table = OpenTable(path_);
    if (!table) return std::string("the other program cannot open the table");
    for (int32_t id = 900; id <= 902; ++id)
      if (!AddRecord(table.get(), {Raw(id), Raw(int32_t{0})})) return std::string("its add failed");
    return std::string();
  });
  ASSERT_TRUE(table_.Open(path_));
  EXPECT_FALSE(table_.HasLastAdded());
  EXPECT_FALSE(table_.PositionOfLastAdded());
  // Id 251, Down 500: before every Down of the table (750..999) in ByDown.
  *static_cast<int32_t*>(table_.FieldValues().Data()[0]) = 251;
  *static_cast<int32_t*>(table_.FieldValues().Data()[1]) = 500;
  ASSERT_TRUE(table_.AddRecord());
  ASSERT_TRUE(table_.HasLastAdded());
  EXPECT_EQ(table_.PositionOfLastAdded(), 251);
  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_EQ(table_.PositionOfLastAdded(), 1);
  // The typed values may change afterwards: the record keeps its own.
  *static_cast<int32_t*>(table_.FieldValues().Data()[0]) = 7;

  // Ids 2 and 1, the last two of ByDown, deleted: before it in the order
  // of adding.
  Read(3);
  ASSERT_EQ(table_.DeleteRows({49, 50}), TOpenTable::TRowResult::Done);
  EXPECT_EQ(table_.PositionOfLastAdded(), 1);
  ASSERT_TRUE(table_.SetCurIndex(0));
  EXPECT_EQ(table_.PositionOfLastAdded(), 249);

  // Another program's records come after it in the order of adding, before
  // it in ByDown.
  ASSERT_EQ(other.Do(1), "");
  ASSERT_EQ(table_.FollowOthers(), 1);
  ASSERT_EQ(table_.RecordCount(), 252);
  EXPECT_EQ(table_.PositionOfLastAdded(), 249);
  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_EQ(table_.PositionOfLastAdded(), 4);

  // Its row edited to Down 1000, last in ByDown: the record is followed.
  ASSERT_TRUE(table_.SetCurIndex(0));
  Read(3);  // positions 201..252
  TValueBuffers values(table_.FieldDefs());
  *static_cast<int32_t*>(values[0]) = 251;
  *static_cast<int32_t*>(values[1]) = 1000;
  std::optional<int32_t> moved;
  ASSERT_EQ(table_.PutRow(48, values.Data(), moved), TOpenTable::TRowResult::Done);
  EXPECT_EQ(table_.PositionOfLastAdded(), 249);
  ASSERT_TRUE(table_.SetCurIndex(1));
  EXPECT_EQ(table_.PositionOfLastAdded(), 252);

  // Filters in both orders: those that hold it, and one that leaves it out.
  const auto filter = [&](const char* text, int32_t index) {
    TConditions conditions;
    int field = 0;
    TViewOp op{};
    std::string value, reason;
    ASSERT_TRUE(SplitCondition(table_.FieldDefs(), text, field, op, value, &reason)) << reason;
    ASSERT_TRUE(conditions.Add(table_.FieldDefs(), field, op, value, '.', &reason)) << reason;
    ASSERT_TRUE(table_.OpenFilter(std::move(conditions), index)) << table_.Reason();
  };
  filter("Id > 240", 1);  // 900..902, then 250 down to 241, then 251
  EXPECT_EQ(table_.PositionOfLastAdded(), 14);
  filter("Id > 240", 0);  // 241..250, 251, 900..902
  EXPECT_EQ(table_.PositionOfLastAdded(), 11);
  filter("Id < 100", 0);
  EXPECT_FALSE(table_.PositionOfLastAdded());
  table_.ClearFilter();

  // Deleted, it is nowhere.
  ASSERT_TRUE(table_.SetCurIndex(1));
  Read(3);
  ASSERT_EQ(table_.DeleteRow(51), TOpenTable::TRowResult::Done);
  EXPECT_FALSE(table_.PositionOfLastAdded());
  ASSERT_TRUE(table_.SetCurIndex(0));
  EXPECT_FALSE(table_.PositionOfLastAdded());
  table_.Close();
  EXPECT_FALSE(table_.HasLastAdded());
}

// Asked for again and again (the window asks whenever the selection
// changes), it reads nothing until the table or the order changes.
int g_reads = 0;
uint8_t CountedGet(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  ++g_reads;
  return VEKGet(table, index, position, buffers, reserved);
}

TEST_F(OpenTableTest, WhereTheLastAddedRecordIsIsReadOncePerChange) {
  ASSERT_TRUE(table_.Open(path_));
  TRecordCalls calls;
  calls.Get = &CountedGet;
  table_.SetRecordCalls(calls);
  ASSERT_TRUE(table_.AddRecord());  // zeros: Down 0, first in ByDown
  ASSERT_TRUE(table_.SetCurIndex(1));
  g_reads = 0;
  EXPECT_EQ(table_.PositionOfLastAdded(), 1);
  const int first = g_reads;
  EXPECT_GT(first, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table_.PositionOfLastAdded(), 1);
  Read(1);
  EXPECT_EQ(table_.PositionOfLastAdded(), 1);
  EXPECT_EQ(g_reads, first + 100) << "only the page was read";
  ASSERT_TRUE(table_.SetCurIndex(0));
  EXPECT_EQ(table_.PositionOfLastAdded(), 251);
  EXPECT_GT(g_reads, first + 100);
}

}  // namespace
