// Conditions of a filter carried through a change of the table's fields:
// each follows the field whose values it reads, while that field is there
// with its type.
#include "Conditions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TableDef.h"

namespace {

// Field numbers in this test are positions in this list counted from 1, so with {A, B, C} a
// condition on field 2 reads B. The caller owns the returned block, which outlives the local
// definition it was built from.
std::unique_ptr<TFieldDefBlock> Fields(const std::vector<std::pair<std::string, TFieldKind>>& fields) {
  TTableDef def;
  for (const auto& [name, kind] : fields) def.AddField(name, kind);
  return def.FieldBlock();
}

TEST(Conditions, CarriedThroughAChangeFollowTheirFields) {
  const auto old = Fields({{"A", fkLong}, {"B", fkString}, {"C", fkDouble}});
  TConditions conditions;
  std::string why;
  ASSERT_TRUE(conditions.Add(*old, 1, voGreaterOrEqual, "3", '.', &why)) << why;
  ASSERT_TRUE(conditions.Add(*old, 2, voContains, "x", '.', &why)) << why;
  const struct {
    const char* label;
    std::vector<std::pair<std::string, TFieldKind>> fields;
    // One entry for each new field: the number of the old field it takes its values from, or 0 for
    // a field that had no values before. {3, 2, 1} says new field 1 was old field 3, so the
    // condition on old field 1 has to end up on new field 3. Names play no part: in the last case
    // the new "A" has source 0, and the condition on the old "A" is lost.
    std::vector<int32_t> sources;
    std::vector<int32_t> carried;  // the new field of each condition; empty: not carried
  } cases[] = {
      {"unchanged", {{"A", fkLong}, {"B", fkString}, {"C", fkDouble}}, {1, 2, 3}, {1, 2}},
      {"renamed and moved", {{"C", fkDouble}, {"Bee", fkString}, {"A", fkLong}}, {3, 2, 1}, {3, 2}},
      {"a new field first, another removed",
       {{"N", fkByte}, {"A", fkLong}, {"B", fkString}},
       {0, 1, 2},
       {2, 3}},
      {"a condition's field removed", {{"A", fkLong}, {"C", fkDouble}}, {1, 3}, {}},
      {"a condition's field retyped", {{"A", fkInt64}, {"B", fkString}, {"C", fkDouble}}, {1, 2, 3}, {}},
      {"its name given to a new field", {{"A", fkLong}, {"B", fkString}}, {0, 2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fields = Fields(c.fields);
    TConditions carried;
    // One condition that can't follow its field fails the whole call: with sources {1, 3} old
    // field 2 is gone, and the condition on field 1 isn't carried either. The count below then has
    // to be 0.
    ASSERT_EQ(conditions.CarriedTo(*old, *fields, c.sources, carried), !c.carried.empty());
    ASSERT_EQ(carried.Count(), static_cast<int32_t>(c.carried.size()));
    for (std::size_t i = 0; i < c.carried.size(); ++i) {
      const TViewCondition& now = carried.Data()[i];
      const TViewCondition& before = conditions.Data()[i];
      EXPECT_EQ(now.Field, c.carried[i]);
      EXPECT_EQ(now.Op, before.Op);
      // This compares pointers, not contents. The contents are checked below, where both sets must
      // still hold 3 and "x".
      EXPECT_NE(now.Value, before.Value) << "the carried conditions share a value buffer";
    }
    if (carried.Count() == 2) {
      int32_t three = 0;
      std::memcpy(&three, carried.Data()[0].Value, sizeof three);
      EXPECT_EQ(three, 3);
      // A string value starts with its 4-byte length, so the text begins at offset 4.
      const char* x = static_cast<const char*>(carried.Data()[1].Value);
      EXPECT_EQ(std::string(x + 4, 1), "x");
    }
  }
}

}  // namespace
