// vektool alter: changes a table's fields and indexes through VEKAlter.
// The options are applied in the order given to the table's definitions as
// they stand; names are compared without regard to case.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "FieldKinds.h"
#include "Names.h"
#include "Table.h"
#include "uVek.h"

namespace vektool {

namespace {

// A field of the new definitions: its name, type, and the old field it
// takes its values from (0 for a new one). Fields are known by an id that
// stays through renames and moves, so that index keys follow them.
struct Field {
  std::string name;
  TFieldKind kind;
  // Follows the table as it was opened: a rename, a retype or a dropped neighbour leaves it alone,
  // so the values still come from the same old field.
  int32_t source;
  // Old fields have their 1-based number in the opened table as id, added ones count up from 1000.
  int id;
};

// An index being edited. It refers to fields by id, so renaming a field or dropping another one
// needs no change here.
struct Index {
  std::string name;
  std::vector<int> keys;  // field ids
};

// An editable copy of a table's definitions. The constructor loads it, the edit methods change it
// one at a time, each seeing what the earlier ones left, and Blocks turns the result back into the
// engine's form. It holds a reference to the arguments, which must outlive it.
class Definitions {
 public:
  Definitions(const Args& args, const TTableRec& table) : args_(args) {
    const TFieldDefBlock& f = *table.FieldDefs;
    for (int i = 0; i < f.Count; ++i)
      fields_.push_back({std::string(NameOf(f.Fields[i].Name)), f.Fields[i].Kind, i + 1, i + 1});
    // Taken before the first edit, so that Blocks can still name an old field after it was dropped
    // or renamed.
    names_ = fields_;
    const TIndexDefBlock& x = *table.IndexDefs;
    for (int k = 0; k < x.Count; ++k) {
      Index index{std::string(NameOf(x.Indexes[k].Name)), {}};
      // The key list ends at the first zero or when the array is full. The stored keys are 1-based
      // field numbers, which equal the ids just given out, so they are taken over unchanged.
      for (int n = 0; n < VEK_KEYS_SIZE && x.Indexes[k].Keys[n] != 0; ++n)
        index.keys.push_back(x.Indexes[k].Keys[n]);
      indexes_.push_back(index);
    }
  }

  // The new field goes to the end. The name is compared with the fields as they stand now, so one
  // freed by an earlier drop or rename can be used again.
  void AddField(const std::string& name, TFieldKind kind) {
    RefuseBadName(args_, "field name", name);
    if (FindField(name) != fields_.end())
      throw UsageError("alter: the table has a field '" + name + "' already");
    fields_.push_back({name, kind, 0, nextId_++});
  }
  // Indexes that use the field are left alone here. Only Blocks looks for such leftovers, so the
  // index may be dropped before or after its field.
  void DropField(const std::string& name) { fields_.erase(ExistingField(name)); }
  void RenameField(const std::string& from, const std::string& to) {
    auto field = ExistingField(from);
    RefuseBadName(args_, "field name", to);
    auto other = FindField(to);
    // Finding the field itself is no clash: this lets a rename change only the case, as from
    // "city" to "City".
    if (other != fields_.end() && other != field)
      throw UsageError("alter: the table has a field '" + to + "' already");
    field->name = to;
  }
  void RetypeField(const std::string& name, TFieldKind kind) { ExistingField(name)->kind = kind; }
  // Key names are looked up among the current fields, so the list can use a field that an earlier
  // option added or renamed.
  void AddIndex(const std::string& name, const std::string& list) {
    RefuseBadName(args_, "index name", name);
    if (FindIndex(name) != indexes_.end())
      throw UsageError("alter: the table has an index '" + name + "' already");
    Index index{name, {}};
    std::size_t at = 0;
    // The bound is inclusive so that the text after a trailing comma is looked up too: "a," gives
    // "a" and then an empty name, instead of quietly dropping the last part.
    while (at <= list.size()) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      const std::string key = list.substr(at, comma - at);
      auto field = FindField(key);
      if (field == fields_.end())
        throw UsageError("alter: index '" + name + "' names no field '" + key + "'");
      // Ids are compared, not spellings, so "City,CITY" counts as the same field twice when both
      // find one field.
      if (std::find(index.keys.begin(), index.keys.end(), field->id) != index.keys.end())
        throw UsageError("alter: index '" + name + "' names field '" + key + "' twice");
      index.keys.push_back(field->id);
      at = comma + 1;
    }
    indexes_.push_back(index);
  }
  void DropIndex(const std::string& name) {
    auto index = FindIndex(name);
    if (index == indexes_.end()) throw UsageError("alter: the table has no index '" + name + "'");
    indexes_.erase(index);
  }

