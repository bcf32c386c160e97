// The table the open-table tests and the import and export tests work on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VekTestSupport.h"

namespace vektest {

// Creates at `path` a table of 250 records: field 1 a long holding the
// record's place in the order of adding, field 2 a long falling as it rises
// (so the index on field 2 lists the records backwards). Use it under
// ASSERT_NO_FATAL_FAILURE.
inline void CreateCountedTable(const std::string& path) {
  const TableDef def{{{"Id", fkLong}, {"Down", fkLong}}, {{"ByDown", {2}}}};
  ASSERT_TRUE(CreateTable(path, def));
  TablePtr table = OpenTable(path);
  ASSERT_TRUE(table);
  for (int32_t id = 1; id <= 250; ++id)
    ASSERT_TRUE(AddRecord(table.get(), {Raw(id), Raw(int32_t{1000} - id)}));
}

}  // namespace vektest
