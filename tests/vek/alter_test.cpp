// VEKAlter: changing a table's fields and indexes. In place (indexes and
// names only) and by rebuilding (fields), each checked by VEKCheck, every
// order against the orders computed from the records, and the file's schema
// against that of a table created with the new definitions; refusals and a
// cancel that leave the file byte for byte as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VekTestSupport.h"

namespace {

using namespace vektest;

bool Alter(const std::string& path, const TableDef& def, const std::vector<int32_t>& sources,
           VEKProgress progress = nullptr, void* context = nullptr) {
  auto fields = MakeFieldBlock(def.fields);
  auto indexes = MakeIndexBlock(def.indexes);
  return VEKAlter(path.c_str(), fields.get(), indexes.get(), sources.data(), progress, context) != 0;
}

// The SQL of a file's schema in the order SQLite keeps it.
std::vector<std::string> SchemaOf(const std::string& path) {
  std::vector<std::string> sql;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema ORDER BY rowid", -1, &q, nullptr) == SQLITE_OK)
      while (sqlite3_step(q) == SQLITE_ROW)
        sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return sql;
}

const TableDef kPeople{{{"name", fkString}, {"age", fkShort}, {"city", fkString}, {"score", fkDouble}},
                       {{"ByName", {1}}, {"ByAge", {2}}}};

Record Person(int i) {
  static const char* const kCities[] = {"Oslo", "Lima", "", "Pune", "Kyiv"};
  return {StringValue("n" + std::to_string(i * 7919 % 1000)),
          Raw<int16_t>(static_cast<int16_t>(i * 37 % 120)), StringValue(kCities[i % 5]),
          Raw<double>(i * 0.25 - 100)};
}

class AlterTest : public ::testing::Test {
 protected:
  // A table of kPeople with `count` records, some deleted again so that the
  // row ids have gaps; records_ holds what is left, in the order of adding.
  void Make(int count) {
    ASSERT_TRUE(CreateTable(path_, kPeople)) << VEKLastError();
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr) << VEKLastError();
    ASSERT_TRUE(VEKBeginBatch(t.get()));
    for (int i = 0; i < count; ++i) {
      records_.push_back(Person(i));
      ASSERT_TRUE(AddRecord(t.get(), records_.back())) << VEKLastError();
    }
    ASSERT_TRUE(VEKEndBatch(t.get(), 1)) << VEKLastError();
    for (int32_t position : {count / 2, 3, 1}) {
      ASSERT_TRUE(VEKDel(t.get(), 0, position)) << VEKLastError();
      records_.erase(records_.begin() + position - 1);
    }
  }

  // The table at path_ is whole and holds exactly `records` under `def`,
  // in a file that creating the table with these definitions makes.
  void ExpectTable(const TableDef& def, const std::vector<Record>& records, const std::string& when) {
    ExpectRecords(def, records, when);
    // The file is what creating the table with these definitions makes.
    const std::string fresh = dir_.File("fresh.vek");
    ASSERT_TRUE(CreateTable(fresh, def));
    EXPECT_EQ(SchemaOf(path_), SchemaOf(fresh)) << when;
    ::unlink(fresh.c_str());
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"}) << when << ": something was left beside it";
  }

  // The table at path_ opens, checks sound and holds exactly `records`
  // under `def`.
  void ExpectRecords(const TableDef& def, const std::vector<Record>& records, const std::string& when) {
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr) << when << ": " << VEKLastError();
    EXPECT_TRUE(VEKCheck(t.get())) << when << ": " << VEKLastError();
    EXPECT_EQ(DefOfTable(t.get()), def) << when;
    std::vector<std::vector<Record>> orders;
    ASSERT_NO_THROW(orders = ReadAllOrders(t.get())) << when;
    const auto expected = ExpectedOrders(def, records);
    ASSERT_EQ(orders.size(), expected.size()) << when;
    for (std::size_t k = 0; k < orders.size(); ++k)
      EXPECT_TRUE(orders[k] == expected[k]) << when << ", order " << k;
  }

  TempDir dir_;
  std::string path_ = dir_.File("t.vek");
  std::vector<Record> records_;
};

const std::vector<int32_t> kSameFields{1, 2, 3, 4};

