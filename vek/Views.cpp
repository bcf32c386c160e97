#include "Views.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>

#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Orders.h"
#include "Sqlite.h"
#include "Table.h"
#include "ViewConditions.h"

namespace vek::detail {

namespace {

constexpr std::size_t kChunk = 1024;     // the chunks a scan fills
constexpr std::size_t kMaxChunk = 2048;  // a chunk above this is split in two
constexpr std::size_t kMinChunk = 128;   // a chunk below this merges with a neighbour that has room
// A view that keeps fewer than one in this many records of the part of the
// order it reads holds their row ids; any other their positions.
constexpr int64_t kFewPlaces = 16;
// A view in an index order whose conditions need the records reads the
// table in row order first when the seeked part of the order holds at
// least one in this many of the records; else it looks each entry's record
// up.
constexpr int64_t kFewReadsThroughTable = 16;

// The read that vek_view_step reports to, from construction to
// destruction (also when the read fails or throws).
class StepScope {
 public:
  StepScope(Views::StepState& state, void* filler) : state_(state) {
    state_ = Views::StepState{filler, 0, false};
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  ~StepScope() { state_.filler = nullptr; }

 private:
  Views::StepState& state_;
};

}  // namespace

// ---------------------------------------------------------------- IdList

int64_t IdList::StartOf(std::size_t c) {
  return starts_.Of(c, chunks_.size(), [this](std::size_t i) { return chunks_[i].size(); });
}

std::size_t IdList::ChunkAt(int64_t pos) {
  return starts_.ChunkOf(pos, chunks_.size(), [this](std::size_t i) { return chunks_[i].size(); });
}

uint32_t IdList::At(int64_t pos) {
  const std::size_t c = ChunkAt(pos);
  return chunks_[c][static_cast<std::size_t>(pos - starts_[c])];
}

void IdList::Insert(int64_t pos, uint32_t id) {
  if (chunks_.empty()) {
    chunks_.emplace_back(1, id);
    starts_.Clear();
    size_ = 1;
    return;
  }
  const std::size_t c = pos >= size_ ? chunks_.size() - 1 : ChunkAt(pos);
  auto& chunk = chunks_[c];
  const auto offset = static_cast<std::ptrdiff_t>(pos - StartOf(c));
  chunk.insert(chunk.begin() + offset, id);
  if (chunk.size() > kMaxChunk) {
    const auto half = static_cast<std::ptrdiff_t>(chunk.size() / 2);
    std::vector<uint32_t> upper(chunk.begin() + half, chunk.end());
    chunk.erase(chunk.begin() + half, chunk.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
  }
  Invalidate(c + 1);
  ++size_;
}

void IdList::Erase(int64_t pos) {
  std::size_t c = ChunkAt(pos);
  auto& chunk = chunks_[c];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(pos - starts_[c]));
  --size_;
  if (chunk.size() < kMinChunk) {
    // Into the previous chunk, else take in the next one, when it fits.
    if (c > 0 && chunks_[c - 1].size() + chunk.size() <= kMaxChunk) {
      chunks_[c - 1].insert(chunks_[c - 1].end(), chunk.begin(), chunk.end());
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      --c;
    } else if (c + 1 < chunks_.size() && chunks_[c + 1].size() + chunk.size() <= kMaxChunk) {
      chunk.insert(chunk.end(), chunks_[c + 1].begin(), chunks_[c + 1].end());
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
    } else if (chunk.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      Invalidate(c);
      return;
    }
  }
  Invalidate(c + 1);
}

void IdList::PushBack(uint32_t id) {
  if (chunks_.empty() || chunks_.back().size() >= kChunk) {
    chunks_.emplace_back();
    chunks_.back().reserve(kChunk);
  }
  chunks_.back().push_back(id);
  Invalidate(chunks_.size() - 1);
  ++size_;
}

void IdList::Clear() {
  chunks_.clear();
  starts_.Clear();
  size_ = 0;
}

// ---------------------------------------------------------------- PositionList

namespace {

constexpr uint32_t kPlaceChunk = 1024;     // the chunks PushBack fills
constexpr uint32_t kMaxPlaceChunk = 2048;  // a chunk above this is split in two
constexpr uint32_t kMinPlaceChunk = 128;   // a chunk below this merges with a neighbour that has room

void PutVarint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

uint32_t GetVarint(const uint8_t* bytes, std::size_t& at) {
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = bytes[at++];
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

}  // namespace

int64_t PositionList::StartOf(std::size_t c) {
  return starts_.Of(c, chunks_.size(), [this](std::size_t i) { return chunks_[i].count; });
}

std::size_t PositionList::ChunkOf(int64_t index) {
  return starts_.ChunkOf(index, chunks_.size(), [this](std::size_t i) { return chunks_[i].count; });
}

std::size_t PositionList::ChunkFor(uint32_t position) const {
  return static_cast<std::size_t>(std::partition_point(chunks_.begin(), chunks_.end(),
                                                       [&](const Chunk& c) { return c.last < position; }) -
                                  chunks_.begin());
}

void PositionList::Decode(const Chunk& chunk, std::vector<uint32_t>& out) const {
  out.resize(chunk.count);
  std::size_t at = 0;
  uint32_t value = chunk.first;
  out[0] = value;
  for (uint32_t i = 1; i < chunk.count; ++i) out[i] = value += GetVarint(chunk.gaps.data(), at);
}

void PositionList::Encode(const uint32_t* at, std::size_t n, Chunk& chunk) {
  std::vector<uint8_t> gaps;
  gaps.reserve(n);
  for (std::size_t i = 1; i < n; ++i) PutVarint(gaps, at[i] - at[i - 1]);
  gaps.shrink_to_fit();
  chunk.first = at[0];
  chunk.last = at[n - 1];
  chunk.count = static_cast<uint32_t>(n);
  chunk.gaps = std::move(gaps);
}

void PositionList::Store(std::size_t c, const std::vector<uint32_t>& values) {
  const auto where = chunks_.begin() + static_cast<std::ptrdiff_t>(c);
  if (values.empty()) {
    chunks_.erase(where);
  } else if (values.size() > kMaxPlaceChunk) {
    const std::size_t half = values.size() / 2;
    Chunk upper;
    Encode(values.data() + half, values.size() - half, upper);
    Encode(values.data(), half, chunks_[c]);
    chunks_.insert(where + 1, std::move(upper));
  } else if (values.size() < kMinPlaceChunk && c + 1 < chunks_.size() &&
             values.size() + chunks_[c + 1].count <= kMaxPlaceChunk) {
    // Takes in the next chunk.
    std::vector<uint32_t> next;
    Decode(chunks_[c + 1], next);
    std::vector<uint32_t> both = values;
    both.insert(both.end(), next.begin(), next.end());
    Encode(both.data(), both.size(), chunks_[c]);
    chunks_.erase(where + 1);
  } else if (values.size() < kMinPlaceChunk && c > 0 &&
             values.size() + chunks_[c - 1].count <= kMaxPlaceChunk) {
    // Goes into the previous chunk.
    std::vector<uint32_t> both;
    Decode(chunks_[c - 1], both);
    both.insert(both.end(), values.begin(), values.end());
    Encode(both.data(), both.size(), chunks_[c - 1]);
    chunks_.erase(where);
    Invalidate(c - 1);
    return;
  } else {
    Encode(values.data(), values.size(), chunks_[c]);
  }
  Invalidate(c);
}

uint32_t PositionList::At(int64_t index) {
  const std::size_t c = ChunkOf(index);
  const Chunk& chunk = chunks_[c];
  const int64_t offset = index - starts_[c];
  if (!cursor_.valid || cursor_.chunk != c || cursor_.index > offset)
    cursor_ = Cursor{true, c, 0, 0, chunk.first};
  while (cursor_.index < offset) {
    cursor_.value += GetVarint(chunk.gaps.data(), cursor_.byte);
    ++cursor_.index;
  }
  return cursor_.value;
}

int64_t PositionList::CountBelow(uint32_t position) {
  const std::size_t c = ChunkFor(position);
  if (c == chunks_.size()) return size_;
  const Chunk& chunk = chunks_[c];
  int64_t n = 0;
  std::size_t at = 0;
  for (uint32_t value = chunk.first; value < position; value += GetVarint(chunk.gaps.data(), at)) ++n;
  return StartOf(c) + n;
}

bool PositionList::Insert(uint32_t position) {
  if (chunks_.empty()) {
    PushBack(position);
    return true;
  }
  const std::size_t c = std::min(ChunkFor(position), chunks_.size() - 1);
  Decode(chunks_[c], scratch_);
  const auto at = std::lower_bound(scratch_.begin(), scratch_.end(), position);
  if (at != scratch_.end() && *at == position) return false;
  scratch_.insert(at, position);
  Store(c, scratch_);
  ++size_;
  return true;
}

bool PositionList::Erase(uint32_t position) {
  const std::size_t c = ChunkFor(position);
  if (c == chunks_.size() || chunks_[c].first > position) return false;
  Decode(chunks_[c], scratch_);
  const auto at = std::lower_bound(scratch_.begin(), scratch_.end(), position);
  if (at == scratch_.end() || *at != position) return false;
  scratch_.erase(at);
  Store(c, scratch_);
  --size_;
  return true;
}

void PositionList::Shift(uint32_t from, int32_t by) {
  std::size_t c = ChunkFor(from);
  if (c == chunks_.size()) return;
  cursor_.valid = false;
  if (chunks_[c].first < from) {
    // The chunk where the move begins: one gap changes.
    Decode(chunks_[c], scratch_);
    for (uint32_t& v : scratch_)
      if (v >= from) v = static_cast<uint32_t>(static_cast<int64_t>(v) + by);
    Encode(scratch_.data(), scratch_.size(), chunks_[c]);
    ++c;
  }
  for (; c < chunks_.size(); ++c) {
    chunks_[c].first = static_cast<uint32_t>(static_cast<int64_t>(chunks_[c].first) + by);
    chunks_[c].last = static_cast<uint32_t>(static_cast<int64_t>(chunks_[c].last) + by);
  }
}

void PositionList::PushBack(uint32_t position) {
  if (chunks_.empty() || chunks_.back().count >= kPlaceChunk) {
    Trim();
    chunks_.push_back(Chunk{position, position, 1, {}});
    Invalidate(chunks_.size() - 1);
  } else {
    Chunk& chunk = chunks_.back();
    PutVarint(chunk.gaps, position - chunk.last);
    chunk.last = position;
    ++chunk.count;
    cursor_.valid = false;
  }
  ++size_;
}

void PositionList::Trim() {
  if (!chunks_.empty()) chunks_.back().gaps.shrink_to_fit();
}

void PositionList::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  starts_.Clear();
  size_ = 0;
  cursor_.valid = false;
}

// ---------------------------------------------------------------- views

View* Views::Find(int number) const {
  for (const auto& v : open)
    if (v->number == number) return v.get();
  return nullptr;
}

void Views::Refresh() {
  anyIds = std::any_of(open.begin(), open.end(), [](const auto& v) { return !v->slice; });
}

bool IsViewNumber(int32_t number) { return number >= VEK_FIRST_VIEW; }

namespace {

std::string ViewName(int number) { return "view " + std::to_string(number); }

// Two sort keys compared as CompareKeys compares them.
int CompareKey(const KeyValue& a, const KeyValue& b) {
  if (a.isBlob != b.isBlob) return a.isBlob ? 1 : -1;
  if (!a.isBlob) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
  const int c = a.bytes.compare(b.bytes);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The smallest key above every key that equals k: false when there is none.
bool Successor(KeyValue& k) {
  if (k.isBlob) {
    k.bytes.push_back('\0');
    return true;
  }
  if (k.integer == INT64_MAX) return false;
  ++k.integer;
  return true;
}

// The smallest key above every key that starts with the bytes of k: false
// when there is none (k is all 0xFF bytes).
bool PrefixSuccessor(KeyValue& k) {
  std::string& b = k.bytes;
  while (!b.empty() && static_cast<unsigned char>(b.back()) == 0xFF) b.pop_back();
  if (b.empty()) return false;
  b.back() = static_cast<char>(static_cast<unsigned char>(b.back()) + 1);
  return true;
}

// Splits the conditions into those a seek in the view's order answers and
// the rest.
void PlanSeek(Table& t, View& v) {
  const Order& order = *t.orders[static_cast<std::size_t>(v.index)];
  std::vector<bool> used(v.conditions.size(), false);
  std::size_t m = 0;
  for (; m < order.keyFields.size(); ++m) {
    bool found = false;
    for (std::size_t i = 0; i < v.conditions.size() && !found; ++i) {
      const Condition& c = v.conditions[i];
      if (used[i] || c.field != order.keyFields[m] || c.op != voEqual) continue;
      v.equal.push_back(c.key);
      used[i] = found = true;
    }
    if (!found) break;
  }
  if (m < order.keyFields.size()) {
    auto raiseFrom = [&](const KeyValue& k) {
      if (!v.hasFrom || CompareKey(k, v.from) > 0) v.from = k;
      v.hasFrom = true;
    };
    auto lowerBelow = [&](const KeyValue& k) {
      if (!v.hasBelow || CompareKey(k, v.below) < 0) v.below = k;
      v.hasBelow = true;
    };
    for (std::size_t i = 0; i < v.conditions.size(); ++i) {
      const Condition& c = v.conditions[i];
      if (used[i] || c.field != order.keyFields[m]) continue;
      KeyValue k = c.key;
      switch (c.op) {
        case voGreaterOrEqual: raiseFrom(k); break;
        case voGreater:
          if (Successor(k))
            raiseFrom(k);
          else
            v.none = true;
          break;
        case voLess: lowerBelow(k); break;
        case voLessOrEqual:
          if (Successor(k)) lowerBelow(k);
          break;
        case voStartsWith:
          if (c.kind != fkString) continue;
          raiseFrom(k);
          if (PrefixSuccessor(k)) lowerBelow(k);
          break;
        default: continue;
      }
      used[i] = true;
    }
    if (v.hasFrom && v.hasBelow && CompareKey(v.from, v.below) >= 0) v.none = true;
  }
  for (std::size_t i = 0; i < v.conditions.size(); ++i)
    if (!used[i]) v.rest.push_back(v.conditions[i]);
  v.slice = v.rest.empty();
}

// The positions (0-based) in the view's order between which the seek's
// records lie.
bool SeekBounds(Table& t, const View& v, int64_t& first, int64_t& end) {
  first = 0;
  end = t.count;
  if (v.none) {
    end = 0;
    return true;
  }
  if (v.index == 0) return true;
  std::vector<KeyValue> low = v.equal;
  if (v.hasFrom) low.push_back(v.from);
  if (!low.empty() && !PositionOfKey(t, v.index, low, first)) return false;
  std::vector<KeyValue> high = v.equal;
  bool bounded = false;
  if (v.hasBelow) {
    high.push_back(v.below);
    bounded = true;
  } else {
    // Past every entry with these equal keys.
    while (!high.empty() && !(bounded = Successor(high.back()))) high.pop_back();
  }
  if (bounded && !PositionOfKey(t, v.index, high, end)) return false;
  end = std::max(end, first);
  return true;
}

// The entry of row `member` in the view's order compared with `target`; the
// row of target.id itself compares equal (its stored keys may be new ones
// already).
bool CompareMember(Table& t, const View& v, uint32_t member, const Entry& target, int& result) {
  if (member == target.id || v.index == 0) {
    result = member < target.id ? -1 : (member > target.id ? 1 : 0);
    return true;
  }
  std::vector<KeyValue> columns;
  if (!ReadKeyColumns(t, member, columns)) return false;
  const Entry e = EntryOf(*t.orders[static_cast<std::size_t>(v.index)], columns, member);
  const int c = CompareKeys(e.key, target.key);
  result = c != 0 ? c : (e.id < target.id ? -1 : (e.id > target.id ? 1 : 0));
  return true;
}

// The 0-based position of the first id of the view not less than target.
bool LowerBound(Table& t, View& v, const Entry& target, int64_t& pos) {
  IdList& ids = v.ids;
  std::size_t lo = 0, hi = ids.ChunkCount();
  while (lo < hi) {  // the first chunk whose first id is not less than target
    const std::size_t mid = lo + (hi - lo) / 2;
    int c = 0;
    if (!CompareMember(t, v, ids.Chunk(mid).front(), target, c)) return false;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) {
    pos = 0;
    return true;
  }
  const std::size_t chunk = lo - 1;
  const std::vector<uint32_t>& ids1 = ids.Chunk(chunk);
  std::size_t a = 1, b = ids1.size();  // ids1[0] is less
  while (a < b) {
    const std::size_t mid = a + (b - a) / 2;
    int c = 0;
    if (!CompareMember(t, v, ids1[mid], target, c)) return false;
    if (c < 0)
      a = mid + 1;
    else
      b = mid;
  }
  pos = ids.StartOf(chunk) + static_cast<int64_t>(a);
  return true;
}

// The position of the id of entry e in the view; false when it is not there.
bool PositionOfId(Table& t, View& v, const Entry& e, int64_t& pos) {
  if (LowerBound(t, v, e, pos) && pos < v.ids.Size() && v.ids.At(pos) == e.id) return true;
  // Not where its keys say: look at every id before giving up.
  int64_t at = 0;
  for (std::size_t c = 0; c < v.ids.ChunkCount(); ++c)
    for (uint32_t id : v.ids.Chunk(c)) {
      if (id == e.id) {
        pos = at;
        return true;
      }
      ++at;
    }
  return false;
}

void Log(Table& t, const View& v, ViewMove::Kind kind, int64_t pos, uint32_t id = 0, int32_t by = 0) {
  if (t.batch.open) t.views.log.push_back(ViewMove{v.number, kind, by, pos, id});
}

// Counts entries of an order by one of the queries below, prepared on first
// use and again when the orders' definitions changed.
enum CountKind { kTiesBetween, kKeysBetween, kKeysBelow, kCountKinds };

bool CountEntries(Table& t, const Order& order, CountKind kind, const std::vector<KeyValue>* low,
                  const std::vector<KeyValue>& high, int64_t idFrom, int64_t idBelow, int64_t& n) {
  const std::size_t m = order.keyFields.size();
  std::string keys = "(", first = "(", second = "(";
  for (std::size_t i = 0; i < m; ++i) {
    const std::string more = i + 1 < m ? ", " : ")";
    keys += KeyColumn(order.keyFields[i]) + more;
    first += "?" + std::to_string(i + 1) + more;
    second += "?" + std::to_string(m + i + 1) + more;
  }
  std::string sql = "SELECT count(*) FROM vek_records";
  if (order.index > 0) sql += " INDEXED BY " + IndexName(order.index);
  const std::string ids = "?" + std::to_string(2 * m + 1), idsBelow = "?" + std::to_string(2 * m + 2);
  switch (kind) {
    case kTiesBetween:  // the entries of key `high` with ids from idFrom, below idBelow
      sql += " WHERE ";
      for (std::size_t i = 0; i < m; ++i)
        sql += KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(m + i + 1) + " AND ";
      sql += "id >= " + ids + " AND id < " + idsBelow;
      break;
    case kKeysBetween: sql += " WHERE " + keys + " > " + first + " AND " + keys + " < " + second; break;
    default: sql += " WHERE " + keys + " < " + second; break;
  }
  auto& queries = t.views.countQueries;
  const std::size_t slot = kCountKinds * static_cast<std::size_t>(order.index) + kind;
  if (queries.size() <= slot) queries.resize(slot + 1);
  auto& query = queries[slot];
  if (!query) query = std::make_unique<Views::CountQuery>();
  if (query->sql != sql || !query->stmt.get()) {
    query->sql.clear();
    if (!query->stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
    query->sql = sql;
  }
  Use q(query->stmt);
  bool ok = true;
  for (std::size_t i = 0; i < m; ++i) {
    if (low) ok = ok && BindKey(*q, static_cast<int>(i) + 1, (*low)[i]);
    ok = ok && BindKey(*q, static_cast<int>(m + i) + 1, high[i]);
  }
  if (kind == kTiesBetween)
    ok = ok && sqlite3_bind_int64(*q, static_cast<int>(2 * m) + 1, idFrom) == SQLITE_OK &&
         sqlite3_bind_int64(*q, static_cast<int>(2 * m) + 2, idBelow) == SQLITE_OK;
  if (!ok || sqlite3_step(*q) != SQLITE_ROW) return FailSqlite(t.db, t.path);
  n = sqlite3_column_int64(*q, 0);
  return true;
}

// The number of entries of an order that come before entry e (e itself not
// counted, whether it is in the order or not): from the counted ranges and
// a count of e's range up to e, by seeks of the index (entries of one key
// are sought by their row ids, so that many equal keys cost no more).
bool EntriesBefore(Table& t, Order& order, const Entry& e, int64_t& n) {
  if (!UseOrder(t, order)) return false;
  const std::size_t j = Locate(order, e);
  int64_t ties = 0, between = 0, lowTies = 0;
  bool ok;
  if (j == 0) {
    ok = (order.keyFields.empty() || CountEntries(t, order, kKeysBelow, nullptr, e.key, 0, 0, between)) &&
         CountEntries(t, order, kTiesBetween, nullptr, e.key, INT64_MIN, e.id, ties);
  } else {
    const Range& b = order.ranges[j];
    if (CompareKeys(b.key, e.key) == 0) {
      ok = CountEntries(t, order, kTiesBetween, nullptr, e.key, b.id, e.id, ties);
    } else {
      ok = CountEntries(t, order, kTiesBetween, nullptr, b.key, b.id, INT64_MAX, lowTies) &&
           CountEntries(t, order, kKeysBetween, &b.key, e.key, 0, 0, between) &&
           CountEntries(t, order, kTiesBetween, nullptr, e.key, INT64_MIN, e.id, ties);
    }
  }
  if (!ok) return false;
  n = StartOf(order, j) + lowTies + between + ties;
  return true;
}

// Where a changed record left and joined one order (0-based positions),
// found when a view of that order first needs them.
struct Places {
  bool known = false, ok = false;
  bool moved = false;          // it left one place and joined another (or was only added or deleted)
  int64_t from = -1, to = -1;  // the place it left (in the order without it), the place it has now
};

bool FindPlaces(Table& t, Order& order, uint32_t id, const std::vector<KeyValue>* oldColumns,
                const std::vector<KeyValue>* newColumns, Places& p) {
  if (p.known) return p.ok;
  p.known = true;
  Entry before, after;
  if (oldColumns) before = EntryOf(order, *oldColumns, id);
  if (newColumns) after = EntryOf(order, *newColumns, id);
  if (oldColumns && newColumns && CompareKeys(before.key, after.key) == 0) {
    p.ok = EntriesBefore(t, order, after, p.from);
    p.to = p.from;
    return p.ok;
  }
  p.moved = true;
  if (oldColumns) {
    // Counted in the order as it is now, which may hold the record at its
    // new place before the old one.
    if (!EntriesBefore(t, order, before, p.from)) return false;
    if (newColumns && CompareKeys(after.key, before.key) < 0) --p.from;
  }
  if (newColumns) {
    if (order.index == 0 && !oldColumns)
      p.to = t.count - 1;  // an added record has the highest row id
    else if (!EntriesBefore(t, order, after, p.to))
      return false;
  }
  p.ok = true;
  return true;
}

// A view that holds positions follows a change: the record left place
// p.from and joined place p.to of its order; it was and is in the view.
bool FollowByPlace(Table& t, View& v, const Places& p, bool left, bool joined, bool was, bool is) {
  PositionList& list = v.places;
  if (!p.moved) {
    const auto at = static_cast<uint32_t>(p.to);
    if (was && !is) {
      if (!list.Erase(at)) return false;
      Log(t, v, ViewMove::kOut, at);
    } else if (is && !was) {
      if (!list.Insert(at)) return false;
      Log(t, v, ViewMove::kIn, at);
    }
    return true;
  }
  if (left) {
    const auto at = static_cast<uint32_t>(p.from);
    if (was) {
      if (!list.Erase(at)) return false;
      Log(t, v, ViewMove::kOut, at);
    }
    list.Shift(at + 1, -1);
    Log(t, v, ViewMove::kShift, at + 1, 0, -1);
  }
  if (joined) {
    const auto at = static_cast<uint32_t>(p.to);
    list.Shift(at, 1);
    Log(t, v, ViewMove::kShift, at, 0, 1);
    if (is) {
      if (!list.Insert(at)) return false;
      Log(t, v, ViewMove::kIn, at);
    }
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// One read of records for a view: its progress, and the view's two lists
// filling side by side (the positions and, while they are few, the ids: the
// view keeps one of them when the read is over).
struct Filler {
  Table& t;
  View& v;
  uint8_t (*progress)(void*, int64_t, int64_t) = nullptr;
  void* context = nullptr;
  int64_t first = 0, total = 0;     // the part of the order read
  int64_t done = 0;                 // entries of the part read
  int64_t shown = 0, reported = 0;  // the progress: of total
  Clock::time_point last{};
  bool fewIds = true;

  bool Report() {
    last = Clock::now();
    reported = shown;
    return !progress || progress(context, shown, total) != 0 || Fail("opening the view was cancelled");
  }
  // Reports a hundredth of the read, or every 100 ms.
  bool Progress() {
    return (shown - reported < std::max<int64_t>(1, total / 100) &&
            Clock::now() - last < std::chrono::milliseconds(100)) ||
           Report();
  }
  // The record of row id at 0-based position `place` of the order is in the view.
  void Keep(int64_t id, int64_t place) {
    v.places.PushBack(static_cast<uint32_t>(place));
    if (!fewIds) return;
    if (v.ids.Size() + 1 >= std::max<int64_t>(1, total / kFewPlaces)) {
      fewIds = false;
      v.ids.Clear();
    } else {
      v.ids.PushBack(static_cast<uint32_t>(id));
    }
  }
  void Finish() {
    v.byPlace = !fewIds;
    if (v.byPlace)
      v.places.Trim();
    else
      v.places.Clear();
  }
};

// Reads the table in row order, in blocks of ranges of the order of adding
// of about kBlock records: SQLite tests the conditions on key columns; those
// on other fields are tested on the records' bytes, decoding only the fields
// they read. Calls match(id, j) for each record that satisfies them all (j:
// its range) and block(n) after each block of n records; either returns
// false to stop.
template <typename Match, typename Block>
bool ReadInRowOrder(Table& t, const std::vector<Condition>& conditions, Match match, Block block) {
  constexpr int64_t kBlock = 65536;
  const ConditionSplit split = SplitByKeyColumn(t, conditions);
  FieldReader reader(t, split);
  std::string sql =
      "SELECT id" + reader.Columns() + " FROM vek_records NOT INDEXED WHERE id >= ?1 AND id < ?2";
  int param = 2;
  for (const Condition& c : split.inSql) sql += " AND " + ConditionSql(c, ++param);
  sql += " ORDER BY id";
  Stmt rows;
  if (!rows.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  Order& order = *t.orders[0];
  if (!UseOrder(t, order)) return false;
  const std::vector<Range>& ranges = order.ranges;
  for (std::size_t j0 = 0; j0 < ranges.size();) {
    std::size_t j1 = j0;
    int64_t n = 0;
    while (j1 < ranges.size() && n < kBlock) n += ranges[j1++].count;
    {
      Use q(rows);
      bool ok = sqlite3_bind_int64(*q, 1, j0 == 0 ? INT64_MIN : ranges[j0].id) == SQLITE_OK &&
                sqlite3_bind_int64(*q, 2, j1 < ranges.size() ? ranges[j1].id : INT64_MAX) == SQLITE_OK;
      param = 2;
      for (const Condition& c : split.inSql) ok = ok && BindConditionSql(*q, c, ++param);
      if (!ok) return FailSqlite(t.db, t.path);
      std::size_t j = j0;
      int rc;
      while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(*q, 0);
        if (id < 1 || id > UINT32_MAX) return Damaged(t, "a row number is outside 1..4294967295");
        while (j + 1 < j1 && id >= ranges[j + 1].id) ++j;
        if (!split.onData.empty()) {
          if (!reader.Read(*q, 1))
            return Damaged(
                t, "the record in row " + std::to_string(id) + " does not match the field definitions");
          if (!reader.Satisfied()) continue;
        }
        if (!match(id, j)) return false;
      }
      if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
    }
    if (!block(n)) return false;
    j0 = j1;
  }
  return true;
}

// The positions in the order of adding of row ids asked for in increasing
// order: a record's position is its range's start plus the number of row ids
// of the range below its own: their difference where the range has no gaps,
// else counted in the range's row ids, read once.
class RowOrderPlaces {
 public:
  explicit RowOrderPlaces(Table& t) : t_(t), order_(*t.orders[0]), ranges_(order_.ranges) {}
  bool Prepare() {
    return idsOfRange_.Prepare(t_.db, "SELECT id FROM vek_records WHERE id >= ?1 AND id < ?2 ORDER BY id") ||
           FailSqlite(t_.db, t_.path);
  }
  // The position of row id, in range j (found from the last one's when
  // j is the range count).
  bool PlaceOf(int64_t id, std::size_t j, int64_t& place) {
    if (j == ranges_.size()) {
      j = last_;
      while (j + 1 < ranges_.size() && id >= ranges_[j + 1].id) ++j;
    }
    last_ = j;
    int64_t rank = 0;
    if (j > 0 && j + 1 < ranges_.size() && High(j) - Low(j) == ranges_[j].count) {
      rank = id - Low(j);  // no gaps
    } else {
      if (loaded_ != j) {
        rangeIds_.clear();
        Use r(idsOfRange_);
        sqlite3_bind_int64(*r, 1, Low(j));
        sqlite3_bind_int64(*r, 2, High(j));
        int rc;
        while ((rc = sqlite3_step(*r)) == SQLITE_ROW) rangeIds_.push_back(sqlite3_column_int64(*r, 0));
        if (rc != SQLITE_DONE) return FailSqlite(t_.db, t_.path);
        loaded_ = j;
      }
      const auto at = std::lower_bound(rangeIds_.begin(), rangeIds_.end(), id);
      if (at == rangeIds_.end() || *at != id || static_cast<int64_t>(rangeIds_.size()) != ranges_[j].count)
        return Damaged(t_, "the ranges of the order of adding do not count the records of row " +
                               std::to_string(id) + "'s range");
      rank = at - rangeIds_.begin();
    }
    place = StartOf(order_, j) + rank;
    return true;
  }

 private:
  int64_t Low(std::size_t j) const { return j == 0 ? INT64_MIN : ranges_[j].id; }
  int64_t High(std::size_t j) const { return j + 1 < ranges_.size() ? ranges_[j + 1].id : INT64_MAX; }

  Table& t_;
  Order& order_;
  const std::vector<Range>& ranges_;
  Stmt idsOfRange_;
  std::vector<int64_t> rangeIds_;
  std::size_t loaded_ = SIZE_MAX, last_ = 0;
};

// The view of the order of adding, read from the table.
bool FillInRowOrder(Filler& f) {
  Table& t = f.t;
  RowOrderPlaces places(t);
  if (!places.Prepare()) return false;
  const bool ok = ReadInRowOrder(
      t, f.v.rest,
      [&](int64_t id, std::size_t j) {
        int64_t place = 0;
        if (!places.PlaceOf(id, j, place)) return false;
        f.Keep(id, place);
        return true;
      },
      [&](int64_t n) {
        f.shown = f.done += n;
        return f.Progress();
      });
  if (!ok) return false;
  if (f.done != f.total)
    return Damaged(t, "the order of adding holds " + std::to_string(f.done) +
                          " records where the table counts " + std::to_string(f.total));
  return true;
}

// A view in an index order whose conditions need the records: reading them
// through the index would look up each entry's row, in no order. Instead
// the table is read in row order, marking the row ids of the records that
// satisfy the conditions, and then the seeked part of the index alone gives
// the positions. The first read shows as the first half of the progress.
bool FillThroughTable(Filler& f, const std::string& indexSql, int seekParams) {
  Table& t = f.t;
  std::vector<uint64_t> marked(static_cast<std::size_t>(t.maxId / 64) + 1, 0);
  int64_t read = 0;
  if (!ReadInRowOrder(
          t, f.v.rest,
          [&](int64_t id, std::size_t) {
            if (id > t.maxId) return Damaged(t, "row " + std::to_string(id) + " is above the highest row id");
            marked[static_cast<std::size_t>(id) / 64] |= uint64_t{1} << (id % 64);
            return true;
          },
          [&](int64_t n) {
            read += n;
            f.shown = std::min(read, t.count) * (f.total / 2) / std::max<int64_t>(1, t.count);
            return f.Progress();
          }))
    return false;
  if (read != t.count)
    return Damaged(t, "the order of adding holds " + std::to_string(read) +
                          " records where the table counts " + std::to_string(t.count));
  Stmt stmt;
  if (!stmt.Prepare(t.db, indexSql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  int param = 0;
  const View& v = f.v;
  bool bound = true;
  for (const KeyValue& k : v.equal) bound = bound && BindKey(*q, ++param, k);
  if (v.hasFrom) bound = bound && BindKey(*q, ++param, v.from);
  if (v.hasBelow) bound = bound && BindKey(*q, ++param, v.below);
  if (!bound || param != seekParams) return FailSqlite(t.db, t.path);
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > t.maxId)
      return Damaged(t, "row " + std::to_string(id) + " is outside the table's row ids");
    if (f.done >= f.total)
      return Damaged(
          t, "the order of index " + std::to_string(v.index) + " holds more records than its ranges count");
    if ((marked[static_cast<std::size_t>(id) / 64] >> (id % 64)) & 1) f.Keep(id, f.first + f.done);
    ++f.done;
    f.shown = f.total / 2 + f.done - f.done / 2;
    if (f.done % 256 == 0 && !f.Progress()) return false;
  }
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return true;
}

// vek_view_step(x): counts an entry of the read under way, noting its
// position, reports the progress, and gives x: SQLite calls it on every
// entry as the last test of the query's WHERE, so that only the entries
// that satisfy the conditions come back, each with its position.
void StepFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* state = static_cast<Views::StepState*>(sqlite3_user_data(context));
  auto* f = static_cast<Filler*>(state->filler);
  if (!f) {
    sqlite3_result_error(context, "no view is being opened", -1);
    return;
  }
  state->place = f->done;
  f->shown = ++f->done;
  if (f->done % 256 == 0 && !f->Progress()) {
    state->cancelled = true;
    sqlite3_result_error(context, "opening the view was cancelled", -1);
    return;
  }
  sqlite3_result_int(context, sqlite3_value_int(argv[0]) != 0 ? 1 : 0);
}

// Prepares a query that calls vek_view_step, registering it on the
// connection first when needed.
bool PrepareWithStep(Table& t, Stmt& stmt, const std::string& sql) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (t.views.stepDb != t.db) {
      if (sqlite3_create_function_v2(t.db, "vek_view_step", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &t.views.step,
                                     StepFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailSqlite(t.db, t.path);
      t.views.stepDb = t.db;
    }
    if (stmt.Prepare(t.db, sql)) return true;
    t.views.stepDb = nullptr;  // a new connection where the old one was
  }
  return FailSqlite(t.db, t.path);
}

// Reads the seeked part of an index order entry by entry. When every
// condition is on a key column, SQLite tests them and, through
// vek_view_step, counts the entries, so that only those of the view come
// back (from the index alone when the conditions are all on the order's own
// key fields). Otherwise the record's bytes come back with each entry, with
// the test of the conditions on key columns as one more column.
bool FillThroughIndex(Filler& f, const std::string& from, const std::string& where,
                      const std::string& orderBy, int seekParams, const ConditionSplit& split) {
  Table& t = f.t;
  const View& v = f.v;
  int param = seekParams;
  std::string conditions;
  const std::vector<Condition>& inSql = split.inSql;
  for (std::size_t i = 0; i < inSql.size(); ++i)
    conditions += (i == 0 ? "" : " AND ") + ConditionSql(inSql[i], ++param);
  FieldReader reader(t, split);
  const bool counted = split.onData.empty() && !inSql.empty();
  std::string sql = "SELECT id";
  if (counted) {
    sql += from + " WHERE " + (where.empty() ? "" : where + " AND ") + "vek_view_step(" + conditions + ")";
  } else {
    sql += reader.Columns();
    if (!inSql.empty()) sql += ", (" + conditions + ")";
    sql += from + (where.empty() ? "" : " WHERE " + where);
  }
  sql += orderBy;
  const int hitColumn = 1 + reader.ColumnCount();
  Stmt stmt;
  if (counted ? !PrepareWithStep(t, stmt, sql) : !stmt.Prepare(t.db, sql)) return FailSqlite(t.db, t.path);
  Use q(stmt);
  param = 0;
  bool bound = true;
  for (const KeyValue& k : v.equal) bound = bound && BindKey(*q, ++param, k);
  if (v.hasFrom) bound = bound && BindKey(*q, ++param, v.from);
  if (v.hasBelow) bound = bound && BindKey(*q, ++param, v.below);
  param = seekParams;
  for (const Condition& c : inSql) bound = bound && BindConditionSql(*q, c, ++param);
  if (!bound) return FailSqlite(t.db, t.path);

  const StepScope step(t.views.step, &f);
  const Views::StepState& state = t.views.step;
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > UINT32_MAX) return Damaged(t, "a row number is outside 1..4294967295");
    if (counted) {
      f.Keep(id, f.first + state.place);
      continue;
    }
    if (f.done >= f.total)
      return Damaged(
          t, "the order of index " + std::to_string(v.index) + " holds more records than its ranges count");
    bool all = inSql.empty() || sqlite3_column_int(*q, hitColumn) != 0;
    if (all && !split.onData.empty()) {
      if (!reader.Read(*q, 1))
        return Damaged(t,
                       "the record in row " + std::to_string(id) + " does not match the field definitions");
      all = reader.Satisfied();
    }
    if (all) f.Keep(id, f.first + f.done);
    f.shown = ++f.done;
    if (f.done % 256 == 0 && !f.Progress()) return false;
  }
  if (state.cancelled) return false;  // the reason is the cancel's
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  return true;
}

// The index whose key fields hold every field the conditions read, or 0:
// one led by a field that a condition seeks on first, then one of fewer key
// fields. Conditions on fields of two indexes read the table: two index
// reads and an intersection of their row ids took longer than one read of
// the table (10M records of three fields, one read of more than half an
// index: 1.57x SQLite's time against 1.36x), and without counts of what
// each read gives there is no telling when they would not. None for more
// conditions than one query has SQLite test (they are all tested there).
int IndexHolding(const Table& t, const std::vector<Condition>& conditions) {
  if (conditions.size() > kMaxSqlConditions) return 0;
  int best = 0;
  auto score = [&](const Order& order) {
    bool seeks = false;
    for (const Condition& c : conditions)
      seeks = seeks || (c.field == order.keyFields[0] && c.op >= voEqual && c.op <= voGreaterOrEqual &&
                        c.op != voNotEqual);
    return (seeks ? 0 : 1000) + static_cast<int>(order.keyFields.size());
  };
  for (std::size_t k = 1; k < t.orders.size(); ++k) {
    const Order& order = *t.orders[k];
    const bool holds = std::all_of(conditions.begin(), conditions.end(), [&](const Condition& c) {
      return std::find(order.keyFields.begin(), order.keyFields.end(), c.field) != order.keyFields.end();
    });
    if (holds && (best == 0 || score(order) < score(*t.orders[static_cast<std::size_t>(best)])))
      best = static_cast<int>(k);
  }
  return best;
}

// The view of the order of adding when an index holds every field its
// conditions read: that index alone is read (seeking on its leading field
// when a condition allows), SQLite testing the conditions, and the row ids
// it gives are marked; they are then taken in row order, with their
// positions in the order of adding.
bool FillInRowOrderByIndex(Filler& f, int index) {
  Table& t = f.t;
  const std::vector<Condition>& conditions = f.v.rest;
  const int lead = t.orders[static_cast<std::size_t>(index)]->keyFields[0];
  std::string seek, all;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    const std::string test = ConditionSql(c, static_cast<int>(i) + 1);
    all += (i == 0 ? "" : " AND ") + test;
    if (c.field == lead && c.op >= voEqual && c.op <= voGreaterOrEqual && c.op != voNotEqual)
      seek += test + " AND ";
  }
  Stmt stmt;
  if (!PrepareWithStep(t, stmt,
                       "SELECT id FROM vek_records INDEXED BY " + IndexName(index) + " WHERE " + seek +
                           "vek_view_step(" + all + ")"))
    return false;
  Use q(stmt);
  for (std::size_t i = 0; i < conditions.size(); ++i)
    if (!BindConditionSql(*q, conditions[i], static_cast<int>(i) + 1)) return FailSqlite(t.db, t.path);
  std::vector<uint64_t> marked(static_cast<std::size_t>(t.maxId / 64) + 1, 0);
  const StepScope step(t.views.step, &f);
  const Views::StepState& state = t.views.step;
  int rc;
  while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(*q, 0);
    if (id < 1 || id > t.maxId)
      return Damaged(t, "row " + std::to_string(id) + " is outside the table's row ids");
    marked[static_cast<std::size_t>(id) / 64] |= uint64_t{1} << (id % 64);
  }
  if (state.cancelled) return false;  // the reason is the cancel's
  if (rc != SQLITE_DONE) return FailSqlite(t.db, t.path);
  if (f.done > f.total)
    return Damaged(
        t, "the index of number " + std::to_string(index) + " holds more entries than the table records");
  f.done = f.total;

