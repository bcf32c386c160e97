// A sequence of row ids with fast access by position and cheap inserts and
// erases anywhere: blocks of at most 2 * kBlock ids plus the start position
// of each block, brought up to date lazily after a change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

class RowSeq {
 public:
  static constexpr std::size_t kBlock = 2048;

  std::size_t size() const { return size_; }

  // The id at 0-based position pos < size().
  uint32_t At(std::size_t pos) const {
    const std::size_t b = BlockOf(pos);
    return blocks_[b][pos - starts_[b]];
  }

  // Inserts id before 0-based position pos <= size().
  void Insert(std::size_t pos, uint32_t id) {
    if (blocks_.empty()) {
      blocks_.push_back({id});
      starts_.push_back(0);
      size_ = 1;
      dirtyFrom_ = 1;
      return;
    }
    std::size_t b = pos == size_ ? blocks_.size() - 1 : BlockOf(pos);
    if (pos == size_) Refresh();
    auto& block = blocks_[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(pos - starts_[b]), id);
    ++size_;
    if (block.size() > 2 * kBlock) {
      std::vector<uint32_t> upper(block.begin() + static_cast<std::ptrdiff_t>(kBlock), block.end());
      block.resize(kBlock);
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
      starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, 0);
    }
    dirtyFrom_ = std::min(dirtyFrom_, b + 1);
  }

  // Removes the id at 0-based position pos < size().
  void Erase(std::size_t pos) {
    const std::size_t b = BlockOf(pos);
    auto& block = blocks_[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(pos - starts_[b]));
    --size_;
    if (block.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
      dirtyFrom_ = std::min(dirtyFrom_, b);
    } else {
      dirtyFrom_ = std::min(dirtyFrom_, b + 1);
    }
  }

  void Append(uint32_t id) { Insert(size_, id); }

  // Appends while building a sequence: fills blocks to kBlock, never splits.
  void PushBack(uint32_t id) {
    if (blocks_.empty() || blocks_.back().size() >= kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
      starts_.push_back(size_);
    }
    blocks_.back().push_back(id);
    ++size_;
  }

  void Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    starts_.clear();
    starts_.shrink_to_fit();
    size_ = 0;
    dirtyFrom_ = 0;
  }

  // First position whose element is not before `probe` by less(element,
  // probe); the sequence must be partitioned by it.
  template <typename Less>
  std::size_t LowerBound(Less less) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (less(At(mid)))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

 private:
  void Refresh() const {
    if (dirtyFrom_ >= blocks_.size()) return;
    std::size_t b = dirtyFrom_;
    if (b == 0) {
      starts_[0] = 0;
      b = 1;
    }
    for (; b < blocks_.size(); ++b) starts_[b] = starts_[b - 1] + blocks_[b - 1].size();
    dirtyFrom_ = blocks_.size();
  }

  std::size_t BlockOf(std::size_t pos) const {
    Refresh();
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
  }

  std::vector<std::vector<uint32_t>> blocks_;
  mutable std::vector<std::size_t> starts_;
  mutable std::size_t dirtyFrom_ = 0;
  std::size_t size_ = 0;
};

}  // namespace vek
