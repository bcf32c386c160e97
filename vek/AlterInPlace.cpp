// Changing a table's indexes in place (see Alter.cpp): indexes whose
// number and key fields stay are kept; the others are dropped and made
// anew with their ranges; a key column that a new index needs is added and
// filled from the records' bytes, one no index needs any more is dropped;
// the schema's rows are then put in the order a new file has them.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Alter.h"
#include "Build.h"
#include "Change.h"
#include "Errors.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"

namespace vek::detail {

namespace {

// vek_key(data, field): the sort key of a field of the record bytes `data`,
// for filling a new key column.
void KeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto& fields = *static_cast<const TFieldDefBlock*>(sqlite3_user_data(ctx));
  const auto* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  const int field = sqlite3_value_int(argv[1]);
  thread_local std::vector<int32_t> lengths;
  thread_local std::vector<std::size_t> at;
  if (!data || !CheckRecord(fields, std::string_view(data, size), lengths)) {
    sqlite3_result_error(ctx, "a record does not match the field definitions", -1);
    return;
  }
  Offsets(fields, lengths, at);
  const KeyValue key = MakeKey(fields.Fields[field - 1].Kind, data + at[static_cast<std::size_t>(field - 1)]);
  if (key.isBlob)
    sqlite3_result_blob64(ctx, key.bytes.empty() ? "" : key.bytes.data(), key.bytes.size(), SQLITE_TRANSIENT);
  else
    sqlite3_result_int64(ctx, key.integer);
}

// vek_full(stored, k...): the record's bytes from its stored bytes and its
// key columns, in the layout the table has (compact).
void FullFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto& layout = *static_cast<const RecordLayout*>(sqlite3_user_data(ctx));
  thread_local std::vector<KeyRef> keys;
  thread_local std::string out;
  keys.assign(static_cast<std::size_t>(argc - 1), KeyRef{});
  for (int i = 1; i < argc; ++i) {
    KeyRef& key = keys[static_cast<std::size_t>(i - 1)];
    if (sqlite3_value_type(argv[i]) == SQLITE_INTEGER) {
      key.type = KeyRef::kInteger;
      key.integer = sqlite3_value_int64(argv[i]);
    } else if (sqlite3_value_type(argv[i]) == SQLITE_BLOB) {
      const auto* b = static_cast<const char*>(sqlite3_value_blob(argv[i]));
      const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
      key.type = KeyRef::kBlob;
      key.bytes = std::string_view(b ? b : "", b ? n : 0);
    }
  }
  const auto* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  out.clear();
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB ||
      !layout.Load(std::string_view(data ? data : "", data ? size : 0), keys.data(), out)) {
    sqlite3_result_error(ctx, "a record does not match the field definitions", -1);
    return;
  }
  sqlite3_result_blob64(ctx, out.data(), out.size(), SQLITE_TRANSIENT);
}

// vek_store(data): the stored bytes of a record's bytes (made by vek_full)
// in the layout the table is changed to.
void StoreFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto& layout = *static_cast<const RecordLayout*>(sqlite3_user_data(ctx));
  thread_local std::string out;
  const auto* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  const std::string_view stored = layout.Store(std::string_view(data ? data : "", data ? size : 0), out);
  sqlite3_result_blob64(ctx, stored.data(), stored.size(), SQLITE_TRANSIENT);
}

// The SQL of the schema statement that makes `name`.
const std::string* Statement(const Schema& schema, const std::string& name) {
  for (const std::string& sql : schema.create) {
    const auto space = sql.find(' ', sql.find(' ') + 1);  // after "CREATE TABLE" / "CREATE INDEX"
    if (sql.compare(space + 1, name.size(), name) == 0 && sql.size() > space + 1 + name.size() &&
        sql[space + 1 + name.size()] == '(')
      return &sql;
    if (sql.compare(space + 1, name.size() + 1, name + " ") == 0) return &sql;
  }
  return nullptr;
}

