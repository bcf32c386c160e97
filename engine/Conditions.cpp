/*
 * Turns conditions such as Price >= 5 into a field number, an operator and a typed value, and
 * keeps them in a list that owns those values. SplitCondition cuts the text apart and leaves the
 * value as text; Add reads that text as the field's kind, and AddValue, which Add and CarriedTo go
 * through, checks field and operator and stores a copy. Items_ and Values_ run in parallel: entry
 * i of both holds the same pointer, and stored values are freed through Values_. Field numbers
 * count from 1 and mean something only with the field definitions they were checked against.
 */
#include "Conditions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "FieldKinds.h"
#include "Names.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

struct OpName {
  TViewOp op;
  // What SplitCondition matches in typed text; for voIsEmpty it is a word, which WordsOf hands to
  // the word search.
  const char* symbol;
  const char* word;  // the same operator in words, or null
  // What Describe and the messages show, in UTF-8; it may differ from what is typed (!= is shown
  // as ≠).
  const char* text;
};

// A new operator symbol also needs its characters in kSymbolCharacters and its spelling in
// ViewOpSpellings, as neither is derived from this table. Words must be in lower case with single
// blanks, because WordAt folds only the typed text.
constexpr OpName kOps[] = {
    {voEqual, "=", nullptr, "="},
    {voNotEqual, "!=", nullptr, "\xE2\x89\xA0"},
    {voLess, "<", nullptr, "<"},
    {voLessOrEqual, "<=", nullptr, "\xE2\x89\xA4"},
    {voGreater, ">", nullptr, ">"},
    {voGreaterOrEqual, ">=", nullptr, "\xE2\x89\xA5"},
    {voContains, "~", "contains", "contains"},
    {voStartsWith, "^", "starts with", "starts with"},
    {voIsEmpty, "empty", "is empty", "is empty"},
};

// The characters of the operators written as symbols.
constexpr std::string_view kSymbolCharacters = "=!<>~^";