  RowOrderPlaces places(t);
  if (!UseOrder(t, *t.orders[0]) || !places.Prepare()) return false;
  for (std::size_t w = 0; w < marked.size(); ++w)
    for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
      const auto id = static_cast<int64_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      int64_t place = 0;
      if (!places.PlaceOf(id, t.orders[0]->ranges.size(), place)) return false;
      f.Keep(id, place);
    }
  return true;
}

// Reads the records of the seeked part of the view's order, keeping those
// that satisfy the rest of the conditions: in the order of adding, the
// table in row order; in an index order, the part entry by entry, or, when
// the conditions need the records and the part is large, the table in row
// order and then the part of the index alone.
bool Fill(Table& t, View& v, uint8_t (*progress)(void*, int64_t, int64_t), void* context) {
  int64_t first = 0, end = 0;
  if (!SeekBounds(t, v, first, end)) return false;
  Filler f{t, v, progress, context, first, end - first};
  if (!f.Report()) return false;
  if (f.total == 0) return true;
  if (v.index == 0) {
    const int index = IndexHolding(t, v.rest);
    if (index > 0 && t.maxId / 8 <= t.count + (1 << 20) ? !FillInRowOrderByIndex(f, index)
                                                        : !FillInRowOrder(f))
      return false;
    f.Finish();
    return f.Report();
  }

  const Order& order = *t.orders[static_cast<std::size_t>(v.index)];
  const ConditionSplit split = SplitByKeyColumn(t, v.rest);
  std::string where, columns;
  int param = 0;
  for (std::size_t i = 0; i < v.equal.size(); ++i)
    where +=
        (where.empty() ? "" : " AND ") + KeyColumn(order.keyFields[i]) + " = ?" + std::to_string(++param);
  const std::size_t m = v.equal.size();
  if (v.hasFrom)
    where +=
        (where.empty() ? "" : " AND ") + KeyColumn(order.keyFields[m]) + " >= ?" + std::to_string(++param);
  if (v.hasBelow)
    where +=
        (where.empty() ? "" : " AND ") + KeyColumn(order.keyFields[m]) + " < ?" + std::to_string(++param);
  const int seekParams = param;
  for (int field : order.keyFields) columns += KeyColumn(field) + ", ";
  const std::string from = " FROM vek_records INDEXED BY " + IndexName(v.index),
                    orderBy = " ORDER BY " + columns + "id";
  // Whether the query would read the records (not the index alone); when it
  // reads a good part of the index, two reads in order are quicker.
  bool needsRecords = !split.onData.empty();
  for (const Condition& c : split.inSql)
    needsRecords = needsRecords || std::find(order.keyFields.begin(), order.keyFields.end(), c.field) ==
                                       order.keyFields.end();
  if (needsRecords && f.total >= t.count / kFewReadsThroughTable && t.maxId / 8 <= t.count + (1 << 20)) {
    if (!FillThroughTable(f, "SELECT id" + from + (where.empty() ? "" : " WHERE " + where) + orderBy,
                          seekParams))
      return false;
  } else if (!FillThroughIndex(f, from, where, orderBy, seekParams, split)) {
    return false;
  }
  if (f.done != f.total)
    return Damaged(t, "the order of index " + std::to_string(v.index) + " holds " + std::to_string(f.done) +
                          " records where its ranges count " + std::to_string(f.total));
  f.Finish();
  return f.Report();
}

bool Stale(const View& v) {
  if (v.elsewhere)
    return Fail(ViewName(v.number) +
                " is out of date: the table was changed by another program; close it and open it again");
  return Fail(ViewName(v.number) + " is out of date after a failed write: close it and open it again");
}

}  // namespace

