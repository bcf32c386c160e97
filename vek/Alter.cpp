// Changing a table's fields and indexes (VEKAlter).
//
// The table is opened as VEKOpen opens it, which takes its lock and checks
// it, and stays open until the change is over, so nobody else can open it
// in between. Two ways:
// - Only indexes (and names) change: in place, in one transaction of the
//   open table (AlterInPlace.cpp). Indexes whose number and key fields stay
//   are kept; the others are dropped and made anew with their ranges; a key
//   column that a new index needs is added and filled from the records'
//   bytes, one no index needs any more is dropped. The schema's rows are
//   then put in the order a new file of these definitions has, so that the
//   file is exactly what VEKCreate would have made of the same records.
// - Fields change: a new file is built beside the table (BuildFile) from
//   the records converted in the order of adding, with the same row ids,
//   and renamed over it.
#include "Alter.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Build.h"
#include "Bytes.h"
#include "Change.h"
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

namespace detail {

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

}  // namespace detail

namespace {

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
  FinalizeStatements(t);
  CloseDb(t.db);
}

// ------------------------------------------------------------------ rebuild

bool RebuildTable(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                  const int32_t* sources, AlterProgress& progress) {
  const TFieldDefBlock& oldFields = *t.fieldDefs;
  const Schema schema = MakeSchema(fields, indexes);
  const std::vector<int>& keyFields = schema.keyFields;
  const RecordLayout layout(fields, keyFields, schema.compact);
  const int64_t count = t.count;
  progress.SetTotal(indexes.Count > 0 ? 2 * count : count);
  if (!progress.Report(0, true)) return Fail(kAlterCancelled);

  struct stat st {};
  if (fstat(t.lockFd.Get(), &st) != 0) return Fail(SystemReason(errno, t.path, Access::kRead));
  Rebuild rebuild;
  rebuild.mode = st.st_mode;
  rebuild.indexing = [&](int built, int total) {
    progress.Report(count + (total > 0 ? count * built / total : 0), true);
  };
  rebuild.fill = [&](sqlite3* db, int64_t& written) {
    sqlite3_progress_handler(db, 4096, &AlterProgress::Handler, &progress);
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
        if ((n & 63) == 0 && !progress.Report(n)) return Fail(kAlterCancelled);
      }
      if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
    }
    if (n != count)
      return Damaged(t, "its record count " + std::to_string(count) + " does not match the " +
                            std::to_string(n) + " records it holds");
    if (!progress.Report(n, true)) return Fail(kAlterCancelled);
    written = n;
    // Everything is read: the old file is left to its lock alone, so that
    // nothing of its database is open when the new file takes its name.
    select.Finalize();
    ReleaseDb(t);
    return true;
  };
  return BuildFile(t.path, fields, indexes, &rebuild);
}

bool AlterTable(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes, const int32_t* sources,
                AlterProgress& progress) {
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
  if (progress.Cancelled()) Fail(kAlterCancelled);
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
    RollBack(t);  // the snapshot ends
    if (!Relock(t.lockFd.Get(), Lock::kAlone)) {
      Fail(LockReason(errno, t.path));
      Close(rec);
      return call.Result(false);
    }
  }
  AlterProgress report(progress, context);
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