const OpName* Named(TViewOp op) {
  for (const OpName& o : kOps)
    if (o.op == op) return &o;
  return nullptr;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The number of the field that the text names, or 0. A name is tried before a number, so a field
// named "2" wins over the second field.
int FieldOf(const TFieldDefBlock& fields, std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  if (const int named = FieldNumber(fields, text); named > 0) return named;
  int number = 0;
  for (char c : text) {
    // Tested before the next digit is added, so the number stays at 10009 or less and a long run
    // of digits cannot overflow it.
    if (c < '0' || c > '9' || number > 1000) return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= fields.Count ? number : 0;
}

}  // namespace

const char* ViewOpSymbol(TViewOp op) {
  const OpName* o = Named(op);
  return o ? o->symbol : "";
}

const char* ViewOpText(TViewOp op) {
  const OpName* o = Named(op);
  return o ? o->text : "";
}

bool ViewOpApplies(TViewOp op, TFieldKind kind) {
  // The text operators are for strings and chars only; the others apply to every kind.
  if (op == voContains || op == voStartsWith || op == voIsEmpty) return kind == fkString || kind == fkChar;
  return op >= 1 && op <= VEK_VIEW_OP_COUNT;
}

TConditions::~TConditions() { Release(); }

TConditions::TConditions(TConditions&& other) noexcept
    : Items_(std::move(other.Items_)), Values_(std::move(other.Values_)) {
  // Leaves the source without conditions, so that its destructor frees none of the buffers now
  // held here.
  other.Items_.clear();
  other.Values_.clear();
}

TConditions& TConditions::operator=(TConditions&& other) noexcept {
  if (this != &other) {
    // The buffers held so far are freed before their pointers are overwritten. Without the test
    // for self-assignment this would free the very values to be kept.
    Release();
    Items_ = std::move(other.Items_);
    Values_ = std::move(other.Values_);
    other.Items_.clear();
    other.Values_.clear();
  }
  return *this;
}

void TConditions::Release() noexcept {
  for (void* v : Values_) FreeFieldValue(v);
  Values_.clear();
  Items_.clear();
}

namespace {

// Checks field and operator; the field's definition, or null with the reason.
const TFieldDefRec* Checked(const TFieldDefBlock& fields, int field, TViewOp op, std::string* reason) {
  auto fail = [&](std::string why) -> const TFieldDefRec* {
    if (reason) *reason = std::move(why);
    return nullptr;
  };
  // The range is checked before the definition is indexed, and the operator is known before its
  // text goes into a message.
  if (field < 1 || field > fields.Count)
    return fail("field " + std::to_string(field) + " is outside 1.." + std::to_string(fields.Count));
  const TFieldDefRec& def = fields.Fields[field - 1];
  if (!Named(op)) return fail("the operator " + std::to_string(op) + " is unknown");
  if (!ViewOpApplies(op, def.Kind))
    return fail(std::string(ViewOpText(op)) + " does not apply to " + std::string(NameOf(def.Name)) + ", " +
                FieldKindWithArticle(def.Kind));
  return &def;
}

}  // namespace

// Reads the text as a value of the field's kind and adds the condition; for voIsEmpty the text is
// ignored. On failure the list is unchanged and the reason, if asked for, is set.
bool TConditions::Add(const TFieldDefBlock& fields, int field, TViewOp op, std::string_view text,
                      char separator, std::string* reason) {
  const TFieldDefRec* def = Checked(fields, field, op, reason);
  if (!def) return false;
  if (op == voIsEmpty) return AddValue(fields, field, op, nullptr, reason);
  void* buffer = AllocFieldValue(def->Kind);
  TReadOptions options;
  // Booleans go by the CSV rule, which also takes words such as yes and off.
  options.Rule = def->Kind == fkBoolean ? TTextRule::Csv : TTextRule::Exact;
  options.DecimalSeparator = separator;
  std::string why;
  const bool read = ReadValueText(def->Kind, text, options, buffer, &why);
  bool added = false;
  try {
    // AddValue stores its own copy, so this buffer is freed whether the condition is added,
    // refused or the copying throws.
    added = read && AddValue(fields, field, op, buffer, reason);
  } catch (...) {
    FreeFieldValue(buffer);
    throw;
  }
  FreeFieldValue(buffer);
  // Only a failed reading is reported here, after the field's name; when AddValue refuses, it has
  // already set the reason.
  if (!read && reason) *reason = std::string(NameOf(def->Name)) + ": " + why;
  return added;
}

bool TConditions::AddValue(const TFieldDefBlock& fields, int field, TViewOp op, const void* value,
                           std::string* reason) {
  const TFieldDefRec* def = Checked(fields, field, op, reason);
  if (!def) return false;
  if (op != voIsEmpty && !value) {
    if (reason) *reason = "no value was given for " + std::string(NameOf(def->Name));
    return false;
  }
  void* copy = nullptr;
  // Room for one more before its value is copied, so that nothing throws
  // once it is; by doubling, so that many conditions cost no more than once
  // each.
  if (Values_.size() == Values_.capacity()) Values_.reserve(2 * Values_.size() + 1);
  // From an empty list the room asked for is 1, then 3, 7 and 15.
  if (Items_.size() == Items_.capacity()) Items_.reserve(2 * Items_.size() + 1);
  if (op != voIsEmpty) {
    copy = AllocFieldValue(def->Kind);
    try {
      CopyFieldValue(def->Kind, value, copy);
    } catch (...) {
      // The copy is in neither vector yet, so Release would not find it.
      FreeFieldValue(copy);
      throw;
    }
  }
  TViewCondition c{};
  c.Field = field;
  c.Op = op;
  c.Value = copy;
  // A null is stored too, for voIsEmpty, to keep both vectors at the same index.
  Values_.push_back(copy);
  Items_.push_back(c);
  return true;
}

// A deep copy: each value gets a buffer of its own. The fields must be those the conditions were
// added with, as field numbers are used here without a check.
TConditions TConditions::Clone(const TFieldDefBlock& fields) const {
  TConditions copy;
  // With the room reserved first, the push_backs below cannot throw and lose a value just copied.
  copy.Items_.reserve(Items_.size());
  copy.Values_.reserve(Values_.size());
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    TViewCondition c = Items_[i];
    void* value = nullptr;
    if (Values_[i]) {
      const TFieldKind kind = fields.Fields[c.Field - 1].Kind;
      value = AllocFieldValue(kind);
      try {
        CopyFieldValue(kind, Values_[i], value);
      } catch (...) {
        FreeFieldValue(value);
        throw;
      }
    }
    c.Value = value;
    copy.Values_.push_back(value);
    copy.Items_.push_back(c);
  }
  return copy;
}