// Puts the rows of sqlite_schema in the order of schema.create, as a new
// file has them, and checks that they are exactly those statements; the
// statistics tables of SQLite's ANALYZE stay, after them.
InPlace OrderSchema(Table& t, const Schema& schema) {
  struct Row {
    std::string type, name, table, sql;
    int64_t root = 0;
    std::size_t place = 0;
  };
  std::vector<Row> rows;
  {
    Stmt q;
    if (!q.Prepare(t.db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_schema")) {
      FailSqlite(t.db, t.path);
      return InPlace::kFailed;
    }
    Use u(q);
    int rc;
    bool read = true;
    while (read && (rc = sqlite3_step(*u)) == SQLITE_ROW) {
      Row r;
      // A text that cannot be had (memory ran out) fails the read; the type
      // of a statistics table's row may be null, as SQLite writes it.
      auto text = [&](int c) {
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(*u, c));
        if (!s && sqlite3_errcode(t.db) == SQLITE_NOMEM) read = false;
        return std::string(s ? s : "");
      };
      r.type = text(0);
      r.name = text(1);
      r.table = text(2);
      r.root = sqlite3_column_int64(*u, 3);
      r.sql = text(4);
      if (!read) break;
      const bool statistics = IsStatisticsTable(r.sql);
      const auto it = std::find(schema.create.begin(), schema.create.end(), r.sql);
      if (it == schema.create.end() && !statistics) return InPlace::kCannot;
      // The statistics tables after the schema's own, in the order they had.
      r.place = statistics ? schema.create.size() + rows.size()
                           : static_cast<std::size_t>(it - schema.create.begin());
      rows.push_back(std::move(r));
    }
    if (!read || rc != SQLITE_DONE) {
      FailSqlite(t.db, t.path);
      return InPlace::kFailed;
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.place < b.place; });
  for (std::size_t i = 0; i < schema.create.size(); ++i)
    if (i >= rows.size() || rows[i].place != i) return InPlace::kCannot;
  for (std::size_t i = schema.create.size(); i < rows.size(); ++i)
    if (!IsStatisticsTable(rows[i].sql)) return InPlace::kCannot;
  auto run = [&](const std::string& sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  if (!run("PRAGMA writable_schema=ON")) return InPlace::kFailed;
  bool ok = run("DELETE FROM sqlite_schema");
  Stmt insert;
  ok = ok && (insert.Prepare(t.db,
                             "INSERT INTO sqlite_schema(rowid, type, name, tbl_name, rootpage, sql) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)") ||
              FailSqlite(t.db, t.path));
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    Use q(insert);
    sqlite3_bind_int64(*q, 1, static_cast<int64_t>(i) + 1);
    sqlite3_bind_text(*q, 2, rows[i].type.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(*q, 3, rows[i].name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(*q, 4, rows[i].table.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(*q, 5, rows[i].root);
    sqlite3_bind_text(*q, 6, rows[i].sql.c_str(), -1, SQLITE_STATIC);
    ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t.db, t.path);
  }
  insert.Finalize();
  Exec(t.db, "PRAGMA writable_schema=OFF");
  return ok ? InPlace::kDone : InPlace::kFailed;
}

}  // namespace

InPlace ChangeInPlace(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                      AlterProgress& progress) {
  const TIndexDefBlock& oldIndexes = *t.indexDefs;
  const bool compact = t.layout.Compact();
  const Schema schema = MakeSchema(fields, indexes, compact);
  const std::vector<int>& oldKeys = t.keyFields;
  const std::vector<int>& newKeys = schema.keyFields;
  std::vector<int> kept, added, dropped;
  for (int f : oldKeys)
    (std::find(newKeys.begin(), newKeys.end(), f) != newKeys.end() ? kept : dropped).push_back(f);
  for (int f : newKeys)
    if (std::find(oldKeys.begin(), oldKeys.end(), f) == oldKeys.end()) added.push_back(f);
  // A column can only be added at the end of the records table.
  if (!added.empty() && !kept.empty() && added.front() < kept.back()) return InPlace::kCannot;
  // The schema's rows are put in order by writing them: a SQLite that
  // forbids that (defensive mode) gets a new file instead.
  int defensive = 0;
  sqlite3_db_config(t.db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  if (defensive) return InPlace::kCannot;

  auto same = [&](int k) {
    return k <= oldIndexes.Count && k <= indexes.Count &&
           IndexKeyFields(oldIndexes.Indexes[k - 1]) == IndexKeyFields(indexes.Indexes[k - 1]);
  };
  std::vector<int> build;  // the orders made anew
  for (int k = 1; k <= indexes.Count; ++k)
    if (!same(k)) build.push_back(k);
  const int64_t count = t.count;
  const int64_t stages =
      1 + (added.empty() && dropped.empty() ? 0 : 1) + 2 * static_cast<int64_t>(build.size());
  progress.SetTotal(stages * std::max<int64_t>(count, 1));
  int64_t stage = 0;
  auto next = [&] { return progress.Report(++stage * std::max<int64_t>(count, 1), true); };
  if (!progress.Report(0, true)) {
    Fail(kAlterCancelled);
    return InPlace::kFailed;
  }

  // The progress handler reports while SQLite works, until the change ends
  // (however it ends).
  struct Reporting {
    sqlite3* db;
    ~Reporting() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } reporting{t.db};
  sqlite3_progress_handler(t.db, 4096, &AlterProgress::Handler, &progress);
  auto run = [&](const std::string& sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  // An index is built faster with SQLite's default cache than with the
  // large one an open table keeps for browsing (the sort's runs stay small).
  sqlite3_exec(t.db, "PRAGMA cache_size=-2000", nullptr, nullptr, nullptr);
  // One change of the file, the table held alone; the table's memory keeps
  // the old definitions (the caller closes it after).
  Change change(t, Change::Kind::kAlone);
  auto failed = [&] {
    if (progress.Cancelled()) Fail(kAlterCancelled);
    return InPlace::kFailed;
  };
  if (!change.Begin()) return failed();
  bool ok = true;
  for (int k = 1; ok && k <= oldIndexes.Count; ++k)
    if (!same(k))
      ok = run("DROP INDEX " + IndexName(k)) && run("DROP TABLE " + RangeTable(k)) &&
           run("DROP TABLE " + GroupTable(k));
  // In the full layout a column dropped takes nothing with it, and a column
  // added is filled from the records' bytes. In the compact one the values
  // of the fields whose key column goes are put back into the stored bytes,
  // and those of the fields that get one taken out, in the same pass.
  for (int f : dropped)
    if (ok && !compact) ok = run("ALTER TABLE vek_records DROP COLUMN " + KeyColumn(f));
  const RecordLayout newLayout(fields, newKeys, compact);
  const std::string record = compact ? "vek_full(rest" + KeyColumnList(t) + ")" : std::string("data");
  std::string fill;
  for (int f : added) {
    ok = ok && run("ALTER TABLE vek_records ADD COLUMN " + KeyColumn(f));
    fill +=
        (fill.empty() ? "" : ", ") + KeyColumn(f) + " = vek_key(" + record + ", " + std::to_string(f) + ")";
  }
  if (compact && !(added.empty() && dropped.empty()))
    fill += (fill.empty() ? "" : ", ") + std::string("rest = vek_store(") + record + ")";
  if (ok && !fill.empty()) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    ok = (sqlite3_create_function(t.db, "vek_key", 2, flags, const_cast<TFieldDefBlock*>(&fields),
                                  &KeyFunction, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_create_function(t.db, "vek_full", -1, flags, const_cast<RecordLayout*>(&t.layout),
                                  &FullFunction, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_create_function(t.db, "vek_store", 1, flags, const_cast<RecordLayout*>(&newLayout),
                                  &StoreFunction, nullptr, nullptr) == SQLITE_OK) ||
         FailSqlite(t.db, t.path);
    ok = ok && run("UPDATE vek_records SET " + fill);
  }
  for (int f : dropped)
    if (ok && compact) ok = run("ALTER TABLE vek_records DROP COLUMN " + KeyColumn(f));
  if (ok && !(added.empty() && dropped.empty())) ok = next();
  for (int k : build) {
    if (!ok) break;
    const std::string* index = Statement(schema, IndexName(k));
    const std::string* ranges = Statement(schema, RangeTable(k));
    const std::string* groups = Statement(schema, GroupTable(k));
    ok = index && ranges && groups && run(*index) && run(*ranges) && run(FirstRangeRow(indexes, k)) &&
         run(*groups) && run(FirstGroupRow(indexes, k)) && next();
  }
  // The orders made anew get their ranges, by one scan of each.
  ok = ok && BuildRangesIn(t.db, t.path, fields, indexes, newKeys, count, &build);
  for (std::size_t i = 0; ok && i < build.size(); ++i) ok = next();
  if (ok) {
    Stmt meta;
    ok = meta.Prepare(t.db, "UPDATE vek_meta SET field_defs = ?1, index_defs = ?2 WHERE id = 1") ||
         FailSqlite(t.db, t.path);
    if (ok) {
      Use q(meta);
      sqlite3_bind_blob(*q, 1, &fields, StoredSize(fields), SQLITE_STATIC);
      sqlite3_bind_blob(*q, 2, &indexes, StoredSize(indexes), SQLITE_STATIC);
      ok = sqlite3_step(*q) == SQLITE_DONE || FailSqlite(t.db, t.path);
    }
  }
  if (!ok) return failed();
  const InPlace ordered = OrderSchema(t, schema);
  // A schema that cannot be put in order now, whose definitions the change
  // has written already, is no longer one a new file could be built from.
  if (ordered == InPlace::kCannot) Damaged(t, "its schema does not match its definitions");
  if (ordered != InPlace::kDone || !next()) return failed();
  // A COMMIT that fails may have reached the file all the same (a failed
  // sync after the log was written): the definitions tell.
  const bool done = change.Commit([&] {
    Stmt q;
    if (!q.Prepare(t.db, "SELECT field_defs = ?1 AND index_defs = ?2 FROM vek_meta WHERE id = 1"))
      return Reached::kUnknown;
    Use u(q);
    sqlite3_bind_blob(*u, 1, &fields, StoredSize(fields), SQLITE_STATIC);
    sqlite3_bind_blob(*u, 2, &indexes, StoredSize(indexes), SQLITE_STATIC);
    if (sqlite3_step(*u) != SQLITE_ROW) return Reached::kUnknown;
    return sqlite3_column_int(*u, 0) == 1 ? Reached::kYes : Reached::kNo;
  });
  return done ? InPlace::kDone : failed();
}

}  // namespace vek::detail
