// The --where options of show, export and count: conditions on fields,
// opened as a view of the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Cli.h"
#include "Table.h"

namespace vektool {

// The order to read: `order` itself when there are no conditions, else a
// view of the records of `order` that satisfy every one of them ("FIELD OP
// VALUE", values read by the exact rule with "."), opened with progress on
// standard error. UsageError for a condition that cannot be read, Failure
// when the engine refuses.
int32_t OrderWhere(const Args& args, TTableRec* table, const std::string& path, int32_t order,
                   const std::vector<std::string>& conditions);

// An index whose order answers the conditions by a seek (its first key
// field has an equal, a range or a starts-with condition), else 0.
int32_t SeekingIndex(const Args& args, const TTableRec& table, const std::vector<std::string>& conditions);

// The number of records in order (1..RecordCount) or view.
int64_t CountOf(TTableRec* table, const std::string& path, int32_t order);

}  // namespace vektool