View* ViewOf(Table& t, int32_t index) {
  View* v = t.views.Find(index);
  if (!v) {
    Fail(ViewName(index) + " is not open");
    return nullptr;
  }
  if (v->stale) {
    Stale(*v);
    return nullptr;
  }
  return v;
}

bool OrderOrViewInRange(Table& t, int32_t index) {
  // A number that names no open view is an index out of range, as it was
  // before views.
  if (IsViewNumber(index) && t.views.Find(index)) return ViewOf(t, index) != nullptr;
  if (index >= 0 && index <= t.indexDefs->Count) return true;
  return Fail("index " + std::to_string(index) + " is outside 0.." + std::to_string(t.indexDefs->Count));
}

int OrderOf(Table& t, int32_t index) {
  if (!IsViewNumber(index)) return index;
  const View* v = t.views.Find(index);
  return v ? v->index : 0;
}

bool CountOf(Table& t, View& v, int64_t& count) {
  if (v.stale) return Stale(v);
  if (!v.slice) {
    count = v.byPlace ? v.places.Size() : v.ids.Size();
    return true;
  }
  if (!v.known || v.serial != t.serial) {
    int64_t first = 0, end = 0;
    if (!SeekBounds(t, v, first, end)) return false;
    v.first = first;
    v.count = end - first;
    v.serial = t.serial;
    v.known = true;
  }
  count = v.count;
  return true;
}

