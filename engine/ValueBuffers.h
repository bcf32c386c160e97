// Value buffers: one per field of a record, each as the engine's calls take
// it (a string is an int32 length and its bytes, the rest fixed-size).
#pragma once

#include <cstddef>
#include <vector>

#include "VekTypes.h"

// A zero-filled value buffer of the type's size (a string buffer holds length
// 0). A code outside 1..12 gets an 8-byte zero buffer so that readers of a
// damaged definition never run off its end. Never returns null (throws
// std::bad_alloc when memory is exhausted).
void* AllocFieldValue(TFieldKind kind);

// Releases a buffer from AllocFieldValue or one the readers grew; null is
// allowed.
void FreeFieldValue(void* buffer);

// The entry buffers: one value buffer per field of the block, in field
// order, all zero-filled. Freed with FreeFieldValues and the same block.
// TValueBuffers does both for you.
void** AllocFieldValues(const TFieldDefBlock& defs);
void FreeFieldValues(void** values, const TFieldDefBlock& defs);

// Copies the value in `from` into the buffer `to` of the same type, growing
// `to` for a longer string (so it may move). Throws std::bad_alloc when
// memory is exhausted, leaving `to` as it was.
void CopyFieldValue(TFieldKind kind, const void* from, void*& to);

// The value buffers of one record, owned: zero-filled when made, freed when
// it goes. Movable, not copyable. Data() is what the engine's calls and the
// value readers take; a reader may replace a buffer through it (a string
// that grows), and the new one is owned in its turn.
class TValueBuffers {
 public:
  TValueBuffers() = default;
  explicit TValueBuffers(const TFieldDefBlock& defs);
  ~TValueBuffers();
  TValueBuffers(TValueBuffers&& other) noexcept;
  TValueBuffers& operator=(TValueBuffers&& other) noexcept;
  TValueBuffers(const TValueBuffers&) = delete;
  TValueBuffers& operator=(const TValueBuffers&) = delete;

  // How many fields; 0 for none (a default-made one).
  int Count() const { return static_cast<int>(Kinds_.size()); }
  bool Empty() const { return Kinds_.empty(); }
  TFieldKind Kind(int field) const { return Kinds_[static_cast<std::size_t>(field)]; }

  // One pointer per field, in field order; null when there are none.
  void** Data() { return Empty() ? nullptr : Values_.data(); }
  void* const* Data() const { return Empty() ? nullptr : Values_.data(); }
  void*& operator[](int field) { return Values_[static_cast<std::size_t>(field)]; }
  const void* operator[](int field) const { return Values_[static_cast<std::size_t>(field)]; }

  // Copies every value of a record of the same fields (read buffers, say).
  void CopyFrom(void* const* values);

 private:
  void Release() noexcept;

  std::vector<TFieldKind> Kinds_;
  std::vector<void*> Values_;
};
