// The header of a CSV file and the table's field names, matched by the one
// rule of names: a column feeds the field it names by any spelling of the
// name, and a first row that names the fields so is known as a header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bytes.h"
#include "CsvImport.h"
#include "NamePairs.h"
#include "VekTestSupport.h"

namespace {

using nametest::NamePair;
using vektest::Raw;
using vektest::Record;

TEST(CsvNames, AHeaderColumnFeedsTheFieldItNamesInAnySpelling) {
  vektest::TempDir dir;
  int tables = 0;
  // Text only: bytes that are not UTF-8 are no name a header can hold.
  for (const NamePair& pair : nametest::PairsOfNames(true)) {
    SCOPED_TRACE(pair.label);
    const std::string path = dir.File("t" + std::to_string(++tables) + ".vek");
    ASSERT_TRUE(vektest::CreateTable(path, {{{"Id", fkLong}, {pair.a, fkString}}, {}})) << VEKLastError();
    const vektest::TablePtr table = vektest::OpenTable(path);
    ASSERT_NE(table, nullptr) << VEKLastError();

    const vekcsv::ImportResult result =
        vekcsv::ImportCsv(table.get(), vekcsv::StringSource("Id," + pair.b + "\n1,v\n"), {});
    if (pair.same) {
      ASSERT_TRUE(result.ok) << result.errors.front().message;
      EXPECT_EQ(vektest::ReadOrder(table.get(), 0),
                (std::vector<Record>{{Raw(int32_t{1}), vektest::StringValue("v")}}));
    } else {
      ASSERT_FALSE(result.ok);
      EXPECT_EQ(result.errors.front().message,
                "line 1: no column of the header is named " + QuotedBytes(pair.a));
      EXPECT_EQ(table->RecordCount, 0);
    }

    vekcsv::Record header;
    header.fields = {{"Id", false}, {pair.b, false}};
    EXPECT_EQ(vekcsv::NamesFields(*table->FieldDefs, header), pair.same);
  }
}

}  // namespace
