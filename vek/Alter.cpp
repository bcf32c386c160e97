// Changing a table's fields and indexes (VEKAlter).
//
// The table is opened as VEKOpen opens it, which takes its lock and checks
// it, and stays open until the change is over, so nobody else can open it
// in between. Two ways:
// - Only indexes (and names) change: in place, in one transaction of the
//   open table. Indexes whose number and key fields stay are kept; the
//   others are dropped and made anew with their ranges; a key column that
//   a new index needs is added and filled from the records' bytes, one no
//   index needs any more is dropped. The schema's rows are then put in the
//   order a new file of these definitions has, so that the file is exactly
//   what VEKCreate would have made of the same records.
// - Fields change: a new file is built beside the table (BuildFile) from
//   the records converted in the order of adding, with the same row ids,
//   and renamed over it.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Build.h"
#include "Bytes.h"
#include "Convert.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Format.h"
#include "Names.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "TableDef.h"
#include "ValueCodec.h"

namespace vek {

using namespace detail;

namespace {

constexpr const char* kCancelled = "the change was cancelled";

// Progress as VEKAlter reports it, and the cancel it may bring.
class Progress {
 public:
  using Fn = uint8_t (*)(void*, int64_t, int64_t);
  Progress(Fn fn, void* context) : fn_(fn), context_(context) {}

  void SetTotal(int64_t total) { total_ = std::max<int64_t>(total, 1); }
  // Reports `done` when 1% has passed since the last report, or 100 ms, or
  // when forced; false once the caller has cancelled.
  bool Report(int64_t done, bool force = false) {
    done_ = done;
    if (!fn_ || cancelled_) return !cancelled_;
    const auto now = std::chrono::steady_clock::now();
    if (force || done - reported_ >= total_ / 100 || now - last_ >= std::chrono::milliseconds(100)) {
      last_ = now;
      reported_ = done;
      if (fn_(context_, std::min(done, total_), total_) == 0) cancelled_ = true;
    }
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }
  // For sqlite3_progress_handler: nonzero interrupts the statement.
  static int Handler(void* p) {
    auto* self = static_cast<Progress*>(p);
    return self->Report(self->done_) ? 0 : 1;
  }

