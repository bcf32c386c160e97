// The C types that the public header gives each kind's value agree with
// the engine's own knowledge of the kinds: the size of a value buffer (a
// string's is its length word) and whether the kind's values are signed,
// integral or floating.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "FieldKinds.h"
#include "VekTypes.h"

namespace {

struct KindType {
  const char* label;
  TFieldKind kind;
  std::size_t size;
  bool isSigned;
  bool isFloating;
};

template <typename T>
constexpr KindType Of(const char* label, TFieldKind kind) {
  return {label, kind, sizeof(T), std::is_signed_v<T>, std::is_floating_point_v<T>};
}

TEST(ValueTypesTest, EachKindsCTypeIsTheSizeAndSignOfItsValues) {
  const KindType cases[] = {
      Of<vek_string_length_t>("fkString's length", fkString),
      Of<vek_char_t>("fkChar", fkChar),
      Of<vek_short_t>("fkShort", fkShort),
      Of<vek_long_t>("fkLong", fkLong),
      Of<vek_int64_t>("fkInt64", fkInt64),
      Of<vek_byte_t>("fkByte", fkByte),
      Of<vek_word_t>("fkWord", fkWord),
      Of<vek_longword_t>("fkLongWord", fkLongWord),
      Of<vek_uint64_t>("fkUInt64", fkUInt64),
      Of<vek_single_t>("fkSingle", fkSingle),
      Of<vek_double_t>("fkDouble", fkDouble),
      Of<vek_boolean_t>("fkBoolean", fkBoolean),
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(VEK_FIELD_KIND_COUNT));
  for (const KindType& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.size, FieldValueSize(c.kind));
    if (!IsNumberKind(c.kind)) continue;
    // The number kinds: short..int64 signed, byte..uint64 not, single and
    // double floating.
    EXPECT_EQ(c.isFloating, c.kind == fkSingle || c.kind == fkDouble);
    EXPECT_EQ(c.isSigned, c.kind <= fkInt64 || c.isFloating);
  }
  // A C long is not an fkLong here.
  EXPECT_NE(sizeof(long), sizeof(vek_long_t));
}

}  // namespace