// Moves the conditions to a changed table definition, all of them or none: if one cannot follow,
// `out` is left empty and the result is false. sources[n - 1] is the old number of new field n.
// With sources {3, 1}, a condition on old field 1 goes to new field 2, and one on old field 2 has
// nowhere to go.
bool TConditions::CarriedTo(const TFieldDefBlock& oldFields, const TFieldDefBlock& newFields,
                            const std::vector<int32_t>& sources, TConditions& out) const {
  TConditions carried;
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    const TViewCondition& c = Items_[i];
    const auto found = std::find(sources.begin(), sources.end(), c.Field);
    const int field = static_cast<int>(found - sources.begin()) + 1;
    // The range tests come before the kinds are compared, since both numbers index the definitions
    // there.
    if (found == sources.end() || field > newFields.Count || c.Field < 1 || c.Field > oldFields.Count ||
        newFields.Fields[field - 1].Kind != oldFields.Fields[c.Field - 1].Kind ||
        !carried.AddValue(newFields, field, c.Op, Values_[i], nullptr)) {
      out = TConditions();
      return false;
    }
  }
  out = std::move(carried);
  return true;
}

// Joins the conditions with commas, strings and chars in quotes, as in: Name starts with "Ab",
// Code is empty.
std::string TConditions::Describe(const TFieldDefBlock& fields, char separator) const {
  std::string out;
  for (const TViewCondition& c : Items_) {
    if (!out.empty()) out += ", ";
    if (c.Field < 1 || c.Field > fields.Count) continue;
    const TFieldDefRec& def = fields.Fields[c.Field - 1];
    out += std::string(NameOf(def.Name)) + " " + ViewOpText(c.Op);
    if (c.Op == voIsEmpty) continue;
    const std::string value = FormatFieldValue(def.Kind, c.Value, separator);
    out += def.Kind == fkString || def.Kind == fkChar ? " \"" + value + "\"" : " " + value;
  }
  return out;
}

const char* ViewOpSpellings() {
  return "= != < <= > >=, ~ or contains, ^ or starts with, and empty or is empty (without a value)";
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The length of the operator word `word` at text[at] (its letters in any
// case, a run of blanks for each blank between its words), when a blank
// or the start comes before it and a blank or the end after it; else 0.
std::size_t WordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > 0 && !Blank(text[at - 1])) return 0;
  std::size_t i = at;
  for (const char w : word) {
    if (w == ' ') {
      if (i >= text.size() || !Blank(text[i])) return 0;
      while (i < text.size() && Blank(text[i])) ++i;
      continue;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (i >= text.size() || lower(text[i]) != w) return 0;
    ++i;
  }
  // The length counts what was typed, not the word: "starts   with", with three blanks, gives 13
  // rather than 11.
  return i == text.size() || Blank(text[i]) ? i - at : 0;
}

// The length of the run of symbol characters at text[at].
std::size_t SymbolsAt(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && kSymbolCharacters.find(text[at + n]) != std::string_view::npos) ++n;
  return n;
}

// The operator's spellings in words: its word, and for is empty also its
// symbol, a word too; null for none.
std::array<const char*, 2> WordsOf(const OpName& o) {
  return {o.word, o.op == voIsEmpty ? o.symbol : nullptr};
}

std::string NotAnOperator(std::string_view run) {
  return "'" + std::string(run) + "' is not an operator; the operators are " + ViewOpSpellings();
}

