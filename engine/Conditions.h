// The conditions of a view as people give them: the operators' names, which
// types they apply to, a condition read from the text "FIELD OP VALUE", and
// a list of conditions that owns its value buffers and describes itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VekTypes.h"

// The operator as the command line writes it: "=", "!=", "<", "<=", ">",
// ">=", "~" (contains), "^" (starts with), "empty"; "" for a code outside
// 1..VEK_VIEW_OP_COUNT.
const char* ViewOpSymbol(TViewOp op);

// The operator as the filter dialog lists it, in UTF-8: "=", "≠", "<", "≤",
// ">", "≥", "contains", "starts with", "is empty".
const char* ViewOpText(TViewOp op);

// Whether the operator applies to the type: comparisons to every type;
// contains, starts with and is empty to strings and chars.
bool ViewOpApplies(TViewOp op, TFieldKind kind);

// The conditions of one view, each with its value in a buffer of the
// field's type. Movable, not copyable.
class TConditions {
 public:
  TConditions() = default;
  ~TConditions();
  TConditions(TConditions&& other) noexcept;
  TConditions& operator=(TConditions&& other) noexcept;
  TConditions(const TConditions&) = delete;
  TConditions& operator=(const TConditions&) = delete;

  // Adds field (1-based) op value, the value read from `text` by the exact
  // rule with this decimal separator (no text for is empty; a boolean as
  // CSV reads it: true/false, yes/no, 1/0...). False with the reason when
  // the field is out of range, the operator does not apply to its type or
  // the text is no value of it; nothing is added then.
  bool Add(const TFieldDefBlock& fields, int field, TViewOp op, std::string_view text, char separator,
           std::string* reason);
  // The same with the value given in a buffer of the field's type (null for
  // is empty), which is copied.
  bool AddValue(const TFieldDefBlock& fields, int field, TViewOp op, const void* value, std::string* reason);

  // A copy with values of its own, for a table of these fields.
  TConditions Clone(const TFieldDefBlock& fields) const;

  // The same conditions over the fields of a changed table: new field j
  // (from 0) took the values of old field sources[j] (from 1; 0 for none),
  // and each condition follows its field. False, with `out` left empty,
  // when a condition's field is gone or has another type now.
  bool CarriedTo(const TFieldDefBlock& oldFields, const TFieldDefBlock& newFields,
                 const std::vector<int32_t>& sources, TConditions& out) const;

  const TViewCondition* Data() const { return Items_.empty() ? nullptr : Items_.data(); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  bool Empty() const { return Items_.empty(); }

  // "Name contains ann, Age ≥ 30": each condition as the dialog shows it,
  // its value as the program shows values, strings in quotes.
  std::string Describe(const TFieldDefBlock& fields, char separator) const;

 private:
  void Release() noexcept;

  std::vector<TViewCondition> Items_;
  std::vector<void*> Values_;  // owned, one per condition (null for is empty)
};

// The operators as the command line and the Python module spell them, for
// messages: "= != < <= > >=, ~ or contains, ^ or starts with, and empty or
// is empty (without a value)".
const char* ViewOpSpellings();

// Reads "FIELD OP VALUE" or "FIELD empty", FIELD a field's name (without
// regard to case) or number, OP as ViewOpSymbol writes it or, for contains,
// starts with and is empty, in words ("contains", "starts with", "is
// empty": letters in any case, blanks between the words, a blank before
// the first); blanks around OP are left out, the rest is the value's text.
// False with the reason: a FIELD that names no field ("no field named
// 'tz'; the fields are: ..."), an operator that is none of these ("'=='
// is not an operator; the operators are ..."; so a value right after an
// operator cannot start with one of = ! < > ~ ^: a blank must come
// between), or no field and operator that can be told apart.
bool SplitCondition(const TFieldDefBlock& fields, std::string_view text, int& field, TViewOp& op,
                    std::string& value, std::string* reason);
