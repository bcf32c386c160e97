// Reading a view's records: the seeked part of its order, or the table in
// row order, keeping those that satisfy the conditions the seek does not
// answer, by their positions or by their row ids.
#include "ViewFill.h"

#include <algorithm>
#include <climits>

#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "ViewConditions.h"
#include "ViewParts.h"
#include "Views.h"

namespace vek::detail {

namespace {

// A view in an index order whose conditions need the records reads the
// table in row order first when the seeked part of the order holds at
// least one in this many of the records; else it looks each entry's record
// up.
constexpr int64_t kFewReadsThroughTable = 16;

// vek_view_step(x): counts an entry of the read under way, noting its
// position, reports the progress, and gives x: SQLite calls it on every
// entry as the last test of the query's WHERE, so that only the entries
// that satisfy the conditions come back, each with its position.
void StepFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* state = static_cast<Views::StepState*>(sqlite3_user_data(context));
  auto* f = static_cast<Filler*>(state->filler);
  if (!f) {
    sqlite3_result_error(context, "no view is being opened", -1);
    return;
  }
  state->place = f->done;
  f->shown = ++f->done;
  if (f->done % 256 == 0 && !f->Progress()) {
    state->cancelled = true;
    sqlite3_result_error(context, "opening the view was cancelled", -1);
    return;
  }
  sqlite3_result_int(context, sqlite3_value_int(argv[0]) != 0 ? 1 : 0);
}

// Prepares a query that calls vek_view_step, registering it on the

}  // namespace

// connection first when needed.
bool PrepareWithStep(Table& t, Stmt& stmt, const std::string& sql) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (t.views.stepDb != t.db) {
      if (sqlite3_create_function_v2(t.db, "vek_view_step", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &t.views.step,
                                     StepFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailSqlite(t.db, t.path);
      t.views.stepDb = t.db;
    }
    if (stmt.Prepare(t.db, sql)) return true;
    t.views.stepDb = nullptr;  // a new connection where the old one was
  }
  return FailSqlite(t.db, t.path);
}

// Reads the seeked part of an index order entry by entry. When every
// condition is on a key column, SQLite tests them and, through
// vek_view_step, counts the entries, so that only those of the view come
// back (from the index alone when the conditions are all on the order's own
// key fields). Otherwise the record's bytes come back with each entry, with

namespace {

// the test of the conditions on key columns as one more column.
bool FillThroughIndex(Filler& f, const std::string& from, const std::string& where,
                      const std::string& orderBy, int seekParams, const ConditionSplit& split) {
  Table& t = f.t;
  const View& v = f.v;
  int param = seekParams;
  std::string conditions;
  const std::vector<Condition>& inSql = split.inSql;
  for (std::size_t i = 0; i < inSql.size(); ++i)
    conditions += (i == 0 ? "" : " AND ") + ConditionSql(inSql[i], ++param);
  FieldReader reader(t, split);
  const bool counted = split.onData.empty() && !inSql.empty();
  std::string sql = "SELECT id";
  if (counted) {
    sql += from + " WHERE " + (where.empty() ? "" : where + " AND ") + "vek_view_step(" + conditions + ")";
  } else {
    sql += reader.Columns();
    if (!inSql.empty()) sql += ", (" + conditions + ")";
    sql += from + (where.empty() ? "" : " WHERE " + where);
  }
  sql += orderBy;
  const int hitColumn = 1 + reader.ColumnCount();
  Stmt stmt;
  if (counted ? !PrepareWithStep(t, stmt, sql) : !stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  param = 0;
  bool bound = true;
  for (const KeyValue& k : v.equal) bound = bound && BindKey(*q, ++param, k);
  if (v.hasFrom) bound = bound && BindKey(*q, ++param, v.from);
  if (v.hasBelow) bound = bound && BindKey(*q, ++param, v.below);
  param = seekParams;
  for (const Condition& c : inSql) bound = bound && BindConditionSql(*q, c, ++param);
  if (!bound) return FailSqlite(t.db, t.path);

  const StepScope step(t.views.step, &f);
  const Views::StepState& state = t.views.step;
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > UINT32_MAX) return Damaged(t, "a row number is outside 1..4294967295");
    if (counted) {
      f.Keep(id, f.first + state.place);
      continue;
    }
    if (f.done >= f.total)
      return Damaged(
          t, "the order of index " + std::to_string(v.index) + " holds more records than its ranges count");
    bool all = inSql.empty() || sqlite3_column_int(*q, hitColumn) != 0;
    if (all && !split.onData.empty()) {
      if (!reader.Read(*q, 1))
        return Damaged(t,
                       "the record in row " + std::to_string(id) + " does not match the field definitions");
      all = reader.Satisfied();
    }
    if (all) f.Keep(id, f.first + f.done);
    f.shown = ++f.done;
    if (f.done % 256 == 0 && !f.Progress()) return false;
  }
  if (state.cancelled) return false;  // the reason is the cancel's
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return true;
}

