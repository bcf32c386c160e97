// Durability under power loss, on a simulated disk cache (PowerLossVfs).
//
// The first group checks the model itself, with SQLite alone: a harness
// that kept too much would hide every fault.
//
// Then the engine. Each case is a few operations on a table; for every sync
// they make, in turn (and once more after the last one returned), power is
// lost there with several policies for what of the unsynced writes and
// folder entries reaches the disk. The table is then opened again from what
// survived and must hold every operation acknowledged before the loss, the
// interrupted one whole or not at all, and nothing else; every order read
// through VEKGet must agree with the orders computed from the records, and
// VEKCheck must pass. A create, and a change of the definitions, must leave
// the old file as it was or the new one complete. Each case prints its figures, and the run its total.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "OlderFormat.h"
#include "Orders.h"
#include "PowerLossVfs.h"
#include "UniqueFd.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;
using powerloss::Fate;
using powerloss::Policy;

// A folder of its own for the armed files, inside a TempDir (the VFS keeps
// its links to files that may come back beside it).
class Folder {
 public:
  Folder() : path_(dir_.File("db")) {
    if (::mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path_);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file of the folder and its bytes.
  std::map<std::string, std::string> Save() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Entries()) files[name] = ReadFileBytes(File(name));
    return files;
  }
  void Restore(const std::map<std::string, std::string>& files) const {
    for (const std::string& name : Entries()) std::filesystem::remove(File(name));
    for (const auto& [name, bytes] : files) WriteFileBytes(File(name), bytes);
  }

 private:
  TempDir dir_;
  std::string path_;
};

// ============================================================ the model

// A file of the folder opened straight through the default VFS.
class RawFile {
 public:
  RawFile(const std::string& path, int flags) : vfs_(sqlite3_vfs_find(nullptr)) {
    storage_.resize(static_cast<std::size_t>(vfs_->szOsFile) / sizeof(std::max_align_t) + 1);
    file_ = reinterpret_cast<sqlite3_file*>(storage_.data());
    path_ = path;
    const int rc = vfs_->xOpen(vfs_, path_.c_str(), file_, flags | SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
  }
  ~RawFile() {
    if (file_->pMethods) file_->pMethods->xClose(file_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  int Write(const std::string& bytes, sqlite3_int64 offset) {
    return file_->pMethods->xWrite(file_, bytes.data(), static_cast<int>(bytes.size()), offset);
  }
  int Sync() { return file_->pMethods->xSync(file_, SQLITE_SYNC_NORMAL); }
  int Truncate(sqlite3_int64 size) { return file_->pMethods->xTruncate(file_, size); }
  sqlite3_int64 Size() {
    sqlite3_int64 size = -1;
    file_->pMethods->xFileSize(file_, &size);
    return size;
  }
  std::string Read(int amount, sqlite3_int64 offset) {
    std::string bytes(static_cast<std::size_t>(amount), '\0');
    file_->pMethods->xRead(file_, bytes.data(), amount, offset);
    return bytes;
  }

 private:
  sqlite3_vfs* vfs_;
  std::vector<std::max_align_t> storage_;
  sqlite3_file* file_;
  std::string path_;
};

int DeleteFile(const std::string& path, int syncDir) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs->xDelete(vfs, path.c_str(), syncDir);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class PowerLossModel : public ::testing::Test {
 protected:
  void SetUp() override { powerloss::Install(); }
  void TearDown() override {
    powerloss::Disarm();
    EXPECT_EQ(powerloss::Trouble(), "");
  }
  Folder folder_;
};

// What a loss leaves of one file, by what happened to it before.
TEST_F(PowerLossModel, AFileKeepsWhatWasSyncedAndLosesWhatWasNot) {
  struct Case {
    const char* name;
    Fate fate;
    bool syncFirst;        // the file is synced after the write
    bool truncateAfter;    // then truncated to 1,000 bytes, unsynced
    const char* expected;  // "old", "new", "new, cut" or "old, cut"
  };
  const Case cases[] = {
      {"unsynced write, nothing kept", Fate::kDropAll, false, false, "old"},
      {"unsynced write, everything kept", Fate::kKeepAll, false, false, "new"},
      {"synced write, nothing kept", Fate::kDropAll, true, false, "new"},
      {"synced write, unsynced truncate, nothing kept", Fate::kDropAll, true, true, "new"},
      {"synced write, unsynced truncate, everything kept", Fate::kKeepAll, true, true, "new, cut"},
      {"unsynced write and truncate, everything kept", Fate::kKeepAll, false, true, "new, cut"},
  };
  const std::string oldBytes(4096, 'a'), newBytes(4096, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File("f");
    WriteFileBytes(path, oldBytes);
    powerloss::Arm(folder_.Path(), 0, {c.fate, 1});
    {
      RawFile file(path, 0);
      ASSERT_EQ(file.Write(newBytes, 0), SQLITE_OK);
      EXPECT_EQ(file.Read(8, 100), std::string(8, 'b')) << "a read sees the unsynced write";
      EXPECT_TRUE(FileHolds(path, oldBytes)) << "the disk has only what was synced";
      if (c.syncFirst) {
        ASSERT_EQ(file.Sync(), SQLITE_OK);
      }
      if (c.truncateAfter) {
        ASSERT_EQ(file.Truncate(1000), SQLITE_OK);
        EXPECT_EQ(file.Size(), 1000);
      }
      powerloss::LoseNow();
      EXPECT_NE(file.Write("x", 0), SQLITE_OK) << "nothing works after the loss";
      EXPECT_NE(file.Sync(), SQLITE_OK);
    }
    powerloss::Disarm();
    const std::string expected = std::string(c.expected) == "old"   ? oldBytes
                                 : std::string(c.expected) == "new" ? newBytes
                                                                    : newBytes.substr(0, 1000);
    EXPECT_TRUE(FileHolds(path, expected)) << "expected " << c.expected;
  }
}

// A torn write reaches the disk in whole 512-byte sectors of the file.
TEST_F(PowerLossModel, ATornWriteKeepsWholeSectors) {
  const std::string path = folder_.File("f");
  int torn = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    WriteFileBytes(path, std::string(8192, 'a'));
    powerloss::Arm(folder_.Path(), 0, {Fate::kRandom, seed});
    {
      RawFile file(path, 0);
      ASSERT_EQ(file.Write(std::string(4096, 'b'), 1024), SQLITE_OK);
      powerloss::LoseNow();
    }
    powerloss::Disarm();
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 8192u);
    bool sawOld = false, sawNew = false;
    for (std::size_t sector = 0; sector < 16; ++sector) {
      const std::string part = bytes.substr(sector * 512, 512);
      const bool written = sector >= 2 && sector < 10;
      ASSERT_TRUE(part == std::string(512, 'a') || (written && part == std::string(512, 'b')))
          << "sector " << sector;
      if (written) (part[0] == 'b' ? sawNew : sawOld) = true;
    }
    if (sawOld && sawNew) ++torn;
  }
  EXPECT_GT(torn, 0) << "no write was torn in 40 losses";
}

// What a loss leaves of the folder's entries, by how they changed.
TEST_F(PowerLossModel, FolderEntriesAreDurableOnlyOnceTheFolderIsSynced) {
  struct Case {
    const char* name;
    Fate fate;
    std::function<void(const Folder&)> change;  // on a folder holding "old" (synced)
    std::vector<std::string> expected;          // entries after the loss, "name=content"
  };
  auto createNew = [](const Folder& f) {
    RawFile file(f.File("new"), SQLITE_OPEN_CREATE);
    ASSERT_EQ(file.Write("fresh", 0), SQLITE_OK);
    ASSERT_EQ(file.Sync(), SQLITE_OK);
  };
  auto syncFolder = [](const Folder& f) {
    const vekposix::UniqueFd folder(::open(f.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.Valid());
    ASSERT_EQ(::fsync(folder.Get()), 0);
  };
  const std::vector<Case> cases = {
      {"a file created and synced, the folder not, nothing kept", Fate::kDropAll, createNew, {"old=old"}},
      {"a file created and synced, the folder not, everything kept",
       Fate::kKeepAll,
       createNew,
       {"new=fresh", "old=old"}},
      {"a file created and synced, then the folder",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         syncFolder(f);
       },
       {"new=fresh", "old=old"}},
      {"a delete without syncing the folder, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 0), SQLITE_OK); },
       {"old=old"}},
      {"a delete without syncing the folder, everything kept",
       Fate::kKeepAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 0), SQLITE_OK); },
       {}},
      {"a delete that syncs the folder, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 1), SQLITE_OK); },
       {}},
      {"a file renamed over another, the folder not synced, nothing kept",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         ASSERT_EQ(::rename(f.File("new").c_str(), f.File("old").c_str()), 0);
       },
       {"old=old"}},
      {"a file renamed over another, the folder synced, nothing kept",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         ASSERT_EQ(::rename(f.File("new").c_str(), f.File("old").c_str()), 0);
         syncFolder(f);
       },
       {"old=fresh"}},
      {"a file unlinked, the folder not synced, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(::unlink(f.File("old").c_str()), 0); },
       {"old=old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Restore({{"old", "old"}});
    powerloss::Arm(folder_.Path(), 0, {c.fate, 1});
    c.change(folder_);
    powerloss::LoseNow();
    powerloss::Disarm();
    std::vector<std::string> found;
    for (const auto& [name, bytes] : folder_.Save()) found.push_back(name + "=" + bytes);
    EXPECT_EQ(found, c.expected);
  }
}

