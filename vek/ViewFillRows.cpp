// Reading a view's records from the table in row order: the positions of
// row ids in the order of adding, and the reads that mark the records that
// satisfy the conditions before the order gives their positions.
#include <algorithm>
#include <bit>
#include <climits>

#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "ViewConditions.h"
#include "ViewFill.h"
#include "ViewParts.h"
#include "Views.h"

namespace vek::detail {

namespace {

// on other fields are tested on the records' bytes, decoding only the fields
// they read. Calls match(id, j) for each record that satisfies them all (j:
// its range) and block(n) after each block of n records; either returns
// false to stop.
template <typename Match, typename Block>
bool ReadInRowOrder(Table& t, const std::vector<Condition>& conditions, Match match, Block block) {
  constexpr int64_t kBlock = 65536;
  const ConditionSplit split = SplitByKeyColumn(t, conditions);
  FieldReader reader(t, split);
  std::string sql =
      "SELECT id" + reader.Columns() + " FROM vek_records NOT INDEXED WHERE id >= ?1 AND id < ?2";
  int param = 2;
  for (const Condition& c : split.inSql) sql += " AND " + ConditionSql(c, ++param);
  sql += " ORDER BY id";
  Stmt rows;
  if (!rows.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  RowIdRanges ranges(t);
  if (!ranges.Use()) return false;
  for (std::size_t j0 = 0; j0 < ranges.Size();) {
    std::size_t j1 = j0;
    int64_t n = 0;
    while (j1 < ranges.Size() && n < kBlock) n += ranges.Count(j1++);
    {
      Use q(rows);
      bool ok = sqlite3_bind_int64(*q, 1, ranges.Low(j0)) == SQLITE_OK &&
                sqlite3_bind_int64(*q, 2, ranges.High(j1 - 1)) == SQLITE_OK;
      param = 2;
      for (const Condition& c : split.inSql) ok = ok && BindConditionSql(*q, c, ++param);
      if (!ok) return FailSqlite(t.db, t.path);
      std::size_t j = j0;
      int rc;
      while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(*q, 0);
        if (id < 1 || id > UINT32_MAX) return Damaged(t, "a row number is outside 1..4294967295");
        while (j + 1 < j1 && id >= ranges.High(j)) ++j;
        if (!split.onData.empty()) {
          if (!reader.Read(*q, 1))
            return Damaged(
                t, "the record in row " + std::to_string(id) + " does not match the field definitions");
          if (!reader.Satisfied()) continue;
        }
        if (!match(id, j)) return false;
      }
      if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
    }
    if (!block(n)) return false;
    j0 = j1;
  }
  return true;
}

// The positions in the order of adding of row ids asked for in increasing
// order: a record's position is its range's start plus the number of row ids
// of the range below its own: their difference where the range has no gaps,
// else counted in the range's row ids, read once.
class RowOrderPlaces {
 public:
  explicit RowOrderPlaces(Table& t) : t_(t), ranges_(t) {}
  // Reads the ranges of the order of adding and prepares the read of a
  // range's row ids.
  bool Prepare() {
    return ranges_.Use() &&
           (idsOfRange_.Prepare(t_.db, "SELECT id FROM vek_records WHERE id >= ?1 AND id < ?2 ORDER BY id") ||
            FailSqlite(t_.db, t_.path));
  }
  // The range count: PlaceOf finds the range from the last one's.
  std::size_t Anywhere() const { return ranges_.Size(); }
  // The position of row id, in range j (found from the last one's when
  // j is Anywhere()).
  bool PlaceOf(int64_t id, std::size_t j, int64_t& place) {
    if (j == ranges_.Size()) {
      j = last_;
      while (j + 1 < ranges_.Size() && id >= ranges_.High(j)) ++j;
    }
    last_ = j;
    int64_t rank = 0;
    if (j > 0 && j + 1 < ranges_.Size() && ranges_.High(j) - ranges_.Low(j) == ranges_.Count(j)) {
      rank = id - ranges_.Low(j);  // no gaps
    } else {
      if (loaded_ != j) {
        loaded_ = SIZE_MAX;
        rangeIds_.clear();
        Use r(idsOfRange_);
        sqlite3_bind_int64(*r, 1, ranges_.Low(j));
        sqlite3_bind_int64(*r, 2, ranges_.High(j));
        int rc;
        while ((rc = sqlite3_step(*r)) == SQLITE_ROW) rangeIds_.push_back(sqlite3_column_int64(*r, 0));
        if (rc != SQLITE_DONE) return FailSqlite(t_.db, t_.path);
        loaded_ = j;
      }
      const auto at = std::lower_bound(rangeIds_.begin(), rangeIds_.end(), id);
      if (at == rangeIds_.end() || *at != id || static_cast<int64_t>(rangeIds_.size()) != ranges_.Count(j))
        return Damaged(t_, "the ranges of the order of adding do not count the records of row " +
                               std::to_string(id) + "'s range");
      rank = at - rangeIds_.begin();
    }
    place = ranges_.Start(j) + rank;
    return true;
  }

