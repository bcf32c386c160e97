// The table file's format: checks of the definition blocks, the SQL schema
// made from them, and the encoding of records and sort keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TableDef.h"
#include "VekTypes.h"

namespace vek {

// Marks a table file as ours (PRAGMA application_id: "VEKT") and the format
// version of its layout (PRAGMA user_version). Version 1 files have no range
// tables; version 2 files have them but keep a rollback journal, which lets
// one program at a time use the table. Version 3 files have the schema of
// version 2 and a write-ahead log, so that readers work beside a writer.
// Version 4 files add a group table per order over its range table, so that
// the first use of an order reads its groups, not all its ranges, and may
// keep each value once (RecordLayout): new files do, while files brought up
// from earlier versions keep every value in the record's bytes as before.
// Files of versions 1 to 3 are brought to version 4 when first opened for
// writing; a version 2 or 3 file that can only be read is read as it is.
constexpr int32_t kApplicationId = 0x56454B54;
constexpr int32_t kFormatVersion = 4;
constexpr int32_t kFormatVersion3 = 3;
constexpr int32_t kFormatVersion2 = 2;
constexpr int32_t kFormatVersion1 = 1;

// The SQL that creates a table file's schema, in order. The records table
// holds the record's bytes and one sort-key column per field used by an
// index: in the full layout the bytes column `data` holds every value; in
// the compact one (version 4) the column `rest` holds the values the key
// columns do not give back (see RecordLayout);
// one SQLite index per table index orders the records by its key columns
// and row id. Then one range table per order (0 = the order of adding):
// a row per range of consecutive positions of that order, holding the
// range's lower boundary (the key columns and row id of its first entry)
// and how many records it holds. The first range of an order has no lower
// boundary: its row has lo = 0 and zeros for the key columns and row id;
// every other row has lo = 1, so the rows sort in the order of the ranges.
// Last, one group table per order, of the same columns: a row per group of
// consecutive ranges (about 128), holding the lower boundary of its first
// range (lo = 0 and zeros for the first group) and how many records its
// ranges hold together. The ranges of a group are those of the range table
// from its boundary up to the next group's.
struct Schema {
  std::vector<int> keyFields;       // fields with a key column, ascending
  bool compact = true;              // the layout of the records table's bytes
  std::string dataColumn;           // the name of its bytes column
  std::vector<std::string> create;  // CREATE statements: tables, indexes, range tables, group tables
  std::size_t version1Count = 0;    // how many of them a version 1 file has (the first ones)
  std::size_t version3Count = 0;    // how many of them a version 2 or 3 file has (the first ones)
};
Schema MakeSchema(const TFieldDefBlock& fields, const TIndexDefBlock& indexes, bool compact = true);
// Whether the CREATE statements a file's sqlite_schema holds (`stored`, in
// any order: VACUUM writes the tables first, then the indexes) are exactly
// `create`, each once, beside at most the statistics tables that SQLite's
// ANALYZE makes (sqlite_stat1, sqlite_stat4), which only guide its choice
// of plans. A table or index added, or a column changed, makes them differ.
bool SchemaMatches(std::vector<std::string> stored, std::vector<std::string> create);
// Whether a CREATE statement of sqlite_schema makes one of those statistics
// tables.
bool IsStatisticsTable(std::string_view sql);
std::string DataColumn(bool compact);  // "rest" or "data"
std::string KeyColumn(int field);      // "k<field>"
std::string IndexName(int index);      // "vek_ix<index>"
std::string RangeTable(int index);     // "vek_ranges<index>"
std::string GroupTable(int index);     // "vek_groups<index>"
// The bytes a definition block takes in vek_meta: its count byte and that
// many records.
inline int StoredSize(const TFieldDefBlock& fields) {
  return static_cast<int>(1 + fields.Count * sizeof(TFieldDefRec));
}
inline int StoredSize(const TIndexDefBlock& indexes) {
  return static_cast<int>(1 + indexes.Count * sizeof(TIndexDefRec));
}
// The INSERT of the first range's row of order `index`, counting no records.
std::string FirstRangeRow(const TIndexDefBlock& indexes, int index);
// The same for the first group's row.
std::string FirstGroupRow(const TIndexDefBlock& indexes, int index);

// The bytes of a record: every value in field order, fixed-size values as
// stored in their buffers, strings as a 32-bit length and their bytes.
// Returns false for a null buffer or a string buffer with a negative
// length, and then `why` (if given) says which.
bool EncodeRecord(const TFieldDefBlock& fields, void* const* values, std::string& out,
                  std::string* why = nullptr);
// Checks that `data` holds exactly one record of these fields; on success
// fills `stringLengths` (one entry per field, 0 for non-strings).
bool CheckRecord(const TFieldDefBlock& fields, std::string_view data, std::vector<int32_t>& stringLengths);

// A key column's value as SQLite gives it, without a copy: an integer, bytes
// (a blob), or neither (a damaged file).
struct KeyRef {
  enum Type : uint8_t { kInteger, kBlob, kOther } type = kOther;
  int64_t integer = 0;
  std::string_view bytes;
};

// How a table's records are kept in its records table. In the full layout
// the bytes column holds the record's bytes (EncodeRecord) and the key
// columns repeat the key fields' values. In the compact layout it holds the
// fields in order less those a key column gives back: a key field of a type
// whose sort key is its value (strings, integers of every size) takes no
// bytes; one of a type whose key may lose something (single, double: -0.0
// and the payload of a NaN; boolean: a byte other than 0 and 1) takes one
// byte, 0 when its key gives it back exactly, else 1 and the value's bytes.
class RecordLayout {
 public:
  RecordLayout() = default;
  RecordLayout(const TFieldDefBlock& fields, const std::vector<int>& keyFields, bool compact);
  bool Compact() const { return compact_; }
  // The stored bytes of a record from its bytes (which CheckRecord passed).
  // Returns `full` itself in the full layout, else `out` filled.
  std::string_view Store(std::string_view full, std::string& out) const;
  // Appends the record's bytes made from its stored bytes and its key
  // columns (keys[k] for keyFields[k]); false when they do not make a
  // record of the fields.
  bool Load(std::string_view stored, const KeyRef* keys, std::string& out) const;
  // Points at[f] at the value of each field f < upTo whose bytes are in
  // `stored` as in a record (every field in the full layout; those without
  // a key column in the compact one), null for the others; false when the
  // bytes do not hold that many fields.
  bool Locate(std::string_view stored, int upTo, std::vector<const char*>& at) const;

 private:
  enum class Form : uint8_t { kInline, kFromKey, kMarked };
  bool compact_ = false;
  std::vector<TFieldKind> kinds_;
  std::vector<Form> forms_;
  std::vector<std::size_t> slots_;  // a key field's place in keyFields
};

// A sort key value: an integer whose signed order is the value's order, or
// bytes compared bytewise with the shorter first on a common prefix (as
// SQLite compares integers and blobs).
struct KeyValue {
  bool isBlob = false;
  int64_t integer = 0;
  std::string bytes;
};
KeyValue MakeKey(TFieldKind kind, const void* buffer);
int CompareKeys(const std::vector<KeyValue>& a, const std::vector<KeyValue>& b);

}  // namespace vek