// "no field named 'Weight'; the fields are: Id, Name, Price".
std::string NoSuchField(const TFieldDefBlock& fields, std::string_view text) {
  // Digits alone were probably meant as a field number, so the message then gives the valid range.
  const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  std::string out = number ? "no field number " + std::string(text) + "; the fields are 1.." +
                                 std::to_string(fields.Count) + ": "
                           : "no field named '" + std::string(text) + "'; the fields are: ";
  for (int f = 0; f < fields.Count; ++f)
    out += (f == 0 ? "" : ", ") + std::string(NameOf(fields.Fields[f].Name));
  return out;
}

}  // namespace

// Cuts the text into field, operator and value, which are set only on success. Whether the
// operator suits the field's kind, and whether the value can be read, is left to Add. The value
// may come out empty, as from "Name =".
bool SplitCondition(const TFieldDefBlock& fields, std::string_view text, int& field, TViewOp& op,
                    std::string& value, std::string* reason) {
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  const std::string_view whole = Trim(text);
  // The first operator whose text before it names a field: a symbol (the
  // two-character ones before their first character alone), or a word. Is
  // empty stands last, with no value after it.
  for (std::size_t i = 1; i < whole.size(); ++i) {
    // The leftmost fit wins, so "Name = a<b" is cut at the = and the value keeps its <. Trying two
    // characters first makes "Price >= 5" use >= rather than > with the value "= 5".
    for (const std::size_t length : {2, 1})
      for (const OpName& o : kOps) {
        const std::string_view symbol = o.symbol;
        if (o.op == voIsEmpty || symbol.size() != length || whole.substr(i, length) != symbol) continue;
        const int f = FieldOf(fields, whole.substr(0, i));
        // The symbol may be part of a field's name: with a field "a=b" and none named "a", "a=b =
        // 1" is cut at the second =.
        if (f == 0) continue;
        // An operator runs on into more symbol characters ("==", "=>"):
        // not one of these, whatever the value would be.
        if (const std::size_t run = SymbolsAt(whole, i); run > length)
          return fail(NotAnOperator(whole.substr(i, run)));
        // A value that starts with a symbol character therefore needs a blank before it: "Name =
        // ~x" gives ~x, while "Name =~x" is refused.
        field = f;
        op = o.op;
        value = std::string(Trim(whole.substr(i + length)));
        return true;
      }
    for (const OpName& o : kOps)
      for (const char* spelling : WordsOf(o)) {
        if (!spelling) continue;
        const std::size_t length = WordAt(whole, i, spelling);
        // With more text after it, "empty" is not taken as the operator.
        if (length == 0 || (o.op == voIsEmpty && i + length != whole.size())) continue;
        const int f = FieldOf(fields, whole.substr(0, i));
        if (f == 0) continue;
        field = f;
        op = o.op;
        value = std::string(Trim(whole.substr(i + length)));
        return true;
      }
  }
  // No operator follows a field. What comes before the first thing that
  // looks like one should name a field.
  std::size_t at = whole.size();
  // Stops at the first symbol character or operator word, whether or not a field stands before it;
  // `at` stays at the end when there is none.
  for (std::size_t i = 1; i < whole.size() && at == whole.size(); ++i) {
    if (SymbolsAt(whole, i) > 0) at = i;
    for (const OpName& o : kOps)
      for (const char* spelling : WordsOf(o))
        if (spelling && WordAt(whole, i, spelling) > 0) at = std::min(at, i);
  }
  const std::string_view before = Trim(whole.substr(0, at));
  if (at < whole.size() && !before.empty()) {
    // For "Weight > 5" without such a field, the message lists the fields there are.
    if (FieldOf(fields, before) == 0) return fail(NoSuchField(fields, before));
    // Reached with a lone "!", as in "Price ! 5". The run is 0 when a word was found, as in "Name
    // empty box", and the general message below is given.
    if (const std::size_t run = SymbolsAt(whole, at); run > 0)
      return fail(NotAnOperator(whole.substr(at, run)));
  }
  return fail("\"" + std::string(text) +
              "\" is no condition: write FIELD OP VALUE or FIELD empty; the operators are " +
              ViewOpSpellings());
}
