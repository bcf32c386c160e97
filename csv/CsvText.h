// Inside the CSV library: how bytes from the input appear in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekcsv::detail {

// The length of the valid UTF-8 sequence at the start of `bytes` (1..4),
// or 0 when it does not start with one (overlong forms, surrogates and
// code points beyond U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view bytes);

// `bytes` for a message: control bytes, DEL and bytes that are not valid
// UTF-8 as \xNN, and cut after `limit` characters with "...".
std::string Shown(std::string_view bytes, std::size_t limit = 40);

// Shown within double quotes.
std::string Quoted(std::string_view bytes);

// "line L, column C (NAME): ", "line L, column C: ", "line L: " or "" as
// the numbers are set (> 0) and the name is not empty.
std::string Where(int64_t line, int64_t column, std::string_view name = {});

}  // namespace vekcsv::detail
