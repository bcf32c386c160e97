/*
 * Makes, copies and frees the value buffers of a record, either as a bare pointer array or owned
 * by a TValueBuffers. All buffers come from the C heap, because a growing string is resized with
 * realloc; new and delete must not be mixed in for them.
 */
#include "ValueBuffers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "FieldKinds.h"
#include "ValueBytes.h"

void* AllocFieldValue(TFieldKind kind) {
  const std::size_t size = IsValidFieldKind(kind) ? FieldValueSize(kind) : 8;
  void* buffer = std::calloc(1, size);
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

void FreeFieldValue(void* buffer) { std::free(buffer); }

void** AllocFieldValues(const TFieldDefBlock& defs) {
  // The parentheses set every pointer to null, so after a failure halfway FreeFieldValues can walk
  // the whole array.
  void** values = new void*[defs.Count + 1]();  // + 1: never a zero-length array
  try {
    for (int i = 0; i < defs.Count; ++i) values[i] = AllocFieldValue(defs.Fields[i].Kind);
  } catch (...) {
    FreeFieldValues(values, defs);
    throw;
  }
  return values;
}

void FreeFieldValues(void** values, const TFieldDefBlock& defs) {
  if (!values) return;
  for (int i = 0; i < defs.Count; ++i) FreeFieldValue(values[i]);
  delete[] values;
}

void CopyFieldValue(TFieldKind kind, const void* from, void*& to) {
  const std::string_view bytes = ValueBytes(kind, from);
  // Only a string with text exceeds its fresh size: 10 bytes of text need 14, more than 4.
  // Fixed-size values are copied in place.
  if (bytes.size() > FieldValueSize(kind)) {
    void* grown = std::realloc(to, bytes.size());
    if (!grown) throw std::bad_alloc();
    to = grown;
  }
  std::memcpy(to, bytes.data(), bytes.size());
}

TValueBuffers::TValueBuffers(const TFieldDefBlock& defs) {
  // Reserving first means no push_back can throw and lose a buffer just allocated.
  Kinds_.reserve(defs.Count);
  Values_.reserve(static_cast<std::size_t>(defs.Count) + 1);
  try {
    for (int i = 0; i < defs.Count; ++i) {
      Values_.push_back(AllocFieldValue(defs.Fields[i].Kind));
      Kinds_.push_back(defs.Fields[i].Kind);
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws.
    Release();
    throw;
  }
  Values_.push_back(nullptr);  // never a zero-length array for the engine
}

TValueBuffers::~TValueBuffers() { Release(); }

TValueBuffers::TValueBuffers(TValueBuffers&& other) noexcept
    : Kinds_(std::move(other.Kinds_)), Values_(std::move(other.Values_)) {
  // Leaves the source empty, so its Data() is null and nothing is freed twice.
  other.Kinds_.clear();
  other.Values_.clear();
}

TValueBuffers& TValueBuffers::operator=(TValueBuffers&& other) noexcept {
  if (this != &other) {
    Release();
    Kinds_ = std::move(other.Kinds_);
    Values_ = std::move(other.Values_);
    other.Kinds_.clear();
    other.Values_.clear();
  }
  return *this;
}

void TValueBuffers::CopyFrom(void* const* values) {
  for (int f = 0; f < Count(); ++f) CopyFieldValue(Kind(f), values[f], (*this)[f]);
}

void TValueBuffers::Release() noexcept {
  for (void* buffer : Values_) FreeFieldValue(buffer);
  Values_.clear();
  Kinds_.clear();
}
