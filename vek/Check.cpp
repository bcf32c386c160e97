// Checking a whole table file: SQLite's check of its storage, every record
// against the field definitions and its sort keys, the counts of every
// order against the records.
#include <climits>
#include <string>
#include <vector>

#include "EngineParts.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Format.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"

namespace vek::detail {

// Works from the storage upward: SQLite's own check, then one scan of the records that makes each
// sort key again from the record's bytes, then the record count, and last the ranges of the
// orders. The first mismatch ends the check with its reason, so later damage goes unreported. The
// table's scratch and lengths buffers are overwritten for each row.
bool CheckTable(TTableRec* rec) {
  Table* t = ReadyTable(rec);
  if (!t) return false;
  // The counts of the ranges reach the file only when a batch ends, so until then the file may lag
  // behind memory.
  if (t->batch.open) return Fail("the table cannot be checked while a batch is under way");
  if (!Resync(*t)) return false;
  {
    Stmt check;
    // The argument 1 stops SQLite at its first problem, so one step gives either "ok" or that
    // message.
    if (!check.Prepare(t->db, "PRAGMA integrity_check(1)")) return FailSqlite(t->db, t->path);
    Use q(check);
    if (sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t->db, t->path);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*q, 0));
    std::string said = text ? text : "";
    if (said != "ok") {
      for (char& c : said)
        if (c == '\n' || c == '\r') c = ' ';
      while (!said.empty() && (said.back() == ' ' || said.back() == '.')) said.pop_back();
      return Damaged(*t, "its storage does not pass SQLite's integrity check (" + said + ")");
    }
  }
  // Every record: its bytes match the fields, its key columns its values.
  const TFieldDefBlock& fields = *t->fieldDefs;
  const std::string sql = "SELECT id, " + t->dataColumn + KeyColumnList(*t);
  Stmt records;
  if (!records.Prepare(t->db, sql + " FROM vek_records")) return FailSqlite(t->db, t->path);
  int64_t held = 0;
  {
    Use q(records);
    int rc;
    std::vector<const char*> at(static_cast<std::size_t>(fields.Count));
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
      ++held;
      const int64_t id = sqlite3_column_int64(*q, 0);
      const std::string row = "the record in row " + std::to_string(id);
      if (id < 1 || id > UINT32_MAX) return Damaged(*t, "a row number is outside 1..4294967295");
      if (sqlite3_column_type(*q, 1) != SQLITE_BLOB) return Damaged(*t, row + " is unreadable");
      t->scratch.clear();
      if (!AppendRecord(*t, *q, 1, 2, t->scratch) || !CheckRecord(fields, t->scratch, t->lengths))
        return Damaged(*t, row + " does not match the field definitions");
      const char* data = t->scratch.data();
      std::size_t offset = 0;
      for (int f = 0; f < fields.Count; ++f) {
        at[static_cast<std::size_t>(f)] = data + offset;
        // A string takes 4 bytes beyond its length: one of length 5 at offset 0 puts the next
        // field at 9.
        offset += fields.Fields[f].Kind == fkString
                      ? 4 + static_cast<std::size_t>(t->lengths[static_cast<std::size_t>(f)])
                      : FieldValueSize(fields.Fields[f].Kind);
      }
      // Key k is result column k + 2, after the id and the data; keyFields counts fields from 1,
      // hence field - 1.
      for (std::size_t k = 0; k < t->keyFields.size(); ++k) {
        const int field = t->keyFields[k];
        const int type = sqlite3_column_type(*q, static_cast<int>(k) + 2);
        const KeyValue want = MakeKey(fields.Fields[field - 1].Kind, at[static_cast<std::size_t>(field - 1)]);
        const KeyValue have = ColumnKey(*q, static_cast<int>(k) + 2);
        // The type is tested apart from the value, so a NULL, text or real column fails whatever
        // ColumnKey makes of it.
        if ((type != SQLITE_INTEGER && type != SQLITE_BLOB) || CompareKeys({want}, {have}) != 0)
          return Damaged(*t, "the sort key of field " + std::to_string(field) + " in row " +
                                 std::to_string(id) + " does not match its value");
      }
    }
    // A read error also ends the loop, and must not pass for a wrong record count.
    if (rc != SQLITE_DONE) return FailSqlite(t->db, t->path);
  }
  if (held != t->count)
    return Damaged(*t, "its record count " + std::to_string(t->count) + " does not match the " +
                           std::to_string(held) + " records it holds");
  return CheckRanges(*t);
}

}  // namespace vek::detail
