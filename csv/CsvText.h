// Inside the CSV library: where in the input a message is about. How bytes
// appear in messages is ShownBytes/QuotedBytes (Bytes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vekcsv::detail {

// "line L, column C (NAME): ", "line L, column C: ", "line L: " or "" as
// the numbers are set (> 0) and the name is not empty.
std::string Where(int64_t line, int64_t column, std::string_view name = {});

}  // namespace vekcsv::detail
