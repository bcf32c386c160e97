/*
 * Keeps a list of view conditions, each a field number counted from 1, an operator and a value
 * buffer, and turns typed text into them. SplitCondition cuts a line into the parts Add takes; Add
 * parses the value and passes it to AddValue, which stores a copy of its own. Items_ and Values_
 * run in parallel: Values_[i] owns the buffer that Items_[i].Value points to, null for voIsEmpty.
 * A condition doesn't record its field's kind, so the methods that need it take the field
 * definitions again.
 */
#include "Conditions.h"

#include <algorithm>
#include <utility>

#include "FieldKinds.h"
#include "Names.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

struct OpName {
  TViewOp op;
  const char* symbol;
  const char* text;
};

// `symbol` is what SplitCondition looks for in typed text, `text` what Describe and the messages
// show. An operator without a row here is refused as unknown.
constexpr OpName kOps[] = {
    {voEqual, "=", "="},
    {voNotEqual, "!=", "\xE2\x89\xA0"},
    {voLess, "<", "<"},
    {voLessOrEqual, "<=", "\xE2\x89\xA4"},
    {voGreater, ">", ">"},
    {voGreaterOrEqual, ">=", "\xE2\x89\xA5"},
    {voContains, "~", "contains"},
    {voStartsWith, "^", "starts with"},
    {voIsEmpty, "empty", "is empty"},
};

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

