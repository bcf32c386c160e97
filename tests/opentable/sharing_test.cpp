// The commands on records shown beside another program, a forked process
// with the table open: each acts on the record its row showed, where that
// record stands now; one whose record the other program changed or deleted
// changes nothing (Gone); one while the other program holds the table
// waits, then says Busy. Through the real engine, without any window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CountedTable.h"
#include "OpenTable.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

using TRowResult = TOpenTable::TRowResult;

// What the other program does to the table between the read of the page
// and the command.
enum class TOther {
  Adds,     // adds Id 900 with Down 0: last in the order of adding, first in ByDown
  Changes,  // puts Down 1 into the record with the target Id
  Deletes,  // deletes the record with the target Id
};

// The position in the order of adding of the record with this Id, or 0.
int32_t PositionOfId(TTableRec* table, int32_t id) {
  for (int32_t position = 1; position <= table->RecordCount; ++position) {
    Record record;
    if (GetRecord(table, 0, position, record) && Load<int32_t>(record[0]) == id) return position;
  }
  return 0;
}

// The other program's change to the table at `path`: "" when it was made.
std::string OtherChange(const std::string& path, TOther other, int32_t target) {
  TablePtr table = OpenTable(path);
  if (!table) return std::string("the other program cannot open the table: ") + VEKLastError();
  if (other == TOther::Adds)
    return AddRecord(table.get(), {Raw(int32_t{900}), Raw(int32_t{0})}) ? "" : "its add failed";
  const int32_t position = PositionOfId(table.get(), target);
  if (position == 0) return "no record " + std::to_string(target);
  if (other == TOther::Deletes) return VEKDel(table.get(), 0, position) ? "" : "its delete failed";
  EntryBuffers values({Raw(target), Raw(int32_t{1})});
  return VEKPut(table.get(), 0, position, values.Get()) ? "" : "its put failed";
}

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path() + "/table.vek";
    ASSERT_NO_FATAL_FAILURE(CreateCountedTable(path_));
  }

  // Opens the table in the order, filtered to "Id > 100" when asked, and
  // reads its first page.
  void OpenAndRead(int32_t order, bool filtered) {
    ASSERT_TRUE(table_.Open(path_));
    ASSERT_TRUE(table_.SetCurIndex(order));
    if (filtered) {
      TConditions conditions;
      int field = 0;
      TViewOp op{};
      std::string value, reason;
      ASSERT_TRUE(SplitCondition(table_.FieldDefs(), "Id > 100", field, op, value, &reason)) << reason;
      ASSERT_TRUE(conditions.Add(table_.FieldDefs(), field, op, value, '.', &reason)) << reason;
      ASSERT_TRUE(table_.OpenFilter(std::move(conditions), order)) << table_.Reason();
    }
    int32_t rows = 0;
    ASSERT_TRUE(table_.ReadPage(
        1, [](void* const*) {}, rows));
  }

  // Id -> Down of every record of the table, closed here.
  std::map<int32_t, int32_t> Records() {
    std::map<int32_t, int32_t> records;
    TablePtr table = OpenTable(path_);
    EXPECT_TRUE(table);
    if (!table) return records;
    for (const Record& record : ReadOrder(table.get(), 0))
      records[Load<int32_t>(record[0])] = Load<int32_t>(record[1]);
    return records;
  }

  TempDir dir_;
  std::string path_;
  TOpenTable table_;
};

