// Conditions of a filter carried through a change of the table's fields:
// each follows the field whose values it reads, while that field is there
// with its type; and conditions read from the command line's text.
#include "Conditions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TableDef.h"

namespace {

// Builds a field block whose field numbers follow the list, counting from 1, so {"A", "B", "C"}
// become fields 1, 2 and 3. The TTableDef lives only for the call; the caller owns the returned
// block. Check() is not called, so a list that breaks the name rules is not reported here.
std::unique_ptr<TFieldDefBlock> Fields(const std::vector<std::pair<std::string, TFieldKind>>& fields) {
  TTableDef def;
  for (const auto& [name, kind] : fields) def.AddField(name, kind);
  return def.FieldBlock();
}

// Conditions are set on old fields 1 (A) and 2 (B) but none on C, so a row may move or drop C
// without affecting whether the conditions carry.
TEST(Conditions, CarriedThroughAChangeFollowTheirFields) {
  const auto old = Fields({{"A", fkLong}, {"B", fkString}, {"C", fkDouble}});
  TConditions conditions;
  std::string why;
  ASSERT_TRUE(conditions.Add(*old, 1, voGreaterOrEqual, "3", '.', &why)) << why;
  ASSERT_TRUE(conditions.Add(*old, 2, voContains, "x", '.', &why)) << why;
  const struct {
    const char* label;
    std::vector<std::pair<std::string, TFieldKind>> fields;
    // For each new field, the number of the old field its values come from, or 0 for a field that
    // starts fresh. In "renamed and moved", {3, 2, 1} puts old field 1 at place 3 and old field 2
    // at place 2, so the conditions end on {3, 2}. With {0, 2} nothing comes from old field 1, so
    // the new field named A does not inherit its condition.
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
    // Carrying is all or nothing: when B is removed, the condition on A is not carried either,
    // although A is still there.
    ASSERT_EQ(conditions.CarriedTo(*old, *fields, c.sources, carried), !c.carried.empty());
    // Must stop the test on a mismatch, because the loop below indexes Data() by the expected
    // count.
    ASSERT_EQ(carried.Count(), static_cast<int32_t>(c.carried.size()));
    for (std::size_t i = 0; i < c.carried.size(); ++i) {
      const TViewCondition& now = carried.Data()[i];
      const TViewCondition& before = conditions.Data()[i];
      EXPECT_EQ(now.Field, c.carried[i]);
      EXPECT_EQ(now.Op, before.Op);
      // Compares the pointers, not what they point to: each set needs a buffer of its own for its
      // values.
      EXPECT_NE(now.Value, before.Value) << "the carried conditions share a value buffer";
    }
    // Rows that are not carried have no values to look at. In the others the conditions keep their
    // order, so entry 0 is still the one on A, even when A has become field 3.
    if (carried.Count() == 2) {
      int32_t three = 0;
      std::memcpy(&three, carried.Data()[0].Value, sizeof three);
      EXPECT_EQ(three, 3);
      const char* x = static_cast<const char*>(carried.Data()[1].Value);
      // The text of a string value starts 4 bytes into its buffer.
      EXPECT_EQ(std::string(x + 4, 1), "x");
    }
  }
}

// "FIELD OP VALUE" as the command line gives it: each operator by its
// symbol and, where it has them, by its words; fields by name in any case
// or by number, names with blanks and operator characters in them; and
// what is refused, with the reason that names the fault.
TEST(Conditions, SplitReadsEverySpellingAndNamesWhatIsWrong) {
  // "a<b" makes a split at the first operator character wrong, since no field is named "a"; "tz"
  // is one letter short of the unknown "tzz".
  const auto fields = Fields(
      {{"Id", fkLong}, {"Name", fkString}, {"tz", fkString}, {"First name", fkString}, {"a<b", fkLong}});
  // Operator characters that touch are judged together: "Id => 3" is refused instead of being read
  // as = with the value "> 3", while the blank in "Name = =x" ends the operator and leaves "=x" as
  // the value. An unknown field is reported ahead of a bad operator, as "tzz == X" shows.
  const struct {
    const char* label;
    const char* text;
    int field;  // 0: refused
    TViewOp op;
    const char* value;  // or a part of the reason
  } cases[] = {
      {"equal", "Id = 3", 1, voEqual, "3"},
      {"no blanks", "Id=3", 1, voEqual, "3"},
      {"not equal", "Id != 3", 1, voNotEqual, "3"},
      {"less", "Id < 3", 1, voLess, "3"},
      {"at most", "Id <= 3", 1, voLessOrEqual, "3"},
      {"greater", "Id > 3", 1, voGreater, "3"},
      {"at least, a negative value", "Id>=-3", 1, voGreaterOrEqual, "-3"},
      {"contains as a symbol", "Name ~ bolt", 2, voContains, "bolt"},
      {"contains in words, any case", "name CONTAINS bolt", 2, voContains, "bolt"},
      {"contains the empty string", "Name contains", 2, voContains, ""},
      {"starts with as a symbol", "Name ^ Bo", 2, voStartsWith, "Bo"},
      {"starts with in words", "Name starts with Bo", 2, voStartsWith, "Bo"},
      {"starts with, blanks between the words", "Name starts \t with Bo", 2, voStartsWith, "Bo"},
      {"empty", "Name empty", 2, voIsEmpty, ""},
      {"is empty", "Name Is Empty", 2, voIsEmpty, ""},
      {"a field by number", "2 ^ x", 2, voStartsWith, "x"},
      {"a name with a blank", "first name = Ann", 4, voEqual, "Ann"},
      {"a name with an operator character", "a<b > 1", 5, voGreater, "1"},
      {"a value that starts with an operator after a blank", "Name = =x", 2, voEqual, "=x"},
      {"a value that holds an operator", "Name = a ~ b", 2, voEqual, "a ~ b"},
      {"a value that holds operator words", "Name = starts with", 2, voEqual, "starts with"},
      {"==", "tz == X", 0, 0, "'==' is not an operator; the operators are = != < <= > >=, ~ or contains"},
      {"=>", "Id => 3", 0, 0, "'=>' is not an operator"},
      {"<>", "Id <> 3", 0, 0, "'<>' is not an operator"},
      {"! alone", "Id ! 3", 0, 0, "'!' is not an operator"},
      {"an unknown field", "tzz == X", 0, 0,
       "no field named 'tzz'; the fields are: Id, Name, tz, First name, a<b"},
      {"an unknown field before a word", "Weight contains 3", 0, 0, "no field named 'Weight'"},
      {"an unknown field before empty", "Weight empty", 0, 0, "no field named 'Weight'"},
      {"a field number out of range", "9 > 3", 0, 0, "no field number 9; the fields are 1..5: Id, Name"},
      {"no operator", "Name Bolt", 0, 0,
       "\"Name Bolt\" is no condition: write FIELD OP VALUE or FIELD empty"},
      {"empty with a value", "Name empty x", 0, 0, "is no condition"},
      {"nothing before the operator", "= 3", 0, 0, "is no condition"},
      {"a word without a blank before it", "Namecontains x", 0, 0, "is no condition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts at -1, which no row expects, so a split that succeeds without setting the field is
    // noticed.
    int field = -1;
    TViewOp op = 0;
    std::string value, why;
    const bool split = SplitCondition(*fields, c.text, field, op, value, &why);
    // A wrong outcome ends the whole test, so later rows do not run; the reason printed tells why
    // a row was refused unexpectedly.
    ASSERT_EQ(split, c.field != 0) << why;
    if (split) {
      EXPECT_EQ(field, c.field);
      EXPECT_EQ(op, c.op);
      EXPECT_EQ(value, c.value);
    } else {
      // Looks for a fragment, so a row may give just the part of the reason that matters to it.
      EXPECT_NE(why.find(c.value), std::string::npos) << why;
    }
  }
}

}  // namespace
