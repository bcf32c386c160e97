// The CSV import and export run on the open table: what counts as a change
// of the table, and which order an export follows. Through the real engine,
// without any window.
#include "TableJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "CountedTable.h"
#include "OpenTable.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

// The counted table of CountedTable.h.
class TableJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path() + "/table.vek";
    ASSERT_NO_FATAL_FAILURE(CreateCountedTable(path_));
  }

  // Reads page 1, so that its rows are the rows on screen.
  void ReadFirstPage() {
    int32_t rows = 0;
    ASSERT_TRUE(table_.ReadPage(
        1, [](void* const*) {}, rows));
  }

  TempDir dir_;
  std::string path_;
  TOpenTable table_;
};

// An import counts as a change only when it added records: a refused or
// cancelled one leaves the rows on screen current. It runs on another thread
// than the one that opened the table, as the program runs it.
TEST_F(TableJobsTest, AnImportThatAddsRecordsMakesTheRowsStale) {
  ASSERT_TRUE(table_.Open(path_));
  ReadFirstPage();
  const auto import = [this](const std::string& text, bool cancel = false) {
    vekcsv::ImportResult result;
    const std::atomic<bool> cancelled{cancel};
    std::thread worker(
        [&] { result = ImportIntoTable(table_, vekcsv::StringSource(text), {}, {}, {}, &cancelled); });
    worker.join();
    return result;
  };
  struct Case {
    const char* label;
    std::string text;
    bool cancel;
    bool ok;
    int64_t records;  // afterwards
    bool current;     // the rows on screen afterwards
  };
  const Case cases[] = {
      {"a bad value in the last record", "Id,Down\n251,749\n252,x\n", false, false, 250, true},
      {"cancelled", "Id,Down\n251,749\n", true, false, 250, true},
      {"a header without records", "Id,Down\n", false, true, 250, true},
      {"two records", "Id,Down\n251,749\n252,748\n", false, true, 252, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const vekcsv::ImportResult result = import(c.text, c.cancel);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(table_.RecordCount(), c.records);
    EXPECT_EQ(table_.RowsAreCurrent(), c.current);
  }
  // Without a table nothing is done.
  table_.Close();
  const vekcsv::ImportResult result = import("Id,Down\n1,2\n");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].code, vekcsv::ErrorCode::kBadArgument);
}

// The export writes the records in the order the list is in.
TEST_F(TableJobsTest, AnExportFollowsTheCurrentOrder) {
  ASSERT_TRUE(table_.Open(path_));
  const auto exported = [this](int32_t index) {
    EXPECT_TRUE(table_.SetCurIndex(index));
    const std::string file = dir_.Path() + "/out.csv";
    const vekcsv::ExportResult result = ExportFromTable(table_, file, {});
    EXPECT_TRUE(result.ok) << result.error.message;
    EXPECT_EQ(result.records, 250);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(0, text.find('\n', text.find('\n') + 1) + 1);  // the header and the first record
  };
  EXPECT_EQ(exported(0), "Id,Down\n1,999\n");
  EXPECT_EQ(exported(1), "Id,Down\n250,750\n");
  table_.Close();
  EXPECT_EQ(ExportFromTable(table_, dir_.Path() + "/none.csv", {}).error.code,
            vekcsv::ErrorCode::kBadArgument);
}

}  // namespace