// Index changes one after another, in place or, where a key column cannot
// be added at the end of the records, by rebuilding: the result is the same.
TEST_F(AlterTest, IndexChangesLeaveEveryOrderRight) {
  Make(3000);
  TableDef def = kPeople;
  // Whether the change is made in place shows in the file: the same one,
  // or a new one put in its place.
  auto inode = [&] {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const struct {
    std::string what;
    std::vector<IndexDef> indexes;
    bool inPlace;
  } steps[] = {
      {"an index on a field without a key column", {{"ByName", {1}}, {"ByAge", {2}}, {"ByScore", {4}}}, true},
      {"an index on a field before the last key column",
       {{"ByName", {1}}, {"ByAge", {2}}, {"ByScore", {4}}, {"ByCityName", {3, 1}}},
       false},
      {"an index on key columns there already",
       {{"ByName", {1}}, {"ByAge", {2}}, {"ByScore", {4}}, {"ByCityName", {3, 1}}, {"ByAgeScore", {2, 4, 2}}},
       true},
      {"an index removed whose key column others use",
       {{"ByName", {1}}, {"ByScore", {4}}, {"ByCityName", {3, 1}}, {"ByAgeScore", {2, 4, 2}}},
       true},
      {"an index removed with its key column",
       {{"ByName", {1}}, {"ByScore", {4}}, {"ByCityName", {3, 1}}},
       true},
      {"the indexes reordered", {{"ByCityName", {3, 1}}, {"ByName", {1}}, {"ByScore", {4}}}, true},
      {"every index removed", {}, true},
      {"two indexes made at once", {{"ByScore", {4}}, {"ByAge", {2}}}, true},
  };
  for (const auto& step : steps) {
    def.indexes = step.indexes;
    const auto before = inode();
    ASSERT_TRUE(Alter(path_, def, kSameFields)) << step.what << ": " << VEKLastError();
    EXPECT_EQ(inode() == before, step.inPlace) << step.what;
    ExpectTable(def, records_, step.what);
  }
  // Renaming fields and indexes changes nothing else.
  def.fields[0].name = "Full name";
  def.indexes[1].name = "Years";
  ASSERT_TRUE(Alter(path_, def, kSameFields)) << VEKLastError();
  ExpectTable(def, records_, "renamed");
}

// A table on which the sqlite3 shell ran VACUUM (the schema's rows in
// another order) or ANALYZE (its statistics table beside the schema) changes
// as any other: its indexes in place, keeping the statistics, its fields by
// a new file.
TEST_F(AlterTest, ATableTheSqliteShellVacuumedOrAnalyzedChanges) {
  auto inode = [&] {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const char* sql : {"VACUUM", "ANALYZE", "ANALYZE; VACUUM"}) {
    SCOPED_TRACE(sql);
    ::unlink(path_.c_str());
    records_.clear();
    Make(400);
    const int status = RunSqliteShell(path_, sql);
    if (status == 127) GTEST_SKIP() << "no sqlite3 shell on PATH";
    ASSERT_EQ(status, 0);
    const bool analyzed = std::string(sql).find("ANALYZE") != std::string::npos;
    auto statistics = [&] {
      const std::vector<std::string> schema = SchemaOf(path_);
      return std::find(schema.begin(), schema.end(), "CREATE TABLE sqlite_stat1(tbl,idx,stat)") !=
             schema.end();
    };

    TableDef def = kPeople;
    def.indexes = {{"ByScore", {4}}, {"ByName", {1}}};
    const auto before = inode();
    ASSERT_TRUE(Alter(path_, def, kSameFields)) << VEKLastError();
    EXPECT_EQ(inode(), before) << "the indexes were not changed in place";
    EXPECT_EQ(statistics(), analyzed);
    ExpectRecords(def, records_, "indexes changed");

    def.fields.push_back({"note", fkString});
    ASSERT_TRUE(Alter(path_, def, {1, 2, 3, 4, 0})) << VEKLastError();
    for (Record& r : records_) r.push_back(StringValue(""));
    ExpectTable(def, records_, "a field added");
  }
}

// Record i of a table of every type: each field cycles through values at
// the edges of its type, among them those whose sort key does not give
// them back (-0.0, NaNs with payloads, a boolean byte of 2).
Record EdgeRecord(int i) {
  static const std::string_view kStrings[] = {"", "a", std::string_view("a\0b", 3), "\xff\xfe", "zz"};
  static const uint32_t kSingles[] = {0x80000000u, 0x7fc00001u, 0xffc12345u, 0x00000001u, 0x3f800000u};
  static const uint64_t kDoubles[] = {0x8000000000000000ull, 0x7ff8dead0000beefull, 0x7ff0000000000001ull,
                                      0xfff0000000000000ull, 0x3fb999999999999aull, 0};
  const auto at = [i](auto& values) { return values[static_cast<std::size_t>(i) % std::size(values)]; };
  auto bits = [](auto word, auto real) {
    std::memcpy(&real, &word, sizeof real);
    return Raw(real);
  };
  return {StringValue(at(kStrings)),
          Raw<uint8_t>(static_cast<uint8_t>(i * 97)),
          Raw<int16_t>(i % 2 ? INT16_MIN : INT16_MAX),
          Raw<int32_t>(i % 3 ? INT32_MIN + i : INT32_MAX - i),
          Raw<int64_t>(i % 2 ? INT64_MIN : INT64_MAX - i),
          Raw<uint8_t>(static_cast<uint8_t>(255 - i)),
          Raw<uint16_t>(static_cast<uint16_t>(i % 2 ? 65535 : i)),
          Raw<uint32_t>(i % 2 ? UINT32_MAX : static_cast<uint32_t>(i)),
          Raw<uint64_t>(i % 2 ? UINT64_MAX - static_cast<uint64_t>(i) : static_cast<uint64_t>(i)),
          bits(at(kSingles), 0.0f),
          bits(at(kDoubles), 0.0),
          Raw<uint8_t>(static_cast<uint8_t>(i % 3))};
}

// Every field of every type given a key column, then some of them and
// then all taken away, in place: each value comes back bit for bit, as the
// key columns take values out of the records' bytes and give them back.
TEST_F(AlterTest, KeyColumnsAddedAndRemovedInPlaceKeepEveryValue) {
  TableDef def = EveryTypeEachIndexed();
  def.indexes.clear();
  ASSERT_TRUE(CreateTable(path_, def)) << VEKLastError();
  {
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr) << VEKLastError();
    for (int i = 0; i < 60; ++i) {
      records_.push_back(EdgeRecord(i));
      ASSERT_TRUE(AddRecord(t.get(), records_.back())) << VEKLastError();
    }
  }
  const std::vector<int32_t> same{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const TableDef all = EveryTypeEachIndexed();
  const std::vector<std::vector<IndexDef>> steps{
      all.indexes,
      {all.indexes[0], all.indexes[4], all.indexes[9], all.indexes[10]},
      {all.indexes[10], all.indexes[11]},
      {}};
  for (const auto& indexes : steps) {
    def.indexes = indexes;
    ASSERT_TRUE(Alter(path_, def, same)) << indexes.size() << " indexes: " << VEKLastError();
    ExpectTable(def, records_, std::to_string(indexes.size()) + " indexes");
  }
}

// Fields changed: retyped, renamed, removed, added, moved. Every record is
// converted in the order of adding, which is kept; new records follow.
TEST_F(AlterTest, FieldChangesConvertEveryRecord) {
  Make(2500);
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  const TableDef def{{{"score text", fkString}, {"age", fkLong}, {"new", fkBoolean}, {"name", fkString}},
                     {{"ByAge", {2, 4}}, {"ByScore", {1}}, {"ByNew", {3}}}};
  ASSERT_TRUE(Alter(path_, def, {4, 2, 0, 1})) << VEKLastError();
  std::vector<Record> expected;
  for (const Record& r : records_) {
    const double score = Load<double>(r[3]);
    std::string text = std::to_string(score);  // the score is a multiple of 0.25: short and exact
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    expected.push_back({StringValue(text), Raw<int32_t>(Load<int16_t>(r[1])), Raw<uint8_t>(0), r[0]});
  }
  ExpectTable(def, expected, "rebuilt");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the table's permissions changed";

  TablePtr t = OpenTable(path_);
  ASSERT_NE(t, nullptr);
  const Record added{StringValue("1.5"), Raw<int32_t>(7), Raw<uint8_t>(1), StringValue("last")};
  ASSERT_TRUE(AddRecord(t.get(), added)) << VEKLastError();
  Record last;
  ASSERT_TRUE(GetRecord(t.get(), 0, t->RecordCount, last));
  EXPECT_EQ(last, added) << "a new record is not the last in the order of adding";
  t.reset();

  // And back: the texts read as the doubles they came from.
  const TableDef back{{{"name", fkString}, {"age", fkShort}, {"score", fkDouble}}, {{"ByScore", {3}}}};
  ASSERT_TRUE(Alter(path_, back, {4, 2, 1})) << VEKLastError();
  std::vector<Record> again;
  for (const Record& r : records_) again.push_back({r[0], r[1], r[3]});
  again.push_back({StringValue("last"), Raw<int16_t>(7), Raw<double>(1.5)});
  ExpectTable(back, again, "converted back");
}

// A value that does not fit stops the change with the record and field
// that hold it; the file stays byte for byte as it was.
TEST_F(AlterTest, AValueThatDoesNotFitChangesNothing) {
  Make(3000);
  TablePtr t = OpenTable(path_);
  ASSERT_NE(t, nullptr);
  Record big = Person(9);
  big[1] = Raw<int16_t>(300);
  ASSERT_TRUE(AddRecord(t.get(), big));
  t.reset();
  records_.push_back(big);
  const std::string before = ReadFileBytes(path_);
  TableDef def = kPeople;
  def.fields[1] = {"years", fkByte};
  EXPECT_FALSE(Alter(path_, def, kSameFields));
  EXPECT_TRUE(ReasonIs("record " + std::to_string(records_.size()) +
                       " (in the order of adding), field years: \"300\" does not fit byte"));
  EXPECT_TRUE(FileHolds(path_, before));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"});

  def.fields[1] = {"age", fkString};
  def.fields[3] = {"score", fkLong};
  EXPECT_FALSE(Alter(path_, def, kSameFields));
  EXPECT_TRUE(ReasonIs(
      "record 1 (in the order of adding), field score: \"-99.75\" does not fit long(32-bit) integer"));
  EXPECT_TRUE(FileHolds(path_, before));
  ExpectTable(kPeople, records_, "after the refusals");
}

// Changes refused before any record is read, each with its reason.
TEST_F(AlterTest, RefusalsSayWhyAndChangeNothing) {
  Make(50);
  const std::string before = ReadFileBytes(path_);
  auto fields = MakeFieldBlock(kPeople.fields);
  auto indexes = MakeIndexBlock(kPeople.indexes);
  TableDef charAge = kPeople;
  charAge.fields[1].kind = fkChar;
  TableDef noAge{{kPeople.fields[0], kPeople.fields[2], kPeople.fields[3]},
                 {{"ByName", {1}}, {"ByAge", {2}}}};
  TableDef noAgeIndexChanged = noAge;
  noAgeIndexChanged.indexes[1] = {"ByAge", {3}};
  TableDef twoNames = kPeople;
  twoNames.fields[2].name = "NAME";
  TableDef twoIndexNames = kPeople;
  twoIndexNames.indexes[1].name = "byname";
  TableDef badIndex = kPeople;
  badIndex.indexes.push_back({"ByNothing", {5}});
  const struct {
    std::string what;
    TableDef def;
    std::vector<int32_t> sources;
    std::string reason;
  } cases[] = {
      {"a type pair without a rule", charAge, kSameFields,
       "field age cannot be changed from short(16-bit) integer to char"},
      {"a source beyond the old fields",
       kPeople,
       {1, 2, 3, 5},
       "field score takes its values from field 5, but the table has 4 fields"},
      {"a negative source",
       kPeople,
       {1, -1, 3, 4},
       "field age takes its values from field -1, but the table has 4 fields"},
      {"an index left on a removed field",
       noAge,
       {1, 3, 4},
       "index ByAge uses field age, which is removed: remove the index or change its key fields"},
      {"an index naming a field beyond the new ones", badIndex, kSameFields,
       "index 3 names field 5, but the table has 4 fields"},
      {"no fields", TableDef{{}, {}}, {0}, "the table has no fields"},
      {"two fields of one name", twoNames, kSameFields, "fields 1 and 3 are both named \"NAME\""},
      {"two indexes of one name", twoIndexNames, kSameFields, "indexes 1 and 2 are both named \"byname\""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Alter(path_, c.def, c.sources)) << c.what;
    EXPECT_TRUE(ReasonIs(c.reason)) << c.what;
    EXPECT_TRUE(FileHolds(path_, before)) << c.what;
  }
  // A removed field's index changed in the same call is fine.
  ASSERT_TRUE(Alter(path_, noAgeIndexChanged, {1, 3, 4})) << VEKLastError();

  const int32_t sources[4] = {1, 2, 3, 4};
  EXPECT_FALSE(VEKAlter(nullptr, fields.get(), indexes.get(), sources, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs("no path was given"));
  EXPECT_FALSE(VEKAlter("", fields.get(), indexes.get(), sources, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs("the path is empty"));
  EXPECT_FALSE(VEKAlter(path_.c_str(), nullptr, indexes.get(), sources, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs("no field definitions were given"));
  EXPECT_FALSE(VEKAlter(path_.c_str(), fields.get(), nullptr, sources, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs("no index definitions were given"));
  EXPECT_FALSE(VEKAlter(path_.c_str(), fields.get(), indexes.get(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs("no sources of the fields were given"));
  const std::string missing = dir_.File("missing.vek");
  EXPECT_FALSE(VEKAlter(missing.c_str(), fields.get(), indexes.get(), sources, nullptr, nullptr));
  EXPECT_TRUE(ReasonIs(missing + " does not exist"));
}

// A table open here or in another program is not changed.
TEST_F(AlterTest, AnOpenTableIsRefused) {
  Make(20);
  const std::string before = ReadFileBytes(path_);
  TableDef def = kPeople;
  def.indexes.push_back({"ByCity", {3}});
  {
    TablePtr t = OpenTable(path_);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(Alter(path_, def, kSameFields));
    EXPECT_TRUE(ReasonIs(path_ + " is already open in this program"));
    EXPECT_TRUE(VEKCheck(t.get()));
  }
  {
    // Another program's table holds the lock of the file.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(Alter(path_, def, kSameFields));
    EXPECT_TRUE(ReasonIs(path_ + " is open in another program"));
    ::close(fd);
  }
  EXPECT_TRUE(FileHolds(path_, before));
  ASSERT_TRUE(Alter(path_, def, kSameFields)) << VEKLastError();
  ExpectTable(def, records_, "once closed");
}

struct Reports {
  std::vector<std::pair<int64_t, int64_t>> calls;
  bool cancelAtHalf = false;
};

uint8_t Record_(void* context, int64_t done, int64_t total) {
  auto* r = static_cast<Reports*>(context);
  r->calls.emplace_back(done, total);
  return r->cancelAtHalf && done * 2 >= total ? 0 : 1;
}

// Progress comes at least at every 1%; a cancel at 50% leaves the file as
// it was and nothing beside it, for both kinds of change.
TEST_F(AlterTest, ProgressAndCancel) {
  Make(20000);
  TableDef retyped = kPeople;
  retyped.fields[1].kind = fkInt64;
  TableDef indexed = kPeople;
  indexed.indexes.push_back({"ByScore", {4}});
  for (const auto& [what, def] : {std::pair{"rebuild", retyped}, std::pair{"in place", indexed}}) {
    const std::string before = ReadFileBytes(path_);
    Reports cancelled;
    cancelled.cancelAtHalf = true;
    EXPECT_FALSE(Alter(path_, def, kSameFields, &Record_, &cancelled)) << what;
    EXPECT_TRUE(ReasonIs("the change was cancelled")) << what;
    EXPECT_TRUE(FileHolds(path_, before)) << what;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"t.vek"}) << what;
    ASSERT_FALSE(cancelled.calls.empty()) << what;
    EXPECT_GE(cancelled.calls.back().first * 2, cancelled.calls.back().second) << what;

    Reports all;
    ASSERT_TRUE(Alter(path_, def, kSameFields, &Record_, &all)) << what << ": " << VEKLastError();
    ASSERT_GE(all.calls.size(), std::string(what) == "rebuild" ? 40u : 2u) << what;
    // Steps of more than 1% (plus the 64 records between looks at the
    // clock) only from one stage to the next: an index built, the ranges.
    int stageSteps = 0;
    for (std::size_t i = 1; i < all.calls.size(); ++i) {
      const auto [done, total] = all.calls[i];
      const auto [doneBefore, totalBefore] = all.calls[i - 1];
      EXPECT_LE(done, total) << what;
      if (total != totalBefore) continue;
      EXPECT_GE(done, doneBefore) << what << ": progress went back";
      if (done - doneBefore > total / 100 + 64) ++stageSteps;
    }
    EXPECT_LE(stageSteps, 4) << what;
    std::vector<Record> expected = records_;
    if (def.fields[1].kind == fkInt64)
      for (Record& r : expected) r[1] = Raw<int64_t>(Load<int16_t>(r[1]));
    ExpectTable(def, expected, what);
    ASSERT_TRUE(Alter(path_, kPeople, kSameFields)) << VEKLastError();
  }
}

}  // namespace
