/*
 * Turns a caller's list of view conditions into checked ones and offers two ways of testing them:
 * on a record's bytes in memory, or as SQL over the key columns. ReadConditions checks the list
 * once, and the later steps rely on its result. SplitByKeyColumn then decides which conditions
 * SQLite tests, through ConditionSql and BindConditionSql, and which are left to FieldReader and
 * Holds. Both ways must give the same answer for a condition, since the split alone chooses
 * between them.
 */
#include "ViewConditions.h"

#include <algorithm>
#include <cstring>

#include "Conditions.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Sqlite.h"
#include "Table.h"

namespace vek::detail {

namespace {

const char* OpName(TViewOp op) {
  switch (op) {
    case voEqual: return "equal";
    case voNotEqual: return "not equal";
    case voLess: return "less than";
    case voLessOrEqual: return "at most";
    case voGreater: return "greater than";
    case voGreaterOrEqual: return "at least";
    case voContains: return "contains";
    case voStartsWith: return "starts with";
    case voIsEmpty: return "is empty";
    default: return "";
  }
}

// A string value is a 4-byte length followed by its bytes, copied out with memcpy because the
// buffer need not be aligned. A negative length counts as 0, as the cast would otherwise make it a
// huge size. The view points into the buffer.
std::string_view StringOf(const void* value) {
  int32_t length = 0;
  std::memcpy(&length, value, sizeof length);
  return {static_cast<const char*>(value) + 4, static_cast<std::size_t>(std::max(length, 0))};
}

}  // namespace

// Checks run in the order their results are needed: the field number before it indexes the
// definitions, the operator's range before its use with the field's kind. Conditions are appended
// to `out`, so those before a bad one stay there on failure.
bool ReadConditions(const Table& t, const TViewCondition* given, int32_t count, std::vector<Condition>& out) {
  if (count < 0) return Fail("the condition count is " + std::to_string(count) + ", below 0");
  if (count > 0 && !given) return Fail("no conditions were given");
  const TFieldDefBlock& fields = *t.fieldDefs;
  for (int32_t i = 0; i < count; ++i) {
    const TViewCondition& g = given[i];
    const std::string which = "condition " + std::to_string(i + 1) + ": ";
    if (g.Field < 1 || g.Field > fields.Count)
      return Fail(which + "field " + std::to_string(g.Field) + " is outside 1.." +
                  std::to_string(fields.Count));
    if (g.Reserved[0] != 0 || g.Reserved[1] != 0 || g.Reserved[2] != 0)
      return Fail(which + "its reserved bytes must be 0");
    const TFieldDefRec& def = fields.Fields[g.Field - 1];
    const std::string field = "field " + std::string(def.Name, strnlen(def.Name, VEK_NAME_SIZE));
    if (g.Op < 1 || g.Op > VEK_VIEW_OP_COUNT)
      return Fail(which + "the operator " + std::to_string(g.Op) + " is outside 1.." +
                  std::to_string(VEK_VIEW_OP_COUNT));
    if (!ViewOpApplies(g.Op, def.Kind))
      return Fail(which + OpName(g.Op) + " does not apply to " + field + ", " +
                  FieldKindWithArticle(def.Kind));
    Condition c;
    c.field = g.Field;
    c.op = g.Op;
    c.kind = def.Kind;
    // "Is empty" takes no value: the caller's pointer is not looked at, and the key and bytes keep
    // their defaults.
    if (g.Op != voIsEmpty) {
      if (!g.Value) return Fail(which + "no value was given for " + field);
      if (def.Kind == fkString) {
        int32_t length = 0;
        std::memcpy(&length, g.Value, sizeof length);
        if (length < 0)
          return Fail(which + "the value of " + field + " is a string with a negative length (" +
                      std::to_string(length) + ")");
        c.bytes.assign(static_cast<const char*>(g.Value) + 4, static_cast<std::size_t>(length));
      } else if (def.Kind == fkChar) {
        c.bytes.assign(static_cast<const char*>(g.Value), 1);
        // A char's value is one byte: it contains or starts with another
        // exactly when they are equal.
        if (c.op == voContains || c.op == voStartsWith) c.op = voEqual;
      }
      c.key = MakeKey(def.Kind, g.Value);
    }
    out.push_back(std::move(c));
  }
  return true;
}

// The lengths in `t.lengths` are used only after CheckRecord has accepted the bytes. The pointers
// lead into `data` and last as long as it does.
bool FieldsOf(Table& t, std::string_view data, std::vector<const char*>& at) {
  const TFieldDefBlock& fields = *t.fieldDefs;
  if (!CheckRecord(fields, data, t.lengths)) return false;
  at.resize(fields.Count);
  std::size_t offset = 0;
  for (int f = 0; f < fields.Count; ++f) {
    at[static_cast<std::size_t>(f)] = data.data() + offset;
    // A string takes its length prefix too: one of 5 bytes at offset 0 puts the next field at 9.
    offset += fields.Fields[f].Kind == fkString
                  ? 4 + static_cast<std::size_t>(t.lengths[static_cast<std::size_t>(f)])
                  : FieldValueSize(fields.Fields[f].Kind);
  }
  return true;
}

bool Holds(const Condition& c, const void* value) {
  if (c.op == voIsEmpty)
    return c.kind == fkString ? StringOf(value).empty() : *static_cast<const unsigned char*>(value) == 0;
  if (c.kind == fkString) {
    const std::string_view s = StringOf(value);
    if (c.op == voContains) return s.find(c.bytes) != std::string_view::npos;
    if (c.op == voStartsWith) return s.substr(0, c.bytes.size()) == c.bytes;
  }
  // Strings compare bytewise as unsigned chars, the way SQLite compares blobs; other kinds compare
  // by the integer key. "ab" against "abc" gives -1, so less, at most and not equal hold.
  int cmp;
  if (c.kind == fkString) {
    const int r = StringOf(value).compare(c.bytes);
    cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else {
    const int64_t k = MakeKey(c.kind, value).integer;
    cmp = k < c.key.integer ? -1 : (k > c.key.integer ? 1 : 0);
  }
  switch (c.op) {
    case voEqual: return cmp == 0;
    case voNotEqual: return cmp != 0;
    case voLess: return cmp < 0;
    case voLessOrEqual: return cmp <= 0;
    case voGreater: return cmp > 0;
    case voGreaterOrEqual: return cmp >= 0;
    default: return false;
  }
}

ConditionSplit SplitByKeyColumn(const Table& t, const std::vector<Condition>& conditions) {
  ConditionSplit split;
  for (const Condition& c : conditions)
    (std::find(t.keyFields.begin(), t.keyFields.end(), c.field) != t.keyFields.end() ? split.inSql
                                                                                     : split.onData)
        .push_back(c);
  // With 64 conditions on key columns SQLite still tests them; with 65 the whole list, in its
  // given order, goes to the engine and `inSql` is empty.
  if (split.inSql.size() > kMaxSqlConditions) {
    split.onData = conditions;
    split.inSql.clear();
    split.whole = true;
  }
  return split;
}

// The parameter is numbered, so "starts with" can name it three times and still be bound once.
std::string ConditionSql(const Condition& c, int param) {
  const std::string k = KeyColumn(c.field), p = "?" + std::to_string(param);
  switch (c.op) {
    case voIsEmpty: return k + " = " + p;
    case voContains: return "instr(" + k + ", " + p + ") > 0";
    // substr gives NULL for a length of 0.
    case voStartsWith:
      return "(length(" + p + ") = 0 OR substr(" + k + ", 1, length(" + p + ")) = " + p + ")";
    case voEqual: return k + " = " + p;
    case voNotEqual: return k + " <> " + p;
    case voLess: return k + " < " + p;
    case voLessOrEqual: return k + " <= " + p;
    case voGreater: return k + " > " + p;
    default: return k + " >= " + p;
  }
}

// An empty string is bound through a non-null pointer: a null one would bind NULL, and a
// comparison with NULL is never true.
bool BindConditionSql(sqlite3_stmt* stmt, const Condition& c, int param) {
  if (c.op == voIsEmpty)
    return (c.kind == fkString ? sqlite3_bind_blob64(stmt, param, "", 0, SQLITE_STATIC)
                               : sqlite3_bind_int64(stmt, param, 0)) == SQLITE_OK;
  if (c.kind == fkString && (c.op == voContains || c.op == voStartsWith))
    return sqlite3_bind_blob64(stmt, param, c.bytes.empty() ? "" : c.bytes.data(), c.bytes.size(),
                               SQLITE_STATIC) == SQLITE_OK;
  return BindKey(stmt, param, c.key);
}

// Keeps a reference to `split.onData`, so the split must outlive the reader. `upTo_` becomes the
// highest field number tested, 0 when there are none.
FieldReader::FieldReader(Table& t, const ConditionSplit& split)
    : t_(t), conditions_(split.onData), whole_(split.whole) {
  for (const Condition& c : conditions_) upTo_ = std::max(upTo_, c.field);
}

std::string FieldReader::Columns() const {
  if (conditions_.empty()) return "";
  return ", " + t_.dataColumn + (whole_ ? KeyColumnList(t_) : std::string());
}

int FieldReader::ColumnCount() const {
  if (conditions_.empty()) return 0;
  return 1 + (whole_ ? static_cast<int>(t_.keyFields.size()) : 0);
}

// Expects the columns as Columns() lists them, the key columns right after the bytes. Unless whole
// records are built in `record_`, the pointers found lead into SQLite's memory for the row, so
// Satisfied() must be called before the statement is stepped again.
bool FieldReader::Read(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return false;
  if (whole_) {
    record_.clear();
    return AppendRecord(t_, stmt, column, column + 1, record_) && FieldsOf(t_, record_, at_);
  }
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  return data && t_.layout.Locate(std::string_view(data, size), upTo_, at_);
}

}  // namespace vek::detail
