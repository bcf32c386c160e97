// The engine's in-memory order: a block list of row ids checked against a
// plain vector through random inserts and erases across many block splits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RowSeq.h"

namespace {

void ExpectSame(const vek::RowSeq& seq, const std::vector<uint32_t>& model) {
  ASSERT_EQ(seq.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(seq.At(i), model[i]) << "position " << i;
}

TEST(RowSeq, MatchesAVectorThroughInsertsAndErases) {
  for (const std::size_t initial : {std::size_t{0}, std::size_t{1}, vek::RowSeq::kBlock * 3 + 17}) {
    std::mt19937 rng(static_cast<unsigned>(initial) + 1);
    std::vector<uint32_t> model;
    vek::RowSeq seq;
    for (std::size_t i = 0; i < initial; ++i) {
      model.push_back(static_cast<uint32_t>(i));
      seq.PushBack(static_cast<uint32_t>(i));
    }
    uint32_t next = 1000000;
    for (int step = 0; step < 20000; ++step) {
      const bool insert = model.empty() || rng() % 3 != 0;
      if (insert) {
        // Favour the ends and one hot spot, where splits happen.
        std::size_t pos = rng() % (model.size() + 1);
        if (step % 4 == 0) pos = model.size();
        if (step % 4 == 1) pos = model.size() / 2;
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), next);
        seq.Insert(pos, next++);
      } else {
        const std::size_t pos = rng() % model.size();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
        seq.Erase(pos);
      }
      if (step % 997 == 0) ExpectSame(seq, model);
    }
    ExpectSame(seq, model);
    // Emptying it completely and filling again.
    while (!model.empty()) {
      model.pop_back();
      seq.Erase(seq.size() - 1);
    }
    ExpectSame(seq, model);
    seq.Append(7);
    model.push_back(7);
    ExpectSame(seq, model);
  }
}

TEST(RowSeq, LowerBoundFindsTheFirstNotBefore) {
  vek::RowSeq seq;
  for (uint32_t i = 0; i < 10000; ++i) seq.PushBack(i * 2);
  EXPECT_EQ(seq.LowerBound([](uint32_t) { return false; }), 0u);
  EXPECT_EQ(seq.LowerBound([](uint32_t id) { return id < 5001; }), 2501u);
  EXPECT_EQ(seq.LowerBound([](uint32_t id) { return id < 5000; }), 2500u);
  EXPECT_EQ(seq.LowerBound([](uint32_t id) { return id < 1000000; }), 10000u);
}

}  // namespace
