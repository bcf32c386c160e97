// One table, several programs: readers beside a writer. Each open table
// shows one committed state until VEKRefresh or its own change; a delete
// or put made against an older state is refused; an add goes ahead; what
// needs the table alone is refused while another program has it open; the
// last close leaves nothing beside the file; a file of the version before
// groups that another program has open is used as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "OlderFormat.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

// n sums to zero over the records of every committed state: a read that
// mixed two states would show another sum (every change keeps it).
const TableDef kShared{{{"name", fkString}, {"n", fkLong}, {"pad", fkString}},
                       {{"by_name", {1}}, {"by_n", {2, 1}}}};

Record Rec(const std::string& name, int32_t n) {
  return {StringValue(name), Raw(n),
          StringValue(std::string(static_cast<std::size_t>(name.size() * 13 % 200), 'p'))};
}

int32_t NOf(const Record& r) { return Load<int32_t>(r[1]); }

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("t.vek");
    ASSERT_TRUE(CreateTable(path_, kShared)) << VEKLastError();
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 10; ++i) {
      records_.push_back(Rec("r" + std::to_string(i), 0));
      ASSERT_TRUE(AddRecord(t.get(), records_.back()));
    }
  }

  TempDir dir_;
  std::string path_;
  std::vector<Record> records_;  // in the order of adding
};

// What another program commits stays out of an open table's snapshot until
// VEKRefresh; changes at positions of the old state are refused and change
// nothing; an add goes ahead on the newest state.
TEST_F(ShareTest, AnotherProgramsChangesShowOnRefreshAndStaleChangesAreRefused) {
  TablePtr mine;
  Peer other([&](int step) -> std::string {
    if (!mine) mine = OpenTable(path_);
    if (!mine) return std::string("the second program cannot open the table: ") + VEKLastError();
    if (step == 1) {
      if (!VEKDel(mine.get(), 0, 1)) return std::string("delete: ") + VEKLastError();
      if (!AddRecord(mine.get(), Rec("x1", 0)) || !AddRecord(mine.get(), Rec("x2", 0)))
        return std::string("add: ") + VEKLastError();
    } else if (!AddRecord(mine.get(), Rec("y", 0))) {
      return std::string("add: ") + VEKLastError();
    }
    return "";
  });
  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr) << VEKLastError();
  EXPECT_EQ(VEKRefresh(table.get()), 0) << "nothing changed yet";
  ASSERT_EQ(other.Do(1), "");
  std::vector<Record> newer(records_.begin() + 1, records_.end());
  newer.push_back(Rec("x1", 0));
  newer.push_back(Rec("x2", 0));

  // The old state, whole.
  EXPECT_EQ(table->RecordCount, 10);
  EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kShared, records_));
  EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();

  // Changes at positions of that state are refused.
  EntryBuffers put(Rec("r0", 0));
  struct Case {
    const char* label;
    bool (*call)(TTableRec*, EntryBuffers&);
  } cases[] = {
      {"delete", [](TTableRec* t, EntryBuffers&) { return VEKDel(t, 1, 1) != 0; }},
      {"put", [](TTableRec* t, EntryBuffers& b) { return VEKPut(t, 2, 3, b.Get()) != 0; }},
      {"batch", [](TTableRec* t, EntryBuffers&) { return VEKBeginBatch(t) != 0; }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(table.get(), put)) << c.label;
    EXPECT_TRUE(ReasonIs("the table was changed by another program")) << c.label;
    EXPECT_EQ(table->RecordCount, 10) << c.label;
  }
  EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kShared, records_)) << "the snapshot moved";

  EXPECT_EQ(VEKRefresh(table.get()), 1);
  EXPECT_EQ(table->RecordCount, 11);
  EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kShared, newer));
  EXPECT_EQ(VEKRefresh(table.get()), 0);
  ASSERT_NE(VEKDel(table.get(), 0, 1), 0) << VEKLastError();
  newer.erase(newer.begin());

  // An add after another program's change needs no refresh.
  ASSERT_EQ(other.Do(2), "");
  ASSERT_TRUE(AddRecord(table.get(), Rec("z", 0))) << VEKLastError();
  newer.push_back(Rec("y", 0));
  newer.push_back(Rec("z", 0));
  EXPECT_EQ(table->RecordCount, static_cast<int32_t>(newer.size()));
  EXPECT_TRUE(ReadAllOrders(table.get()) == ExpectedOrders(kShared, newer));
  EXPECT_EQ(VEKRefresh(table.get()), 1) << "the move past the other add is reported once";
  EXPECT_EQ(VEKRefresh(table.get()), 0);
  EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
}

