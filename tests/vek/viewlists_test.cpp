// The lists a view keeps of its records (ViewLists.h), without SQLite: row
// ids in chunks and increasing positions in chunks of varint gaps, each
// beside a plain sorted vector through inserts, erases, moves of every
// position after one, and reads at every index, with enough items that
// chunks split and merge many times.
#include "ViewLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using vek::detail::IdList;
using vek::detail::PositionList;

// Whether the list holds exactly the model's values, read at every index.
template <typename List>
::testing::AssertionResult Holds(List& list, const std::vector<uint32_t>& model) {
  if (list.Size() != static_cast<int64_t>(model.size()))
    return ::testing::AssertionFailure() << "size " << list.Size() << ", expected " << model.size();
  for (std::size_t i = 0; i < model.size(); ++i)
    if (list.At(static_cast<int64_t>(i)) != model[i])
      return ::testing::AssertionFailure()
             << list.At(static_cast<int64_t>(i)) << " at " << i << ", expected " << model[i];
  return ::testing::AssertionSuccess();
}

// The same for row ids, whose chunks are seen too: none empty, each
// starting where the one before ends.
::testing::AssertionResult Same(IdList& list, const std::vector<uint32_t>& model) {
  int64_t at = 0;
  for (std::size_t c = 0; c < list.ChunkCount(); ++c) {
    if (list.StartOf(c) != at)
      return ::testing::AssertionFailure() << "chunk " << c << " starts at " << list.StartOf(c);
    if (list.Chunk(c).empty()) return ::testing::AssertionFailure() << "chunk " << c << " is empty";
    at += static_cast<int64_t>(list.Chunk(c).size());
  }
  return Holds(list, model);
}

::testing::AssertionResult Same(PositionList& list, const std::vector<uint32_t>& model) {
  return Holds(list, model);
}

const struct Case {
  const char* label;
  int items;     // the list starts with this many
  uint32_t gap;  // positions: the largest gap between neighbours
  int steps;
} kCases[] = {
    {"a few", 50, 3, 2000},
    {"chunks that split and merge", 6000, 2, 30000},
    {"wide gaps (varints of several bytes)", 4000, 70000, 20000},
};

// Runs body(case, random source, list, model) for every case, with an empty
// list of its own and a random source seeded with `seed`.
template <typename List, typename Body>
void ForEachCase(uint32_t seed, Body body) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::mt19937 random(seed);
    List list;
    std::vector<uint32_t> model;
    body(c, random, list, model);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(IdListTest, InsertsAndErasesAtEveryPlaceKeepTheIds) {
  ForEachCase<IdList>(3, [](const Case& c, std::mt19937& random, IdList& list, std::vector<uint32_t>& model) {
    for (int i = 0; i < c.items; ++i) {
      list.PushBack(static_cast<uint32_t>(i + 1));
      model.push_back(static_cast<uint32_t>(i + 1));
    }
    ASSERT_TRUE(Same(list, model));
    uint32_t next = static_cast<uint32_t>(c.items) + 1;
    for (int step = 0; step < c.steps; ++step) {
      // Insert more than erase in the first half, the other way in the second.
      const bool insert = model.empty() || (std::uniform_int_distribution<int>(0, 99)(random) <
                                            (step * 2 < c.steps ? 60 : 40));
      if (insert) {
        const auto pos = std::uniform_int_distribution<std::size_t>(0, model.size())(random);
        list.Insert(static_cast<int64_t>(pos), next);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), next++);
      } else {
        const auto pos = std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random);
        list.Erase(static_cast<int64_t>(pos));
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
      }
      if (step % 997 == 0) {
        ASSERT_TRUE(Same(list, model)) << "after step " << step;
      }
    }
    ASSERT_TRUE(Same(list, model));
    list.Clear();
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.ChunkCount(), 0U);
  });
}

TEST(PositionListTest, InsertsErasesAndMovesKeepThePositions) {
  ForEachCase<PositionList>(5, [](const Case& c, std::mt19937& random, PositionList& list,
                                  std::vector<uint32_t>& model) {
    uint32_t at = 0;
    for (int i = 0; i < c.items; ++i) {
      at += std::uniform_int_distribution<uint32_t>(1, c.gap)(random);
      list.PushBack(at);
      model.push_back(at);
    }
    list.Trim();
    ASSERT_TRUE(Same(list, model));
    const uint32_t top = at + 10 * c.gap;
    for (int step = 0; step < c.steps; ++step) {
      const uint32_t p = std::uniform_int_distribution<uint32_t>(1, top)(random);
      const auto it = std::lower_bound(model.begin(), model.end(), p);
      const bool held = it != model.end() && *it == p;
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:  // take in a position: refused when it is held
          EXPECT_EQ(list.Insert(p), !held);
          if (!held) model.insert(it, p);
          break;
        case 1:  // let one go: refused when it is not held
          if (!model.empty() && std::uniform_int_distribution<int>(0, 1)(random) == 0) {
            const uint32_t q = model[std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random)];
            EXPECT_TRUE(list.Erase(q));
            model.erase(std::lower_bound(model.begin(), model.end(), q));
          } else {
            EXPECT_EQ(list.Erase(p), held);
            if (held) model.erase(it);
          }
          break;
        case 2: {  // a record joined or left the order before p: every position from p moves
          const bool down = !held && (it == model.begin() || *(it - 1) != p - 1) && p > 1 &&
                            std::uniform_int_distribution<int>(0, 1)(random) == 0;
          const int32_t by = down ? -1 : 1;
          list.Shift(p, by);
          for (auto m = it; m != model.end(); ++m) *m = static_cast<uint32_t>(static_cast<int64_t>(*m) + by);
          break;
        }
        default: EXPECT_EQ(list.CountBelow(p), it - model.begin()) << "below " << p; break;
      }
      if (step % 997 == 0) {
        ASSERT_TRUE(Same(list, model)) << "after step " << step;
      }
    }
    ASSERT_TRUE(Same(list, model));
    for (std::size_t i = 0; i < model.size(); i += std::max<std::size_t>(1, model.size() / 50)) {
      EXPECT_EQ(list.CountBelow(model[i]), static_cast<int64_t>(i));
      EXPECT_EQ(list.CountBelow(model[i] + 1), static_cast<int64_t>(i) + 1);
    }
  });
}

}  // namespace
