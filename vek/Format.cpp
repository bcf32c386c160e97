/*
 * Defines how a table is laid out in SQLite and converts records between the caller's buffers, the
 * full record bytes and the stored row. EncodeRecord joins the field values into full bytes,
 * MakeKey turns a value into an integer or blob that SQLite sorts in the field's order, and in a
 * compact table RecordLayout leaves out of the row what the key columns can give back. ValueOfKey
 * and ExactOfKey undo MakeKey for that purpose, so a change to one side must be matched on the
 * other, or stored records come back altered.
 */
#include "Format.h"

#include <algorithm>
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
  // -0.0 compares equal to 0, so both zeros leave here with the bits of +0.0 and get one key.
  if (d == 0) d = 0.0;
  uint64_t bits = LoadValue<uint64_t>(&d);
  // Among negative doubles a larger magnitude has larger bits, so they are inverted; the others
  // get the top bit and sort above them. Flipping the top bit then turns unsigned order into
  // signed order. 1.0 (0x3FF0000000000000) keeps its bits as its key, while -1.0
  // (0xBFF0000000000000) becomes 0xC00FFFFFFFFFFFFF, a negative number.
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);  // unsigned order
  return static_cast<int64_t>(bits ^ (uint64_t{1} << 63));   // +inf maps below INT64_MAX
}

// The double whose DoubleKey is `key` (a NaN's key gives one NaN).
double DoubleOfKey(int64_t key) {
  // Undoes the two steps of DoubleKey in reverse: after the flip a set top bit means the double
  // was not negative, so only that bit is cleared; otherwise all bits are inverted back.
  const uint64_t u = static_cast<uint64_t>(key) ^ (uint64_t{1} << 63);
  const uint64_t bits = (u >> 63) ? u & ~(uint64_t{1} << 63) : ~u;
  return LoadValue<double>(&bits);
}

// Writes the value of a field of a type that may lose something in its key
// (single, double, boolean) from its key into `out`; false when the key
// cannot be one of that type.
bool ValueOfKey(TFieldKind kind, int64_t key, char* out) {
  switch (kind) {
    // The key was made from the float widened to double, which is exact, so narrowing loses
    // nothing but the sign of a zero and the bits of a NaN.
    case fkSingle: StoreValue(out, static_cast<float>(DoubleOfKey(key))); return true;
    case fkDouble: StoreValue(out, DoubleOfKey(key)); return true;
    case fkBoolean:
      // MakeKey writes 1 for every nonzero byte, so a boolean stored as 2 comes back as 1; Store
      // notices the difference and keeps the byte itself.
      if (key != 0 && key != 1) return false;
      StoreValue(out, static_cast<uint8_t>(key));
      return true;
    default: return false;
  }
}