 private:
  Table& t_;
  RowIdRanges ranges_;
  Stmt idsOfRange_;
  std::vector<int64_t> rangeIds_;
  std::size_t loaded_ = SIZE_MAX, last_ = 0;
};

}  // namespace

// The view of the order of adding, read from the table.
bool FillInRowOrder(Filler& f) {
  Table& t = f.t;
  RowOrderPlaces places(t);
  if (!places.Prepare()) return false;
  const bool ok = ReadInRowOrder(
      t, f.v.rest,
      [&](int64_t id, std::size_t j) {
        int64_t place = 0;
        if (!places.PlaceOf(id, j, place)) return false;
        f.Keep(id, place);
        return true;
      },
      [&](int64_t n) {
        f.shown = f.done += n;
        return f.Progress();
      });
  if (!ok) return false;
  if (f.done != f.total)
    return Damaged(t, "the order of adding holds " + std::to_string(f.done) +
                          " records where the table counts " + std::to_string(f.total));
  return true;
}

// A view in an index order whose conditions need the records: reading them
// through the index would look up each entry's row, in no order. Instead
// the table is read in row order, marking the row ids of the records that
// satisfy the conditions, and then the seeked part of the index alone gives
// the positions. The first read shows as the first half of the progress.
bool FillThroughTable(Filler& f, const std::string& indexSql, int seekParams) {
  Table& t = f.t;
  std::vector<uint64_t> marked(static_cast<std::size_t>(t.maxId / 64) + 1, 0);
  int64_t read = 0;
  if (!ReadInRowOrder(
          t, f.v.rest,
          [&](int64_t id, std::size_t) {
            if (id > t.maxId) return Damaged(t, "row " + std::to_string(id) + " is above the highest row id");
            marked[static_cast<std::size_t>(id) / 64] |= uint64_t{1} << (id % 64);
            return true;
          },
          [&](int64_t n) {
            read += n;
            f.shown = std::min(read, t.count) * (f.total / 2) / std::max<int64_t>(1, t.count);
            return f.Progress();
          }))
    return false;
  if (read != t.count)
    return Damaged(t, "the order of adding holds " + std::to_string(read) +
                          " records where the table counts " + std::to_string(t.count));
  Stmt stmt;
  if (!stmt.Prepare(t.db, indexSql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  int param = 0;
  const View& v = f.v;
  bool bound = true;
  for (const KeyValue& k : v.equal) bound = bound && BindKey(*q, ++param, k);
  if (v.hasFrom) bound = bound && BindKey(*q, ++param, v.from);
  if (v.hasBelow) bound = bound && BindKey(*q, ++param, v.below);
  if (!bound || param != seekParams) return FailSqlite(t.db, t.path);
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > t.maxId)
      return Damaged(t, "row " + std::to_string(id) + " is outside the table's row ids");
    if (f.done >= f.total)
      return Damaged(
          t, "the order of index " + std::to_string(v.index) + " holds more records than its ranges count");
    if ((marked[static_cast<std::size_t>(id) / 64] >> (id % 64)) & 1) f.Keep(id, f.first + f.done);
    ++f.done;
    f.shown = f.total / 2 + f.done - f.done / 2;
    if (f.done % 256 == 0 && !f.Progress()) return false;
  }
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return true;
}

// The view of the order of adding when an index holds every field its
// conditions read: that index alone is read (seeking on its leading field
// when a condition allows), SQLite testing the conditions, and the row ids
// it gives are marked; they are then taken in row order, with their
// positions in the order of adding.
bool FillInRowOrderByIndex(Filler& f, int index) {
  Table& t = f.t;
  const std::vector<Condition>& conditions = f.v.rest;
  const int lead = KeyFieldsOf(t, index)[0];
  std::string seek, all;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    const std::string test = ConditionSql(c, static_cast<int>(i) + 1);
    all += (i == 0 ? "" : " AND ") + test;
    if (c.field == lead && c.op >= voEqual && c.op <= voGreaterOrEqual && c.op != voNotEqual)
      seek += test + " AND ";
  }
  Stmt stmt;
  if (!PrepareWithStep(t, stmt,
                       "SELECT id FROM vek_records INDEXED BY " + IndexName(index) + " WHERE " + seek +
                           "vek_view_step(" + all + ")"))
    return false;
  Use q(stmt);
  for (std::size_t i = 0; i < conditions.size(); ++i)
    if (!BindConditionSql(*q, conditions[i], static_cast<int>(i) + 1)) return FailSqlite(t.db, t.path);
  std::vector<uint64_t> marked(static_cast<std::size_t>(t.maxId / 64) + 1, 0);
  const StepScope step(t.views.step, &f);
  const Views::StepState& state = t.views.step;
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > t.maxId)
      return Damaged(t, "row " + std::to_string(id) + " is outside the table's row ids");
    marked[static_cast<std::size_t>(id) / 64] |= uint64_t{1} << (id % 64);
  }
  if (state.cancelled) return false;  // the reason is the cancel's
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  if (f.done > f.total)
    return Damaged(
        t, "the index of number " + std::to_string(index) + " holds more entries than the table records");
  f.done = f.total;

  RowOrderPlaces places(t);
  if (!places.Prepare()) return false;
  for (std::size_t w = 0; w < marked.size(); ++w)
    for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
      const auto id = static_cast<int64_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      int64_t place = 0;
      if (!places.PlaceOf(id, places.Anywhere(), place)) return false;
      f.Keep(id, place);
    }
  return true;
}

}  // namespace vek::detail
