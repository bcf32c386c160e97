/*
 * Turns --where texts into engine conditions and opens them as a view, whose number takes the
 * place of an order number. Read does the parsing for both OrderWhere and SeekingIndex, so both
 * refuse the same texts with a UsageError. CountOf tells views from orders by comparing with
 * VEK_FIRST_VIEW.
 */
#include "Where.h"

#include "Conditions.h"

namespace vektool {

namespace {

TConditions Read(const Args& args, const TTableRec& table, const std::vector<std::string>& conditions) {
  TConditions out;
  for (const std::string& text : conditions) {
    int field = 0;
    TViewOp op = 0;
    std::string value, why;
    // Add runs only after a successful split, so why holds the reason of the step that failed.
    if (!SplitCondition(*table.FieldDefs, text, field, op, value, &why) ||
        !out.Add(*table.FieldDefs, field, op, value, '.', &why))
      throw UsageError(args.Command() + ": --where \"" + OneLine(text) + "\": " + why);
  }
  return out;
}

uint8_t Report(void* context, int64_t done, int64_t total) {
  static_cast<Progress*>(context)->Show(done, total);
  return 1;
}

}  // namespace

int32_t OrderWhere(const Args& args, TTableRec* table, const std::string& path, int32_t order,
                   const std::vector<std::string>& conditions) {
  if (conditions.empty()) return order;
  const TConditions read = Read(args, *table, conditions);
  Progress progress(args.Command() + ": filtering");
  const int32_t view = VEKOpenView(table, order, read.Data(), read.Count(), &Report, &progress);
  progress.Finish();
  if (view == 0) throw Failure(EngineReason(path));
  return view;
}

int32_t SeekingIndex(const Args& args, const TTableRec& table, const std::vector<std::string>& conditions) {
  const TConditions read = Read(args, table, conditions);
  const TIndexDefBlock& indexes = *table.IndexDefs;
  for (int k = 0; k < indexes.Count; ++k)
    for (int32_t i = 0; i < read.Count(); ++i) {
      const TViewCondition& c = read.Data()[i];
      const bool seeks = c.Op != voNotEqual && c.Op != voContains && c.Op != voIsEmpty &&
                         (c.Op != voStartsWith || table.FieldDefs->Fields[c.Field - 1].Kind == fkString);
      // Only the leading key counts: an index on fields 3 and 1 does not serve a condition on
      // field 1 alone. The lowest-numbered index that fits wins.
      if (seeks && indexes.Indexes[k].Keys[0] == c.Field) return k + 1;
    }
  return 0;
}

int64_t CountOf(TTableRec* table, const std::string& path, int32_t order) {
  if (order < VEK_FIRST_VIEW) return table->RecordCount;
  const int32_t n = VEKViewCount(table, order);
  if (n < 0) throw Failure(EngineReason(path));
  return n;
}

}  // namespace vektool
