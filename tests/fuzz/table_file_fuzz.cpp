// Fuzzes the engine's reading of a table file. The input is either a whole
// file (raw bytes; files of the earlier format are brought up to date on
// open) or a recipe for a SQLite database shaped like a table file:
// definition blobs, a stored record count, record rows with arbitrary bytes
// and sort keys of any SQLite type, and range rows with counts and
// boundaries of any SQLite type. Opening must refuse the file or
// give a table in which every position of every order can be asked for
// safely, and changes must not crash either.
//
// Built with clang -fsanitize=fuzzer,address,undefined (scripts/fuzz.sh).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Engine.h"
#include "FieldKinds.h"
#include "Format.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

// Reads the input front to back; past its end everything reads as zero.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U16() { return Byte() | static_cast<uint32_t>(Byte()) << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  std::string Bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string TempPath() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/vek_fuzz_" + std::to_string(getpid()) + ".vek";
  }();
  return path;
}

void RemoveFile(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Binds one value of the SQLite type the input chooses.
void BindAny(sqlite3_stmt* stmt, int column, Input& in) {
  switch (in.Byte() % 5) {
    case 0:
      sqlite3_bind_int64(stmt, column,
                         static_cast<int64_t>(static_cast<uint64_t>(in.U32()) << (in.Byte() % 33)));
      break;
    case 1: {
      const std::string bytes = in.Bytes(in.Byte() % 16);
      sqlite3_bind_blob(stmt, column, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      break;
    }
    case 2: {
      const std::string text = in.Bytes(in.Byte() % 16);
      sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case 3: sqlite3_bind_double(stmt, column, static_cast<double>(static_cast<int32_t>(in.U32())) / 7); break;
    default: sqlite3_bind_null(stmt, column); break;
  }
}

// A table file made from the recipe: compact definitions turned into the
// blocks, the schema they make (or a damaged one), and record rows.
void WriteRecipe(const std::string& path, Input& in) {
  auto fields = std::make_unique<TFieldDefBlock>();
  auto indexes = std::make_unique<TIndexDefBlock>();
  std::memset(fields.get(), 0, sizeof *fields);
  std::memset(indexes.get(), 0, sizeof *indexes);
  fields->Count = in.Byte() % 8;
  for (int i = 0; i < fields->Count; ++i) {
    fields->Fields[i].Kind = in.Byte() % 14;
    const std::string name = in.Bytes(in.Byte() % 4);
    std::memcpy(fields->Fields[i].Name, name.data(), name.size());
    if (name.empty()) fields->Fields[i].Name[0] = 'f';
  }
  indexes->Count = in.Byte() % 4;
  for (int i = 0; i < indexes->Count; ++i) {
    indexes->Indexes[i].Name[0] = 'i';
    const int keys = in.Byte() % 4;
    for (int k = 0; k < keys; ++k) indexes->Indexes[i].Keys[k] = in.Byte() % 9;
  }
  const uint8_t damage = in.Byte();
  const bool compact = (in.Byte() & 1) != 0;  // the records' layout: values of key fields once, or twice

  std::string fieldBlob(reinterpret_cast<const char*>(fields.get()),
                        1 + fields->Count * sizeof(TFieldDefRec));
  std::string indexBlob(reinterpret_cast<const char*>(indexes.get()),
                        1 + indexes->Count * sizeof(TIndexDefRec));
  if (damage & 1) fieldBlob.resize(in.Byte() % (fieldBlob.size() + 1));
  if (damage & 2) indexBlob[in.Byte() % indexBlob.size()] = static_cast<char>(in.Byte());
  if (damage & 4 && !fieldBlob.empty()) fieldBlob[in.U16() % fieldBlob.size()] = static_cast<char>(in.Byte());

  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Exec(db, "PRAGMA journal_mode=OFF");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "PRAGMA application_id=" +
               std::to_string(damage & 8 ? static_cast<int32_t>(in.U32()) : vek::kApplicationId));
  Exec(db, "PRAGMA user_version=" + std::to_string(damage & 16 ? in.Byte() : vek::kFormatVersion));
  Exec(db, "BEGIN");
  vek::Schema schema;
  const bool validDefs = ValidFieldDefs(*fields) && ValidIndexDefs(*indexes, fields->Count);
  if (validDefs) schema = vek::MakeSchema(*fields, *indexes, compact);
  if (!validDefs || (damage & 32)) {
    schema.keyFields = {1, 2};
    schema.compact = false;
    schema.dataColumn = "data";
    schema.create = {
        "CREATE TABLE vek_meta(id INTEGER PRIMARY KEY, field_defs BLOB NOT NULL, index_defs BLOB NOT NULL, "
        "record_count INTEGER NOT NULL)",
        "CREATE TABLE vek_records(id INTEGER PRIMARY KEY, data BLOB NOT NULL, k1, k2)",
        "CREATE INDEX vek_ix1 ON vek_records(k1)"};
  }
  for (const auto& sql : schema.create) Exec(db, sql);
  if (damage & 64) Exec(db, "CREATE VIEW v AS SELECT 1");

  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO vek_meta VALUES(?1, ?2, ?3, ?4)", -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, 1, damage & 128 ? 2 : 1);
  sqlite3_bind_blob(stmt, 2, fieldBlob.data(), static_cast<int>(fieldBlob.size()), SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 3, indexBlob.data(), static_cast<int>(indexBlob.size()), SQLITE_STATIC);
  const int rows = in.Byte() % 40;
  const uint8_t countMode = in.Byte() % 4;
  sqlite3_bind_int64(stmt, 4, countMode == 0 ? static_cast<int32_t>(in.U32()) : rows);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);

  const vek::RecordLayout layout =
      validDefs ? vek::RecordLayout(*fields, schema.keyFields, schema.compact) : vek::RecordLayout();
  std::string insert = "INSERT INTO vek_records(id, " + schema.dataColumn;
  std::string values = "?1, ?2";
  for (std::size_t k = 0; k < schema.keyFields.size(); ++k) {
    insert += ", " + vek::KeyColumn(schema.keyFields[k]);
    values += ", ?" + std::to_string(k + 3);
  }
  sqlite3_prepare_v2(db, (insert + ") VALUES(" + values + ")").c_str(), -1, &stmt, nullptr);
  for (int r = 0; r < rows; ++r) {
    const uint8_t how = in.Byte();
    sqlite3_bind_int64(stmt, 1, how & 1 ? static_cast<int64_t>(in.U32()) - 2 : r + 1);
    std::string data;
    if (how & 2) {
      data = in.Bytes(in.Byte() % 64);
    } else {
      // A well-formed record of the fields, with values from the input.
      for (int f = 0; f < fields->Count; ++f) {
        const TFieldKind kind = fields->Fields[f].Kind;
        if (kind == fkString) {
          const std::string s = in.Bytes(in.Byte() % 12);
          const auto n = static_cast<int32_t>(s.size());
          data.append(reinterpret_cast<const char*>(&n), 4).append(s);
        } else {
          std::string value = in.Bytes(FieldValueSize(kind));
          value.resize(FieldValueSize(kind), '\0');
          data += value;
        }
      }
      std::string stored;
      data = std::string(layout.Store(data, stored));
    }
    sqlite3_bind_blob(stmt, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    for (std::size_t k = 0; k < schema.keyFields.size(); ++k) BindAny(stmt, static_cast<int>(k) + 3, in);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);

  // The ranges of each order, then its groups: a first row counting the
  // records (or any number), then boundary rows of any values.
  const int orders = validDefs && !(damage & 32) ? indexes->Count + 1 : 0;
  for (int k = 0; k < orders; ++k) {
    const std::size_t keys = k == 0 ? 0 : IndexKeyFields(indexes->Indexes[k - 1]).size();
    for (const std::string& table : {vek::RangeTable(k), vek::GroupTable(k)}) {
      std::string sql = "INSERT INTO " + table + " VALUES(?1";
      for (std::size_t i = 0; i < keys + 2; ++i) sql += ", ?" + std::to_string(i + 2);
      sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &stmt, nullptr);
      const int extra = in.Byte() % 4;
      for (int r = 0; r <= extra; ++r) {
        const uint8_t how = in.Byte();
        sqlite3_bind_int(stmt, 1, r == 0 ? (how & 1 ? 1 : 0) : (how & 2 ? 0 : 1 + (how >> 7)));
        for (std::size_t i = 0; i < keys; ++i) {
          if (r == 0 && !(how & 4))
            sqlite3_bind_int(stmt, static_cast<int>(i) + 2, 0);
          else
            BindAny(stmt, static_cast<int>(i) + 2, in);
        }
        sqlite3_bind_int64(stmt, static_cast<int>(keys) + 2,
                           r == 0 ? 0 : static_cast<int64_t>(in.U32() % 64));
        if (how & 8)
          BindAny(stmt, static_cast<int>(keys) + 3, in);
        else
          sqlite3_bind_int64(stmt, static_cast<int>(keys) + 3, r == 0 && !(how & 16) ? rows : in.Byte() % 48);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
    }
  }
  Exec(db, "COMMIT");
  // A table file in use keeps a write-ahead log; most inputs open as such
  // a file, the rest take the path that brings a file up to date.
  if (in.Byte() % 4 != 1) Exec(db, "PRAGMA journal_mode=WAL");
  sqlite3_close(db);
}

// Asks for every position of every order (up to a bound) and checks what a
// successful read leaves in the buffers; then checks the file, finds a key,
// adds, puts, deletes, and does a batch.
void Exercise(TTableRec* t) {
  const TFieldDefBlock& fields = *t->FieldDefs;
  for (int index = 0; index <= t->IndexDefs->Count + 1; ++index) {
    const int32_t count = t->RecordCount;
    for (int32_t p = 0; p <= count + 1 && p <= 300; ++p) {
      if (!vek::Get(t, index, p, t->ReadBuffers, 0)) continue;
      if (p < 1 || p > count || index > t->IndexDefs->Count) __builtin_trap();  // must have been refused
      for (int f = 0; f < fields.Count; ++f) {
        const std::string text = FormatFieldValue(fields.Fields[f].Kind, t->ReadBuffers[f]);
        if (fields.Fields[f].Kind == fkString) {
          int32_t n;
          std::memcpy(&n, t->ReadBuffers[f], 4);
          if (n < 0 || static_cast<std::size_t>(n) != text.size()) __builtin_trap();
        }
      }
    }
  }
  vek::Check(t);
  void** values = AllocFieldValues(fields);
  for (int index = 1; index <= t->IndexDefs->Count; ++index) {
    int32_t position = -1;
    if (vek::Find(t, index, values, &position) && (position < 1 || position > t->RecordCount + 1))
      __builtin_trap();
  }
  const int32_t before = t->RecordCount;
  if (vek::Add(t, 0, values) && t->RecordCount != before + 1) __builtin_trap();
  for (int index = 0; index <= t->IndexDefs->Count; ++index)
    if (t->RecordCount > 0) vek::Get(t, index, t->RecordCount, t->ReadBuffers, 0);
  if (t->RecordCount > 0) vek::Put(t, t->IndexDefs->Count, t->RecordCount, values);
  if (t->RecordCount > 0) vek::Del(t, t->IndexDefs->Count, 1);
  if (vek::BeginBatch(t)) {
    vek::Add(t, 0, values);
    if (t->RecordCount > 1) vek::Del(t, 0, 1);
    vek::EndBatch(t, t->RecordCount % 2 == 0);
  }
  vek::Check(t);
  FreeFieldValues(values, fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = TempPath();
  RemoveFile(path);
  Input in(data, size);
  if (in.Byte() & 1) {
    const std::string bytes = in.Rest();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  } else {
    WriteRecipe(path, in);
  }
  if (TTableRec* t = vek::Open(path.c_str())) {
    Exercise(t);
    vek::Close(t);
  }
  RemoveFile(path);
  return 0;
}
