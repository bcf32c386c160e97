/*
 * Works out pages from record counts and positions; with 250 records, page 3 holds 201 to 250 and
 * has no next page.
 */
#include "Pages.h"

#include <algorithm>

TPageFacts PageFactsOf(int64_t recordCount, int32_t page) {
  // 64-bit arithmetic: the first position of a large page number is beyond
  // the 32-bit range.
  const int64_t count = std::max<int64_t>(recordCount, 0);
  TPageFacts facts;
  facts.First = (int64_t{page} - 1) * PageSize + 1;
  facts.Last = std::min<int64_t>(int64_t{page} * PageSize, count);
  // An empty table has no valid page, since page 1 starts at 1, beyond count 0.
  facts.Valid = page >= 1 && facts.First <= count;
  facts.HasPrior = page > 1;
  facts.HasNext = int64_t{page} * PageSize < count;
  return facts;
}

int64_t LastPageOf(int64_t recordCount) {
  const int64_t count = std::max<int64_t>(recordCount, 0);
  return count / PageSize + (count % PageSize > 0 ? 1 : 0);
}

TPagePlace PlaceOfPosition(int64_t position) {
  // Position 250 becomes 249: page 3, row 49.
  const int64_t from0 = std::max<int64_t>(position, 1) - 1;
  return {static_cast<int32_t>(from0 / PageSize + 1), static_cast<int>(from0 % PageSize)};
}
