// Writing a new table file.
#pragma once

#include <cstdint>
#include <string>

#include "VekTypes.h"

namespace vek::detail {

// Writes a complete table file beside `target` and renames it into place,
// replacing a table that is not open only once the new one is complete.
bool BuildFile(const std::string& target, const TFieldDefBlock& fields, const TIndexDefBlock& indexes);

}  // namespace vek::detail
