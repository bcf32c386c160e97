// Failing writes: a change that cannot be written reports 0, says why, and
// leaves the table exactly as it was, in the open table and in the file; a
// create that cannot be written leaves the file it would replace untouched.
//
// Writes are made to fail with a file size limit (RLIMIT_FSIZE, SIGXFSZ
// ignored), a read-only file or file system, always inside a forked child
// so that the limit, the changed identity or the mount ends with it; and
// with things that are no files where the engine keeps the files beside a
// table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VekTestSupport.h"

namespace {

using namespace vektest;

TableDef FaultTable() {
  return {{{"name", fkString}, {"n", fkLong}, {"x", fkDouble}}, {{"by_name", {1}}, {"by_n_x", {2, 3}}}};
}

Record SmallRecord(int i) {
  return {StringValue("name" + std::to_string((i * 31) % 97) +
                      std::string(static_cast<std::size_t>(i % 7) * 50, 'z')),
          Raw(static_cast<int32_t>(i % 13)), Raw(static_cast<double>(i) / 4)};
}

Record LargeRecord() { return {StringValue(std::string(1 << 20, 'L')), Raw(int32_t{-1}), Raw(-1.0)}; }

Record MarkerRecord() { return {StringValue("marker"), Raw(int32_t{12345}), Raw(0.5)}; }

// Sets the file size limit of this process; SIGXFSZ is ignored so that a
// write beyond the limit fails with EFBIG instead of killing the process.
void LimitFileSize(rlim_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit current{};
  ::getrlimit(RLIMIT_FSIZE, &current);
  current.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &current) != 0) throw std::runtime_error("setrlimit failed");
}

void LiftFileSizeLimit() {
  rlimit current{};
  ::getrlimit(RLIMIT_FSIZE, &current);
  current.rlim_cur = current.rlim_max;
  if (::setrlimit(RLIMIT_FSIZE, &current) != 0) throw std::runtime_error("setrlimit failed");
}

// What the open table shows now against what it should show; empty when
// they agree.
std::string Difference(TTableRec* table, const TableDef& def, const std::vector<Record>& addingOrder) {
  if (table->RecordCount != static_cast<int32_t>(addingOrder.size()))
    return "RecordCount " + std::to_string(table->RecordCount) + ", expected " +
           std::to_string(addingOrder.size());
  std::vector<std::vector<Record>> orders;
  try {
    orders = ReadAllOrders(table);
  } catch (const std::exception& e) {
    return e.what();
  }
  const auto expected = ExpectedOrders(def, addingOrder);
  for (std::size_t k = 0; k < expected.size(); ++k)
    if (orders[k] != expected[k]) return "order of index " + std::to_string(k) + " differs";
  return {};
}

// A table file with records, and the model of its content.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("fault.vek");
    ASSERT_TRUE(CreateTable(path_, def_));
    TablePtr table = OpenTable(path_);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 200; ++i) {
      records_.push_back(SmallRecord(i));
      ASSERT_TRUE(AddRecord(table.get(), records_.back()));
    }
  }

  // The file reopened shows exactly these records.
  void ExpectTableHolds(const std::vector<Record>& records) {
    TablePtr table = OpenTable(path_);
    ASSERT_NE(table, nullptr) << "the table does not open any more";
    EXPECT_EQ(DefOfTable(table.get()), def_);
    EXPECT_EQ(Difference(table.get(), def_, records), "");
  }

  TempDir dir_;
  const TableDef def_ = FaultTable();
  std::string path_;
  std::vector<Record> records_;  // in the order of adding
};

// ------------------------------------------------------ file size limit

enum class Op { kAddSmall, kAddLarge, kDeleteFirstByName, kDeleteMiddleByNumber, kDeleteLastAdded };

struct LimitCase {
  const char* name;
  Op op;
  rlim_t (*limit)(rlim_t fileSize);
  bool mustFail;  // the change cannot be written under this limit at all
  // The table reads while the limit holds. Not so when the limit lies inside
  // the file: then even rewriting pages in place fails, which no full disk
  // does, and a storage layer may wait for writes to return before reading.
  bool readsUnderLimit;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

rlim_t NoBytes(rlim_t) { return 0; }
rlim_t HalfTheFile(rlim_t size) { return size / 2; }
rlim_t TheFileSize(rlim_t size) { return size; }
rlim_t OnePageMore(rlim_t size) { return size + 4096; }

class FileSizeLimitTest : public FaultTest, public ::testing::WithParamInterface<LimitCase> {};

// Under the limit the change either fails, reported with 0 and the limit as
// its reason and leaving the table as it was, or succeeds completely; either way the table works again
// once the limit is lifted, and the file holds what the table showed.
TEST_P(FileSizeLimitTest, FailedChangeLeavesTableAsItWas) {
  const LimitCase& c = GetParam();
  const auto fileSize = static_cast<rlim_t>(ReadFileBytes(path_).size());

  // The table after the change, had it succeeded.
  std::vector<Record> changed = records_;
  int32_t index = 0, position = 0;
  Record added;
  switch (c.op) {
    case Op::kAddSmall: added = SmallRecord(1000); break;
    case Op::kAddLarge: added = LargeRecord(); break;
    case Op::kDeleteFirstByName: index = 1, position = 1; break;
    case Op::kDeleteMiddleByNumber: index = 2, position = static_cast<int32_t>(records_.size() / 2); break;
    case Op::kDeleteLastAdded: index = 0, position = static_cast<int32_t>(records_.size()); break;
  }
  if (!added.empty()) {
    changed.push_back(added);
  } else {
    const std::size_t slot = OrderSlots(def_, index, records_)[static_cast<std::size_t>(position - 1)];
    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(slot));
  }