 private:
  Fn fn_;
  void* context_;
  int64_t total_ = 1, done_ = 0, reported_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  bool cancelled_ = false;
};

std::string Name(const char (&name)[VEK_NAME_SIZE]) { return std::string(NameOf(name)); }

// The same key numbers, in the same order.
bool SameKeys(const TIndexDefRec& a, const TIndexDefRec& b) {
  for (int n = 0; n < VEK_KEYS_SIZE; ++n) {
    if (a.Keys[n] != b.Keys[n]) return false;
    if (a.Keys[n] == 0) return true;
  }
  return true;
}

// A value as a failure names it: numbers and booleans as their round-trip
// text, a char as its character, a string's bytes with control characters
// escaped and cut after 60 characters.
std::string ValueText(TFieldKind kind, const void* value) {
  if (kind == fkString) {
    int32_t length = 0;
    std::memcpy(&length, value, sizeof length);
    return ShownBytes(std::string_view(static_cast<const char*>(value) + 4, static_cast<std::size_t>(length)),
                      60);
  }
  return RoundTripText(kind, value);
}

// The byte offset of each field's value in a record that CheckRecord passed.
void Offsets(const TFieldDefBlock& fields, const std::vector<int32_t>& lengths,
             std::vector<std::size_t>& at) {
  at.resize(fields.Count);
  std::size_t offset = 0;
  for (int f = 0; f < fields.Count; ++f) {
    at[static_cast<std::size_t>(f)] = offset;
    offset += fields.Fields[f].Kind == fkString
                  ? 4 + static_cast<std::size_t>(lengths[static_cast<std::size_t>(f)])
                  : FieldValueSize(fields.Fields[f].Kind);
  }
}

// Checks the arguments against the table's definitions: sources in range,
// type pairs that convert, no index left on a removed field.
bool CheckChange(const TFieldDefBlock& oldFields, const TIndexDefBlock& oldIndexes,
                 const TFieldDefBlock& fields, const TIndexDefBlock& indexes, const int32_t* sources) {
  std::vector<bool> kept(static_cast<std::size_t>(oldFields.Count) + 1, false);
  for (int i = 0; i < fields.Count; ++i) {
    const int32_t s = sources[i];
    const std::string which = "field " + Name(fields.Fields[i].Name);
    if (s < 0 || s > oldFields.Count)
      return Fail(which + " takes its values from field " + std::to_string(s) + ", but the table has " +
                  std::to_string(oldFields.Count) + (oldFields.Count == 1 ? " field" : " fields"));
    if (s == 0) continue;
    kept[static_cast<std::size_t>(s)] = true;
    const TFieldKind from = oldFields.Fields[s - 1].Kind, to = fields.Fields[i].Kind;
    if (!CanConvert(from, to))
      return Fail(which + " cannot be changed from " + FieldKindText(from) + " to " + FieldKindText(to));
  }
  // An index that keeps its name and its key numbers while one of its
  // fields goes would silently index whatever field now has that number.
  for (int n = 0; n < indexes.Count; ++n)
    for (int o = 0; o < oldIndexes.Count; ++o) {
      const TIndexDefRec& before = oldIndexes.Indexes[o];
      const TIndexDefRec& after = indexes.Indexes[n];
      if (!SameName(NameOf(before.Name), NameOf(after.Name)) || !SameKeys(before, after)) continue;
      for (int field : IndexKeyFields(before))
        if (!kept[static_cast<std::size_t>(field)])
          return Fail("index " + Name(after.Name) + " uses field " + Name(oldFields.Fields[field - 1].Name) +
                      ", which is removed: remove the index or change its key fields");
    }
  return true;
}

// Finalizes the table's statements and closes its database; the table keeps
// its lock until it is closed.
void ReleaseDb(Table& t) {
  t.orders.clear();
  for (Stmt* s :
       {&t.selectData, &t.insert, &t.update, &t.remove, &t.setCount, &t.storedCount, &t.bounds, &t.keysOf})
    s->Finalize();
  CloseDb(t.db);
}

// ------------------------------------------------------------------ rebuild

bool RebuildTable(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                  const int32_t* sources, Progress& progress) {
  const TFieldDefBlock& oldFields = *t.fieldDefs;
  const Schema schema = MakeSchema(fields, indexes);
  const std::vector<int>& keyFields = schema.keyFields;
  const RecordLayout layout(fields, keyFields, schema.compact);
  const int64_t count = t.count;
  progress.SetTotal(indexes.Count > 0 ? 2 * count : count);
  if (!progress.Report(0, true)) return Fail(kCancelled);

  struct stat st {};
  if (fstat(t.lockFd.Get(), &st) != 0) return Fail(SystemReason(errno, t.path, Access::kRead));
  Rebuild rebuild;
  rebuild.mode = st.st_mode;
  rebuild.indexing = [&](int built, int total) {
    progress.Report(count + (total > 0 ? count * built / total : 0), true);
  };
  rebuild.fill = [&](sqlite3* db, int64_t& written) {
    sqlite3_progress_handler(db, 4096, &Progress::Handler, &progress);
    std::string sql = "INSERT INTO vek_records(id, " + schema.dataColumn;
    std::string values = "?1, ?2";
    for (std::size_t k = 0; k < keyFields.size(); ++k) {
      sql += ", " + KeyColumn(keyFields[k]);
      values += ", ?" + std::to_string(k + 3);
    }
    Stmt insert, select;
    if (!insert.Prepare(db, sql + ") VALUES(" + values + ")")) return FailSqlite(db, t.path);
    if (!select.Prepare(t.db,
                        "SELECT id, " + t.dataColumn + KeyColumnList(t) + " FROM vek_records ORDER BY id"))
      return FailSqlite(t.db, t.path);
    std::vector<int32_t> lengths;
    std::vector<std::size_t> oldAt, newAt(static_cast<std::size_t>(fields.Count));
    std::string record, out, stored;
    int64_t n = 0;
    {
      Use q(select);
      int rc;
      while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
        ++n;
        const int64_t id = sqlite3_column_int64(*q, 0);
        record.clear();
        if (sqlite3_column_type(*q, 1) != SQLITE_BLOB || !AppendRecord(t, *q, 1, 2, record) ||
            !CheckRecord(oldFields, record, lengths))
          return Damaged(t,
                         "the record in row " + std::to_string(id) + " does not match the field definitions");
        const char* data = record.data();
        Offsets(oldFields, lengths, oldAt);
        out.clear();
        for (int i = 0; i < fields.Count; ++i) {
          const auto f = static_cast<std::size_t>(i);
          newAt[f] = out.size();
          const TFieldKind to = fields.Fields[i].Kind;
          const int32_t s = sources[i];
          if (s == 0) {
            out.append(FieldValueSize(to), '\0');
            continue;
          }
          const TFieldKind from = oldFields.Fields[s - 1].Kind;
          const char* value = data + oldAt[static_cast<std::size_t>(s - 1)];
          if (!ConvertValue(from, value, to, out))
            return Fail("record " + std::to_string(n) + " (in the order of adding), field " +
                        Name(fields.Fields[i].Name) + ": \"" + ValueText(from, value) + "\" does not fit " +
                        FieldKindText(to));
        }
        // Bound without copies: the record and its string keys stay in
        // `out` until the step; the statement is only reset, its bindings
        // are all bound again for the next record.
        sqlite3_stmt* w = insert.get();
        sqlite3_bind_int64(w, 1, id);
        const std::string_view bytes = layout.Store(out, stored);
        bool ok = sqlite3_bind_blob64(w, 2, bytes.data(), bytes.size(), SQLITE_STATIC) == SQLITE_OK;
        for (std::size_t k = 0; ok && k < keyFields.size(); ++k) {
          const int field = keyFields[k];
          const TFieldKind kind = fields.Fields[field - 1].Kind;
          const char* value = out.data() + newAt[static_cast<std::size_t>(field - 1)];
          if (kind == fkString) {
            int32_t length = 0;
            std::memcpy(&length, value, sizeof length);
            ok = sqlite3_bind_blob(w, static_cast<int>(k) + 3, value + 4, length, SQLITE_STATIC) == SQLITE_OK;
          } else {
            ok = sqlite3_bind_int64(w, static_cast<int>(k) + 3, MakeKey(kind, value).integer) == SQLITE_OK;
          }
        }
        ok = ok && sqlite3_step(w) == SQLITE_DONE;
        if (!ok) {
          FailSqlite(db, t.path);
          sqlite3_reset(w);
          return false;
        }
        sqlite3_reset(w);
        if ((n & 63) == 0 && !progress.Report(n)) return Fail(kCancelled);
      }
      if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
    }
    if (n != count)
      return Damaged(t, "its record count " + std::to_string(count) + " does not match the " +
                            std::to_string(n) + " records it holds");
    if (!progress.Report(n, true)) return Fail(kCancelled);
    written = n;
    // Everything is read: the old file is left to its lock alone, so that
    // nothing of its database is open when the new file takes its name.
    select.Finalize();
    ReleaseDb(t);
    return true;
  };
  return BuildFile(t.path, fields, indexes, &rebuild);
}

// ----------------------------------------------------------------- in place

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

enum class InPlace { kDone, kFailed, kCannot };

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
    while (sqlite3_step(*u) == SQLITE_ROW) {
      Row r;
      auto text = [&](int c) {
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(*u, c));
        return std::string(s ? s : "");
      };
      r.type = text(0);
      r.name = text(1);
      r.table = text(2);
      r.root = sqlite3_column_int64(*u, 3);
      r.sql = text(4);
      const bool statistics = IsStatisticsTable(r.sql);
      const auto it = std::find(schema.create.begin(), schema.create.end(), r.sql);
      if (it == schema.create.end() && !statistics) return InPlace::kCannot;
      // The statistics tables after the schema's own, in the order they had.
      r.place = statistics ? schema.create.size() + rows.size()
                           : static_cast<std::size_t>(it - schema.create.begin());
      rows.push_back(std::move(r));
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

InPlace ChangeInPlace(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                      Progress& progress) {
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
    Fail(kCancelled);
    return InPlace::kFailed;
  }

