// The value buffers of a record: owned, zero-filled, moved rather than
// copied, and what the engine's calls take. A leak or a double free is
// caught by the sanitizer build.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

std::unique_ptr<TFieldDefBlock> Fields(std::initializer_list<TFieldKind> kinds) {
  auto block = std::make_unique<TFieldDefBlock>();
  for (const TFieldKind kind : kinds) block->Fields[block->Count++].Kind = kind;
  return block;
}

TEST(ValueBuffers, StartZeroFilledOnePerField) {
  const auto fields = Fields({fkString, fkLong, fkDouble, fkBoolean});
  const TValueBuffers values(*fields);
  ASSERT_EQ(values.Count(), 4);
  const char* expected[] = {"", "0", "0", "false"};
  for (int f = 0; f < values.Count(); ++f) {
    EXPECT_EQ(values.Kind(f), fields->Fields[f].Kind);
    EXPECT_EQ(RoundTripText(values.Kind(f), values.Data()[f]), expected[f]);
  }
  EXPECT_EQ(TValueBuffers().Data(), nullptr);
  EXPECT_EQ(TValueBuffers(*Fields({})).Data(), nullptr);
}

TEST(ValueBuffers, MovingHandsOverTheBuffersWithoutCopying) {
  const auto fields = Fields({fkString, fkLong});
  TValueBuffers first(*fields);
  ASSERT_TRUE(ParseFieldValue(fkString, "kept", first[0]));
  void* const string = first[0];

  TValueBuffers second(std::move(first));
  EXPECT_EQ(second[0], string);
  EXPECT_TRUE(first.Empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(first.Data(), nullptr);

  TValueBuffers third(*fields);
  third = std::move(second);  // third's own buffers are freed
  EXPECT_EQ(third[0], string);
  EXPECT_EQ(RoundTripText(fkString, third[0]), "kept");
  third = TValueBuffers();
  EXPECT_TRUE(third.Empty());
}

TEST(ValueBuffers, ACopiedRecordOwnsItsValuesAndGrowsForLongerStrings) {
  const auto fields = Fields({fkString, fkInt64});
  TValueBuffers from(*fields);
  const std::string text(1000, 'z');
  ASSERT_TRUE(ParseFieldValue(fkString, text, from[0]));
  ASSERT_TRUE(ParseFieldValue(fkInt64, "-5", from[1]));

  TValueBuffers to(*fields);
  to.CopyFrom(from.Data());
  from = TValueBuffers();  // the copy outlives what it was copied from
  EXPECT_EQ(RoundTripText(fkString, to[0]), text);
  EXPECT_EQ(RoundTripText(fkInt64, to[1]), "-5");

  // A reader may replace a buffer through Data(); the new one is owned.
  ASSERT_TRUE(ParseFieldValue(fkString, std::string(5000, 'y'), to.Data()[0]));
  EXPECT_EQ(RoundTripText(fkString, to[0]).size(), 5000u);
}

}  // namespace