bool PlaceOf(Table& t, int32_t index, int32_t position, int& order, std::size_t& pos, uint32_t& id,
             bool* sparse) {
  if (sparse) *sparse = false;
  if (!OrderOrViewInRange(t, index)) return false;
  int64_t count = t.count;
  View* v = IsViewNumber(index) ? ViewOf(t, index) : nullptr;
  if (v && !CountOf(t, *v, count)) return false;
  if (position < 1 || position > count)
    return Fail("position " + std::to_string(position) + " is outside 1.." + std::to_string(count) +
                (count == 0 ? (v ? " (the view has no records)" : " (the table has no records)") : ""));
  pos = static_cast<std::size_t>(position - 1);
  order = v ? v->index : index;
  if (!v) return true;
  if (v->slice) {
    pos += static_cast<std::size_t>(v->first);
    return true;
  }
  if (v->byPlace) {
    pos = v->places.At(static_cast<int64_t>(pos));
    if (sparse) *sparse = true;
    return true;
  }
  order = -1;
  id = v->ids.At(static_cast<int64_t>(pos));
  return true;
}

bool RowAt(Table& t, int32_t index, int32_t position, uint32_t& id) {
  int order = 0;
  std::size_t pos = 0;
  if (!PlaceOf(t, index, position, order, pos, id)) return false;
  return order < 0 || IdAt(t, order, pos, id);
}