  const ChildResult child = RunInChild([&]() -> std::string {
    TablePtr table = OpenTable(path_);
    if (!table) return "the table does not open";
    LimitFileSize(c.limit(fileSize));
    const uint8_t result =
        added.empty() ? VEKDel(table.get(), index, position) : AddRecord(table.get(), added, 0);
    const auto reason = ReasonHas("writing " + path_ + " reached the file size limit");
    const std::vector<Record>& expected = result ? changed : records_;
    std::string shown = c.readsUnderLimit ? Difference(table.get(), def_, expected) : "";
    LiftFileSizeLimit();
    if (!shown.empty())
      return "under the limit, after the change returned " + std::to_string(result) + ": " + shown;
    shown = Difference(table.get(), def_, expected);
    if (!shown.empty()) return "after the change returned " + std::to_string(result) + ": " + shown;
    if (c.mustFail && result) return "the change reported success although nothing could be written";
    if (!result && !reason) return reason.message();
    if (!AddRecord(table.get(), MarkerRecord(), 0)) return "result=" + std::to_string(result) + " unusable";
    return "result=" + std::to_string(result);
  });
  ASSERT_TRUE(child.exitedNormally && child.exitCode == 0) << child.Text();
  RecordProperty("child", child.message);
  const bool succeeded = child.message == "result=1";
  if (child.message == "result=0 unusable" || child.message == "result=1 unusable") {
    // Report the lost table first; then check the file is still whole.
    ADD_FAILURE() << "after the failed write the table could not add a record once the limit was lifted";
    ExpectTableHolds(child.message == "result=1 unusable" ? changed : records_);
    return;
  }
  ASSERT_TRUE(succeeded || child.message == "result=0") << child.message;
  std::vector<Record> expected = succeeded ? changed : records_;
  expected.push_back(MarkerRecord());
  ExpectTableHolds(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FileSizeLimitTest,
    ::testing::Values(
        LimitCase{"AddSmallNoBytes", Op::kAddSmall, NoBytes, true, true},
        LimitCase{"AddLargeNoBytes", Op::kAddLarge, NoBytes, true, true},
        LimitCase{"AddLargeAtFileSize", Op::kAddLarge, TheFileSize, true, true},
        LimitCase{"AddLargeOnePageMore", Op::kAddLarge, OnePageMore, true, true},
        LimitCase{"AddLargeHalfTheFile", Op::kAddLarge, HalfTheFile, true, false},
        LimitCase{"AddSmallHalfTheFile", Op::kAddSmall, HalfTheFile, false, false},
        LimitCase{"AddSmallAtFileSize", Op::kAddSmall, TheFileSize, false, true},
        LimitCase{"DeleteFirstByNameNoBytes", Op::kDeleteFirstByName, NoBytes, true, true},
        LimitCase{"DeleteFirstByNameHalfTheFile", Op::kDeleteFirstByName, HalfTheFile, false, false},
        LimitCase{"DeleteMiddleByNumberNoBytes", Op::kDeleteMiddleByNumber, NoBytes, true, true},
        LimitCase{"DeleteMiddleByNumberAtFileSize", Op::kDeleteMiddleByNumber, TheFileSize, false, true},
        LimitCase{"DeleteLastAddedNoBytes", Op::kDeleteLastAdded, NoBytes, true, true},
        LimitCase{"DeleteLastAddedHalfTheFile", Op::kDeleteLastAdded, HalfTheFile, false, false}),
    [](const ::testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

// ----------------------------------------------------------- read-only file

struct ReadOnlyCase {
  const char* name;
  mode_t fileMode;
  mode_t folderMode;
  const char* reason;  // of a refused open or change, after "no permission to "
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyTest : public FaultTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// A read-only table file either does not open, or opens, reads, and refuses
// every change with 0 without changing anything; either for the reason of
// the missing permission.
TEST_P(ReadOnlyTest, ChangesAreRefused) {
  const std::string before = ReadFileBytes(path_);
  const auto entriesBefore = dir_.Entries();
  const std::string reason = "no permission to " + std::string(GetParam().reason) + " " + path_;
  const ChildResult child =
      RunAsUserWithModes(path_, GetParam().fileMode, GetParam().folderMode, [&]() -> std::string {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd >= 0) {
          ::close(fd);
          return "skip: the file is writable whatever its mode";
        }
        TablePtr table = OpenTable(path_);
        if (!table) {  // a clean answer too
          const auto said = ReasonHas(reason);
          return said ? "refused to open" : "refused to open: " + std::string(said.message());
        }
        std::string shown = Difference(table.get(), def_, records_);
        if (!shown.empty()) return "read-only table reads wrong: " + shown;
        // Said before any change is tried, for the same reason.
        if (VEKCanWrite(table.get())) return "VEKCanWrite says a read-only file can be written";
        if (const auto said = ReasonHas(reason); !said) return "VEKCanWrite: " + std::string(said.message());
        if (AddRecord(table.get(), MarkerRecord(), 0)) return "VEKAdd reported success on a read-only file";
        if (const auto said = ReasonHas(reason); !said)
          return "the failed add: " + std::string(said.message());
        if (!(shown = Difference(table.get(), def_, records_)).empty())
          return "after the failed add: " + shown;
        for (int32_t index : {0, 1, 2}) {
          if (VEKDel(table.get(), index, 1)) return "VEKDel reported success on a read-only file";
          if (const auto said = ReasonHas(reason); !said)
            return "the failed delete: " + std::string(said.message());
          if (!(shown = Difference(table.get(), def_, records_)).empty())
            return "after the failed delete: " + shown;
        }
        {
          EntryBuffers marker(MarkerRecord());
          if (VEKPut(table.get(), 1, 1, marker.Get())) return "VEKPut reported success on a read-only file";
          if (const auto said = ReasonHas(reason); !said)
            return "the failed put: " + std::string(said.message());
        }
        if (VEKBeginBatch(table.get())) return "VEKBeginBatch reported success on a read-only file";
        if (const auto said = ReasonHas(reason); !said)
          return "the failed batch: " + std::string(said.message());
        return "opened and refused changes";
      });
  if (child.message.rfind("skip:", 0) == 0) GTEST_SKIP() << child.message;
  ASSERT_TRUE(child.exitedNormally && child.exitCode == 0) << child.Text();
  ASSERT_TRUE(child.message == "refused to open" || child.message == "opened and refused changes")
      << child.message;
  RecordProperty("child", child.message);
  EXPECT_TRUE(FileHolds(path_, before));
  EXPECT_EQ(dir_.Entries(), entriesBefore);
  ExpectTableHolds(records_);
}

INSTANTIATE_TEST_SUITE_P(Engine, ReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"InWritableFolder", 0444, 0777, "write"},
                                           ReadOnlyCase{"InReadOnlyFolder", 0444, 0555, "write"},
                                           ReadOnlyCase{"Unreadable", 0000, 0777, "read"}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& param) {
                           return std::string(param.param.name);
                         });

// ------------------------------------------------ read-only file system

// On a read-only file system the table opens for reading and reads right;
// every change, a change of its definitions and a new table in its folder
// are refused for that reason, and nothing changes.
TEST_F(FaultTest, AReadOnlyFileSystemIsNamedAsTheReason) {
  const std::string before = ReadFileBytes(path_);
  const auto entriesBefore = dir_.Entries();
  const std::string reason = "no permission to write " + path_ + " (the file system is read-only)";
  const ChildResult child = RunInChild([&]() -> std::string {
    if (std::string skip = MountReadOnly(dir_.Path()); !skip.empty()) return skip;
    std::string wrong;
    auto refused = [&](const char* what, bool done, const std::string& expected) {
      if (done)
        wrong += std::string(what) + " reported success; ";
      else if (const auto said = ReasonIs(expected); !said)
        wrong += std::string(what) + ": " + said.message() + "; ";
    };
    {
      TablePtr table = OpenTable(path_);
      if (!table) return std::string("the table does not open: ") + VEKLastError();
      if (const std::string shown = Difference(table.get(), def_, records_); !shown.empty())
        wrong += "it reads wrong: " + shown + "; ";
      refused("VEKCanWrite", VEKCanWrite(table.get()), reason);
      refused("VEKAdd", AddRecord(table.get(), MarkerRecord(), 0), reason);
      refused("VEKDel", VEKDel(table.get(), 1, 1), reason);
      EntryBuffers marker(MarkerRecord());
      refused("VEKPut", VEKPut(table.get(), 0, 1, marker.Get()), reason);
      refused("VEKBeginBatch", VEKBeginBatch(table.get()), reason);
    }
    auto fields = MakeFieldBlock(def_.fields);
    auto indexes = MakeIndexBlock({});
    const std::vector<int32_t> sources{1, 2, 3};
    refused("VEKAlter",
            VEKAlter(path_.c_str(), fields.get(), indexes.get(), sources.data(), nullptr, nullptr), reason);
    refused("VEKCreate", CreateTable(dir_.File("new.vek"), def_),
            "no permission to write " + dir_.Path() + " (the file system is read-only)");
    return wrong;
  });
  if (child.message.rfind("skip:", 0) == 0) GTEST_SKIP() << child.message;
  ASSERT_TRUE(child.Ok()) << child.Text();
  EXPECT_TRUE(FileHolds(path_, before));
  EXPECT_EQ(dir_.Entries(), entriesBefore);
  ExpectTableHolds(records_);
}

// ------------------------------------------------ files beside the table

// What someone put where the engine keeps the table's write-ahead log
// (-wal) or the log's shared index (-shm): a symbolic link, which the engine
// refuses for them, or a folder. The table is refused, or opens and reads
// while its changes are refused, and the reason names that file and why;
// the table's file stays as it was, and opens as before once the thing
// beside it is gone.
TEST_F(FaultTest, FilesBesideTheTableThatAreNoFilesAreNamed) {
  const std::string link = " is a symbolic link, which the engine refuses for the files beside a table";
  enum Thing { kLinkToNothing, kLinkToFile, kFolder };
  const struct {
    const char* label;
    const char* suffix;
    Thing make;
    bool reads;  // the table opens and reads; only changes are refused
    std::string reason;
  } cases[] = {
      {"a log that links to nothing", "-wal", kLinkToNothing, false, path_ + "-wal" + link},
      {"a log that links to a file", "-wal", kLinkToFile, false, path_ + "-wal" + link},
      {"a shared index that links to nothing", "-shm", kLinkToNothing, false, path_ + "-shm" + link},
      {"a shared index that links to a file", "-shm", kLinkToFile, false, path_ + "-shm" + link},
      {"a log that is a folder", "-wal", kFolder, false,
       path_ + "-wal is a folder, where the table's write-ahead log must be a file"},
      {"a shared index that is a folder", "-shm", kFolder, true,
       path_ + "-shm is a folder, where the shared index of the table's write-ahead log must be a file"},
  };
  const std::string before = ReadFileBytes(path_);
  const std::string beside = dir_.File("elsewhere");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = path_ + c.suffix;
    ::unlink(beside.c_str());
    if (c.make == kFolder) {
      ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    } else {
      if (c.make == kLinkToFile) WriteFileBytes(beside, "");
      ASSERT_EQ(::symlink(beside.c_str(), name.c_str()), 0);
    }
    {
      TablePtr table = OpenTable(path_);
      if (c.reads) {
        ASSERT_NE(table, nullptr) << VEKLastError();
        EXPECT_EQ(Difference(table.get(), def_, records_), "");
        EXPECT_FALSE(AddRecord(table.get(), MarkerRecord(), 0));
        EXPECT_TRUE(ReasonIs(c.reason));
        EXPECT_FALSE(VEKDel(table.get(), 0, 1));
        EXPECT_TRUE(ReasonIs(c.reason));
      } else {
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(ReasonIs(c.reason));
      }
    }
    EXPECT_TRUE(FileHolds(path_, before));
    if (c.make == kFolder)
      ASSERT_EQ(::rmdir(name.c_str()), 0);
    else
      ::unlink(name.c_str());
    ExpectTableHolds(records_);
  }
}

// ------------------------------------------------- create over a table

// A create that cannot write its new file fails for the reason of the limit
// and leaves the table it would have replaced byte for byte, with no files
// left beside it.
TEST_F(FaultTest, CreateThatCannotWriteLeavesExistingTable) {
  const std::string before = ReadFileBytes(path_);
  const auto entriesBefore = dir_.Entries();
  const TableDef other{{{"other", fkString}}, {}};
  for (rlim_t limit : {rlim_t{0}, rlim_t{512}, rlim_t{2048}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const ChildResult child = RunInChild([&]() -> std::string {
      LimitFileSize(limit);
      if (CreateTable(path_, other)) return "VEKCreate reported success under the limit";
      const auto said = ReasonIs("writing " + path_ + " reached the file size limit");
      return said ? "" : said.message();
    });
    ASSERT_TRUE(child.Ok()) << child.Text();
    EXPECT_TRUE(FileHolds(path_, before));
    EXPECT_EQ(dir_.Entries(), entriesBefore);
  }
  ExpectTableHolds(records_);
}

}  // namespace
