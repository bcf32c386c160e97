// One value in its buffer: a fixed-size value read or written at any
// alignment, and the bytes a value buffer holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FieldKinds.h"
#include "VekTypes.h"

// The value of type T at the start of `buffer` (no alignment needed).
template <typename T>
T LoadValue(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

// Writes `value` at the start of `buffer` (no alignment needed).
template <typename T>
void StoreValue(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

// The bytes of a value buffer of the type: a string's length word and its
// bytes (a negative length as none), else the value's fixed size.
inline std::string_view ValueBytes(TFieldKind kind, const void* buffer) {
  const auto* bytes = static_cast<const char*>(buffer);
  if (kind != fkString) return std::string_view(bytes, FieldValueSize(kind));
  const auto length = LoadValue<int32_t>(buffer);
  return std::string_view(bytes, 4 + static_cast<std::size_t>(std::max(length, 0)));
}
