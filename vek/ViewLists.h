// The lists a view keeps of its records, pure data without SQLite: row ids
// in chunks (IdList), and increasing positions in chunks of varint gaps
// (PositionList), each with the first index of every chunk summed on demand
// (ChunkStarts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::detail {

// The first index of each chunk of a chunked list, summed when asked for
// and kept until a chunk before them changes (Invalidate).
class ChunkStarts {
 public:
  // The first index of chunk c of `count` chunks, chunk i holding
  // sizeOf(i) items.
  template <class SizeOf>
  int64_t Of(std::size_t c, std::size_t count, SizeOf sizeOf) {
    if (valid_ <= c) {
      starts_.resize(count);
      std::size_t i = valid_;
      if (i == 0) {
        starts_[0] = 0;
        i = 1;
      }
      for (; i < count; ++i) starts_[i] = starts_[i - 1] + static_cast<int64_t>(sizeOf(i - 1));
      valid_ = count;
    }
    return starts_[c];
  }
  // The chunk of `count` (at least one) that holds index `at`.
  template <class SizeOf>
  std::size_t ChunkOf(int64_t at, std::size_t count, SizeOf sizeOf) {
    Of(count - 1, count, sizeOf);
    const auto end = starts_.begin() + static_cast<std::ptrdiff_t>(count);
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), end, at) - starts_.begin()) - 1;
  }
  // The first index of chunk c, summed already by Of or ChunkOf.
  int64_t operator[](std::size_t c) const { return starts_[c]; }
  void Invalidate(std::size_t from) { valid_ = std::min(valid_, from); }
  void Clear() {
    starts_.clear();
    starts_.shrink_to_fit();
    valid_ = 0;
  }

 private:
  std::vector<int64_t> starts_;
  std::size_t valid_ = 0;  // starts_ below it are summed
};

// Row ids in chunks.
class IdList {
 public:
  int64_t Size() const { return size_; }
  uint32_t At(int64_t pos);
  void Insert(int64_t pos, uint32_t id);
  void Erase(int64_t pos);
  void PushBack(uint32_t id);
  void Clear();

  std::size_t ChunkCount() const { return chunks_.size(); }
  const std::vector<uint32_t>& Chunk(std::size_t c) const { return chunks_[c]; }
  int64_t StartOf(std::size_t c);

 private:
  std::size_t ChunkAt(int64_t pos);
  void Invalidate(std::size_t from) { starts_.Invalidate(from); }

  std::vector<std::vector<uint32_t>> chunks_;
  ChunkStarts starts_;
  int64_t size_ = 0;
};

// Increasing positions (0-based, below 2^32) in chunks: each chunk keeps its
// first and last position and the gap from each to the next as a varint.
class PositionList {
 public:
  int64_t Size() const { return size_; }
  // The position at `index` (0-based, below Size()).
  uint32_t At(int64_t index);
  // How many positions are below `position`: the index it has or would have.
  int64_t CountBelow(uint32_t position);
  // Takes in a position that is not in the list yet; false when it is.
  bool Insert(uint32_t position);
  // Lets a position go; false when it is not in the list.
  bool Erase(uint32_t position);
  // Moves every position not below `from` by `by` (+1 or -1); a move down
  // needs from - 1 free.
  void Shift(uint32_t from, int32_t by);
  // Appends a position above every one held.
  void PushBack(uint32_t position);
  // Gives back the memory a series of PushBack left unused.
  void Trim();
  void Clear();

 private:
  struct Chunk {
    uint32_t first = 0, last = 0, count = 0;
    std::vector<uint8_t> gaps;  // count - 1 varints
  };
  std::size_t ChunkOf(int64_t index);
  std::size_t ChunkFor(uint32_t position) const;  // the first chunk whose last is not below position
  int64_t StartOf(std::size_t c);
  void Invalidate(std::size_t from) {
    starts_.Invalidate(from);
    cursor_.valid = false;
  }
  void Decode(const Chunk& chunk, std::vector<uint32_t>& out) const;
  static void Encode(const uint32_t* at, std::size_t n, Chunk& chunk);
  void Store(std::size_t c, const std::vector<uint32_t>& values);  // rewrites chunk c, splitting or merging

  std::vector<Chunk> chunks_;
  ChunkStarts starts_;  // the index of each chunk's first position
  int64_t size_ = 0;
  // Where the last At stopped, so that the next ones of a page go on from there.
  struct Cursor {
    bool valid = false;
    std::size_t chunk = 0, byte = 0;
    int64_t index = 0;  // within the chunk
    uint32_t value = 0;
  } cursor_;
  std::vector<uint32_t> scratch_;
};

}  // namespace vek::detail
