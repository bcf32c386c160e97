// Table export: the text of real tables made through the engine, in the
// order of an index; progress and cancel; and export to a file, which
// appears whole or not at all and leaves an existing file untouched on any
// failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CsvExport.h"
#include "CsvTables.h"
#include "CsvTestSupport.h"
#include "VekTestSupport.h"

namespace {

using namespace std::string_literals;
using csvtest::Escaped;
using csvtest::kEdgeRecords;
using csvtest::kEveryType;
using vekcsv::Delimiter;
using vekcsv::ErrorCode;
using vekcsv::LineEnd;
using vektest::Raw;
using vektest::StringValue;

const std::string kHeader = "Name,Letter,Small,Count,Big,Tiny,Mid,Wide,Huge,Ratio,Amount,Done\n";
// The Single 0.1f is expected as 0.1, not with the extra digits it would show when widened to a
// double, and the zero keeps its minus sign.
const std::string kLine1 =
    "plain,A,-32768,7,-9223372036854775808,255,65535,4294967295,18446744073709551615,0.1,-0,true\n";
// The name is quoted because it holds a comma, quotes and a line break; the quotes inside are
// doubled and its CRLF stays as stored. The char E9 is written as UTF-8, C3 A9.
const std::string kLine2 =
    "\"a,\"\"b\"\"\r\nc\",\xC3\xA9,32767,-3,9223372036854775807,0,0,0,0,NAN,INF,false\n";
// An empty string and a char of 0 both give an empty field without quotes, hence the two commas at
// the start.
const std::string kLine3 = ",,0,5,0,1,2,3,4,-INF,1e-300,true\n";

// Each test starts with a new folder and an open table holding the three edge records. Tests that
// need many records make a second table with BigTable.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use table_
    // without checking it.
    ASSERT_TRUE(vektest::CreateTable(tablePath_, kEveryType));
    table_ = vektest::OpenTable(tablePath_);
    ASSERT_NE(table_, nullptr);
    for (const auto& record : kEdgeRecords) ASSERT_TRUE(vektest::AddRecord(table_.get(), record));
  }

  // Index 0 stands for the order of adding, 1 for the table's first index.
  vekcsv::ExportResult ToString(int32_t index, const vekcsv::ExportOptions& options, std::string& text) {
    return vekcsv::ExportTable(table_.get(), index, vekcsv::StringSink(text), options);
  }

  // A table of `count` records (string, long) made through the engine in
  // one batch, not open.
  std::string BigTable(int64_t count) {
    // Failures are thrown because the ASSERT macros work only in functions that return void. The
    // file name is fixed, so a test can make one such table in its folder.
    const std::string path = dir_.File("big.vek");
    if (!vektest::CreateTable(path, {{{"Key", fkString}, {"N", fkLong}}, {}}))
      throw std::runtime_error("create failed");
    vektest::TablePtr table = vektest::OpenTable(path);
    if (!table || !VEKBeginBatch(table.get())) throw std::runtime_error("open or batch failed");
    for (int64_t i = 0; i < count; ++i)
      if (!vektest::AddRecord(table.get(),
                              {StringValue("k" + std::to_string(i)), Raw(static_cast<int32_t>(i))}))
        throw std::runtime_error("add failed");
    if (!VEKEndBatch(table.get(), 1)) throw std::runtime_error("batch commit failed");
    return path;
  }

  // The names in the folder other than the table files and the engine's
  // files beside them.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // Matches ".vek" anywhere in a name, so an export target must not contain it. Whatever else an
    // export leaves behind shows up in the comparison.
    for (const std::string& name : dir_.Entries())
      if (name.find(".vek") == std::string::npos) names.push_back(name);
    return names;
  }

  // The order of these members matters: tablePath_ is built from dir_, and table_, declared last,
  // is destroyed first, so the table is closed before the folder object goes.
  vektest::TempDir dir_;
  std::string tablePath_ = dir_.File("every.vek");
  vektest::TablePtr table_;
};

