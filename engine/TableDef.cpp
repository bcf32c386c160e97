#include "TableDef.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Bytes.h"
#include "FieldKinds.h"
#include "Names.h"

namespace {

// Sets *why, when asked, and returns false.
bool Broken(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

constexpr const char* kNoNul = " is not NUL-terminated (a name has at most 255 bytes)";

// Length of a NUL-terminated name inside its slot, or -1 without a NUL.
int NameLength(const char (&name)[VEK_NAME_SIZE]) {
  // A view as long as the slot itself means that no NUL was found in it, so the full size stands
  // for "unterminated" and not for a long name.
  const std::string_view text = NameOf(name);
  return text.size() == VEK_NAME_SIZE ? -1 : static_cast<int>(text.size());
}

// Gives the second half of a message whose first half is "field 3" or "index 2". The empty text of
// the default is not reached from Check, which asks only after comparing the fault with None.
std::string NameFaultText(TNameFault fault) {
  switch (fault) {
    case TNameFault::Empty: return "has no name";
    case TNameFault::BlankAtEnd: return "has blanks at an end of its name";
    case TNameFault::TooLong: return "has a name longer than 255 bytes";
    case TNameFault::ControlCharacter: return "has a control character in its name";
    default: return std::string();
  }
}

// The names met so far, by their caseless forms (FoldedName): each name
// is folded once, so that checking n names costs n folds, not n * n.
class TNamesMet {
 public:
  // The position (from 0) of the first name met that is the same as
  // `name`, or -1; `name` is then one of those met.
  int Meet(std::string_view name) {
    const auto [at, added] = first_.emplace(FoldedName(name), count_);
    ++count_;
    return added ? -1 : at->second;
  }

 private:
  std::unordered_map<std::string, int> first_;
  int count_ = 0;
};

// "fields 1 and 3 are both named "Name"" (what: "fields" or "indexes").
std::string BothNamed(const char* what, int j, int i, std::string_view name) {
  return std::string(what) + " " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
         " are both named " + QuotedBytes(name);
}

}  // namespace

// Checks slot by slot and stops at the first fault, so `why` describes the lowest-numbered bad
// field. Within a field the name comes before the type code. Equal names pass here; DistinctNames
// looks for those.
bool ValidFieldDefs(const TFieldDefBlock& defs, std::string* why) {
  // At least one field; a one-byte count never exceeds 255.
  if (defs.Count < 1) return Broken(why, "the table has no fields");
  for (int i = 0; i < defs.Count; ++i) {
    const auto& field = defs.Fields[i];
    const std::string which = "field " + std::to_string(i + 1);
    const int length = NameLength(field.Name);
    if (length == 0) return Broken(why, which + " has no name");
    if (length < 0) return Broken(why, "the name of " + which + kNoNul);
    if (!IsValidFieldKind(field.Kind))
      return Broken(why, which + " has type code " + std::to_string(field.Kind) + ", outside 1.." +
                             std::to_string(VEK_FIELD_KIND_COUNT));
  }
  return true;
}

// A block with no indexes passes, since the loop does not run. A field listed twice in one key
// list passes too, although TTableDef::Check refuses it.
bool ValidIndexDefs(const TIndexDefBlock& defs, int fieldCount, std::string* why) {
  for (int i = 0; i < defs.Count; ++i) {
    const auto& index = defs.Indexes[i];
    const std::string which = "index " + std::to_string(i + 1);
    const int length = NameLength(index.Name);
    if (length == 0) return Broken(why, which + " has no name");
    if (length < 0) return Broken(why, "the name of " + which + kNoNul);
    int n = 0;
    // The bound is tested before the key is read, so a list without an end mark stops at the edge
    // of the slot. With 4 fields, the keys 2, 5, 0 pass at n = 0 and fail at n = 1, because 5 is
    // greater than 4.
    while (n < VEK_KEYS_SIZE && index.Keys[n] != 0) {
      if (index.Keys[n] > fieldCount)
        return Broken(why, which + " names field " + std::to_string(index.Keys[n]) + ", but the table has " +
                               std::to_string(fieldCount) + (fieldCount == 1 ? " field" : " fields"));
      ++n;
    }
    // After the loop n is the number of keys: 0 means the list began with its end mark,
    // VEK_KEYS_SIZE that no end mark was met.
    if (n == 0) return Broken(why, which + " has no key fields");
    if (n == VEK_KEYS_SIZE)
      return Broken(why,
                    "the key list of " + which + " does not end with a 0 (an index has at most 255 keys)");
  }
  return true;
}

bool DistinctNames(const TFieldDefBlock& fields, const TIndexDefBlock& indexes, std::string* why) {
  TNamesMet fieldNames;
  for (int i = 0; i < fields.Count; ++i)
    if (const int j = fieldNames.Meet(NameOf(fields.Fields[i].Name)); j >= 0)
      return Broken(why, BothNamed("fields", j, i, NameOf(fields.Fields[i].Name)));
  TNamesMet indexNames;
  for (int i = 0; i < indexes.Count; ++i)
    if (const int j = indexNames.Meet(NameOf(indexes.Indexes[i].Name)); j >= 0)
      return Broken(why, BothNamed("indexes", j, i, NameOf(indexes.Indexes[i].Name)));
  return true;
}

std::vector<int> IndexKeyList(const TIndexDefRec& index, int fieldCount) {
  std::vector<int> keys;
  // A number beyond fieldCount is skipped without ending the walk: keys 3, 9, 1, 0 with 4 fields
  // give 3, 1.
  for (int n = 0; n < VEK_KEYS_SIZE && index.Keys[n] != 0; ++n)
    if (index.Keys[n] <= fieldCount) keys.push_back(index.Keys[n]);
  return keys;
}

std::vector<int> IndexKeyFields(const TIndexDefRec& index, int fieldCount) {
  std::vector<int> keys;
  // Keeps the first place of each field, so the keys 3, 1, 3 give 3, 1. The linear search is over
  // at most the few hundred entries a slot can hold.
  for (int field : IndexKeyList(index, fieldCount))
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) keys.push_back(field);
  return keys;
}