bool FindInView(Table& t, View& v, const std::vector<KeyValue>& key, int32_t& position) {
  int64_t count = 0;
  if (!CountOf(t, v, count)) return false;
  int64_t pos = 0;
  if (v.slice) {
    int64_t at = 0;
    if (!PositionOfKey(t, v.index, key, at)) return false;
    pos = std::clamp<int64_t>(at - v.first, 0, count);
  } else if (v.byPlace) {
    int64_t at = 0;
    if (!PositionOfKey(t, v.index, key, at)) return false;
    pos = v.places.CountBelow(static_cast<uint32_t>(at));
  } else if (!LowerBound(t, v, Entry{key, 0}, pos)) {
    return false;
  }
  position = static_cast<int32_t>(pos + 1);
  return true;
}

void ViewsAfterChange(Table& t, uint32_t id, const std::vector<KeyValue>* oldColumns,
                      const std::string* oldData, const std::vector<KeyValue>* newColumns,
                      void* const* newValues) {
  ++t.serial;
  if (!t.views.anyIds) return;
  std::vector<const char*> oldAt;
  const bool oldRead = oldData && FieldsOf(t, *oldData, oldAt);
  std::vector<Places> places(t.orders.size());
  for (auto& vp : t.views.open) {
    View& v = *vp;
    if (v.slice || v.stale) continue;
    if (oldData && !oldRead) {
      v.stale = true;
      continue;
    }
    const bool was = oldData && Matches(v.conditions, oldAt);
    const bool is = newValues && Matches(v.conditions, newValues);
    if (v.byPlace) {
      Order& order = *t.orders[static_cast<std::size_t>(v.index)];
      // A put that keeps the record's place and its being in the view or out.
      if (oldColumns && newColumns && was == is &&
          CompareKeys(EntryOf(order, *oldColumns, id).key, EntryOf(order, *newColumns, id).key) == 0)
        continue;
      Places& p = places[static_cast<std::size_t>(v.index)];
      if (!FindPlaces(t, order, id, oldColumns, newColumns, p) ||
          !FollowByPlace(t, v, p, oldColumns != nullptr, newColumns != nullptr, was, is))
        v.stale = true;
      continue;
    }
    const Order& order = *t.orders[static_cast<std::size_t>(v.index)];
    Entry before, after;
    if (was) before = EntryOf(order, *oldColumns, id);
    if (is) after = EntryOf(order, *newColumns, id);
    if (was && is && CompareKeys(before.key, after.key) == 0) continue;
    int64_t pos = 0;
    if (was) {
      if (!PositionOfId(t, v, before, pos)) {
        v.stale = true;
        continue;
      }
      v.ids.Erase(pos);
      Log(t, v, ViewMove::kIdOut, pos, id);
    }
    if (is) {
      if (!LowerBound(t, v, after, pos)) {
        v.stale = true;
        continue;
      }
      v.ids.Insert(pos, id);
      Log(t, v, ViewMove::kIdIn, pos, id);
    }
  }
}

