/*
 * Builds the position prefix of messages; when the line is not above 0, column and name are
 * dropped too.
 */
#include "CsvText.h"

#include "Bytes.h"

namespace vekcsv::detail {

std::string Where(int64_t line, int64_t column, std::string_view name) {
  if (line <= 0) return std::string();
  std::string out = "line " + std::to_string(line);
  if (column > 0) out += ", column " + std::to_string(column);
  if (!name.empty()) out += " (" + ShownBytes(name, 60) + ")";
  return out + ": ";
}

}  // namespace vekcsv::detail