// The n-th sync loses power: it fails, and so does everything after it.
TEST_F(PowerLossModel, TheChosenSyncLosesPower) {
  const std::string path = folder_.File("f");
  WriteFileBytes(path, "");
  powerloss::Arm(folder_.Path(), 3, {Fate::kKeepAll, 0});
  RawFile file(path, 0);
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(file.Write(std::to_string(n), n), SQLITE_OK);
    ASSERT_EQ(file.Sync(), SQLITE_OK) << "sync " << n;
    EXPECT_FALSE(powerloss::Lost());
  }
  ASSERT_EQ(file.Write("3", 3), SQLITE_OK);
  EXPECT_NE(file.Sync(), SQLITE_OK);
  EXPECT_TRUE(powerloss::Lost());
  EXPECT_EQ(powerloss::Syncs(), 3);
  EXPECT_NE(file.Read(1, 1), "1") << "reads fail too";
  EXPECT_NE(::rename(path.c_str(), folder_.File("g").c_str()), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(powerloss::LastLoss().writesKept, 1);
}

// SQLite's rollback journal in its usual locking mode, with a commit and a
// loss right after it: with synchronous=FULL the journal's delete is not
// durable, so the journal can come back and roll the commit back; with
// EXTRA the folder is synced and the commit stays. The model must tell the
// two apart, or it could not see a commit that is not durable.
TEST_F(PowerLossModel, ACommitIsDurableOnlyWhenTheJournalsDeleteIs) {
  struct Case {
    const char* synchronous;
    bool commitSurvives;
  };
  for (const Case c : {Case{"FULL", false}, Case{"EXTRA", true}}) {
    SCOPED_TRACE(std::string("synchronous=") + c.synchronous);
    const std::string path = folder_.File("plain.db");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto exec = [&](const std::string& sql) {
      return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(x); INSERT INTO t VALUES(1)"), SQLITE_OK);
    ASSERT_EQ(exec(std::string("PRAGMA synchronous=") + c.synchronous), SQLITE_OK);
    powerloss::Arm(folder_.Path(), 0, {Fate::kDropAll, 0});
    ASSERT_EQ(exec("UPDATE t SET x = 2"), SQLITE_OK);
    powerloss::LoseNow();
    EXPECT_NE(exec("UPDATE t SET x = 3"), SQLITE_OK) << "nothing works after the loss";
    sqlite3_close(db);
    powerloss::Disarm();

    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), c.commitSurvives ? 2 : 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

}  // namespace

// ============================================================ the engine

namespace engine {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Random policies per sync: VEKDEMO_POWERLOSS_SEEDS, else 7 (2 under the
// sanitizers); "drop all" and "keep all" come on top.
int RandomSeeds() {
  if (const char* text = std::getenv("VEKDEMO_POWERLOSS_SEEDS")) {
    const int n = std::atoi(text);
    if (n >= 0) return n;
  }
  return kSanitized ? 2 : 7;
}

std::vector<Policy> Policies() {
  std::vector<Policy> policies{{Fate::kDropAll, 0}, {Fate::kKeepAll, 0}};
  for (int seed = 1; seed <= RandomSeeds(); ++seed)
    policies.push_back({Fate::kRandom, static_cast<uint64_t>(seed)});
  return policies;
}

// ---------------------------------------------------------------- tables

using RecordMaker = std::function<Record(int64_t id)>;

// Every field follows from the id, so that a torn or mixed-up record shows;
// pads up to 1,500 bytes spread a change over several pages.
TableDef WideDef() {
  return {{{"id", fkInt64}, {"name", fkString}, {"x", fkDouble}, {"pad", fkString}},
          {{"by_name", {2}}, {"by_x_id", {3, 1}}}};
}
Record WideRecord(int64_t id) {
  const std::string name = "rec" + std::to_string((id * 7919) % 100003);
  const double x = (id % 3 == 0 ? -0.5 : 0.25) * static_cast<double>(id % 17);
  const std::string pad(static_cast<std::size_t>((id * 37) % 1500), static_cast<char>('a' + id % 26));
  return {Raw(id), StringValue(name), Raw(x), StringValue(pad)};
}

// Keys that grow with the id in every order, so that every order cuts its
// ranges at the same records: a change that splits or merges a range of
// one order does so in all of them.
TableDef RisingDef() {
  return {{{"id", fkInt64}, {"name", fkString}, {"x", fkDouble}}, {{"by_name", {2}}, {"by_x", {3}}}};
}
Record RisingRecord(int64_t id) {
  char name[24];
  std::snprintf(name, sizeof name, "n%08lld", static_cast<long long>(id));
  return {Raw(id), StringValue(name), Raw(static_cast<double>(id) / 2)};
}

// What a table file holds, as the checks expect it.
struct TableState {
  bool exists = true;
  TableDef def;
  std::vector<Record> records;  // in the order of adding
  std::string exactBytes;       // when set: a file in this state has exactly these bytes
};

// A table made of records 1..count in one batch (through the engine, with
// the power on).
TableState MakeTable(const std::string& path, const TableDef& def, const RecordMaker& make, int64_t count) {
  TableState state{true, def, {}, {}};
  if (!CreateTable(path, def)) throw std::runtime_error(std::string("create failed: ") + VEKLastError());
  TablePtr table = OpenTable(path);
  if (!table || !VEKBeginBatch(table.get()))
    throw std::runtime_error(std::string("open failed: ") + VEKLastError());
  for (int64_t id = 1; id <= count; ++id) {
    state.records.push_back(make(id));
    if (!AddRecord(table.get(), state.records.back())) throw std::runtime_error("add failed");
  }
  if (!VEKEndBatch(table.get(), 1)) throw std::runtime_error(std::string("batch failed: ") + VEKLastError());
  return state;
}

// The counts of the ranges (or of the groups, in `table` "vek_groups") order
// `index` keeps in the closed file at path.
std::vector<int64_t> RangeCounts(const std::string& path, int index,
                                 const std::string& table = "vek_ranges") {
  sqlite3* db = nullptr;
  std::vector<int64_t> counts;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT n FROM " + table + std::to_string(index);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) counts.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return counts;
}

// Whether the groups of every order of the table at path (with two
// indexes) count what its ranges count.
::testing::AssertionResult GroupsCountTheRanges(const std::string& path) {
  for (int index = 0; index <= 2; ++index) {
    const std::vector<int64_t> ranges = RangeCounts(path, index),
                               groups = RangeCounts(path, index, "vek_groups");
    const int64_t inRanges = std::accumulate(ranges.begin(), ranges.end(), int64_t{0});
    const int64_t inGroups = std::accumulate(groups.begin(), groups.end(), int64_t{0});
    if (groups.empty() || inGroups != inRanges)
      return ::testing::AssertionFailure() << "the " << groups.size() << " groups of order " << index
                                           << " count " << inGroups << " records, its ranges " << inRanges;
  }
  return ::testing::AssertionSuccess();
}

// Whether every order of the table at path (with two indexes) keeps
// `count` ranges, and its groups count them.
::testing::AssertionResult RangesOfEveryOrder(const std::string& path, std::size_t count) {
  for (int index = 0; index <= 2; ++index) {
    const std::size_t found = RangeCounts(path, index).size();
    if (found != count)
      return ::testing::AssertionFailure()
             << "order " << index << " has " << found << " ranges, not " << count;
  }
  return GroupsCountTheRanges(path);
}

// ----------------------------------------------------------------- steps

// One operation of a case: what it does to the open table (or, for a
// create, to the path), true when the engine acknowledged it; and what it
// makes of the table's state.
struct Step {
  std::string what;
  std::function<bool(TablePtr& table, const std::string& path)> run;
  std::function<void(TableState&)> apply;
};

// Positions from 1; 0 and below count from the end (0 is the last).
int32_t Position(int32_t position, std::size_t count) {
  return position > 0 ? position : static_cast<int32_t>(count) + position;
}

Step AddStep(const RecordMaker& make, int64_t id, int32_t index) {
  return {"add record " + std::to_string(id) + " showing index " + std::to_string(index),
          [=](TablePtr& table, const std::string&) { return AddRecord(table.get(), make(id), index); },
          [=](TableState& state) { state.records.push_back(make(id)); }};
}

Step DelStep(int32_t index, int32_t position) {
  return {"delete position " + std::to_string(position) + " of index " + std::to_string(index),
          [=](TablePtr& table, const std::string&) {
            const int32_t at = Position(position, static_cast<std::size_t>(table->RecordCount));
            return VEKDel(table.get(), index, at) != 0;
          },
          [=](TableState& state) {
            const auto p = static_cast<std::size_t>(Position(position, state.records.size()));
            const std::size_t slot = OrderSlots(state.def, index, state.records).at(p - 1);
            state.records.erase(state.records.begin() + static_cast<std::ptrdiff_t>(slot));
          }};
}

// Replaces, in a state, the record at a position of an order.
void PutInState(TableState& state, int32_t index, int32_t position, const Record& record) {
  const auto p = static_cast<std::size_t>(Position(position, state.records.size()));
  state.records.at(OrderSlots(state.def, index, state.records).at(p - 1)) = record;
}

bool PutRecord(TTableRec* table, int32_t index, int32_t position, const Record& record) {
  EntryBuffers buffers(record);
  const int32_t at = Position(position, static_cast<std::size_t>(table->RecordCount));
  return VEKPut(table, index, at, buffers.Get()) != 0;
}

Step PutStep(const RecordMaker& make, int64_t id, int32_t index, int32_t position) {
  return {
      "put record " + std::to_string(id) + " at position " + std::to_string(position) + " of index " +
          std::to_string(index),
      [=](TablePtr& table, const std::string&) { return PutRecord(table.get(), index, position, make(id)); },
      [=](TableState& state) { PutInState(state, index, position, make(id)); }};
}

// A batch of puts of records first.. at positions 1.. of the order of
// adding, committed.
Step PutBatchStep(const RecordMaker& make, int64_t first, int count) {
  return {"a batch of " + std::to_string(count) + " puts, committed",
          [=](TablePtr& table, const std::string&) {
            if (!VEKBeginBatch(table.get())) return false;
            bool all = true;
            for (int n = 0; all && n < count; ++n) all = PutRecord(table.get(), 0, n + 1, make(first + n));
            return VEKEndBatch(table.get(), all ? 1 : 0) != 0 && all;
          },
          [=](TableState& state) {
            for (int n = 0; n < count; ++n) PutInState(state, 0, n + 1, make(first + n));
          }};
}

Step CreateStep(const TableDef& def) {
  return {"create a table of " + std::to_string(def.fields.size()) + " fields",
          [=](TablePtr&, const std::string& path) { return CreateTable(path, def); },
          [=](TableState& state) {
            state = TableState{true, def, {}, {}};
          }};
}

// A change of the definitions of the closed table at the path: the new
// definitions, where each new field takes its values from, and the records
// as the change makes them.
Step AlterStep(const std::string& what, const TableDef& def, const std::vector<int32_t>& sources,
               const std::function<Record(const Record&)>& convert) {
  return {what,
          [=](TablePtr&, const std::string& path) {
            auto fields = MakeFieldBlock(def.fields);
            auto indexes = MakeIndexBlock(def.indexes);
            return VEKAlter(path.c_str(), fields.get(), indexes.get(), sources.data(), nullptr, nullptr) != 0;
          },
          [=](TableState& state) {
            state.def = def;
            for (Record& record : state.records) record = convert(record);
            state.exactBytes.clear();
          }};
}

// A batch of `count` deletes of the first record of the order of adding,
// committed.
Step DeleteBatchStep(int count) {
  return {
      "a batch of " + std::to_string(count) + " deletes, committed",
      [=](TablePtr& table, const std::string&) {
        if (!VEKBeginBatch(table.get())) return false;
        bool all = true;
        for (int n = 0; all && n < count; ++n) all = VEKDel(table.get(), 0, 1) != 0;
        return VEKEndBatch(table.get(), all ? 1 : 0) != 0 && all;
      },
      [=](TableState& state) { state.records.erase(state.records.begin(), state.records.begin() + count); }};
}

// Several rows of a page of an order deleted together, as the window
// deletes the rows selected: positions (from 1) of order `index`, deleted
// from the last to the first in one batch, committed.
Step RowsDeleteStep(int32_t index, std::vector<int32_t> positions) {
  std::sort(positions.begin(), positions.end(), std::greater<>());
  return {"a delete of " + std::to_string(positions.size()) + " rows of a page of index " +
              std::to_string(index) + " in one batch",
          [=](TablePtr& table, const std::string&) {
            if (!VEKBeginBatch(table.get())) return false;
            bool all = true;
            for (const int32_t position : positions) all = all && VEKDel(table.get(), index, position) != 0;
            return VEKEndBatch(table.get(), all ? 1 : 0) != 0 && all;
          },
          [=](TableState& state) {
            const std::vector<std::size_t> slots = OrderSlots(state.def, index, state.records);
            std::vector<std::size_t> gone;
            for (const int32_t position : positions)
              gone.push_back(slots.at(static_cast<std::size_t>(position) - 1));
            std::sort(gone.begin(), gone.end(), std::greater<>());
            for (const std::size_t slot : gone)
              state.records.erase(state.records.begin() + static_cast<std::ptrdiff_t>(slot));
          }};
}

// Opens the table (it is closed after the last step).
Step OpenStep() {
  return {"open the table",
          [](TablePtr& table, const std::string& path) {
            table = OpenTable(path);
            return table != nullptr;
          },
          [](TableState&) {}};
}

// A batch of adds of ids first..last (and deletes of the first position of
// index 0 after every `deleteEvery` adds, when not 0), then committed or
// rolled back.
Step BatchStep(const RecordMaker& make, int64_t first, int64_t last, int deleteEvery, bool commit) {
  std::string what = "a batch of " + std::to_string(last - first + 1) + " adds";
  if (deleteEvery) what += " and a delete after every " + std::to_string(deleteEvery);
  what += commit ? ", committed" : ", rolled back";
  auto changes = [=](const std::function<bool(int64_t id)>& add, const std::function<bool()>& del) {
    for (int64_t id = first; id <= last; ++id) {
      if (!add(id)) return false;
      if (deleteEvery && (id - first + 1) % deleteEvery == 0 && !del()) return false;
    }
    return true;
  };
  return {what,
          [=](TablePtr& table, const std::string&) {
            if (!VEKBeginBatch(table.get())) return false;
            const bool all = changes([&](int64_t id) { return AddRecord(table.get(), make(id)); },
                                     [&] { return VEKDel(table.get(), 0, 1) != 0; });
            return VEKEndBatch(table.get(), all && commit ? 1 : 0) != 0 && all;
          },
          [=](TableState& state) {
            TableState after = state;
            changes(
                [&](int64_t id) {
                  after.records.push_back(make(id));
                  return true;
                },
                [&] {
                  after.records.erase(after.records.begin());
                  return true;
                });
            if (commit) state = after;
          }};
}

// ----------------------------------------------------------------- cases

// A case: the files it starts from, whether its steps work on the table
// open (else on its path, closed), the steps, and a check that the steps,
// done without a loss, did what the case is about.
struct Case {
  std::string name;
  std::function<TableState(const Folder& folder, const std::string& path)> build;
  bool open = true;
  std::vector<Step> steps;
  std::function<::testing::AssertionResult(const std::string& path)> confirm;
};

void PrintTo(const Case* c, std::ostream* out) { *out << c->name; }

// The table with a change interrupted by a loss: its log holds frames of
// the change that the next open must apply or drop (the table file itself
// changes only when the log is folded into it).
TableState TableWithUnfoldedLog(const Folder& folder, const std::string& path) {
  const TableState state = MakeTable(path, WideDef(), WideRecord, 30);
  const auto saved = folder.Save();
  // The last sync of an add after which the log still holds frames.
  for (long lossAt = 8; lossAt >= 1; --lossAt) {
    folder.Restore(saved);
    {
      TablePtr table = OpenTable(path);
      powerloss::Arm(folder.Path(), lossAt, {Fate::kKeepAll, 0});
      AddRecord(table.get(), WideRecord(31));
    }
    const bool lost = powerloss::Lost();
    powerloss::Disarm();
    if (!lost) continue;
    const auto files = folder.Save();
    const auto log = files.find("t.vek-wal");
    if (log == files.end() || log->second.size() <= 32) continue;  // no more than the log's header
    // Whether the log holds the add committed (the loss came after its
    // commit reached the log, or the log's writes all reached the disk)
    // shows once it is recovered; the files are then put back as the loss
    // left them.
    int32_t count = -1;
    {
      TablePtr table = OpenTable(path);
      if (table) count = table->RecordCount;
    }
    folder.Restore(files);
    if (count != 30 && count != 31) throw std::runtime_error("the table does not open after the loss");
    TableState found = state;
    if (count == 31) found.records.push_back(WideRecord(31));
    return found;
  }
  throw std::runtime_error("no loss in an add left a log to recover");
}

// Builders of the files a case starts from.
using Build = std::function<TableState(const Folder& folder, const std::string& path)>;

Build Wide(int64_t count) {
  return [count](const Folder&, const std::string& path) {
    return MakeTable(path, WideDef(), WideRecord, count);
  };
}

// Wide records without their pads: many records on few pages.
Build Narrow(int64_t count) {
  return [count](const Folder&, const std::string& path) {
    return MakeTable(
        path, WideDef(),
        [](int64_t id) {
          Record record = WideRecord(id);
          record[3] = StringValue("");
          return record;
        },
        count);
  };
}

Build Rising(int64_t count) {
  return [count](const Folder&, const std::string& path) {
    return MakeTable(path, RisingDef(), RisingRecord, count);
  };
}

// A file that must survive as it is, byte for byte, or be replaced.
Build Exactly(const Build& build) {
  return [build](const Folder& folder, const std::string& path) {
    TableState state = build(folder, path);
    state.exactBytes = ReadFileBytes(path);
    return state;
  };
}

TableState NoTable(const Folder&, const std::string&) { return TableState{false, {}, {}, {}}; }

// The engine splits a range that grows above kFullRange records and merges
// one that shrinks below kSmallestRange with a neighbour.
constexpr int kFullRange = static_cast<int>(vek::detail::kMaxRange);
constexpr int kSmallestRange = static_cast<int>(vek::detail::kMinRange);

// Two ranges per order, the first of them at the smallest size that does
// not merge yet.
TableState RangeAboutToMerge(const Folder& folder, const std::string& path) {
  TableState state = Rising(kFullRange + 1)(folder, path);
  const std::vector<int64_t> counts = RangeCounts(path, 0);
  if (counts.size() != 2) throw std::runtime_error("a full range and one more record did not split it");
  TablePtr table = OpenTable(path);
  if (!table || !VEKBeginBatch(table.get())) throw std::runtime_error("cannot open the table");
  for (int64_t n = counts[0]; n > kSmallestRange; --n) {
    if (!VEKDel(table.get(), 0, 1)) throw std::runtime_error("delete failed");
    state.records.erase(state.records.begin());
  }
  if (!VEKEndBatch(table.get(), 1)) throw std::runtime_error("batch failed");
  return state;
}

TableState EarlierFormat(const Folder& folder, const std::string& path) {
  TableState state = Wide(40)(folder, path);
  MakeVersion1(path);
  return state;
}

// A version 3 file: ranges, no groups.
TableState RangesWithoutGroups(const Folder& folder, const std::string& path) {
  TableState state = Wide(3000)(folder, path);
  MakeVersion3(path);
  return state;
}

::testing::AssertionResult Split(const std::string& path) { return RangesOfEveryOrder(path, 2); }
::testing::AssertionResult Merged(const std::string& path) { return RangesOfEveryOrder(path, 1); }
// The order of adding keeps its two ranges; each index has merged its two.
::testing::AssertionResult MergedInTheIndexes(const std::string& path) {
  const std::size_t own = RangeCounts(path, 0).size(), first = RangeCounts(path, 1).size(),
                    second = RangeCounts(path, 2).size();
  if (own == 2 && first == 1 && second == 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the orders have " << own << ", " << first << " and " << second << " ranges, not 2, 1 and 1";
}
::testing::AssertionResult UpToDate(const std::string& path) {
  if (FormatVersionOf(path) == kThisVersion && JournalModeOf(path) == "wal")
    return GroupsCountTheRanges(path);
  return ::testing::AssertionFailure() << "the file is still of format " << FormatVersionOf(path);
}

// The wide table with other indexes.
TableDef WithIndexes(const std::vector<IndexDef>& indexes) {
  TableDef def = WideDef();
  def.indexes = indexes;
  return def;
}
Record Same(const Record& record) { return record; }

const std::vector<Case>& Cases() {
  const TableDef other{{{"only", fkLong}}, {{"by_only", {1}}}};
  static const std::vector<Case> cases{
      {"durable adds",
       Wide(40),
       true,
       {AddStep(WideRecord, 1001, 0), AddStep(WideRecord, 1002, 1), AddStep(WideRecord, 1003, 2)},
       nullptr},
      {"durable deletes", Wide(40), true, {DelStep(1, 1), DelStep(2, 0), DelStep(0, 20)}, nullptr},
      {"adds and deletes in a table of 3,000 records",
       Narrow(3000),
       true,
       {AddStep(WideRecord, 5001, 1), DelStep(2, 1500), DelStep(1, 0), AddStep(WideRecord, 5002, 0)},
       nullptr},
      {"durable puts",
       Wide(40),
       true,
       {PutStep(WideRecord, 3001, 1, 1), PutStep(WideRecord, 3002, 2, 0), PutStep(WideRecord, 3003, 0, 20)},
       nullptr},
      {"a put that moves a record out of a range at its smallest, merging two ranges of each index",
       RangeAboutToMerge,
       true,
       {PutStep(RisingRecord, 900000, 1, 1)},
       MergedInTheIndexes},
      {"a batch of 30 puts, committed", Wide(40), true, {PutBatchStep(WideRecord, 4001, 30)}, nullptr},
      {"rows 1, 3 and 5 of the second page of an index deleted together, then a page's last rows",
       Narrow(250),
       true,
       {RowsDeleteStep(1, {101, 103, 105}), RowsDeleteStep(2, {240, 241, 242, 243, 244, 245, 246, 247})},
       nullptr},
      {"create over an existing table", Exactly(Wide(50)), false, {CreateStep(other)}, nullptr},
      {"create where there was no table", NoTable, false, {CreateStep(other)}, nullptr},
      {"create over a table whose last change was interrupted",
       TableWithUnfoldedLog,
       false,
       {CreateStep(other)},
       nullptr},
      {"a batch of 1,000 adds, committed",
       Wide(20),
       true,
       {BatchStep(WideRecord, 2001, 3000, 0, true)},
       nullptr},
      {"a batch of adds and deletes rolled back, then a durable add",
       Wide(20),
       true,
       {BatchStep(WideRecord, 2001, 2200, 4, false), AddStep(WideRecord, 2201, 1)},
       nullptr},
      {"an add that splits a full range of every order",
       Rising(kFullRange),
       true,
       {AddStep(RisingRecord, kFullRange + 1, 0)},
       Split},
      {"a delete that merges two ranges of every order", RangeAboutToMerge, true, {DelStep(0, 1)}, Merged},
      {"a batch of 250 adds that splits the ranges of every order",
       Rising(400),
       true,
       {BatchStep(RisingRecord, 401, 650, 0, true)},
       Split},
      {"a batch of 250 deletes that merges the ranges of every order",
       Rising(kFullRange + 1),
       true,
       {DeleteBatchStep(250)},
       Merged},
      {"indexes changed in place: one added, then one removed with its key column",
       Wide(300),
       false,
       {AlterStep("add an index", WithIndexes({{"by_name", {2}}, {"by_x_id", {3, 1}}, {"by_pad", {4}}}),
                  {1, 2, 3, 4}, Same),
        AlterStep("remove an index", WithIndexes({{"by_x_id", {3, 1}}, {"by_pad", {4}}}), {1, 2, 3, 4},
                  Same)},
       nullptr},
      {"fields changed by a rebuild: one retyped, one removed, one renamed",
       Exactly(Wide(300)),
       false,
       {AlterStep("retype, remove and rename fields",
                  TableDef{{{"id", fkDouble}, {"title", fkString}, {"x", fkDouble}}, {{"by_x_id", {3, 1}}}},
                  {1, 2, 3},
                  [](const Record& r) {
                    return Record{Raw(static_cast<double>(Load<int64_t>(r[0]))), r[1], r[2]};
                  })},
       nullptr},
      {"an open that rolls back a change an earlier loss interrupted",
       TableWithUnfoldedLog,
       false,
       {OpenStep()},
       nullptr},
      {"an open that brings a table of the earlier format up to date",
       EarlierFormat,
       false,
       {OpenStep()},
       UpToDate},
      {"an open that gives a table of ranges without groups its groups",
       RangesWithoutGroups,
       false,
       {OpenStep()},
       UpToDate},
  };
  return cases;
}

std::vector<const Case*> CasePointers() {
  std::vector<const Case*> pointers;
  for (const Case& c : Cases()) pointers.push_back(&c);
  return pointers;
}

// ----------------------------------------------------------------- tally

struct Tally {
  long losses = 0;
  long kept = 0;             // the interrupted operation is there
  long undone = 0;           // it is not
  long same = 0;             // it would not show (it changes nothing the checks see)
  long afterAck = 0;         // the loss came after the operation was acknowledged
  long leftovers = 0;        // losses after which a temporary file of a create was left beside the table
  long answeredSuccess = 0;  // the interrupted operation answered success for a change it made

  void Add(const Tally& other) {
    losses += other.losses;
    kept += other.kept;
    undone += other.undone;
    same += other.same;
    afterAck += other.afterAck;
    leftovers += other.leftovers;
    answeredSuccess += other.answeredSuccess;
  }
  std::string Line() const {
    return std::to_string(losses) + " simulated power losses: " + std::to_string(kept) +
           " with the operation kept, " + std::to_string(undone) + " with it undone, " +
           std::to_string(same) + " where it shows no difference, " + std::to_string(afterAck) +
           " after it was acknowledged; " + std::to_string(answeredSuccess) +
           " where the interrupted operation answered success; " + std::to_string(leftovers) +
           " left a temporary file behind";
  }
};

Tally g_total;

class PrintTotal : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_total.losses) std::cout << "power loss total: " << g_total.Line() << std::endl;
  }
};
const auto* const g_printTotal = ::testing::AddGlobalTestEnvironment(new PrintTotal);

// ---------------------------------------------------------------- checks

enum class Found { kAcked, kInFlight, kEither };

// Whether an open table holds `state`: its definitions, its records in the
// order of adding and every other order (read through VEKGet), against the
// orders computed from the records.
::testing::AssertionResult Holds(TTableRec* table, const TableState& state,
                                 const std::vector<std::vector<Record>>& orders) {
  if (!state.exists) return ::testing::AssertionFailure() << "there should be no table";
  if (DefOfTable(table) != state.def) return ::testing::AssertionFailure() << "other definitions";
  if (orders.empty() || orders[0] != state.records)
    return ::testing::AssertionFailure()
           << (orders.empty() ? 0 : orders[0].size()) << " records in the order of adding, not the "
           << state.records.size() << " expected";
  const auto expected = ExpectedOrders(state.def, state.records);
  for (std::size_t k = 1; k < expected.size(); ++k)
    if (orders.size() <= k || orders[k] != expected[k])
      return ::testing::AssertionFailure() << "the order of index " << k << " disagrees with the records";
  return ::testing::AssertionSuccess();
}

// Opens what survived a loss and tells which of the states it holds:
// `acked` (everything acknowledged) or `inFlight` (that and the interrupted
// operation, when there was one). Anything else fails the test.
Found Survivor(const Folder& folder, const std::string& path, const TableState& acked,
               const TableState* inFlight, Tally& tally) {
  std::vector<const TableState*> candidates{&acked};
  if (inFlight) candidates.push_back(inFlight);
  bool leftover = false;
  for (const std::string& name : folder.Entries()) {
    if (name.rfind(".t.vek.", 0) == 0) {
      leftover = true;
    } else {
      // The log and its shared index of a table in use, or the rollback
      // journal of a file of the earlier format, may be left by a loss.
      EXPECT_TRUE(name == "t.vek" || name == "t.vek-journal" || name == "t.vek-wal" || name == "t.vek-shm")
          << "an unexpected file " << name;
    }
  }
  if (leftover) ++tally.leftovers;
  if (!Exists(path)) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (!candidates[i]->exists) return i == 0 ? Found::kAcked : Found::kInFlight;
    ADD_FAILURE() << "the table file is gone";
    return Found::kAcked;
  }
  const std::string bytes = ReadFileBytes(path);
  TablePtr table = OpenTable(path);
  if (!table) {
    ADD_FAILURE() << "the table does not open: " << VEKLastError();
    return Found::kAcked;
  }
  EXPECT_TRUE(VEKCheck(table.get())) << "the table's own check fails: " << VEKLastError();
  std::vector<std::vector<Record>> orders;
  try {
    orders = ReadAllOrders(table.get());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the table cannot be read: " << e.what();
    return Found::kAcked;
  }
  std::vector<bool> match;
  std::string why;
  for (const TableState* state : candidates) {
    const auto holds = Holds(table.get(), *state, orders);
    match.push_back(holds && (state->exactBytes.empty() || bytes == state->exactBytes));
    if (!holds)
      why += std::string(why.empty() ? "" : "; ") + holds.message();
    else if (!match.back())
      why += std::string(why.empty() ? "" : "; ") + "the old file's bytes changed";
  }
  if (match.size() == 2 && match[0] && match[1]) return Found::kEither;
  if (match[0]) return Found::kAcked;
  if (match.size() == 2 && match[1]) return Found::kInFlight;
  ADD_FAILURE() << "the table holds neither what was acknowledged nor that and the interrupted operation: "
                << why;
  return Found::kAcked;
}