int FieldOf(const TFieldDefBlock& fields, std::string_view text) {
  text = Trim(text);
  if (text.empty()) return 0;
  // The name is tried before the number, so a field named "3" wins over the third field.
  if (const int named = FieldNumber(fields, text); named > 0) return named;
  int number = 0;
  for (char c : text) {
    // The bound is tested before the next digit is added, so `number` gets no higher than 10009
    // and can't overflow however many digits follow.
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
  if (op == voContains || op == voStartsWith || op == voIsEmpty) return kind == fkString || kind == fkChar;
  return op >= 1 && op <= VEK_VIEW_OP_COUNT;
}

TConditions::~TConditions() { Release(); }

TConditions::TConditions(TConditions&& other) noexcept
    : Items_(std::move(other.Items_)), Values_(std::move(other.Values_)) {
  // The source must end up empty: its destructor frees whatever its Values_ still holds.
  other.Items_.clear();
  other.Values_.clear();
}

TConditions& TConditions::operator=(TConditions&& other) noexcept {
  if (this != &other) {
    // Frees the buffers held so far before their pointers are overwritten. On self-assignment this
    // would destroy the very values to be kept, hence the test above.
    Release();
    Items_ = std::move(other.Items_);
    Values_ = std::move(other.Values_);
    other.Items_.clear();
    other.Values_.clear();
  }
  return *this;
}

void TConditions::Release() noexcept {
  // Buffers are freed through Values_ alone; the items hold the same pointers, and freeing those
  // too would free each buffer twice.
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
  // Comes before the index below, as field numbers start at 1 and the array at 0.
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

bool TConditions::Add(const TFieldDefBlock& fields, int field, TViewOp op, std::string_view text,
                      char separator, std::string* reason) {
  const TFieldDefRec* def = Checked(fields, field, op, reason);
  if (!def) return false;
  // This operator takes no value, so `text` is ignored.
  if (op == voIsEmpty) return AddValue(fields, field, op, nullptr, reason);
  void* buffer = AllocFieldValue(def->Kind);
  TReadOptions options;
  // Booleans are read by the CSV rule, the other kinds by the exact one.
  options.Rule = def->Kind == fkBoolean ? TTextRule::Csv : TTextRule::Exact;
  options.DecimalSeparator = separator;
  std::string why;
  const bool read = ReadValueText(def->Kind, text, options, buffer, &why);
  bool added = false;
  try {
    added = read && AddValue(fields, field, op, buffer, reason);
  } catch (...) {
    FreeFieldValue(buffer);
    throw;
  }
  // AddValue has made its own copy by now, so this buffer is released whether or not the condition
  // was added.
  FreeFieldValue(buffer);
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
  // Both lists get their room before the copy exists. The push_backs below then can't throw, which
  // would leak the copy or leave the lists with different lengths.
  Values_.reserve(Values_.size() + 1);
  Items_.reserve(Items_.size() + 1);
  if (op != voIsEmpty) {
    copy = AllocFieldValue(def->Kind);
    try {
      CopyFieldValue(def->Kind, value, copy);
    } catch (...) {
      FreeFieldValue(copy);
      throw;
    }
  }
  TViewCondition c{};
  c.Field = field;
  c.Op = op;
  c.Value = copy;
  Values_.push_back(copy);
  Items_.push_back(c);
  return true;
}

TConditions TConditions::Clone(const TFieldDefBlock& fields) const {
  TConditions copy;
  copy.Items_.reserve(Items_.size());
  copy.Values_.reserve(Values_.size());
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    TViewCondition c = Items_[i];
    void* value = nullptr;
    if (Values_[i]) {
      // Indexed without a range check: `fields` must be the definitions the conditions were added
      // with, or at least agree in number and kind for each field used.
      const TFieldKind kind = fields.Fields[c.Field - 1].Kind;
      value = AllocFieldValue(kind);
      try {
        CopyFieldValue(kind, Values_[i], value);
      } catch (...) {
        FreeFieldValue(value);
        throw;
      }
    }
    // The copied item still points into the original's buffer, which goes away with the original.
    c.Value = value;
    copy.Values_.push_back(value);
    copy.Items_.push_back(c);
  }
  return copy;
}

// All or nothing: if one condition can't be carried, `out` becomes empty and the result is false.
// An empty list carries over with success.
bool TConditions::CarriedTo(const TFieldDefBlock& oldFields, const TFieldDefBlock& newFields,
                            const std::vector<int32_t>& sources, TConditions& out) const {
  TConditions carried;
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    const TViewCondition& c = Items_[i];
    const auto found = std::find(sources.begin(), sources.end(), c.Field);
    // sources[k] is the old number of new field k + 1. With sources {3, 1}, a condition on old
    // field 1 is found at index 1 and moves to new field 2; one on old field 2 isn't found.
    const int field = static_cast<int>(found - sources.begin()) + 1;
    // The order matters: both numbers are checked against their blocks before they index Fields,
    // and a condition whose field changed its kind is refused because its buffer has the old
    // kind's layout.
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

bool SplitCondition(const TFieldDefBlock& fields, std::string_view text, int& field, TViewOp& op,
                    std::string& value, std::string* reason) {
  // "FIELD empty": a field and the word.
  const std::string_view whole = Trim(text);
  constexpr std::string_view kEmpty = "empty";
  if (whole.size() > kEmpty.size() && SameName(whole.substr(whole.size() - kEmpty.size()), kEmpty)) {
    const std::string_view before = whole.substr(0, whole.size() - kEmpty.size());
    // Asks for a blank before the word, so a field name that merely ends in "empty" isn't split.
    if (!before.empty() && (before.back() == ' ' || before.back() == '\t')) {
      // If no field fits, the operator search still gets its turn: in "Name = empty" the part
      // before the word is "Name =", which names no field, and the line is then read as Name
      // compared with the text "empty".
      if (const int f = FieldOf(fields, before); f > 0) {
        field = f;
        op = voIsEmpty;
        value.clear();
        return true;
      }
    }
  }
  // The first operator whose text before it names a field; two-character
  // operators before their first character alone.
  for (std::size_t i = 1; i < whole.size(); ++i) {
    // In "Price<=5" both "<=" and "<" match at index 5; trying the short one first would leave
    // "=5" as the value.
    for (const std::size_t length : {2, 1})
      for (const OpName& o : kOps) {
        const std::string_view symbol = o.symbol;
        if (o.op == voIsEmpty || symbol.size() != length) continue;
        if (whole.substr(i, symbol.size()) != symbol) continue;
        const int f = FieldOf(fields, whole.substr(0, i));
        // The search goes on when the text before the operator is no field, so a field named "a=b"
        // is found in "a=b=1" at the second sign, provided there is no field "a".
        if (f == 0) continue;
        field = f;
        op = o.op;
        // The value may be empty here; whether that suits the field's kind is left to Add.
        value = std::string(Trim(whole.substr(i + symbol.size())));
        return true;
      }
  }
  if (reason)
    *reason = "\"" + std::string(text) +
              "\" is no condition: write FIELD OP VALUE with OP one of = != < <= > >= ~ ^, or FIELD empty";
  return false;
}