  sqlite3_progress_handler(t.db, 4096, &Progress::Handler, &progress);
  auto run = [&](const std::string& sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  // An index is built faster with SQLite's default cache than with the
  // large one an open table keeps for browsing (the sort's runs stay small).
  Exec(t.db, "PRAGMA cache_size=-2000");
  if (!run("BEGIN IMMEDIATE")) return InPlace::kFailed;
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
  if (ok) {
    // The orders made anew get their ranges, by one scan of each.
    *t.indexDefs = indexes;
    t.keyFields = newKeys;
    t.layout = newLayout;
    t.orders.clear();
    MakeOrders(t);
    std::vector<std::unique_ptr<Order>> all = std::move(t.orders);
    t.orders.clear();
    for (int k : build) t.orders.push_back(std::move(all[static_cast<std::size_t>(k)]));
    ok = BuildRanges(t);
    t.orders.clear();
    for (std::size_t i = 0; ok && i < build.size(); ++i) ok = next();
  }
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
  InPlace result = ok ? OrderSchema(t, schema) : InPlace::kFailed;
  if (result == InPlace::kCannot) {
    // The table in memory has the new definitions already: no new file can
    // be built from it now.
    Damaged(t, "its schema does not match its definitions");
    result = InPlace::kFailed;
  }
  if (result == InPlace::kDone && !next()) result = InPlace::kFailed;
  if (result == InPlace::kDone && !run("COMMIT")) {
    // The change may have reached the file all the same (a failed sync
    // after the journal was closed): the definitions tell.
    const std::string reason = LastError();
    Exec(t.db, "ROLLBACK");
    Stmt q;
    bool there = false;
    if (q.Prepare(t.db, "SELECT index_defs = ?1 FROM vek_meta WHERE id = 1")) {
      Use u(q);
      sqlite3_bind_blob(*u, 1, &indexes, StoredSize(indexes), SQLITE_STATIC);
      there = sqlite3_step(*u) == SQLITE_ROW && sqlite3_column_int(*u, 0) == 1;
    }
    if (there) return InPlace::kDone;
    Fail(reason);
    result = InPlace::kFailed;
  }
  if (result != InPlace::kDone) Exec(t.db, "ROLLBACK");
  sqlite3_progress_handler(t.db, 0, nullptr, nullptr);
  if (progress.Cancelled() && result != InPlace::kDone) Fail(kCancelled);
  return result;
}

bool AlterTable(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes, const int32_t* sources,
                Progress& progress) {
  if (t.readOnly) return Fail(ReadOnlyReason(t.path));
  if (!CheckChange(*t.fieldDefs, *t.indexDefs, fields, indexes, sources)) return false;
  bool sameFields = fields.Count == t.fieldDefs->Count;
  for (int i = 0; sameFields && i < fields.Count; ++i)
    sameFields = sources[i] == i + 1 && fields.Fields[i].Kind == t.fieldDefs->Fields[i].Kind;
  if (sameFields) {
    const InPlace done = ChangeInPlace(t, fields, indexes, progress);
    if (done != InPlace::kCannot) return done == InPlace::kDone;
    // Nothing was changed in the file: build it anew instead.
  }
  if (RebuildTable(t, fields, indexes, sources, progress)) return true;
  if (progress.Cancelled()) Fail(kCancelled);
  return false;
}

}  // namespace

