#include "Format.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "FieldKinds.h"
#include "ValueBytes.h"

namespace vek {

namespace {

// Maps a double to an integer with the same order: -inf < numbers < +inf <
// NaN, -0.0 equal to +0.0, every NaN equal.
int64_t DoubleKey(double d) {
  if (std::isnan(d)) return INT64_MAX;
  if (d == 0) d = 0.0;
  uint64_t bits = LoadValue<uint64_t>(&d);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);  // unsigned order
  return static_cast<int64_t>(bits ^ (uint64_t{1} << 63));   // +inf maps below INT64_MAX
}

// Sets *why, when asked, and returns false.
bool Broken(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace

std::string KeyColumn(int field) { return "k" + std::to_string(field); }
std::string IndexName(int index) { return "vek_ix" + std::to_string(index); }
std::string RangeTable(int index) { return "vek_ranges" + std::to_string(index); }
std::string GroupTable(int index) { return "vek_groups" + std::to_string(index); }

namespace {

std::string FirstRow(const std::string& table, const TIndexDefBlock& indexes, int index) {
  std::string columns = "lo", values = "0";
  if (index > 0)
    for (int field : IndexKeyFields(indexes.Indexes[index - 1])) {
      columns += ", " + KeyColumn(field);
      values += ", 0";
    }
  return "INSERT INTO " + table + "(" + columns + ", id, n) VALUES(" + values + ", 0, 0)";
}

// The CREATE of a range or group table of order `index`.
std::string CountTable(const std::string& table, const TIndexDefBlock& indexes, int index) {
  std::string columns = "lo";
  if (index > 0)
    for (int field : IndexKeyFields(indexes.Indexes[index - 1])) columns += ", " + KeyColumn(field);
  columns += ", id";
  std::string sql = "CREATE TABLE " + table + "(lo INTEGER NOT NULL";
  if (index > 0)
    for (int field : IndexKeyFields(indexes.Indexes[index - 1])) sql += ", " + KeyColumn(field) + " NOT NULL";
  return sql + ", id INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(" + columns + ")) WITHOUT ROWID";
}

}  // namespace

std::string FirstRangeRow(const TIndexDefBlock& indexes, int index) {
  return FirstRow(RangeTable(index), indexes, index);
}

std::string FirstGroupRow(const TIndexDefBlock& indexes, int index) {
  return FirstRow(GroupTable(index), indexes, index);
}

Schema MakeSchema(const TFieldDefBlock& fields, const TIndexDefBlock& indexes) {
  Schema schema;
  std::vector<bool> used(static_cast<std::size_t>(fields.Count) + 1, false);
  for (int i = 0; i < indexes.Count; ++i)
    for (int field : IndexKeyFields(indexes.Indexes[i])) used[static_cast<std::size_t>(field)] = true;
  std::string records = "CREATE TABLE vek_records(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (int f = 1; f <= fields.Count; ++f) {
    if (!used[static_cast<std::size_t>(f)]) continue;
    schema.keyFields.push_back(f);
    records += ", " + KeyColumn(f);
  }
  records += ")";
  schema.create.push_back(
      "CREATE TABLE vek_meta(id INTEGER PRIMARY KEY, field_defs BLOB NOT NULL, "
      "index_defs BLOB NOT NULL, record_count INTEGER NOT NULL)");
  schema.create.push_back(records);
  for (int i = 1; i <= indexes.Count; ++i) {
    std::string sql = "CREATE INDEX " + IndexName(i) + " ON vek_records(";
    bool first = true;
    for (int field : IndexKeyFields(indexes.Indexes[i - 1])) {
      if (!first) sql += ", ";
      sql += KeyColumn(field);
      first = false;
    }
    schema.create.push_back(sql + ")");
  }
  schema.version1Count = schema.create.size();
  for (int i = 0; i <= indexes.Count; ++i) schema.create.push_back(CountTable(RangeTable(i), indexes, i));
  schema.version3Count = schema.create.size();
  for (int i = 0; i <= indexes.Count; ++i) schema.create.push_back(CountTable(GroupTable(i), indexes, i));
  return schema;
}

bool EncodeRecord(const TFieldDefBlock& fields, void* const* values, std::string& out, std::string* why) {
  out.clear();
  for (int i = 0; i < fields.Count; ++i) {
    const TFieldKind kind = fields.Fields[i].Kind;
    const char* buffer = static_cast<const char*>(values[i]);
    if (!buffer) return Broken(why, "field " + std::to_string(i + 1) + " has no value (its buffer is null)");
    if (kind == fkString) {
      const int32_t length = LoadValue<int32_t>(buffer);
      if (length < 0)
        return Broken(why, "the string of field " + std::to_string(i + 1) + " has a negative length (" +
                               std::to_string(length) + ")");
      out.append(buffer, 4 + static_cast<std::size_t>(length));
    } else {
      out.append(buffer, FieldValueSize(kind));
    }
  }
  return true;
}

bool CheckRecord(const TFieldDefBlock& fields, std::string_view data, std::vector<int32_t>& stringLengths) {
  stringLengths.assign(fields.Count, 0);
  std::size_t at = 0;
  for (int i = 0; i < fields.Count; ++i) {
    const TFieldKind kind = fields.Fields[i].Kind;
    if (kind == fkString) {
      if (data.size() - at < 4) return false;
      const int32_t length = LoadValue<int32_t>(data.data() + at);
      if (length < 0 || data.size() - at - 4 < static_cast<std::size_t>(length)) return false;
      stringLengths[static_cast<std::size_t>(i)] = length;
      at += 4 + static_cast<std::size_t>(length);
    } else {
      const std::size_t size = FieldValueSize(kind);
      if (data.size() - at < size) return false;
      at += size;
    }
  }
  return at == data.size();
}

KeyValue MakeKey(TFieldKind kind, const void* buffer) {
  KeyValue key;
  switch (kind) {
    case fkString: {
      const int32_t length = LoadValue<int32_t>(buffer);
      key.isBlob = true;
      if (length > 0)
        key.bytes.assign(static_cast<const char*>(buffer) + 4, static_cast<std::size_t>(length));
      break;
    }
    case fkChar:
    case fkByte: key.integer = LoadValue<uint8_t>(buffer); break;
    case fkShort: key.integer = LoadValue<int16_t>(buffer); break;
    case fkLong: key.integer = LoadValue<int32_t>(buffer); break;
    case fkInt64: key.integer = LoadValue<int64_t>(buffer); break;
    case fkWord: key.integer = LoadValue<uint16_t>(buffer); break;
    case fkLongWord: key.integer = LoadValue<uint32_t>(buffer); break;
    case fkUInt64:
      key.integer = static_cast<int64_t>(LoadValue<uint64_t>(buffer) ^ (uint64_t{1} << 63));
      break;
    case fkSingle: key.integer = DoubleKey(static_cast<double>(LoadValue<float>(buffer))); break;
    case fkDouble: key.integer = DoubleKey(LoadValue<double>(buffer)); break;
    case fkBoolean: key.integer = LoadValue<uint8_t>(buffer) != 0 ? 1 : 0; break;
    default: break;
  }
  return key;
}

int CompareKeys(const std::vector<KeyValue>& a, const std::vector<KeyValue>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const KeyValue& x = a[i];
    const KeyValue& y = b[i];
    if (x.isBlob != y.isBlob) return x.isBlob ? 1 : -1;  // integers before blobs, as in SQLite
    if (!x.isBlob) {
      if (x.integer != y.integer) return x.integer < y.integer ? -1 : 1;
      continue;
    }
    const int c = x.bytes.compare(y.bytes);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace vek