class PowerLoss : public ::testing::TestWithParam<const Case*> {
 protected:
  void SetUp() override { powerloss::Install(); }
  void TearDown() override { powerloss::Disarm(); }
};

TEST_P(PowerLoss, EverySyncOfTheCase) {
  const Case& c = *GetParam();
  Folder folder;
  const std::string path = folder.File("t.vek");
  std::vector<TableState> states{c.build(folder, path)};
  for (const Step& step : c.steps) {
    states.push_back(states.back());
    step.apply(states.back());
  }
  const auto saved = folder.Save();

  // Runs the steps with a loss at sync lossAt (0: none, and power is lost
  // after the last step); fills what was acknowledged.
  // A step that returns after the power was lost under it is in flight,
  // whatever it returned: with a real loss nobody would see its answer.
  struct Outcome {
    std::size_t acked = 0;         // steps acknowledged before the loss
    bool interrupted = false;      // step `acked` was under way at the loss
    bool answeredSuccess = false;  // and it returned success all the same
  };
  auto run = [&](long lossAt, Policy policy, bool loseAfter, Outcome& outcome) {
    folder.Restore(saved);
    TablePtr table;
    if (c.open) {
      table = OpenTable(path);
      ASSERT_TRUE(table) << VEKLastError();
    }
    powerloss::Arm(folder.Path(), lossAt, policy);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const bool ok = c.steps[k].run(table, path);
      if (powerloss::Lost()) {
        outcome.interrupted = true;
        outcome.answeredSuccess = ok;
        if (!ok) {
          EXPECT_TRUE(ReasonHas("I/O error")) << c.steps[k].what << " failed for another reason";
        }
        break;
      }
      ASSERT_TRUE(ok) << c.steps[k].what << " failed with the power on: " << VEKLastError();
      outcome.acked = k + 1;
    }
    if (loseAfter) powerloss::LoseNow();
    table.reset();
    powerloss::Disarm();
    ASSERT_EQ(powerloss::Trouble(), "");
  };

  // The steps without a loss: how many syncs they make, and what they do.
  Outcome whole;
  ASSERT_NO_FATAL_FAILURE(run(0, {Fate::kKeepAll, 0}, false, whole));
  const long syncs = powerloss::Syncs();
  ASSERT_EQ(whole.acked, c.steps.size());
  if (c.confirm) {
    ASSERT_TRUE(c.confirm(path)) << "the steps do not do what the case is about";
  }

  Tally tally;
  for (long point = 1; point <= syncs + 1; ++point) {
    for (const Policy& policy : Policies()) {
      const std::string where = point <= syncs
                                    ? "at sync " + std::to_string(point) + " of " + std::to_string(syncs)
                                    : "after the last step";
      SCOPED_TRACE(c.name + ", power lost " + where + ", " + policy.Name());
      Outcome outcome;
      ASSERT_NO_FATAL_FAILURE(run(point <= syncs ? point : 0, policy, point > syncs, outcome));
      ASSERT_TRUE(powerloss::Lost());
      const TableState* inFlight = outcome.interrupted ? &states[outcome.acked + 1] : nullptr;
      const Found found = Survivor(folder, path, states[outcome.acked], inFlight, tally);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "steps acknowledged: " << outcome.acked
                      << (outcome.interrupted ? ", then interrupted: " + c.steps[outcome.acked].what
                                              : std::string());
        return;
      }
      ++tally.losses;
      if (outcome.answeredSuccess && found != Found::kEither) ++tally.answeredSuccess;
      if (!outcome.interrupted)
        ++tally.afterAck;
      else if (found == Found::kEither)
        ++tally.same;
      else
        ++(found == Found::kInFlight ? tally.kept : tally.undone);
    }
  }
  std::cout << c.name << ": " << syncs << " syncs; " << tally.Line() << std::endl;
  g_total.Add(tally);
}