// Each command on rows read before another program's change: Done on the
// records the rows showed, wherever they stand now, or Gone with nothing
// changed when the other program changed or deleted one of them.
TEST_F(SharingTest, CommandsActOnTheRecordsShownWhereTheyStandNow) {
  enum class TCommand { Delete, Put, Read };
  struct Case {
    const char* label;
    int32_t order;  // 0, or 1 (ByDown: row r shows Id 250 - r)
    bool filtered;  // "Id > 100": in the order of adding row r shows Id 101 + r
    std::vector<int> rows;
    std::vector<int32_t> ids;  // the Ids the rows show, the first the other program's target
    TOther other;
    TCommand command;
    TRowResult result;
  };
  const Case cases[] = {
      {"a delete beside an add, in the order of adding",
       0,
       false,
       {3},
       {4},
       TOther::Adds,
       TCommand::Delete,
       TRowResult::Done},
      {"a delete beside an add, in ByDown",
       1,
       false,
       {3},
       {247},
       TOther::Adds,
       TCommand::Delete,
       TRowResult::Done},
      {"three deletes beside an add, in ByDown, filtered",
       1,
       true,
       {4, 0, 2},
       {246, 250, 248},
       TOther::Adds,
       TCommand::Delete,
       TRowResult::Done},
      {"two deletes beside an add, in the order of adding, filtered",
       0,
       true,
       {1, 5},
       {102, 106},
       TOther::Adds,
       TCommand::Delete,
       TRowResult::Done},
      {"a put beside an add, in ByDown", 1, false, {3}, {247}, TOther::Adds, TCommand::Put, TRowResult::Done},
      {"a put beside an add, in the order of adding, filtered",
       0,
       true,
       {3},
       {104},
       TOther::Adds,
       TCommand::Put,
       TRowResult::Done},
      {"a read beside an add, in ByDown",
       1,
       false,
       {1, 0},
       {249, 250},
       TOther::Adds,
       TCommand::Read,
       TRowResult::Done},
      {"a put of a record the other program changed",
       0,
       false,
       {3},
       {4},
       TOther::Changes,
       TCommand::Put,
       TRowResult::Gone},
      {"a delete of a record the other program changed, in ByDown",
       1,
       false,
       {3},
       {247},
       TOther::Changes,
       TCommand::Delete,
       TRowResult::Gone},
      {"a delete of a record the other program deleted",
       0,
       false,
       {3},
       {4},
       TOther::Deletes,
       TCommand::Delete,
       TRowResult::Gone},
      {"two deletes, one of a record the other program deleted",
       0,
       false,
       {1, 3},
       {4, 2},
       TOther::Deletes,
       TCommand::Delete,
       TRowResult::Gone},
      {"a read of a record the other program deleted, filtered",
       1,
       true,
       {0, 1},
       {250, 249},
       TOther::Deletes,
       TCommand::Read,
       TRowResult::Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(SetUp());
    // Forked before the table opens here, as another program starts.
    const std::string path = path_;
    Peer other([path, c](int) { return OtherChange(path, c.other, c.ids.front()); });
    ASSERT_NO_FATAL_FAILURE(OpenAndRead(c.order, c.filtered));
    const std::optional<std::vector<TShownRecord>> shown = table_.ShownRecords(c.rows);
    ASSERT_TRUE(shown);
    std::set<int32_t> shownIds;
    for (const TShownRecord& record : *shown) shownIds.insert(*static_cast<const int32_t*>(record.Values[0]));
    ASSERT_EQ(shownIds, std::set<int32_t>(c.ids.begin(), c.ids.end()));
    ASSERT_EQ(other.Do(1), "");

    // The table as the other program left it, then as the command leaves it.
    std::map<int32_t, int32_t> expected;
    for (int32_t id = 1; id <= 250; ++id) expected[id] = 1000 - id;
    switch (c.other) {
      case TOther::Adds: expected[900] = 0; break;
      case TOther::Changes: expected[c.ids.front()] = 1; break;
      case TOther::Deletes: expected.erase(c.ids.front()); break;
    }
    switch (c.command) {
      case TCommand::Delete:
        EXPECT_EQ(table_.DeleteRecords(*shown), c.result) << table_.Reason();
        if (c.result == TRowResult::Done)
          for (const int32_t id : c.ids) expected.erase(id);
        break;
      case TCommand::Put: {
        TValueBuffers values(table_.FieldDefs());
        *static_cast<int32_t*>(values[0]) = c.ids.front();
        *static_cast<int32_t*>(values[1]) = 5;
        std::optional<int32_t> at;
        EXPECT_EQ(table_.PutRecord(shown->front(), values.Data(), at), c.result) << table_.Reason();
        if (c.result == TRowResult::Done) {
          expected[c.ids.front()] = 5;
          // Where it went: in ByDown second, after Id 900's Down 0; in the
          // order of adding where it stood.
          EXPECT_EQ(at, c.order == 1 ? 2 : shown->front().Position);
        }
        break;
      }
      case TCommand::Read: {
        std::vector<TValueBuffers> copies;
        EXPECT_EQ(table_.ReadRecords(*shown, copies), c.result) << table_.Reason();
        if (c.result == TRowResult::Done) {
          ASSERT_EQ(copies.size(), shown->size());
          for (std::size_t i = 0; i < copies.size(); ++i)
            EXPECT_EQ(*static_cast<const int32_t*>(copies[i][0]),
                      *static_cast<const int32_t*>((*shown)[i].Values[0]));
        } else {
          EXPECT_TRUE(copies.empty());
        }
        break;
      }
    }
    table_.Close();
    EXPECT_EQ(Records(), expected);
  }
}

// A progress that says stop between the tries: nothing is done.
uint8_t Stop(void*, int64_t, int64_t) { return 0; }

TEST_F(SharingTest, ACommandStoppedBetweenItsTriesChangesNothing) {
  const std::string path = path_;
  Peer other([path](int) { return OtherChange(path, TOther::Adds, 0); });
  ASSERT_NO_FATAL_FAILURE(OpenAndRead(1, false));
  const std::optional<std::vector<TShownRecord>> shown = table_.ShownRecords({2});
  ASSERT_TRUE(shown);
  ASSERT_EQ(other.Do(1), "");
  EXPECT_EQ(table_.DeleteRecords(*shown, &Stop, nullptr), TRowResult::Cancelled);
  table_.Close();
  EXPECT_EQ(Records().size(), 251u);
}

// While another program holds the right to write for longer than the
// engine waits, an add and a delete say Busy and change nothing; once it is
// done both go through.
TEST_F(SharingTest, ACommandWhileAnotherProgramHoldsTheTableIsBusy) {
  const std::string path = path_;
  Peer other([path](int step) {
    static TablePtr table;
    if (step == 1) {
      table = OpenTable(path);
      if (!table || !VEKBeginBatch(table.get()))
        return std::string("the other program cannot hold the table");
    } else {
      VEKEndBatch(table.get(), 0);
      table.reset();
    }
    return std::string();
  });
  ASSERT_NO_FATAL_FAILURE(OpenAndRead(0, false));
  const std::optional<std::vector<TShownRecord>> shown = table_.ShownRecords({0});
  ASSERT_TRUE(shown);
  ASSERT_EQ(other.Do(1), "");
  EXPECT_EQ(table_.DeleteRecords(*shown), TRowResult::Busy);
  EXPECT_TRUE(table_.Busy());
  EXPECT_NE(table_.Reason().find("is being changed by another program"), std::string::npos)
      << table_.Reason();
  EXPECT_FALSE(table_.AddRecord());
  EXPECT_TRUE(table_.Busy());
  EXPECT_TRUE(table_.RowsAreCurrent()) << "nothing was changed";
  ASSERT_EQ(other.Do(2), "");
  EXPECT_EQ(table_.DeleteRecords(*shown), TRowResult::Done);
  EXPECT_TRUE(table_.AddRecord());
  table_.Close();
  const std::map<int32_t, int32_t> records = Records();
  EXPECT_EQ(records.size(), 250u);
  EXPECT_EQ(records.count(1), 0u);
}

}  // namespace