// A view that holds records does not follow another program's change: after
// the move it says so; opened again it is exact.
TEST_F(ShareTest, ViewsAreOpenedAgainAfterAnotherProgramsChange) {
  Peer other([&](int) -> std::string {
    TablePtr mine = OpenTable(path_);
    return mine && AddRecord(mine.get(), Rec("r11", 0)) ? "" : std::string("add: ") + VEKLastError();
  });
  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr);
  TViewCondition odd{};
  odd.Field = 1;
  odd.Op = voContains;
  const std::string one = StringValue("1");
  odd.Value = one.data();
  const int32_t view = VEKOpenView(table.get(), 0, &odd, 1, nullptr, nullptr);
  ASSERT_GE(view, VEK_FIRST_VIEW) << VEKLastError();
  EXPECT_EQ(VEKViewCount(table.get(), view), 1);
  ASSERT_EQ(other.Do(1), "");
  EXPECT_EQ(VEKViewCount(table.get(), view), 1) << "the view keeps the snapshot's records";
  ASSERT_EQ(VEKRefresh(table.get()), 1);
  EXPECT_EQ(VEKViewCount(table.get(), view), -1);
  EXPECT_TRUE(
      ReasonIs("view " + std::to_string(view) +
               " is out of date: the table was changed by another program; close it and open it again"));
  ASSERT_NE(VEKCloseView(table.get(), view), 0);
  const int32_t again = VEKOpenView(table.get(), 0, &odd, 1, nullptr, nullptr);
  ASSERT_GE(again, VEK_FIRST_VIEW) << VEKLastError();
  EXPECT_EQ(VEKViewCount(table.get(), again), 2);
}