void ViewsBatchEnded(Table& t) {
  t.views.log.clear();
  t.views.log.shrink_to_fit();
}

void ViewsBatchRolledBack(Table& t) {
  ++t.serial;
  auto& log = t.views.log;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    View* v = t.views.Find(it->view);
    if (!v || v->stale) continue;
    const auto at = static_cast<uint32_t>(it->pos);
    switch (it->kind) {
      case ViewMove::kIdOut: v->ids.Insert(it->pos, it->id); break;
      case ViewMove::kIdIn:
        if (it->pos < v->ids.Size() && v->ids.At(it->pos) == it->id)
          v->ids.Erase(it->pos);
        else
          v->stale = true;
        break;
      case ViewMove::kOut:
        if (!v->places.Insert(at)) v->stale = true;
        break;
      case ViewMove::kIn:
        if (!v->places.Erase(at)) v->stale = true;
        break;
      case ViewMove::kShift: v->places.Shift(static_cast<uint32_t>(it->pos + it->by), -it->by); break;
    }
  }
  ViewsBatchEnded(t);
}

void ViewsLost(Table& t, bool elsewhere) {
  ++t.serial;
  for (auto& v : t.views.open)
    if (!v->slice && !v->stale) {
      v->stale = true;
      v->elsewhere = elsewhere;
    }
  ViewsBatchEnded(t);
}

}  // namespace vek::detail