// The index whose key fields hold every field the conditions read, or 0:
// one led by a field that a condition seeks on first, then one of fewer key
// fields. Conditions on fields of two indexes read the table: two index
// reads and an intersection of their row ids took longer than one read of
// the table (10M records of three fields, one read of more than half an
// index: 1.57x SQLite's time against 1.36x), and without counts of what
// each read gives there is no telling when they would not. None for more
// conditions than one query has SQLite test (they are all tested there).
int IndexHolding(const Table& t, const std::vector<Condition>& conditions) {
  if (conditions.size() > kMaxSqlConditions) return 0;
  int best = 0;
  auto score = [&](const std::vector<int>& keyFields) {
    bool seeks = false;
    for (const Condition& c : conditions)
      seeks = seeks ||
              (c.field == keyFields[0] && c.op >= voEqual && c.op <= voGreaterOrEqual && c.op != voNotEqual);
    return (seeks ? 0 : 1000) + static_cast<int>(keyFields.size());
  };
  for (int k = 1; k <= t.indexDefs->Count; ++k) {
    const std::vector<int>& keyFields = KeyFieldsOf(t, k);
    const bool holds = std::all_of(conditions.begin(), conditions.end(), [&](const Condition& c) {
      return std::find(keyFields.begin(), keyFields.end(), c.field) != keyFields.end();
    });
    if (holds && (best == 0 || score(keyFields) < score(KeyFieldsOf(t, best)))) best = k;
  }
  return best;
}

}  // namespace

// Reads the records of the seeked part of the view's order, keeping those
// that satisfy the rest of the conditions: in the order of adding, the
// table in row order; in an index order, the part entry by entry, or, when
// the conditions need the records and the part is large, the table in row
// order and then the part of the index alone.
bool Fill(Table& t, View& v, uint8_t (*progress)(void*, int64_t, int64_t), void* context) {
  int64_t first = 0, end = 0;
  if (!SeekBounds(t, v, first, end)) return false;
  Filler f{t, v, progress, context, first, end - first};
  if (!f.Report()) return false;
  if (f.total == 0) return true;
  if (v.index == 0) {
    const int index = IndexHolding(t, v.rest);
    if (index > 0 && t.maxId / 8 <= t.count + (1 << 20) ? !FillInRowOrderByIndex(f, index)
                                                        : !FillInRowOrder(f))
      return false;
    f.Finish();
    return f.Report();
  }

  const std::vector<int>& keyFields = KeyFieldsOf(t, v.index);
  const ConditionSplit split = SplitByKeyColumn(t, v.rest);
  std::string where, columns;
  int param = 0;
  for (std::size_t i = 0; i < v.equal.size(); ++i)
    where += (where.empty() ? "" : " AND ") + KeyColumn(keyFields[i]) + " = ?" + std::to_string(++param);
  const std::size_t m = v.equal.size();
  if (v.hasFrom)
    where += (where.empty() ? "" : " AND ") + KeyColumn(keyFields[m]) + " >= ?" + std::to_string(++param);
  if (v.hasBelow)
    where += (where.empty() ? "" : " AND ") + KeyColumn(keyFields[m]) + " < ?" + std::to_string(++param);
  const int seekParams = param;
  for (int field : keyFields) columns += KeyColumn(field) + ", ";
  const std::string from = " FROM vek_records INDEXED BY " + IndexName(v.index),
                    orderBy = " ORDER BY " + columns + "id";
  // Whether the query would read the records (not the index alone); when it
  // reads a good part of the index, two reads in order are quicker.
  bool needsRecords = !split.onData.empty();
  for (const Condition& c : split.inSql)
    needsRecords = needsRecords || std::find(keyFields.begin(), keyFields.end(), c.field) == keyFields.end();
  if (needsRecords && f.total >= t.count / kFewReadsThroughTable && t.maxId / 8 <= t.count + (1 << 20)) {
    if (!FillThroughTable(f, "SELECT id" + from + (where.empty() ? "" : " WHERE " + where) + orderBy,
                          seekParams))
      return false;
  } else if (!FillThroughIndex(f, from, where, orderBy, seekParams, split)) {
    return false;
  }
  if (f.done != f.total)
    return Damaged(t, "the order of index " + std::to_string(v.index) + " holds " + std::to_string(f.done) +
                          " records where its ranges count " + std::to_string(f.total));
  f.Finish();
  return f.Report();
}

}  // namespace vek::detail