int FieldNumber(const TFieldDefBlock& fields, std::string_view name) {
  const auto nameAt = [&fields](int f) { return NameOf(fields.Fields[f].Name); };
  return FindSameName(fields.Count, nameAt, name) + 1;
}

int IndexNumber(const TIndexDefBlock& indexes, std::string_view name) {
  const auto nameAt = [&indexes](int k) { return NameOf(indexes.Indexes[k].Name); };
  return FindSameName(indexes.Count, nameAt, name) + 1;
}

// Does not validate. IndexKeyList is called without the table's field count, so a key that points
// past the last field is kept and Check can still report it.
TTableDef TTableDef::FromBlocks(const TFieldDefBlock& fields, const TIndexDefBlock& indexes) {
  TTableDef def;
  for (int f = 0; f < fields.Count; ++f)
    def.AddField(std::string(NameOf(fields.Fields[f].Name)), fields.Fields[f].Kind);
  for (int k = 0; k < indexes.Count; ++k)
    def.AddIndex(std::string(NameOf(indexes.Indexes[k].Name)), IndexKeyList(indexes.Indexes[k]));
  return def;
}

int TTableDef::FieldNumber(std::string_view name) const {
  const auto nameAt = [this](int f) { return std::string_view(Fields_[static_cast<std::size_t>(f)].Name); };
  return FindSameName(static_cast<int>(Fields_.size()), nameAt, name) + 1;
}

std::string TTableDef::Check() const {
  if (Fields_.empty()) return "the table has no fields";
  if (Fields_.size() > VEK_MAX_FIELDS) return "a table has at most 255 fields";
  if (Indexes_.size() > VEK_MAX_INDEXES) return "a table has at most 255 indexes";
  TNamesMet fieldNames;
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    const std::string which = "field " + std::to_string(i + 1);
    const TNameFault fault = CheckName(Fields_[i].Name);
    if (fault != TNameFault::None) return which + " " + NameFaultText(fault);
    if (!IsValidFieldKind(Fields_[i].Kind))
      return which + " has type code " + std::to_string(Fields_[i].Kind) + ", outside 1.." +
             std::to_string(VEK_FIELD_KIND_COUNT);
    if (const int j = fieldNames.Meet(Fields_[i].Name); j >= 0)
      return BothNamed("fields", j, static_cast<int>(i), Fields_[i].Name);
  }
  const int fieldCount = static_cast<int>(Fields_.size());
  TNamesMet indexNames;
  for (std::size_t i = 0; i < Indexes_.size(); ++i) {
    const std::string which = "index " + std::to_string(i + 1);
    const TNameFault fault = CheckName(Indexes_[i].Name);
    if (fault != TNameFault::None) return which + " " + NameFaultText(fault);
    if (const int j = indexNames.Meet(Indexes_[i].Name); j >= 0)
      return BothNamed("indexes", j, static_cast<int>(i), Indexes_[i].Name);
    const std::vector<int>& keys = Indexes_[i].Keys;
    if (keys.empty()) return which + " has no key fields";
    if (keys.size() > VEK_KEYS_SIZE - 1) return which + " has more than 255 key fields";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] < 1 || keys[k] > fieldCount)
        return which + " names field " + std::to_string(keys[k]) + ", but the table has " +
               std::to_string(fieldCount) + (fieldCount == 1 ? " field" : " fields");
      if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k), keys[k]) !=
          keys.begin() + static_cast<std::ptrdiff_t>(k))
        return which + " names field " + std::to_string(keys[k]) + " twice";
    }
  }
  return std::string();
}

std::unique_ptr<TFieldDefBlock> TTableDef::FieldBlock() const {
  auto block = std::make_unique<TFieldDefBlock>();
  // The count is limited before it is narrowed to one byte; 256 fields narrowed directly would
  // give a Count of 0.
  const std::size_t count = std::min<std::size_t>(Fields_.size(), VEK_MAX_FIELDS);
  block->Count = static_cast<uint8_t>(count);
  for (std::size_t f = 0; f < count; ++f) {
    WriteName(block->Fields[f].Name, Fields_[f].Name);
    block->Fields[f].Kind = Fields_[f].Kind;
  }
  return block;
}

std::unique_ptr<TIndexDefBlock> TTableDef::IndexBlock() const {
  auto block = std::make_unique<TIndexDefBlock>();
  const std::size_t count = std::min<std::size_t>(Indexes_.size(), VEK_MAX_INDEXES);
  block->Count = static_cast<uint8_t>(count);
  for (std::size_t k = 0; k < count; ++k) {
    TIndexDefRec& index = block->Indexes[k];
    WriteName(index.Name, Indexes_[k].Name);
    // The key list and its 0; the last byte of the slot is always an end mark.
    std::size_t n = 0;
    // A 0 among the keys ends the copy, since a reader of the block would stop there anyway: 2, 0,
    // 3 is written as 2, 0. Stopping one short of the slot size leaves room for the end mark. Keys
    // are narrowed to a byte here, so their range must have been checked before.
    for (; n < Indexes_[k].Keys.size() && n < VEK_KEYS_SIZE - 1 && Indexes_[k].Keys[n] != 0; ++n)
      index.Keys[n] = static_cast<uint8_t>(Indexes_[k].Keys[n]);
    index.Keys[n] = 0;
  }
  return block;
}