bool Alter(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
           const int32_t* sources, uint8_t (*progress)(void*, int64_t, int64_t), void* context) {
  {
    Call call;
    std::string why;
    if (!path) return call.Result(Fail("no path was given"));
    if (!*path) return call.Result(Fail("the path is empty"));
    if (!fields) return call.Result(Fail("no field definitions were given"));
    if (!indexes) return call.Result(Fail("no index definitions were given"));
    if (!ValidFieldDefs(*fields, &why) || !ValidIndexDefs(*indexes, fields->Count, &why) ||
        !DistinctNames(*fields, *indexes, &why))
      return call.Result(Fail(why));
    if (!sources) return call.Result(Fail("no sources of the fields were given"));
    call.Result(true);
  }
  // Opening takes the table's lock and checks the file, as VEKOpen does.
  TTableRec* rec = Open(path);
  if (!rec) return false;
  Call call;
  {
    // The table alone: no other program may read or change it meanwhile.
    Table& t = *Find(rec);
    if (!sqlite3_get_autocommit(t.db)) Exec(t.db, "COMMIT");
    if (!Relock(t.lockFd.Get(), Lock::kAlone)) {
      Fail(LockReason(errno, t.path));
      Close(rec);
      return call.Result(false);
    }
  }
  Progress report(progress, context);
  bool ok = false;
  try {
    ok = AlterTable(*Find(rec), *fields, *indexes, sources, report);
  } catch (...) {
    Close(rec);
    throw;
  }
  Close(rec);
  return call.Result(ok);
}

}  // namespace vek
