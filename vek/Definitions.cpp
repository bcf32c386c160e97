// What a table file says about itself: its marks, its definitions, its
// record count and its schema; and a file of an earlier format brought to
// this one.
#include <climits>
#include <cstring>

#include "Change.h"
#include "Errors.h"
#include "Format.h"
#include "Table.h"

namespace vek::detail {

namespace {

// Copies a definition blob of `count` slots of `slotSize` bytes into a
// zero-filled block; false when the blob's size does not match its count.
template <typename Block>
bool ReadBlock(sqlite3_stmt* stmt, int column, std::size_t slotSize, Block& block) {
  if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return false;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  if (!bytes || size < 1 || size != 1 + bytes[0] * slotSize) return false;
  std::memset(&block, 0, sizeof block);
  std::memcpy(&block, bytes, size);
  return true;
}

// Reads one integer from a PRAGMA.
bool ReadPragma(Table& t, const char* sql, int& value) {
  Stmt stmt;
  if (!stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  value = sqlite3_column_int(*q, 0);
  return true;
}

}  // namespace

bool ReadDefinitions(Table& t) {
  sqlite3* db = t.db;
  int value = 0;
  if (!ReadPragma(t, "PRAGMA application_id", value)) return false;
  if (value != kApplicationId)
    return Fail(t.path + " is not a table file (it is a database of another application)");
  if (!ReadPragma(t, "PRAGMA user_version", value)) return false;
  t.version = value;
  if (value < kFormatVersion1 || value > kFormatVersion)
    return Fail(t.path + " is not a table file of this version (it was made by another version, format " +
                std::to_string(value) + ")");
  Stmt stmt;
  if (!stmt.Prepare(db,
                    "SELECT field_defs, index_defs, record_count, (SELECT count(*) FROM vek_meta) "
                    "FROM vek_meta WHERE id = 1"))
    return sqlite3_errcode(db) == SQLITE_ERROR ? Damaged(t, "its definitions are missing")
                                               : FailSqlite(db, t.path);
  {
    Use q(stmt);
    const int rc = sqlite3_step(*q);
    if (rc == SQLITE_DONE) return Damaged(t, "its definitions are missing");
    if (rc != SQLITE_ROW) return FailSqlite(db, t.path);
    std::string why;
    if (!ReadBlock(*q, 0, sizeof(TFieldDefRec), *t.fieldDefs))
      return Damaged(t, "its field definitions are unreadable");
    if (!ValidFieldDefs(*t.fieldDefs, &why)) return Damaged(t, "in its definitions, " + why);
    if (!ReadBlock(*q, 1, sizeof(TIndexDefRec), *t.indexDefs))
      return Damaged(t, "its index definitions are unreadable");
    if (!ValidIndexDefs(*t.indexDefs, t.fieldDefs->Count, &why))
      return Damaged(t, "in its definitions, " + why);
    if (sqlite3_column_type(*q, 2) != SQLITE_INTEGER) return Damaged(t, "its record count is not a number");
    if (sqlite3_column_int64(*q, 3) != 1) return Damaged(t, "it holds its definitions more than once");
    t.count = sqlite3_column_int64(*q, 2);
    if (t.count < 0 || t.count > INT32_MAX) return CountOutOfRange(t, t.count);
  }
  // The schema must be the one these definitions make in one of the
  // layouts its version may have: nothing missing, nothing added (no
  // triggers, views or other tables; see SchemaMatches).
  std::vector<std::string> stored;
  if (!stmt.Prepare(db, "SELECT sql FROM sqlite_schema")) return FailSqlite(db, t.path);
  {
    Use q(stmt);
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
      stored.emplace_back(sql ? sql : "");
    }
    if (rc != SQLITE_DONE) return FailSqlite(db, t.path);
  }
  for (const bool compact : {true, false}) {
    if (compact && t.version != kFormatVersion) continue;
    Schema schema = MakeSchema(*t.fieldDefs, *t.indexDefs, compact);
    if (t.version == kFormatVersion1) schema.create.resize(schema.version1Count);
    if (t.version == kFormatVersion2 || t.version == kFormatVersion3)
      schema.create.resize(schema.version3Count);
    if (!SchemaMatches(stored, schema.create)) continue;
    t.keyFields = schema.keyFields;
    t.dataColumn = schema.dataColumn;
    t.layout = RecordLayout(*t.fieldDefs, t.keyFields, compact);
    return true;
  }
  return Damaged(t, "its schema does not match its definitions");
}

bool Upgrade(Table& t) {
  Schema schema = MakeSchema(*t.fieldDefs, *t.indexDefs, false);
  auto run = [&](const std::string& sql) { return Exec(t.db, sql) || FailSqlite(t.db, t.path); };
  // The table is held alone: one change of its file.
  Change change(t, Change::Kind::kAlone);
  // The orders read for it are dropped however it ends: the table's own
  // are read from the file brought up to date.
  struct Forget {
    Table& t;
    ~Forget() { ForgetOrders(t); }
  } forget{t};
  if (!change.Begin()) return false;
  // Version 1 has neither ranges nor groups; versions 2 and 3 have ranges.
  const bool ranges = t.version != kFormatVersion1;
  bool ok = true;
  for (std::size_t i = ranges ? schema.version3Count : schema.version1Count; ok && i < schema.create.size();
       ++i)
    ok = run(schema.create[i]);
  for (int k = 0; ok && !ranges && k <= t.indexDefs->Count; ++k) ok = run(FirstRangeRow(*t.indexDefs, k));
  for (int k = 0; ok && k <= t.indexDefs->Count; ++k) ok = run(FirstGroupRow(*t.indexDefs, k));
  ok = ok && (ranges ? BuildGroups(t) : BuildRanges(t)) &&
       run("PRAGMA user_version=" + std::to_string(kFormatVersion));
  // A COMMIT that fails may have reached the file all the same (a failed
  // sync after the log was written): its format version tells.
  ok = ok && change.Commit([&] {
    int version = 0;
    if (!ReadPragma(t, "PRAGMA user_version", version)) return Reached::kUnknown;
    return version == kFormatVersion ? Reached::kYes : Reached::kNo;
  });
  if (ok) t.version = kFormatVersion;
  return ok;
}

}  // namespace vek::detail
