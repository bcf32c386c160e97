// A table's definition: its fields and indexes, built up, checked, and
// turned into (or read from) the two definition blocks the engine takes.
// Also the checks of the blocks themselves and the walk over an index's key
// list, for everyone who reads a definition.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VekTypes.h"

// True when the first `Count` slots are within the model: 1..255 fields,
// kinds 1..12, names non-empty and NUL-terminated inside their slot. When
// not, `why` (if given) gets the first rule broken ("field 3 has no name").
bool ValidFieldDefs(const TFieldDefBlock& defs, std::string* why = nullptr);
// True when 0..255 indexes have non-empty NUL-terminated names and key lists
// of 1..255 field numbers in 1..fieldCount, each ended by a 0 inside its
// slot. When not, `why` (if given) gets the first rule broken.
bool ValidIndexDefs(const TIndexDefBlock& defs, int fieldCount, std::string* why = nullptr);
// True when no two fields, and no two indexes, have the same name without
// regard to case (SameName). When not, `why` (if given) names both numbers
// and the name: fields 1 and 3 are both named "Name". The blocks must be
// valid.
bool DistinctNames(const TFieldDefBlock& fields, const TIndexDefBlock& indexes, std::string* why = nullptr);

// The field numbers (1-based) of an index's key list in key order, as the
// list holds them (repeats too), up to its 0 and never beyond the slot; with
// `fieldCount` given, numbers beyond it (a damaged definition) left out.
std::vector<int> IndexKeyList(const TIndexDefRec& index, int fieldCount = VEK_MAX_FIELDS);
// The key fields of an index in key order, later repeats dropped (a
// repeated key never changes the order), and with `fieldCount` given,
// numbers beyond it (a damaged definition) left out.
std::vector<int> IndexKeyFields(const TIndexDefRec& index, int fieldCount = VEK_MAX_FIELDS);

// The number (1-based) of the field named `name`: the first of exactly that
// name, else the first of that name without regard to case (FindSameName);
// 0 for none.
int FieldNumber(const TFieldDefBlock& fields, std::string_view name);
// The number (1-based) of the index named `name`, as FieldNumber finds a
// field; 0 for none.
int IndexNumber(const TIndexDefBlock& indexes, std::string_view name);

struct TFieldDef {
  std::string Name;
  TFieldKind Kind = 0;
};

struct TIndexDef {
  std::string Name;
  std::vector<int> Keys;  // field numbers from 1, in key order
};

class TTableDef {
 public:
  TTableDef() = default;
  // The definition the blocks hold (names as in their slots, key lists up
  // to their 0).
  static TTableDef FromBlocks(const TFieldDefBlock& fields, const TIndexDefBlock& indexes);

  void AddField(std::string name, TFieldKind kind) { Fields_.push_back({std::move(name), kind}); }
  void AddIndex(std::string name, std::vector<int> keys) {
    Indexes_.push_back({std::move(name), std::move(keys)});
  }

  const std::vector<TFieldDef>& Fields() const { return Fields_; }
  const std::vector<TIndexDef>& Indexes() const { return Indexes_; }
  // The number (1-based) of the field named `name`, as ::FieldNumber finds
  // it; 0 for none.
  int FieldNumber(std::string_view name) const;

  // The first rule the definition breaks, for people; empty when it breaks
  // none. Every name meets CheckName; 1..255 fields of types 1..12 with
  // names distinct without regard to case; 0..255 indexes with distinct
  // names, each with 1..255 key fields of the table, none twice.
  std::string Check() const;

  // The two blocks. Names longer than a slot are cut, counts and key lists
  // beyond 255 too: Check first.
  std::unique_ptr<TFieldDefBlock> FieldBlock() const;
  std::unique_ptr<TIndexDefBlock> IndexBlock() const;

 private:
  std::vector<TFieldDef> Fields_;
  std::vector<TIndexDef> Indexes_;
};
