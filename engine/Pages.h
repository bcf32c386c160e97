// The record list's pages: which positions a page holds, the last page, and
// the page and row a position is shown in.
#pragma once

#include <cstdint>

// Records per page of the record list.
constexpr int32_t PageSize = 100;

// What a page number means for a table of some number of records.
struct TPageFacts {
  bool Valid = false;     // the page exists: page >= 1 and First <= the record count
  int64_t First = 0;      // its first position: (page - 1) * PageSize + 1
  int64_t Last = 0;       // its last position: min(page * PageSize, record count)
  bool HasPrior = false;  // "F&irst page" and "&Prior page" go somewhere: page > 1
  bool HasNext = false;   // "&Next page" and "&Last page" go somewhere: page * PageSize < record count
};
TPageFacts PageFactsOf(int64_t recordCount, int32_t page);

// The last page of a table of recordCount records; 0 for an empty table.
int64_t LastPageOf(int64_t recordCount);

// Where position `position` (1-based) is shown: its page and its row on that
// page (0-based). For positions from 1 up.
struct TPagePlace {
  int32_t Page = 1;
  int Row = 0;
};
TPagePlace PlaceOfPosition(int64_t position);
