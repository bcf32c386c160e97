// Names and table definitions: the one name rule, names without regard to
// case, slots, building and reading the two blocks, and the checks of
// blocks that come from a file or another program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "NamePairs.h"
#include "Names.h"
#include "TableDef.h"

namespace {

TEST(Names, TheNameRule) {
  const struct {
    // The length limit counts bytes, not characters: the name with \xC3\xA4 is one letter shorter
    // than its bytes. 255 of them pass and 256 are too long.
    std::string name;
    // A name can break several rules, and one fault is reported. "Name\t" ends in a tab, which is
    // a blank as well as a control character, and the blank at the end wins.
    TNameFault fault;
  } cases[] = {
      {"Name", TNameFault::None},
      {"two words", TNameFault::None},
      {"N\xC3\xA4me", TNameFault::None},
      {"", TNameFault::Empty},
      {" Name", TNameFault::BlankAtEnd},
      {"Name\t", TNameFault::BlankAtEnd},
      {std::string(255, 'n'), TNameFault::None},
      {std::string(256, 'n'), TNameFault::TooLong},
      {"a\nb", TNameFault::ControlCharacter},
      {"a\x7F", TNameFault::ControlCharacter},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckName(c.name), c.fault) << c.name;
}

TEST(Names, SameWithoutRegardToCaseByFullCaseFolding) {
  for (const nametest::NamePair& pair : nametest::NamePairs()) {
    SCOPED_TRACE(pair.label);
    EXPECT_EQ(SameName(pair.a, pair.b), pair.same);
    EXPECT_EQ(SameName(pair.b, pair.a), pair.same);
    // SameName and the caseless form agree: a form made once serves many
    // compares.
    EXPECT_EQ(FoldedName(pair.a) == FoldedName(pair.b), pair.same);
    EXPECT_TRUE(SameName(pair.a, pair.a));
  }
}

// A CSV header's cell may hold up to 256 MiB: one of more than 1 MiB, far
// beyond any name, is not folded and only matches itself.
TEST(Names, ATextFarLongerThanANameOnlyMatchesItself) {
  const std::string longest = std::string(std::size_t{1} << 20, 'A');
  EXPECT_TRUE(SameName(longest, std::string(longest.size(), 'a')));
  for (const std::string& longer : {longest + "A", longest + "\u00DF"}) {  // ß
    EXPECT_TRUE(SameName(longer, longer));
    std::string other = longer;
    other[0] = 'a';
    EXPECT_FALSE(SameName(longer, other));
    EXPECT_NE(FoldedName(longer), FoldedName(other));
    EXPECT_FALSE(SameName(longer, "A"));
  }
}

TEST(Names, ALookupFindsTheSameBytesFirstThenTheFirstOfTheSameName) {
  // TIẾNG, tiếng and TIẾNG decomposed: the same name three times, as a file
  // made before this rule may hold them.
  const std::vector<std::string> names = {"Id", "TI\xE1\xBA\xBENG", "ti\xE1\xBA\xBFng",
                                          "TIE\xCC\x82\xCC\x81NG"};
  const auto nameAt = [&names](int i) { return names[static_cast<std::size_t>(i)]; };
  const auto find = [&](std::string_view name) {
    return FindSameName(static_cast<int>(names.size()), nameAt, name);
  };
  const struct {
    const char* label;
    std::string name;
    int found;
  } cases[] = {
      {"each by its own bytes", names[2], 2},
      {"the last by its own bytes", names[3], 3},
      {"another spelling: the first of that name", "Ti\xE1\xBA\xBFng", 1},
      {"ASCII without regard to case", "ID", 0},
      {"none", "Tieng", -1},
      {"empty", "", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.name), c.found) << c.label;
  EXPECT_EQ(FindSameName(0, nameAt, "Id"), -1);
}

TEST(Names, SlotsHoldAtMost255BytesAndAreNeverReadBeyond) {
  char slot[VEK_NAME_SIZE];
  // Fills the slot without a NUL, as a damaged file could. Reading has to stop at the slot's size
  // here, not at a terminator.
  std::memset(slot, 'x', sizeof slot);
  EXPECT_EQ(NameOf(slot).size(), std::size_t{VEK_NAME_SIZE});  // no NUL: the whole slot
  WriteName(slot, "Name");
  EXPECT_EQ(NameOf(slot), "Name");
  // A name that is too long is cut to 255 bytes, not refused, so a caller that must not lose
  // characters has to run CheckName first.
  WriteName(slot, std::string(300, 'n'));
  EXPECT_EQ(NameOf(slot), std::string(255, 'n'));
  // The slot still holds 255 letters at this point. Writing the empty name must end it at once, or
  // the old name would show through.
  WriteName(slot, "");
  EXPECT_EQ(NameOf(slot), "");
}

// Customers(Name string, City string, Age byte), indexes ByCity(City, Name)
// and ByAge(Age).
TTableDef Customers() {
  TTableDef def;
  def.AddField("Name", fkString);
  def.AddField("City", fkString);
  def.AddField("Age", fkByte);
  // Keys are field numbers counted from 1, in the order of sorting: {2, 1} is City, then Name. 0
  // can't be a field number, which lets it end a key list.
  def.AddIndex("ByCity", {2, 1});
  def.AddIndex("ByAge", {3});
  return def;
}

TEST(TableDef, BlocksReadBackToTheSameDefinition) {
  const TTableDef def = Customers();
  // An empty text means that no rule is broken. The blocks are built from a definition known to be
  // valid, so the checks on them below must pass.
  ASSERT_EQ(def.Check(), "");
  const auto fields = def.FieldBlock();
  const auto indexes = def.IndexBlock();
  ASSERT_EQ(fields->Count, 3);
  ASSERT_EQ(indexes->Count, 2);
  EXPECT_EQ(indexes->Indexes[0].Keys[2], 0);  // the key list ends with its 0
  EXPECT_TRUE(ValidFieldDefs(*fields));
  EXPECT_TRUE(ValidIndexDefs(*indexes, fields->Count));
  EXPECT_TRUE(DistinctNames(*fields, *indexes));

  const TTableDef back = TTableDef::FromBlocks(*fields, *indexes);
  // The sizes are asserted, not just expected, because the loops below index up to them and would
  // read past the end of a shorter list.
  ASSERT_EQ(back.Fields().size(), 3u);
  ASSERT_EQ(back.Indexes().size(), 2u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(back.Fields()[f].Name, def.Fields()[f].Name);
    EXPECT_EQ(back.Fields()[f].Kind, def.Fields()[f].Kind);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(back.Indexes()[k].Name, def.Indexes()[k].Name);
    EXPECT_EQ(back.Indexes()[k].Keys, def.Indexes()[k].Keys);
  }
}

TEST(TableDef, CheckNamesTheFirstRuleBroken) {
  const struct {
    const char* label;
    // Each case breaks one rule in a definition that is otherwise valid. Customers has three
    // fields and two indexes, so an added field is number 4 and an added index number 3 in the
    // messages. For a clash of names the message quotes the later spelling, "CITY" rather than
    // "City".
    void (*change)(TTableDef&);
    const char* why;
  } cases[] = {
      {"a field named as another but for case", [](TTableDef& d) { d.AddField("CITY", fkLong); },
       "fields 2 and 4 are both named \"CITY\""},
      {"an index named as another but for case", [](TTableDef& d) { d.AddIndex("byage", {1}); },
       "indexes 2 and 3 are both named \"byage\""},
      {"a field with blanks", [](TTableDef& d) { d.AddField("Zip ", fkLong); },
       "field 4 has blanks at an end of its name"},
      {"a field of no type", [](TTableDef& d) { d.AddField("Zip", 13); },
       "field 4 has type code 13, outside 1..12"},
      {"an index without keys", [](TTableDef& d) { d.AddIndex("None", {}); }, "index 3 has no key fields"},
      {"an index of a field beyond the table", [](TTableDef& d) { d.AddIndex("Far", {4}); },
       "index 3 names field 4, but the table has 3 fields"},
      {"an index naming a field twice",
       [](TTableDef& d) {
         d.AddIndex("Twice", {1, 2, 1});
       },
       "index 3 names field 1 twice"},
      {"an index with a control character", [](TTableDef& d) { d.AddIndex("A\tB", {1}); },
       "index 3 has a control character in its name"},
  };
  for (const auto& c : cases) {
    // A fresh definition for each case keeps an earlier fault from being reported first.
    TTableDef def = Customers();
    c.change(def);
    EXPECT_EQ(def.Check(), c.why) << c.label;
  }
  EXPECT_EQ(TTableDef().Check(), "the table has no fields");
}

TEST(TableDef, NoTwoFieldsAndNoTwoIndexesOfTheSameName) {
  for (const nametest::NamePair& pair : nametest::PairsOfNames()) {
    SCOPED_TRACE(pair.label);
    const std::string both = pair.same ? "both named " + QuotedBytes(pair.b) : "";
    TTableDef fields;
    fields.AddField(pair.a, fkString);
    fields.AddField(pair.b, fkLong);
    EXPECT_EQ(fields.Check(), pair.same ? "fields 1 and 2 are " + both : "");
    TTableDef indexes;
    indexes.AddField("Key", fkLong);
    indexes.AddIndex(pair.a, {1});
    indexes.AddIndex(pair.b, {1});
    EXPECT_EQ(indexes.Check(), pair.same ? "indexes 1 and 2 are " + both : "");

    // The blocks of a file or another program, checked by the engine.
    std::string why;
    EXPECT_EQ(DistinctNames(*fields.FieldBlock(), *fields.IndexBlock(), &why), !pair.same);
    EXPECT_EQ(why, pair.same ? "fields 1 and 2 are " + both : "");
    why.clear();
    EXPECT_EQ(DistinctNames(*indexes.FieldBlock(), *indexes.IndexBlock(), &why), !pair.same);
    EXPECT_EQ(why, pair.same ? "indexes 1 and 2 are " + both : "");

    // A field and an index of one name are found by the other.
    TTableDef one;
    one.AddField(pair.a, fkString);
    one.AddIndex(pair.a, {1});
    EXPECT_EQ(one.FieldNumber(pair.b), pair.same ? 1 : 0);
    EXPECT_EQ(FieldNumber(*one.FieldBlock(), pair.b), pair.same ? 1 : 0);
    EXPECT_EQ(IndexNumber(*one.IndexBlock(), pair.b), pair.same ? 1 : 0);
  }
}

TEST(TableDef, FieldsAreFoundByNameTheSameBytesFirst) {
  // The block is filled by hand because two names that differ only in case would fail TTableDef's
  // Check. make_unique zeroes it, so each name slot starts out empty.
  auto fields = std::make_unique<TFieldDefBlock>();
  fields->Count = 3;
  for (const auto& [slot, name] :
       std::vector<std::pair<int, const char*>>{{0, "name"}, {1, "Name"}, {2, "Age"}})
    WriteName(fields->Fields[slot].Name, name);
  EXPECT_EQ(FieldNumber(*fields, "Name"), 2);  // exactly, though field 1 is the same but for case
  // Without an exact match the first field that matches but for case is taken, so "NAME" finds
  // field 1 although field 2 matches just as well.
  EXPECT_EQ(FieldNumber(*fields, "NAME"), 1);
  EXPECT_EQ(FieldNumber(*fields, "age"), 3);
  // 0 stands for no such field, as field numbers start at 1. Test for it before using the result
  // as an index.
  EXPECT_EQ(FieldNumber(*fields, "Zip"), 0);
  // The index block is empty, so the clash between the two field names is enough by itself.
  EXPECT_FALSE(DistinctNames(*fields, TIndexDefBlock{}));
}

TEST(TableDef, KeyListsOfDamagedDefinitions) {
  TIndexDefRec index{};
  // A repeated 3, a field number 9 that a three-field table doesn't have, and a 5 after the
  // closing 0 that must not be read.
  const uint8_t keys[] = {3, 1, 3, 9, 2, 0, 5};
  std::memcpy(index.Keys, keys, sizeof keys);
  EXPECT_EQ(IndexKeyList(index), (std::vector<int>{3, 1, 3, 9, 2}));
  // Given the number of fields, both functions drop keys beyond it, here the 9. IndexKeyList keeps
  // the repeated 3, while IndexKeyFields keeps the first of each field in its place: {3, 1, 2}.
  EXPECT_EQ(IndexKeyList(index, 3), (std::vector<int>{3, 1, 3, 2}));
  EXPECT_EQ(IndexKeyFields(index), (std::vector<int>{3, 1, 9, 2}));
  EXPECT_EQ(IndexKeyFields(index, 3), (std::vector<int>{3, 1, 2}));
  // A list without its 0 is read to the end of its slot, no further.
  std::memset(index.Keys, 1, sizeof index.Keys);
  EXPECT_EQ(IndexKeyList(index).size(), std::size_t{VEK_KEYS_SIZE});
  // The full slot holds the same key throughout, so it shrinks to a single field.
  EXPECT_EQ(IndexKeyFields(index), std::vector<int>{1});
}

}  // namespace
