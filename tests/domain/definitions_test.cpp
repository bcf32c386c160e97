// Names and table definitions: the one name rule, names without regard to
// case, slots, building and reading the two blocks, and the checks of
// blocks that come from a file or another program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

TEST(Names, SameButForCase) {
  // Case pairs don't sit at one fixed distance. In Latin-1 they are 0x20 apart, but so are the
  // signs U+00D7 and U+00F7, which must stay different. Further on, a capital and its small letter
  // are neighbours, and the capital of U+00FF is U+0178, in another range. A length change is
  // ruled out too, so a sharp s doesn't match SS.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Name", "nAME", true},
      {"Name", "Names", false},
      {"", "", true},
      {"\xC3\x84pfel", "\xC3\xA4PFEL", true},  // Ä, ä
      {"\xC3\x97", "\xC3\xB7", false},         // the multiplication and division signs
      {"\xC5\xBD", "\xC5\xBE", true},          // Ž, ž
      {"\xC4\xB9", "\xC4\xBA", true},          // Ĺ, ĺ (capitals odd here)
      {"\xC5\xB8", "\xC3\xBF", true},          // Ÿ, ÿ
      {"\xCE\xA3", "\xCF\x83", true},          // Σ, σ
      {"\xD0\x96", "\xD0\xB6", true},          // Ж, ж
      {"\xD0\x81", "\xD1\x91", true},          // Ё, ё
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "GR\xC3\x96SSE", false},  // ß never becomes two letters
      {"\xC3", "\xC3", true},    // a lone byte only matches itself
      {"\xC3", "\xE3", false},
      {"a\xC3", "A\xC3\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The comparison must not depend on which name comes first, so each pair is also tried the
    // other way round.
    EXPECT_EQ(SameName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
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