// A reader reads every order again and again while another process adds,
// deletes and puts, durably and in batches: each read is one committed
// state (the orders hold the same records, sorted, RecordCount of them,
// and n sums to zero), refresh moves it forward, and the table checks whole.
TEST_F(ShareTest, AReaderSeesOneStateAtATimeWhileAWriterChanges) {
  std::fflush(nullptr);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TTableRec* t = VEKOpen(path_.c_str());
    if (!t) ::_exit(2);
    std::mt19937 random(7);
    int next = 100;
    for (int step = 0; step < 300; ++step) {
      const int what = static_cast<int>(random() % 4);
      const int32_t count = t->RecordCount;
      bool ok = true;
      if (what == 0 || count < 4) {
        EntryBuffers b(Rec("w" + std::to_string(next++), 0));
        ok = VEKAdd(t, 0, b.Get()) != 0;
      } else if (what == 1) {
        // A record with n 0 leaves; the sum stays.
        int32_t pos = 0;
        for (int32_t p = 1; p <= count && pos == 0; ++p) {
          ok = VEKGet(t, 0, p, t->ReadBuffers, 0) != 0 && ok;
          if (*static_cast<int32_t*>(t->ReadBuffers[1]) == 0) pos = p;
        }
        if (pos) {
          ok = VEKDel(t, 0, pos) != 0 && ok;
        }
      } else {
        // Two puts that rename two records, moving one unit of n between
        // them in a batch (two durable puts would leave the sum off by one
        // between them, so they move none).
        const bool batch = what == 2;
        const int32_t a = static_cast<int32_t>(random() % static_cast<unsigned>(count)) + 1;
        int32_t b = static_cast<int32_t>(random() % static_cast<unsigned>(count)) + 1;
        if (b == a) b = a % count + 1;
        if (batch) ok = VEKBeginBatch(t) != 0;
        for (const auto& [pos, delta] : {std::pair{a, 1}, std::pair{b, -1}}) {
          if (!ok || !VEKGet(t, 0, pos, t->ReadBuffers, 0)) {
            ok = false;
            break;
          }
          Record r = ReadBuffersNow(t);
          const int32_t n = NOf(r) + (batch ? delta : 0);
          r[1] = Raw(n);
          r[0] = StringValue("w" + std::to_string(next++));
          EntryBuffers values(r);
          ok = VEKPut(t, 0, pos, values.Get()) != 0;
        }
        if (batch) ok = VEKEndBatch(t, ok ? 1 : 0) != 0 && ok;
      }
      if (!ok) ::_exit(3);
      if (step % 10 == 0) ::usleep(1000);
    }
    VEKClose(t);
    ::_exit(0);
  }

  TablePtr table = OpenTable(path_);
  ASSERT_NE(table, nullptr) << VEKLastError();
  const auto kinds = KindsOf(kShared);
  int reads = 0, moves = 0, status = 0;
  bool done = false;
  while (!done) {
    done = ::waitpid(writer, &status, WNOHANG) == writer;
    const int32_t moved = VEKRefresh(table.get());
    ASSERT_GE(moved, 0) << VEKLastError();
    moves += moved;
    std::vector<std::vector<Record>> orders;
    ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
    ++reads;
    ASSERT_EQ(orders[0].size(), static_cast<std::size_t>(table->RecordCount));
    EXPECT_TRUE(orders == ExpectedOrders(kShared, orders[0])) << "read " << reads << " mixes states";
    int64_t sum = 0;
    for (const Record& r : orders[0]) sum += NOf(r);
    ASSERT_EQ(sum, 0) << "read " << reads << " mixes states";
    if (reads % 8 == 0) {
      EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed: " << status;
  EXPECT_GT(moves, 1) << "the reader never saw the writer's changes";
  EXPECT_EQ(VEKRefresh(table.get()), 0) << "the last read was of the newest state";
  EXPECT_NE(VEKCheck(table.get()), 0) << VEKLastError();
  table.reset();
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"}) << "something was left beside the table";
}

// Replacing the file or changing its definitions needs the table alone:
// refused while another program reads it; the reader keeps working; once
// every program has closed it, nothing is left beside the file.
TEST_F(ShareTest, WhatNeedsTheTableAloneWaitsForEveryReader) {
  auto fields = MakeFieldBlock(kShared.fields);
  TableDef fewer = kShared;
  fewer.indexes.pop_back();
  auto indexes = MakeIndexBlock(fewer.indexes);
  const int32_t sources[] = {1, 2, 3};
  {
    TTableRec* held = nullptr;
    Peer reader([&](int step) -> std::string {
      if (step == 'o') return (held = VEKOpen(path_.c_str())) ? "" : VEKLastError();
      const bool working = held->RecordCount == 10 && VEKCheck(held);
      VEKClose(held);
      return working ? "" : "the reader stopped working";
    });
    ASSERT_EQ(reader.Do('o'), "");
    const std::string before = ReadFileBytes(path_);
    EXPECT_FALSE(CreateTable(path_, TableDef{{{"other", fkLong}}, {}}));
    EXPECT_TRUE(ReasonIs(path_ + " is open in another program"));
    EXPECT_FALSE(VEKAlter(path_.c_str(), fields.get(), indexes.get(), sources, nullptr, nullptr));
    EXPECT_TRUE(ReasonIs(path_ + " is open in another program"));
    EXPECT_TRUE(FileHolds(path_, before));
    EXPECT_EQ(reader.Do('c'), "");
  }
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"});
  EXPECT_TRUE(VEKAlter(path_.c_str(), fields.get(), indexes.get(), sources, nullptr, nullptr))
      << VEKLastError();
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"});
}

// A version 3 file (ranges, no groups) that another program has open
// cannot be brought up to date, which needs it alone: it opens as it is,
// reads and changes as such, and gets its groups at the first open that
// finds it alone.
TEST_F(ShareTest, AnOlderFileInUseElsewhereIsUsedAsItIsAndBroughtUpToDateWhenAlone) {
  MakeVersion3(path_);
  const int other = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // what another program's open holds
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
  {
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr) << VEKLastError();
    EXPECT_EQ(VEKFormatVersion(t.get()), 3);
    EXPECT_EQ(ReadAllOrders(t.get()), ExpectedOrders(kShared, records_));
    records_.push_back(Rec("added", 0));
    ASSERT_TRUE(AddRecord(t.get(), records_.back()));
    ASSERT_NE(VEKDel(t.get(), 0, 1), 0) << VEKLastError();
    records_.erase(records_.begin());
    EXPECT_NE(VEKCheck(t.get()), 0) << VEKLastError();
  }
  EXPECT_EQ(FormatVersionOf(path_), 3);
  ::close(other);
  TablePtr t = OpenTable(path_);
  ASSERT_NE(t, nullptr) << VEKLastError();
  EXPECT_EQ(VEKFormatVersion(t.get()), kThisVersion);
  EXPECT_EQ(ReadAllOrders(t.get()), ExpectedOrders(kShared, records_));
  EXPECT_NE(VEKCheck(t.get()), 0) << VEKLastError();
}

}  // namespace