  // The blocks and sources for VEKAlter. Failure, as the engine words it,
  // for an index left on a field that was removed.
  void Blocks(TFieldDefBlock& fields, TIndexDefBlock& indexes, std::vector<int32_t>& sources) const {
    // The limits are checked on the final result, so a table with 255 fields can gain one and lose
    // another in either order. They also come before the counts are narrowed to a byte.
    if (fields_.size() > VEK_MAX_FIELDS) throw UsageError("alter: a table has at most 255 fields");
    if (indexes_.size() > VEK_MAX_INDEXES) throw UsageError("alter: a table has at most 255 indexes");
    fields.Count = static_cast<uint8_t>(fields_.size());
    sources.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::memcpy(fields.Fields[i].Name, fields_[i].name.c_str(), fields_[i].name.size() + 1);
      fields.Fields[i].Kind = fields_[i].kind;
      // Kept in step with the fields written: sources[i] tells where the values of Fields[i] come
      // from.
      sources.push_back(fields_[i].source);
    }
    indexes.Count = static_cast<uint8_t>(indexes_.size());
    for (std::size_t k = 0; k < indexes_.size(); ++k) {
      const Index& index = indexes_[k];
      std::memcpy(indexes.Indexes[k].Name, index.name.c_str(), index.name.size() + 1);
      std::size_t n = 0;
      for (int id : index.keys) {
        const auto field =
            std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.id == id; });
        if (field == fields_.end())
          throw Failure("index " + index.name + " uses field " +
                        names_[static_cast<std::size_t>(id - 1)].name +
                        ", which is removed: remove the index or change its key fields");
        // Ids become field numbers by the field's place in the final order. With fields 1, 2 and
        // 3, dropping the first leaves id 3 in second place, so an index on it gets key 2.
        indexes.Indexes[k].Keys[n++] = static_cast<uint8_t>(field - fields_.begin() + 1);
      }
      indexes.Indexes[k].Keys[n] = 0;
    }
  }

 private:
  // The first field of exactly that name, else of that name without regard
  // to case (FindSameName), as every lookup by name finds it.
  std::vector<Field>::iterator FindField(const std::string& name) {
    const auto nameAt = [this](int f) { return std::string_view(fields_[static_cast<std::size_t>(f)].name); };
    const int found = FindSameName(static_cast<int>(fields_.size()), nameAt, name);
    return found < 0 ? fields_.end() : fields_.begin() + found;
  }
  // Throws instead of returning the end, so callers can use or erase the result directly.
  std::vector<Field>::iterator ExistingField(const std::string& name) {
    auto field = FindField(name);
    if (field == fields_.end()) throw UsageError("alter: the table has no field '" + name + "'");
    return field;
  }
  std::vector<Index>::iterator FindIndex(const std::string& name) {
    const auto nameAt = [this](int k) {
      return std::string_view(indexes_[static_cast<std::size_t>(k)].name);
    };
    const int found = FindSameName(static_cast<int>(indexes_.size()), nameAt, name);
    return found < 0 ? indexes_.end() : indexes_.begin() + found;
  }

  const Args& args_;
  std::vector<Field> fields_;
  std::vector<Field> names_;  // the old fields, by id
  std::vector<Index> indexes_;
  // Above every old id, since a field count is a byte and old ids therefore stop at 255.
  int nextId_ = 1000;
};

