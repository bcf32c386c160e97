// Writing a new table file.
#pragma once

#include <cstdint>
#include <string>

#include "Engine.h"
#include "VekTypes.h"

namespace vek::detail {

// Writes a complete table file beside `target` and renames it into place,
// replacing a table that is not open only once the new one is complete.
// With `fill`, the file gets `count` records from it in row id order.
bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
               int64_t count, const FillRecord* fill);

}  // namespace vek::detail