// A create that loses power at its last sync, the sync of the folder after
// the new file took the table's name, must not answer success: the rename
// is not durable, and the old table can come back.
TEST(PowerLossCreate, LossAtTheFolderSyncIsNotAcknowledged) {
  powerloss::Install();
  Folder folder;
  const std::string path = folder.File("t.vek");
  const TableDef before{{{"a", fkLong}}, {}}, after{{{"b", fkInt64}}, {}};
  ASSERT_TRUE(CreateTable(path, before));
  powerloss::Arm(folder.Path(), 2, {Fate::kDropAll, 0});  // 1: the new file, 2: the folder
  const bool acknowledged = CreateTable(path, after);
  ASSERT_TRUE(powerloss::Lost());
  powerloss::Disarm();
  TablePtr table = OpenTable(path);
  ASSERT_TRUE(table) << VEKLastError();
  EXPECT_FALSE(acknowledged && DefOfTable(table.get()) == before)
      << "the create answered success, and the old table came back";
}

INSTANTIATE_TEST_SUITE_P(Engine, PowerLoss, ::testing::ValuesIn(CasePointers()),
                         [](const ::testing::TestParamInfo<const Case*>& param) {
                           std::string name;
                           for (char ch : param.param->name)
                             if (std::isalnum(static_cast<unsigned char>(ch)))
                               name += ch;
                             else if (!name.empty() && name.back() != '_')
                               name += '_';
                           return name;
                         });

}  // namespace engine