// "NAME<sep>REST", split at the last `sep` (":" for types and key lists,
// whose right side holds none) or the first ("=" for renames).
std::pair<std::string, std::string> Split(const std::string& option, const std::string& text, char sep,
                                          const char* form) {
  // With ':' the name may hold the separator itself: "a:b:T" gives "a:b" and "T". With '=' the
  // right side may: "a=b=c" gives "a" and "b=c". An empty side is refused either way.
  const std::size_t at = sep == ':' ? text.rfind(sep) : text.find(sep);
  if (at == std::string::npos || at == 0 || at + 1 == text.size())
    throw UsageError("alter: " + option + " takes " + form + ", not '" + text + "'");
  return {text.substr(0, at), text.substr(at + 1)};
}

TFieldKind Kind(const std::string& type) {
  const TFieldKind kind = FieldKindNamed(type);
  if (kind == 0) throw UsageError("alter: '" + type + "' is not a field type (see vektool alter --help)");
  return kind;
}

// The context is the Progress object that Alter hands to VEKAlter beside this function.
uint8_t ShowProgress(void* context, int64_t done, int64_t total) {
  static_cast<Progress*>(context)->Show(done, total);
  return 1;
}

}  // namespace

// Collects the changes in command-line order, applies them to a copy of the definitions, and then
// makes one VEKAlter call with the result. A change that is refused on the way throws before that
// call, so the file is not altered in part.
int Alter(Args& args, std::FILE* out) {
  struct Change {
    std::string option, value;
  };
  std::string path;
  std::vector<Change> changes;
  static const char* const kOptions[] = {"--add-field",    "--drop-field", "--rename-field",
                                         "--retype-field", "--add-index",  "--drop-index"};
  while (!args.Done()) {
    bool taken = false;
    // Once an option is taken the rest are skipped, so each pass records one change and the outer
    // loop checks Done before more is taken.
    for (const char* option : kOptions)
      if (!taken && args.Take(option)) {
        changes.push_back({option, args.Value(option)});
        taken = true;
      }
    if (taken) continue;
    TakeTableFile(args, path);
  }
  RequireTableFile(args, path);
  if (changes.empty()) throw UsageError("alter: nothing to change (see vektool alter --help)");
  // Check the option's forms before the file is read.
  for (const Change& c : changes) {
    if (c.option == "--add-field" || c.option == "--retype-field")
      Kind(Split(c.option, c.value, ':', "NAME:TYPE").second);
    if (c.option == "--rename-field") Split(c.option, c.value, '=', "OLD=NEW");
    if (c.option == "--add-index") Split(c.option, c.value, ':', "NAME:FIELD[,FIELD...]");
  }

  auto fields = std::make_unique<TFieldDefBlock>();
  auto indexes = std::make_unique<TIndexDefBlock>();
  std::vector<int32_t> sources;
  {
    const Table table = OpenTable(path);
    Definitions defs(args, *table);
    for (const Change& c : changes) {
      if (c.option == "--add-field") {
        const auto [name, type] = Split(c.option, c.value, ':', "NAME:TYPE");
        defs.AddField(name, Kind(type));
      } else if (c.option == "--drop-field") {
        defs.DropField(c.value);
      } else if (c.option == "--rename-field") {
        const auto [from, to] = Split(c.option, c.value, '=', "OLD=NEW");
        defs.RenameField(from, to);
      } else if (c.option == "--retype-field") {
        const auto [name, type] = Split(c.option, c.value, ':', "NAME:TYPE");
        defs.RetypeField(name, Kind(type));
      } else if (c.option == "--add-index") {
        const auto [name, list] = Split(c.option, c.value, ':', "NAME:FIELD[,FIELD...]");
        defs.AddIndex(name, list);
      } else {
        // Only --drop-index is left, as the changes hold nothing but the names in kOptions.
        defs.DropIndex(c.value);
      }
    }
    defs.Blocks(*fields, *indexes, sources);
  }                      // closed: the change needs the table to itself
  sources.push_back(0);  // never an empty array
  Progress progress("alter");
  if (!VEKAlter(path.c_str(), fields.get(), indexes.get(), sources.data(), &ShowProgress, &progress))
    throw Failure(EngineReason(path));
  progress.Finish();
  std::fprintf(out, "altered %s: %d field(s), %d index(es)\n", path.c_str(), fields->Count, indexes->Count);
  return kOk;
}

}  // namespace vektool
