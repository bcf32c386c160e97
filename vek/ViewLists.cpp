/*
 * Holds a view's row ids or positions in lists cut into chunks, so that a change in the middle
 * rewrites a few chunks instead of the whole list. IdList keeps plain ids in the view's order;
 * PositionList keeps strictly increasing positions, each chunk as its first position and the
 * varint gaps to the rest. Both find the chunk of an index through starts_, counted from the chunk
 * sizes, so an edit that changes a chunk's count must invalidate the starts after it. PositionList
 * inserts and erases by decoding one chunk into scratch_ and handing it to Store, which splits or
 * merges as needed.
 */
#include "ViewLists.h"

#include <algorithm>

namespace vek::detail {

namespace {

constexpr std::size_t kChunk = 1024;     // the chunks a scan fills
constexpr std::size_t kMaxChunk = 2048;  // a chunk above this is split in two
constexpr std::size_t kMinChunk = 128;   // a chunk below this merges with a neighbour that has room

}  // namespace

// ---------------------------------------------------------------- IdList

int64_t IdList::StartOf(std::size_t c) {
  return starts_.Of(c, chunks_.size(), [this](std::size_t i) { return chunks_[i].size(); });
}

std::size_t IdList::ChunkAt(int64_t pos) {
  return starts_.ChunkOf(pos, chunks_.size(), [this](std::size_t i) { return chunks_[i].size(); });
}

uint32_t IdList::At(int64_t pos) {
  const std::size_t c = ChunkAt(pos);
  return chunks_[c][static_cast<std::size_t>(pos - starts_[c])];
}

// Takes pos in 0..size_; size_ itself appends to the last chunk, as no chunk holds that index yet.
void IdList::Insert(int64_t pos, uint32_t id) {
  if (chunks_.empty()) {
    chunks_.emplace_back(1, id);
    starts_.Clear();
    size_ = 1;
    return;
  }
  const std::size_t c = pos >= size_ ? chunks_.size() - 1 : ChunkAt(pos);
  auto& chunk = chunks_[c];
  const auto offset = static_cast<std::ptrdiff_t>(pos - StartOf(c));
  chunk.insert(chunk.begin() + offset, id);
  if (chunk.size() > kMaxChunk) {
    // 2049 ids become 1024 and 1025, both far above kMinChunk, so a split is not soon followed by
    // a merge.
    const auto half = static_cast<std::ptrdiff_t>(chunk.size() / 2);
    std::vector<uint32_t> upper(chunk.begin() + half, chunk.end());
    chunk.erase(chunk.begin() + half, chunk.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
  }
  // The start of chunk c counts only the ids before it and stands; those after it change.
  Invalidate(c + 1);
  ++size_;
}

void IdList::Erase(int64_t pos) {
  std::size_t c = ChunkAt(pos);
  auto& chunk = chunks_[c];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(pos - starts_[c]));
  --size_;
  if (chunk.size() < kMinChunk) {
    // Into the previous chunk, else take in the next one, when it fits.
    if (c > 0 && chunks_[c - 1].size() + chunk.size() <= kMaxChunk) {
      chunks_[c - 1].insert(chunks_[c - 1].end(), chunk.begin(), chunk.end());
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      // c now names the merged chunk, so that the starts are recounted from the one after it.
      --c;
    } else if (c + 1 < chunks_.size() && chunks_[c + 1].size() + chunk.size() <= kMaxChunk) {
      chunk.insert(chunk.end(), chunks_[c + 1].begin(), chunks_[c + 1].end());
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
    } else if (chunk.empty()) {
      // An empty chunk fits into any neighbour, so only the list's sole chunk gets here. It must
      // go: LowerBound takes the front of each chunk it looks at.
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      Invalidate(c);
      return;
    }
  }
  Invalidate(c + 1);
}

// Fills chunks to half of kMaxChunk, which leaves room for later inserts before a split.
void IdList::PushBack(uint32_t id) {
  if (chunks_.empty() || chunks_.back().size() >= kChunk) {
    chunks_.emplace_back();
    chunks_.back().reserve(kChunk);
  }
  chunks_.back().push_back(id);
  Invalidate(chunks_.size() - 1);
  ++size_;
}

void IdList::Clear() {
  chunks_.clear();
  starts_.Clear();
  size_ = 0;
}

// ---------------------------------------------------------------- PositionList

namespace {

constexpr uint32_t kPlaceChunk = 1024;     // the chunks PushBack fills
constexpr uint32_t kMaxPlaceChunk = 2048;  // a chunk above this is split in two
constexpr uint32_t kMinPlaceChunk = 128;   // a chunk below this merges with a neighbour that has room

// Writes seven bits a byte, the lowest first, with the high bit set while more follow: 300 becomes
// AC 02.
void PutVarint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Moves `at` past the number read. It knows no end of the bytes, so callers must stop at the
// chunk's count or last position.
uint32_t GetVarint(const uint8_t* bytes, std::size_t& at) {
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = bytes[at++];
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

}  // namespace

int64_t PositionList::StartOf(std::size_t c) {
  return starts_.Of(c, chunks_.size(), [this](std::size_t i) { return chunks_[i].count; });
}

std::size_t PositionList::ChunkOf(int64_t index) {
  return starts_.ChunkOf(index, chunks_.size(), [this](std::size_t i) { return chunks_[i].count; });
}

// The first chunk that ends at or after position, or chunks_.size() when position is above them
// all. The chunk may also begin after position, which then lies between two chunks.
std::size_t PositionList::ChunkFor(uint32_t position) const {
  return static_cast<std::size_t>(std::partition_point(chunks_.begin(), chunks_.end(),
                                                       [&](const Chunk& c) { return c.last < position; }) -
                                  chunks_.begin());
}

// Needs a chunk of at least one position. First 5 with gaps 3 and 300 gives 5, 8, 308.
void PositionList::Decode(const Chunk& chunk, std::vector<uint32_t>& out) const {
  out.resize(chunk.count);
  std::size_t at = 0;
  uint32_t value = chunk.first;
  out[0] = value;
  for (uint32_t i = 1; i < chunk.count; ++i) out[i] = value += GetVarint(chunk.gaps.data(), at);
}

// Needs n >= 1 and increasing values. The gaps are built aside, so running out of memory leaves
// the chunk as it was.
void PositionList::Encode(const uint32_t* at, std::size_t n, Chunk& chunk) {
  std::vector<uint8_t> gaps;
  gaps.reserve(n);
  for (std::size_t i = 1; i < n; ++i) PutVarint(gaps, at[i] - at[i - 1]);
  gaps.shrink_to_fit();
  chunk.first = at[0];
  chunk.last = at[n - 1];
  chunk.count = static_cast<uint32_t>(n);
  chunk.gaps = std::move(gaps);
}

// Makes values the new content of chunk c. They may be scratch_ itself, so the merges decode the
// neighbour into vectors of their own.
void PositionList::Store(std::size_t c, const std::vector<uint32_t>& values) {
  const auto where = chunks_.begin() + static_cast<std::ptrdiff_t>(c);
  if (values.empty()) {
    chunks_.erase(where);
  } else if (values.size() > kMaxPlaceChunk) {
    const std::size_t half = values.size() / 2;
    Chunk upper;
    Encode(values.data() + half, values.size() - half, upper);
    Encode(values.data(), half, chunks_[c]);
    chunks_.insert(where + 1, std::move(upper));
  } else if (values.size() < kMinPlaceChunk && c + 1 < chunks_.size() &&
             values.size() + chunks_[c + 1].count <= kMaxPlaceChunk) {
    // Takes in the next chunk.
    std::vector<uint32_t> next;
    Decode(chunks_[c + 1], next);
    std::vector<uint32_t> both = values;
    both.insert(both.end(), next.begin(), next.end());
    Encode(both.data(), both.size(), chunks_[c]);
    chunks_.erase(where + 1);
  } else if (values.size() < kMinPlaceChunk && c > 0 &&
             values.size() + chunks_[c - 1].count <= kMaxPlaceChunk) {
    // Goes into the previous chunk.
    std::vector<uint32_t> both;
    Decode(chunks_[c - 1], both);
    both.insert(both.end(), values.begin(), values.end());
    Encode(both.data(), both.size(), chunks_[c - 1]);
    chunks_.erase(where);
    // The previous chunk has grown and chunk c is gone, so the recount begins one chunk earlier
    // than below.
    Invalidate(c - 1);
    return;
  } else {
    Encode(values.data(), values.size(), chunks_[c]);
  }
  Invalidate(c);
}

uint32_t PositionList::At(int64_t index) {
  const std::size_t c = ChunkOf(index);
  const Chunk& chunk = chunks_[c];
  const int64_t offset = index - starts_[c];
  // The cursor only moves forward: after offset 10, offset 11 decodes one gap, while offset 9
  // starts again from the chunk's first position.
  if (!cursor_.valid || cursor_.chunk != c || cursor_.index > offset)
    cursor_ = Cursor{true, c, 0, 0, chunk.first};
  while (cursor_.index < offset) {
    cursor_.value += GetVarint(chunk.gaps.data(), cursor_.byte);
    ++cursor_.index;
  }
  return cursor_.value;
}

int64_t PositionList::CountBelow(uint32_t position) {
  const std::size_t c = ChunkFor(position);
  if (c == chunks_.size()) return size_;
  const Chunk& chunk = chunks_[c];
  int64_t n = 0;
  std::size_t at = 0;
  // Position is not above chunk.last, so the loop ends before the gaps run out. With 5, 8, 308 and
  // position 9 it counts 2.
  for (uint32_t value = chunk.first; value < position; value += GetVarint(chunk.gaps.data(), at)) ++n;
  return StartOf(c) + n;
}

bool PositionList::Insert(uint32_t position) {
  if (chunks_.empty()) {
    PushBack(position);
    return true;
  }
  // A position above all others has no chunk of its own and joins the last one.
  const std::size_t c = std::min(ChunkFor(position), chunks_.size() - 1);
  Decode(chunks_[c], scratch_);
  const auto at = std::lower_bound(scratch_.begin(), scratch_.end(), position);
  if (at != scratch_.end() && *at == position) return false;
  scratch_.insert(at, position);
  Store(c, scratch_);
  ++size_;
  return true;
}

bool PositionList::Erase(uint32_t position) {
  const std::size_t c = ChunkFor(position);
  // A position between two chunks is known to be absent without decoding.
  if (c == chunks_.size() || chunks_[c].first > position) return false;
  Decode(chunks_[c], scratch_);
  const auto at = std::lower_bound(scratch_.begin(), scratch_.end(), position);
  if (at == scratch_.end() || *at != position) return false;
  scratch_.erase(at);
  Store(c, scratch_);
  --size_;
  return true;
}

// Moves every position from `from` on. For by = -1 the place from - 1 must be free, or two
// positions would become equal: in 3, 7, 9, a record leaving place 7 is erased first, then
// Shift(8, -1) gives 3, 8. No count changes, so the starts stand and only the cursor is dropped.
void PositionList::Shift(uint32_t from, int32_t by) {
  std::size_t c = ChunkFor(from);
  if (c == chunks_.size()) return;
  cursor_.valid = false;
  if (chunks_[c].first < from) {
    // The chunk where the move begins: one gap changes.
    Decode(chunks_[c], scratch_);
    for (uint32_t& v : scratch_)
      if (v >= from) v = static_cast<uint32_t>(static_cast<int64_t>(v) + by);
    // Encoded anew because the changed gap may need another byte, as from 127 to 128.
    Encode(scratch_.data(), scratch_.size(), chunks_[c]);
    ++c;
  }
  for (; c < chunks_.size(); ++c) {
    // Gaps are differences, so a chunk that moves as a whole keeps its bytes.
    chunks_[c].first = static_cast<uint32_t>(static_cast<int64_t>(chunks_[c].first) + by);
    chunks_[c].last = static_cast<uint32_t>(static_cast<int64_t>(chunks_[c].last) + by);
  }
}

// Position must be above the last one held, since the gap is an unsigned difference.
void PositionList::PushBack(uint32_t position) {
  if (chunks_.empty() || chunks_.back().count >= kPlaceChunk) {
    // The chunk that was growing is full, so its spare memory can go before the next one opens.
    Trim();
    chunks_.push_back(Chunk{position, position, 1, {}});
    Invalidate(chunks_.size() - 1);
  } else {
    Chunk& chunk = chunks_.back();
    PutVarint(chunk.gaps, position - chunk.last);
    chunk.last = position;
    ++chunk.count;
    cursor_.valid = false;
  }
  ++size_;
}

// Only the last chunk can have spare bytes: Encode trims its own, and PushBack trims a chunk
// before opening another.
void PositionList::Trim() {
  if (!chunks_.empty()) chunks_.back().gaps.shrink_to_fit();
}

void PositionList::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  starts_.Clear();
  size_ = 0;
  cursor_.valid = false;
}

}  // namespace vek::detail
