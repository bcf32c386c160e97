// The conditions of a view inside the engine: read from the caller's list
// and checked, tested on a record's values, and given to SQLite as tests
// of the key columns of the records table.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Format.h"
#include "VekTypes.h"

namespace vek::detail {

struct Table;

// One condition, checked and with its value as a key.
struct Condition {
  int field = 0;  // 1-based
  TViewOp op = 0;
  TFieldKind kind = 0;
  KeyValue key;       // the value as the orders sort it
  std::string bytes;  // a string's or char's bytes, for contains and starts with
};

// Reads and checks the `count` conditions of VEKOpenView into `out`; false
// with the reason, which names the first bad condition.
bool ReadConditions(const Table& t, const TViewCondition* given, int32_t count, std::vector<Condition>& out);

// The pointers to each field's value in a record's bytes; false when the
// bytes are no record of the table's fields.
bool FieldsOf(Table& t, std::string_view data, std::vector<const char*>& at);

// Whether a value buffer of the condition's field satisfies it.
bool Holds(const Condition& c, const void* value);

// Whether a record, each field's value at at[f - 1], satisfies every condition.
template <typename At>
bool Matches(const std::vector<Condition>& conditions, const At& at) {
  for (const Condition& c : conditions)
    if (!Holds(c, at[static_cast<std::size_t>(c.field) - 1])) return false;
  return true;
}

// The most conditions one query has SQLite test. Their tests are joined by
// AND, which nests each one a level deeper: SQLite refuses an expression
// nested deeper than its limit (1000 by default, "Expression tree is too
// large") and a query with more parameters than its limit (999 in older
// builds); with this many neither is near.
inline constexpr std::size_t kMaxSqlConditions = 64;

// The conditions of a read of the records: those on fields with a key
// column, which SQLite tests there (inSql), and the others, which the
// engine tests on the records' stored bytes (onData). When more than
// kMaxSqlConditions are on key columns, the engine tests every condition
// itself on the whole records, stored bytes and key columns (whole).
struct ConditionSplit {
  std::vector<Condition> inSql, onData;
  bool whole = false;
};
ConditionSplit SplitByKeyColumn(const Table& t, const std::vector<Condition>& conditions);

// A condition on a key column as SQL over the column, which holds the
// field's sort key: the keys compare as the conditions do (integers before
// blobs, blobs bytewise), and a string's key is its bytes. The value is
// bound by BindConditionSql.
std::string ConditionSql(const Condition& c, int param);
// Binds c's own bytes, which must outlive the statement's use.
bool BindConditionSql(sqlite3_stmt* stmt, const Condition& c, int param);

// Finds, in the columns of a row that a read gives, the fields that the
// conditions the engine tests (split.onData) read, and no others: in the
// stored bytes the fields before the last of them are stepped over by
// their sizes; whole records are made from their stored bytes and key
// columns.
class FieldReader {
 public:
  FieldReader(Table& t, const ConditionSplit& split);
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // The columns the read must give for them, each after a comma ("" when
  // the engine tests none), and how many they are.
  std::string Columns() const;
  int ColumnCount() const;
  // Finds the fields in the row's columns from `column` on; false when they
  // do not make a record of the table's fields.
  bool Read(sqlite3_stmt* stmt, int column);
  // Whether the row read satisfies every condition the engine tests.
  bool Satisfied() const { return Matches(conditions_, at_); }

 private:
  Table& t_;
  const std::vector<Condition>& conditions_;
  bool whole_;
  int upTo_ = 0;
  std::vector<const char*> at_;
  std::string record_;  // a whole record's bytes
};

}  // namespace vek::detail