// Writes the value of a field whose key is its value from its key column
// into `out`; false when the key does not fit the type.
bool ExactOfKey(TFieldKind kind, const KeyRef& key, std::string& out) {
  if (kind == fkString) {
    // The length in front of a string is a signed 32-bit number, so a longer blob cannot be a
    // string's key.
    if (key.type != KeyRef::kBlob || key.bytes.size() > INT32_MAX) return false;
    char length[4];
    StoreValue(length, static_cast<int32_t>(key.bytes.size()));
    out.append(length, 4);
    out.append(key.bytes.data(), key.bytes.size());
    return true;
  }
  if (key.type != KeyRef::kInteger) return false;
  const int64_t v = key.integer;
  char bytes[8];
  // An SQLite integer can be any 64-bit number. Without the range check a damaged key would be cut
  // down to a different value: 300 in a byte field would come back as 44.
  auto fits = [&](int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
  switch (kind) {
    case fkChar:
    case fkByte:
      if (!fits(0, UINT8_MAX)) return false;
      StoreValue(bytes, static_cast<uint8_t>(v));
      break;
    case fkShort:
      if (!fits(INT16_MIN, INT16_MAX)) return false;
      StoreValue(bytes, static_cast<int16_t>(v));
      break;
    case fkLong:
      if (!fits(INT32_MIN, INT32_MAX)) return false;
      StoreValue(bytes, static_cast<int32_t>(v));
      break;
    case fkWord:
      if (!fits(0, UINT16_MAX)) return false;
      StoreValue(bytes, static_cast<uint16_t>(v));
      break;
    case fkLongWord:
      if (!fits(0, UINT32_MAX)) return false;
      StoreValue(bytes, static_cast<uint32_t>(v));
      break;
    case fkInt64: StoreValue(bytes, v); break;
    // MakeKey flips the top bit so that unsigned order survives in a signed column: 0 is kept as
    // INT64_MIN and 2^63 as 0. The same flip restores the value.
    case fkUInt64: StoreValue(bytes, static_cast<uint64_t>(v) ^ (uint64_t{1} << 63)); break;
    default: return false;
  }
  out.append(bytes, FieldValueSize(kind));
  return true;
}

// Whether a key field's value is given back by its key column alone.
bool KeyIsValue(TFieldKind kind) { return kind != fkSingle && kind != fkDouble && kind != fkBoolean; }

// The size of the value of a field of this kind at `at` in `data`, or 0
// when the bytes do not hold one.
std::size_t ValueSizeAt(TFieldKind kind, std::string_view data, std::size_t at) {
  if (kind != fkString) {
    const std::size_t size = FieldValueSize(kind);
    // Callers keep at no larger than data.size(), so the subtraction cannot wrap. 0 is free to
    // mean failure because even an empty string takes 4 bytes.
    return data.size() - at < size ? 0 : size;
  }
  if (data.size() - at < 4) return 0;
  const int32_t length = LoadValue<int32_t>(data.data() + at);
  // The sign is tested before the cast, which would turn a negative length into a huge one.
  if (length < 0 || data.size() - at - 4 < static_cast<std::size_t>(length)) return 0;
  return 4 + static_cast<std::size_t>(length);
}

// Sets *why, when asked, and returns false.
bool Broken(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace

// These names go into the CREATE statements that SchemaMatches compares as text, so changing one
// makes existing tables fail the match. Fields and indexes count from 1; range and group tables
// also exist for order 0, which has no key fields.
std::string KeyColumn(int field) { return "k" + std::to_string(field); }
std::string IndexName(int index) { return "vek_ix" + std::to_string(index); }
std::string RangeTable(int index) { return "vek_ranges" + std::to_string(index); }
std::string DataColumn(bool compact) { return compact ? "rest" : "data"; }
std::string GroupTable(int index) { return "vek_groups" + std::to_string(index); }

namespace {

// For index 1 on fields 2 and 5 the range table's row is INSERT INTO vek_ranges1(lo, k2, k5, id,
// n) VALUES(0, 0, 0, 0, 0).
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
  // The key columns have no declared type, so SQLite keeps integers and blobs as they are given,
  // without conversion.
  if (index > 0)
    for (int field : IndexKeyFields(indexes.Indexes[index - 1])) sql += ", " + KeyColumn(field) + " NOT NULL";
  // The primary key holds every column but n, and WITHOUT ROWID stores the rows in that key's
  // order. Order 0 has just lo and id in its key.
  return sql + ", id INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(" + columns + ")) WITHOUT ROWID";
}

}  // namespace

std::string FirstRangeRow(const TIndexDefBlock& indexes, int index) {
  return FirstRow(RangeTable(index), indexes, index);
}

std::string FirstGroupRow(const TIndexDefBlock& indexes, int index) {
  return FirstRow(GroupTable(index), indexes, index);
}

Schema MakeSchema(const TFieldDefBlock& fields, const TIndexDefBlock& indexes, bool compact) {
  Schema schema;
  schema.compact = compact;
  schema.dataColumn = DataColumn(compact);
  // One entry more than there are fields, since field numbers start at 1 and entry 0 stays unused.
  std::vector<bool> used(static_cast<std::size_t>(fields.Count) + 1, false);
  for (int i = 0; i < indexes.Count; ++i)
    for (int field : IndexKeyFields(indexes.Indexes[i])) used[static_cast<std::size_t>(field)] = true;
  std::string records =
      "CREATE TABLE vek_records(id INTEGER PRIMARY KEY, " + schema.dataColumn + " BLOB NOT NULL";
  for (int f = 1; f <= fields.Count; ++f) {
    // A field gets one key column however many indexes use it. With indexes on (3, 1) and (3),
    // keyFields is {1, 3} and the columns are k1 and k3; RecordLayout's slots are positions in
    // this ascending list.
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
    // Here the fields keep the order of the index definition, which decides the sort. SQLite ends
    // each index entry with the rowid, so records with equal keys follow each other by id.
    for (int field : IndexKeyFields(indexes.Indexes[i - 1])) {
      if (!first) sql += ", ";
      sql += KeyColumn(field);
      first = false;
    }
    schema.create.push_back(sql + ")");
  }
  // Both counts are lengths of a prefix of create, so the order of the groups matters: meta,
  // records and indexes, then range tables, then group tables. With 2 indexes version1Count is 4,
  // version3Count is 7 and create ends with 10 statements. A statement inserted further up would
  // shift what the counts cover.
  schema.version1Count = schema.create.size();
  for (int i = 0; i <= indexes.Count; ++i) schema.create.push_back(CountTable(RangeTable(i), indexes, i));
  schema.version3Count = schema.create.size();
  for (int i = 0; i <= indexes.Count; ++i) schema.create.push_back(CountTable(GroupTable(i), indexes, i));
  return schema;
}

bool IsStatisticsTable(std::string_view sql) {
  // The text has to be exactly what SQLite itself records for the tables that ANALYZE creates.
  return sql == "CREATE TABLE sqlite_stat1(tbl,idx,stat)" ||
         sql == "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)";
}

// Both lists are copies, since they are sorted and trimmed here. Sorting makes the order of the
// statements irrelevant, but each text must match to the character, spaces included.
bool SchemaMatches(std::vector<std::string> stored, std::vector<std::string> create) {
  // No statement twice, a statistics table no more than the others.
  std::sort(stored.begin(), stored.end());
  if (std::adjacent_find(stored.begin(), stored.end()) != stored.end()) return false;
  std::erase_if(stored, [](const std::string& sql) { return IsStatisticsTable(sql); });
  std::sort(create.begin(), create.end());
  return stored == create;
}

bool EncodeRecord(const TFieldDefBlock& fields, void* const* values, std::string& out, std::string* why) {
  out.clear();
  for (int i = 0; i < fields.Count; ++i) {
    const TFieldKind kind = fields.Fields[i].Kind;
    const char* buffer = static_cast<const char*>(values[i]);
    // On a failure out keeps the fields before the bad one, so it is of use only after true.
    if (!buffer) return Broken(why, "field " + std::to_string(i + 1) + " has no value (its buffer is null)");
    if (kind == fkString) {
      const int32_t length = LoadValue<int32_t>(buffer);
      if (length < 0)
        return Broken(why, "the string of field " + std::to_string(i + 1) + " has a negative length (" +
                               std::to_string(length) + ")");
      // The length goes in with the string, and no separators are needed: a 4-byte integer
      // followed by "ab" makes 4 + 4 + 2 = 10 bytes. The caller's buffer must really hold length
      // bytes after the first 4, which cannot be tested here.
      out.append(buffer, 4 + static_cast<std::size_t>(length));
    } else {
      out.append(buffer, FieldValueSize(kind));
    }
  }
  return true;
}

bool CheckRecord(const TFieldDefBlock& fields, std::string_view data, std::vector<int32_t>& stringLengths) {
  // Fields that are not strings keep the length 0.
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
  // Bytes left over after the last field make the record invalid, just as missing ones do.
  return at == data.size();
}

RecordLayout::RecordLayout(const TFieldDefBlock& fields, const std::vector<int>& keyFields, bool compact)
    : compact_(compact) {
  for (int f = 1; f <= fields.Count; ++f) {
    const TFieldKind kind = fields.Fields[f - 1].Kind;
    kinds_.push_back(kind);
    const auto key = std::find(keyFields.begin(), keyFields.end(), f);
    // A field without a key column gets keyFields.size(), one past the last slot. It is not used
    // as an index, because such a field is stored inline.
    slots_.push_back(static_cast<std::size_t>(key - keyFields.begin()));
    if (!compact || key == keyFields.end())
      forms_.push_back(Form::kInline);
    else
      forms_.push_back(KeyIsValue(kind) ? Form::kFromKey : Form::kMarked);
  }
}

std::string_view RecordLayout::Store(std::string_view full, std::string& out) const {
  // The view returned points into full here and into out below, so it lasts only as long as the
  // one it came from, and out must not be changed while it is in use.
  if (!compact_) return full;
  out.clear();
  std::size_t at = 0;
  char back[8];
  for (std::size_t f = 0; f < forms_.size(); ++f) {
    // full has to be a valid record: a size of 0 is not treated as an error here, unlike in Load.
    const std::size_t size = ValueSizeAt(kinds_[f], full, at);
    const char* value = full.data() + at;
    at += size;
    switch (forms_[f]) {
      case Form::kInline: out.append(value, size); break;
      case Form::kFromKey: break;
      case Form::kMarked:
        // The value is rebuilt from its key and compared byte by byte, as equal numbers may differ
        // in bits. A double 1.5 comes back the same and takes just the mark 0; -0.0 comes back as
        // +0.0, so it takes the mark 1 and its 8 bytes.
        if (ValueOfKey(kinds_[f], MakeKey(kinds_[f], value).integer, back) &&
            std::memcmp(back, value, size) == 0) {
          out.push_back('\0');
        } else {
          out.push_back('\1');
          out.append(value, size);
        }
        break;
    }
  }
  return out;
}

bool RecordLayout::Load(std::string_view stored, const KeyRef* keys, std::string& out) const {
  // The fields are appended to out, which is not cleared first and holds part of a record after a
  // failure. keys must follow the order of the keyFields given to the constructor.
  std::size_t at = 0;
  for (std::size_t f = 0; f < forms_.size(); ++f) {
    const TFieldKind kind = kinds_[f];
    switch (forms_[f]) {
      case Form::kInline: {
        const std::size_t size = ValueSizeAt(kind, stored, at);
        if (size == 0) return false;
        out.append(stored.data() + at, size);
        at += size;
        break;
      }
      case Form::kFromKey:
        if (!ExactOfKey(kind, keys[slots_[f]], out)) return false;
        break;
      case Form::kMarked: {
        if (at == stored.size()) return false;
        const char mark = stored[at++];
        const std::size_t size = FieldValueSize(kind);
        if (mark == 1) {
          if (stored.size() - at < size) return false;
          out.append(stored.data() + at, size);
          at += size;
        } else {
          char value[8];
          const KeyRef& key = keys[slots_[f]];
          // A mark other than 0 or 1 means the row is damaged, and so does a key of the wrong type
          // or outside the type's values.
          if (mark != 0 || key.type != KeyRef::kInteger || !ValueOfKey(kind, key.integer, value))
            return false;
          out.append(value, size);
        }
        break;
      }
    }
  }
  // As in CheckRecord, the stored bytes must be used up exactly.
  return at == stored.size();
}

bool RecordLayout::Locate(std::string_view stored, int upTo, std::vector<const char*>& at) const {
  at.resize(forms_.size());  // once: this runs for every record a view reads
  std::size_t offset = 0;
  // Entries from upTo on are not touched and may hold pointers from an earlier call, so only those
  // before it may be read. The pointers lead into stored and last no longer than it does.
  for (std::size_t f = 0; f < forms_.size() && static_cast<int>(f) < upTo; ++f) {
    at[f] = nullptr;
    std::size_t size = 0;
    switch (forms_[f]) {
      case Form::kInline:
        size = ValueSizeAt(kinds_[f], stored, offset);
        if (size == 0) return false;
        at[f] = stored.data() + offset;
        break;
      // The pointer stays null for a field whose value comes from its key column.
      case Form::kFromKey: break;
      case Form::kMarked:
        if (offset == stored.size() || (stored[offset] != 0 && stored[offset] != 1)) return false;
        // A marked field is stepped over with its pointer left null, even when its bytes follow
        // the mark; its size is still needed to find the next field.
        size = stored[offset] == 1 ? 1 + FieldValueSize(kinds_[f]) : 1;
        if (stored.size() - offset < size) return false;
        break;
    }
    offset += size;
  }
  return true;
}

KeyValue MakeKey(TFieldKind kind, const void* buffer) {
  KeyValue key;
  switch (kind) {
    case fkString: {
      const int32_t length = LoadValue<int32_t>(buffer);
      key.isBlob = true;
      // An empty string becomes an empty blob, which is not NULL and sorts before every other
      // string.
      if (length > 0)
        key.bytes.assign(static_cast<const char*>(buffer) + 4, static_cast<std::size_t>(length));
      break;
    }
    case fkChar:
    // Characters are read as unsigned bytes, so 200 sorts after 100 rather than as a negative
    // number.
    case fkByte: key.integer = LoadValue<uint8_t>(buffer); break;
    case fkShort: key.integer = LoadValue<int16_t>(buffer); break;
    case fkLong: key.integer = LoadValue<int32_t>(buffer); break;
    case fkInt64: key.integer = LoadValue<int64_t>(buffer); break;
    case fkWord: key.integer = LoadValue<uint16_t>(buffer); break;
    case fkLongWord: key.integer = LoadValue<uint32_t>(buffer); break;
    case fkUInt64:
      key.integer = static_cast<int64_t>(LoadValue<uint64_t>(buffer) ^ (uint64_t{1} << 63));
      break;
    // Widening a float to double is exact, so singles share the doubles' key order.
    case fkSingle: key.integer = DoubleKey(static_cast<double>(LoadValue<float>(buffer))); break;
    case fkDouble: key.integer = DoubleKey(LoadValue<double>(buffer)); break;
    case fkBoolean: key.integer = LoadValue<uint8_t>(buffer) != 0 ? 1 : 0; break;
    default: break;
  }
  return key;
}

int CompareKeys(const std::vector<KeyValue>& a, const std::vector<KeyValue>& b) {
  // The result must agree with how SQLite sorts the key columns, or positions worked out here
  // would not fit the indexes.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const KeyValue& x = a[i];
    const KeyValue& y = b[i];
    if (x.isBlob != y.isBlob) return x.isBlob ? 1 : -1;  // integers before blobs, as in SQLite
    if (!x.isBlob) {
      if (x.integer != y.integer) return x.integer < y.integer ? -1 : 1;
      continue;
    }
    // compare treats characters as unsigned bytes and puts a prefix first, so "ab" comes before
    // "abc", as SQLite orders blobs.
    const int c = x.bytes.compare(y.bytes);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // When all shared parts are equal the shorter key is the smaller: (5) comes before (5, 1).
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace vek