namespace vek {

using namespace detail;

int32_t OpenView(TTableRec* table, int32_t index, const TViewCondition* conditions, int32_t count,
                 uint8_t (*progress)(void*, int64_t, int64_t), void* context) {
  Call call;
  Table* t = ReadyTable(table);
  if (!t) {
    call.Result(false);
    return 0;
  }
  auto v = std::make_unique<View>();
  bool ok = !t->batch.open || Fail("a view cannot be opened while a batch is under way");
  if (ok && IsViewNumber(index)) ok = Fail("a view is opened on an index, not on " + ViewName(index));
  ok = ok && OrderOrViewInRange(*t, index) && Resync(*t) &&
       ReadConditions(*t, conditions, count, v->conditions);
  if (ok && t->views.next == INT32_MAX)
    ok = Fail("no more views can be opened on this table until it is closed");
  if (ok) {
    v->index = index;
    PlanSeek(*t, *v);
    ok = UseOrder(*t, *t->orders[static_cast<std::size_t>(index)]) &&
         (v->slice || Fill(*t, *v, progress, context));
    if (ok && v->slice) {
      int64_t n = 0;
      ok = CountOf(*t, *v, n);
      if (ok && progress && progress(context, n, n) == 0) ok = Fail("opening the view was cancelled");
    }
  }
  if (!call.Result(ok)) return 0;
  v->number = t->views.next++;
  const int32_t number = v->number;
  t->views.open.push_back(std::move(v));
  t->views.Refresh();
  return number;
}

int32_t ViewCount(TTableRec* table, int32_t view) {
  Call call;
  Table* t = ReadyTable(table);
  if (!t || !Resync(*t)) {
    call.Result(false);
    return -1;
  }
  View* v = t->views.Find(view);
  int64_t n = 0;
  const bool ok = v ? CountOf(*t, *v, n) : Fail(ViewName(view) + " is not open");
  return call.Result(ok) ? static_cast<int32_t>(n) : -1;
}

bool CloseView(TTableRec* table, int32_t view) {
  Call call;
  Table* t = OpenTableOf(table);
  if (!t) return call.Result(false);
  auto& open = t->views.open;
  const auto it = std::find_if(open.begin(), open.end(), [&](const auto& v) { return v->number == view; });
  if (it == open.end()) return call.Result(Fail(ViewName(view) + " is not open"));
  open.erase(it);
  t->views.Refresh();
  return call.Result(true);
}

}  // namespace vek
