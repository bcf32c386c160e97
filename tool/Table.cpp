/*
 * Opens a table as an owning handle and turns the words of a command line into field and index
 * numbers. OpenTable throws Failure on a null handle, with the text EngineReason builds. Both
 * lookups try a name first and then a number, read by WholeNumber.
 */
#include "Table.h"

#include <charconv>

#include "TableDef.h"

namespace vektool {

namespace {

bool WholeNumber(const std::string& text, int& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12a" stops at the a and is refused.
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

Table OpenTable(const std::string& path) {
  Table table(VEKOpen(path.c_str()));
  if (!table) throw Failure(EngineReason(path));
  return table;
}

std::string EngineReason(const std::string& path) {
  const std::string reason = VEKLastError();
  if (reason.find(path) != std::string::npos) return reason;
  return path + ": " + reason;
}

std::string BusyMessage(const std::string& path, const std::string& done, const std::string& reason) {
  return path + " is busy: another program is changing it; nothing was " + done +
         " (try again once it has finished)\n  " + reason;
}

int FieldNumber(const TFieldDefBlock& fields, const std::string& text) {
  // A field named "2" wins over field number 2.
  if (const int named = ::FieldNumber(fields, text); named > 0) return named;
  int number = 0;
  if (WholeNumber(text, number) && number >= 1 && number <= fields.Count) return number;
  return 0;
}

int32_t IndexNumber(const Args& args, const TTableRec& table, const std::string& text) {
  const TIndexDefBlock& indexes = *table.IndexDefs;
  if (const int named = ::IndexNumber(indexes, text); named > 0) return named;
  int number = 0;
  // Unlike for fields, 0 is accepted here.
  if (WholeNumber(text, number) && number >= 0 && number <= indexes.Count) return number;
  throw UsageError(args.Command() + ": the table has no index '" + text + "' (0.." +
                   std::to_string(indexes.Count) + " or a name)");
}

}  // namespace vektool
