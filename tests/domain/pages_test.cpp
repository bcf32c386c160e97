// The record list's pages: what a page holds, the last page, and where a
// position is shown.
#include "Pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

TEST(PageFactsTest, PagesOfATable) {
  struct Case {
    const char* label;
    int64_t records;
    int32_t page;
    // A page is valid when it is at least 1 and its first position exists. An empty table
    // therefore has no valid page, not even page 1.
    bool valid;
    // The first position is (page - 1) * 100 + 1, and the last is page * 100 cut to the number of
    // records. The formulas also hold for invalid pages: page 4 of 250 records gives 301 and 250,
    // a first above its last, so check Valid before using the range.
    int64_t first, last;
    // These follow from the page number and the record count, not from validity: page 0 of 250
    // records has a next page, and page 4 has a prior one.
    bool prior, next;
  };
  const Case cases[] = {
      {"empty table, page 1", 0, 1, false, 1, 0, false, false},
      {"one record", 1, 1, true, 1, 1, false, false},
      {"exactly one page", 100, 1, true, 1, 100, false, false},
      {"no second page of 100", 100, 2, false, 101, 100, true, false},
      {"first of two pages", 101, 1, true, 1, 100, false, true},
      {"second page holds one record", 101, 2, true, 101, 101, true, false},
      {"middle page", 250, 2, true, 101, 200, true, true},
      {"last page, partly filled", 250, 3, true, 201, 250, true, false},
      {"beyond the last page", 250, 4, false, 301, 250, true, false},
      {"page 0", 250, 0, false, -99, 0, false, true},
      {"negative page", 250, -5, false, -599, -500, false, true},
      {"largest page number, first position beyond 32 bits", 250, INT32_MAX, false,
       (int64_t{INT32_MAX} - 1) * 100 + 1, 250, true, false},
      {"smallest page number", 250, INT32_MIN, false, (int64_t{INT32_MIN} - 1) * 100 + 1,
       int64_t{INT32_MIN} * 100, false, true},
      {"largest table, last page", INT32_MAX, 21474837, true, 2147483601, INT32_MAX, true, false},
      {"largest table, page before the last", INT32_MAX, 21474836, true, 2147483501, 2147483600, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The page number has 32 bits but the positions need 64: for the largest page number the first
    // position is 214748364601.
    const TPageFacts facts = PageFactsOf(c.records, c.page);
    EXPECT_EQ(facts.Valid, c.valid);
    EXPECT_EQ(facts.First, c.first);
    EXPECT_EQ(facts.Last, c.last);
    EXPECT_EQ(facts.HasPrior, c.prior);
    EXPECT_EQ(facts.HasNext, c.next);
  }
}

TEST(PageFactsTest, LastPage) {
  // The count is divided by 100 and rounded up, so 100 records end on page 1 and 101 on page 2. An
  // empty table and a negative count both give 0, which is no valid page.
  const std::pair<int64_t, int64_t> cases[] = {{0, 0},   {1, 1},   {99, 1}, {100, 1},
                                               {101, 2}, {250, 3}, {-3, 0}, {INT32_MAX, 21474837}};
  for (const auto& [records, last] : cases) EXPECT_EQ(LastPageOf(records), last) << records << " records";
}

// A position's page and row agree with the page facts: the row-th position
// of its page, on the page that holds it.
TEST(PageFactsTest, PlaceOfAPosition) {
  const struct {
    int64_t position;
    int32_t page;
    // Rows count from 0 although positions and pages count from 1. Position 250 is 249 places
    // after the first, so it lies on page 249 / 100 + 1 = 3, in row 49.
    int row;
  } cases[] = {
      {1, 1, 0}, {100, 1, 99}, {101, 2, 0}, {250, 3, 49}, {INT32_MAX, 21474837, 46},
  };
  for (const auto& c : cases) {
    const TPagePlace place = PlaceOfPosition(c.position);
    EXPECT_EQ(place.Page, c.page) << c.position;
    EXPECT_EQ(place.Row, c.row) << c.position;
    // The largest table is used so that each page tried here exists, and the cut to the record
    // count affects just the last position.
    const TPageFacts facts = PageFactsOf(INT32_MAX, place.Page);
    EXPECT_EQ(facts.First + place.Row, c.position) << c.position;
    EXPECT_LE(c.position, facts.Last) << c.position;
  }
}

}  // namespace
