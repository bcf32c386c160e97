// The seek a view's conditions allow: equal on the leading key fields of its
// order, then a range on the next one; and the positions between which the
// seek's records lie.
#include <algorithm>
#include <climits>

#include "Conditions.h"
#include "Engine.h"
#include "Errors.h"
#include "FieldKinds.h"
#include "Orders.h"
#include "Table.h"
#include "ViewConditions.h"
#include "ViewParts.h"
#include "Views.h"

namespace vek::detail {

namespace {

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

}  // namespace

void PlanSeek(Table& t, View& v) {
  const std::vector<int>& keyFields = KeyFieldsOf(t, v.index);
  std::vector<bool> used(v.conditions.size(), false);
  std::size_t m = 0;
  for (; m < keyFields.size(); ++m) {
    bool found = false;
    for (std::size_t i = 0; i < v.conditions.size() && !found; ++i) {
      const Condition& c = v.conditions[i];
      if (used[i] || c.field != keyFields[m] || c.op != voEqual) continue;
      v.equal.push_back(c.key);
      used[i] = found = true;
    }
    if (!found) break;
  }
  if (m < keyFields.size()) {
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
      if (used[i] || c.field != keyFields[m]) continue;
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
  if (!low.empty() && !RankOfKey(t, v.index, low, first)) return false;
  std::vector<KeyValue> high = v.equal;
  bool bounded = false;
  if (v.hasBelow) {
    high.push_back(v.below);
    bounded = true;
  } else {
    // Past every entry with these equal keys.
    while (!high.empty() && !(bounded = Successor(high.back()))) high.pop_back();
  }
  if (bounded && !RankOfKey(t, v.index, high, end)) return false;
  end = std::max(end, first);
  return true;
}

}  // namespace vek::detail