TEST_F(ExportTest, WritesTheHeaderAndEveryRecordInTheOrderOfTheIndex) {
  struct Case {
    const char* label;
    int32_t index;
    vekcsv::ExportOptions options;
    std::string expected;
  };
  // Replaces only the final LF, so it fits a text of exactly one record.
  const auto crlf = [](const std::string& line) { return line.substr(0, line.size() - 1) + "\r\n"; };
  const auto semicolons = [](std::string text) {
    for (char& c : text)
      if (c == ',') c = ';';
    return text;
  };
  // The string "a,\"b\"\r\nc" holds a CRLF of its own and a comma: only the
  // record ends change with the options.
  const std::string line2Semicolon =
      "\"a,\"\"b\"\"\r\nc\";\xC3\xA9;32767;-3;9223372036854775807;0;0;0;0;NAN;INF;false";
  const Case cases[] = {
      {"order of adding", 0, {}, kHeader + kLine1 + kLine2 + kLine3},
      {"order of the index", 1, {}, kHeader + kLine2 + kLine3 + kLine1},
      {"no header", 0, {Delimiter::kComma, LineEnd::kLf, false}, kLine1 + kLine2 + kLine3},
      {"semicolons and CRLF",
       1,
       {Delimiter::kSemicolon, LineEnd::kCrLf, true},
       crlf(semicolons(kHeader)) + line2Semicolon + "\r\n" + crlf(semicolons(kLine3)) +
           crlf(semicolons(kLine1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text;
    const vekcsv::ExportResult result = ToString(c.index, c.options, text);
    EXPECT_TRUE(result.ok) << result.error.message;
    EXPECT_EQ(result.records, 3);
    // Both sides are escaped so that a failure message shows the CR and LF that differ.
    EXPECT_EQ(Escaped(text), Escaped(c.expected));
  }
}

TEST_F(ExportTest, AnEmptyTableIsItsHeader) {
  const std::string path = dir_.File("empty.vek");
  ASSERT_TRUE(vektest::CreateTable(path, {{{"Only", fkDouble}}, {}}));
  vektest::TablePtr empty = vektest::OpenTable(path);
  ASSERT_NE(empty, nullptr);
  std::string text;
  std::vector<std::pair<int64_t, int64_t>> calls;
  const auto result =
      vekcsv::ExportTable(empty.get(), 0, vekcsv::StringSink(text), {},
                          [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  EXPECT_TRUE(result.ok) << result.error.message;
  EXPECT_EQ(text, "Only\n");
  // Progress is reported once even without records, as 0 of 0, so a callback that works out a
  // percentage must expect a total of 0.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
}

TEST_F(ExportTest, RefusesAnOrderTheTableDoesNotHave) {
  // The table has one index, so 0 and 1 are valid and these are the nearest values on either side.
  for (int32_t index : {-1, 2}) {
    SCOPED_TRACE(index);
    std::string text;
    const vekcsv::ExportResult result = ToString(index, {}, text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.code, ErrorCode::kBadArgument);
    EXPECT_EQ(result.error.message, "the table has no order " + std::to_string(index));
    // The order is checked before anything is written, the header included.
    EXPECT_EQ(text, "");
  }
}

TEST_F(ExportTest, ReportsProgressAndStopsWhenCancelled) {
  table_.reset();
  const vektest::TablePtr big = vektest::OpenTable(BigTable(10000));
  ASSERT_NE(big, nullptr);
  std::vector<std::pair<int64_t, int64_t>> calls;
  std::string text;
  auto result = vekcsv::ExportTable(big.get(), 0, vekcsv::StringSink(text), {},
                                    [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  EXPECT_TRUE(result.ok);
  // One report at the start, one after every 4096 records and one at the end: 10000 is twice 4096
  // plus 1808, which makes four calls.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{
                       {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}}));
  EXPECT_EQ(text.substr(0, 14), "Key,N\nk0,0\nk1,");

  std::atomic<bool> cancel{false};
  text.clear();
  // The callback raises the flag at the report of 4096 records. The expected count of exactly 4096
  // shows that the flag is looked at after that report and before another record is counted.
  result = vekcsv::ExportTable(
      big.get(), 0, vekcsv::StringSink(text), {}, [&](int64_t done, int64_t) { cancel = done >= 4096; },
      &cancel);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.code, ErrorCode::kCancelled);
  EXPECT_EQ(result.records, 4096);
}

TEST_F(ExportTest, ToAFileReplacesItWhole) {
  std::string expected;
  // The text exported to a string is the reference, so the file must match it byte for byte.
  ASSERT_TRUE(ToString(1, {}, expected).ok);
  const std::string target = dir_.File("out.csv");
  vektest::WriteFileBytes(target, "old contents\n");
  // An unusual mode, which a newly made file would hardly get by default; finding it afterwards
  // shows that it was taken over from the old file.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);

  const vekcsv::ExportResult result = vekcsv::ExportTableToFile(table_.get(), 1, target, {});
  EXPECT_TRUE(result.ok) << result.error.message;
  EXPECT_EQ(result.records, 3);
  EXPECT_TRUE(vektest::FileHolds(target, expected));
  // The target alone is left, with no temporary file beside it.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"out.csv"}));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode holds along with the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0604u) << "the permissions of the file replaced";
}

// The hidden file's name must fit the file system's 255 bytes too.
TEST_F(ExportTest, ToAFileOfTheLongestName) {
  // The target already uses all 255 bytes, so a temporary name made by adding to it would be
  // refused.
  const std::string target = dir_.File(std::string(255, 'n'));
  const vekcsv::ExportResult result = vekcsv::ExportTableToFile(table_.get(), 0, target, {});
  EXPECT_TRUE(result.ok) << result.error.message;
  EXPECT_EQ(Entries(), (std::vector<std::string>{std::string(255, 'n')}));
}

TEST_F(ExportTest, ANewFileTakesTheUmask) {
  // The umask belongs to the whole process, so it is put back right after the export, before an
  // assertion can leave the test.
  const mode_t before = ::umask(027);
  const vekcsv::ExportResult result = vekcsv::ExportTableToFile(table_.get(), 0, dir_.File("new.csv"), {});
  ::umask(before);
  ASSERT_TRUE(result.ok) << result.error.message;
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("new.csv").c_str(), &st), 0);
  // The usual 0666 of a new file without the bits of 027 gives 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ExportTest, AFailedFileExportLeavesNothingAndTheOldFileAsItWas) {
  const std::string existing = dir_.File("keep.csv");
  vektest::WriteFileBytes(existing, "the old file\n");
  ASSERT_EQ(::mkdir(dir_.File("folder.csv").c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::string path;
    std::string message;
  };
  // The failures fall at different points: no file can be created in the first case, the finished
  // file cannot take the target's place in the second, and the path itself is refused in the
  // third.
  const Case cases[] = {
      {"the folder does not exist", dir_.File("missing/out.csv"),
       "cannot create a file in " + dir_.File("missing") + ": No such file or directory"},
      {"the target is a folder", dir_.File("folder.csv"),
       "cannot replace " + dir_.File("folder.csv") + ": Is a directory"},
      {"no file name", dir_.Path() + "/", "no file name in \"" + dir_.Path() + "/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vekcsv::ExportResult result = vekcsv::ExportTableToFile(table_.get(), 0, c.path, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.message, c.message);
    // Checked after each case, so a leftover is reported under the case that made it.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.csv", "keep.csv"}));
    EXPECT_TRUE(vektest::FileHolds(existing, "the old file\n"));
  }
}

// The file system refuses the text part-way (a file size limit): the old
// file stays and the part written is removed.
TEST_F(ExportTest, AWriteFailingPartWayLeavesTheOldFile) {
  table_.reset();
  const std::string tablePath = BigTable(20000);
  const std::string target = dir_.File("out.csv");
  vektest::WriteFileBytes(target, "the old file\n");
  // Run in a child process because the signal setting and the size limit would otherwise stay in
  // force for the tests that follow. SIGXFSZ ends a process by default; when it is ignored, the
  // write fails with "File too large" and the export can report it.
  const vektest::ChildResult child = vektest::RunInChild([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    // 64 KiB is well below the export of 20000 records, which comes to about 232 KiB, so the
    // failure falls part-way through the text.
    const rlimit limit{64 * 1024, 64 * 1024};
    // The child returns the reason of a failure as text, and an empty text when all went as
    // expected.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    vektest::TablePtr big = vektest::OpenTable(tablePath);
    if (!big) return "cannot open the table";
    const vekcsv::ExportResult result = vekcsv::ExportTableToFile(big.get(), 0, target, {});
    if (result.ok) return "the export succeeded";
    if (result.error.code != ErrorCode::kWriteFailed) return "wrong error: " + result.error.message;
    if (result.error.message != "cannot write " + target + ": File too large") return result.error.message;
    return std::string();
  });
  EXPECT_TRUE(child.Ok()) << child.Text();
  // Looked at from the parent once the child has ended, so this is what the failed export really
  // left on disk.
  EXPECT_TRUE(vektest::FileHolds(target, "the old file\n"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"out.csv"}));
}

TEST_F(ExportTest, ACancelledFileExportLeavesNothing) {
  table_.reset();
  const vektest::TablePtr big = vektest::OpenTable(BigTable(10000));
  ASSERT_NE(big, nullptr);
  const std::string target = dir_.File("out.csv");
  struct Case {
    const char* label;
    bool existing;
    bool cancelAtStart;
  };
  // The order counts: the new-file case must run first, while the folder holds no target, because
  // the later cases create it and leave it there.
  for (const Case& c : {Case{"new file, cancelled part-way", false, false},
                        Case{"old file, part-way", true, false}, Case{"old file, at once", true, true}}) {
    SCOPED_TRACE(c.label);
    if (c.existing) vektest::WriteFileBytes(target, "the old file\n");
    std::atomic<bool> cancel{c.cancelAtStart};
    // The flag is combined with its old value. A plain assignment would clear a flag set at the
    // start as soon as progress of 0 is reported, and the last case would no longer test a cancel
    // at once.
    const vekcsv::ExportResult result = vekcsv::ExportTableToFile(
        big.get(), 0, target, {}, [&](int64_t done, int64_t) { cancel = cancel || done >= 4096; }, &cancel);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.code, ErrorCode::kCancelled);
    if (c.existing) {
      EXPECT_TRUE(vektest::FileHolds(target, "the old file\n"));
      EXPECT_EQ(Entries(), (std::vector<std::string>{"out.csv"}));
    } else {
      EXPECT_EQ(Entries(), std::vector<std::string>{});
    }
  }
}

}  // namespace
