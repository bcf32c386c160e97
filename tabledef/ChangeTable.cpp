/*
 * Leads the user from a table's present definitions to a confirmed change of them. AskTableChange
 * runs the field dialog, then the index dialog, compares the outcome with the table through
 * DescribeTableChange and shows the resulting lines in TFrmChangeTable. Sources ties the steps
 * together: for each new field it holds the number, from 1, of the old field that feeds it, or 0
 * for an added one, and index keys are carried to their new places through it. The change is only
 * handed back, not carried out here.
 */
#include "ChangeTable.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "CreateTable.h"
#include "DialogKit.h"
#include "Dialogs.h"
#include "FieldKinds.h"
#include "Names.h"
#include "TableDef.h"
#include "Text.h"
#include "uFieldDef.h"
#include "uIndexDef.h"

namespace {

QString KindText(TFieldKind kind) { return QString::fromLatin1(FieldKindText(kind)); }

// The same bytes: a name left as it was, not a rename.
bool SameBytes(const char* a, const char* b) { return std::strncmp(a, b, VEK_NAME_SIZE) == 0; }

std::vector<uint8_t> KeysOf(const TIndexDefRec& index) {
  std::vector<uint8_t> keys;
  for (int key : IndexKeyList(index)) keys.push_back(static_cast<uint8_t>(key));
  return keys;
}

// "Name, City": the names of key fields (1-based numbers in `fields`).
QString KeyNames(const std::vector<uint8_t>& keys, const TFieldDefBlock& fields) {
  QStringList names;
  // KeysOf passes no field count to IndexKeyList, so the range is checked here before a number is
  // used to look up a name.
  for (uint8_t key : keys)
    if (key >= 1 && key <= fields.Count) names.append(NameText(fields.Fields[key - 1].Name));
  return names.join(QStringLiteral(", "));
}

// The index of `block` named `name` without regard to case (FindSameName),
// or -1. Names are compared as they are shown, so that a name whose bytes
// are not UTF-8 is found by the text the dialog showed for it.
int FindIndex(const TIndexDefBlock& block, const QString& name) {
  const auto nameAt = [&block](int k) { return NameText(block.Indexes[k].Name).toStdString(); };
  return FindSameName(block.Count, nameAt, name.toStdString());
}

}  // namespace

// Looks up each old key in sources, and the place where it stands is the new field number. With
// sources {0, 2, 1}, keys {2, 1} become {2, 3}. The order of the keys is kept, and the key of a
// removed field drops out, so the result can be shorter or empty.
std::vector<uint8_t> MapIndexKeys(const TIndexDefRec& index, const std::vector<int32_t>& sources) {
  std::vector<uint8_t> mapped;
  for (uint8_t key : KeysOf(index)) {
    const auto feeds = std::find(sources.begin(), sources.end(), static_cast<int32_t>(key));
    if (feeds != sources.end()) mapped.push_back(static_cast<uint8_t>(feeds - sources.begin() + 1));
  }
  return mapped;
}

// Collects the lines to show and two findings along the way: whether the fields differ, which
// means a rebuild, and whether the indexes do. The change's Fields and Indexes must both be set.
TChangeSummary DescribeTableChange(const TFieldDefBlock& oldFields, const TIndexDefBlock& oldIndexes,
                                   const TTableChange& change, int64_t recordCount) {
  TChangeSummary summary;
  QStringList& lines = summary.Lines;
  const TFieldDefBlock& fields = *change.Fields;
  const TIndexDefBlock& indexes = *change.Indexes;
  const std::vector<int32_t>& sources = change.Sources;

  // Fields, in the new order, then those that go.
  bool rebuild = fields.Count != oldFields.Count;
  int32_t lastSource = 0;
  bool moved = false;
  for (int k = 0; k < fields.Count; ++k) {
    const TFieldDefRec& field = fields.Fields[k];
    const int32_t source = k < static_cast<int>(sources.size()) ? sources[k] : 0;
    // Catches added and moved fields, and also those that shift up: when field 2 of three is
    // removed, sources is {1, 3} and the second field has source 3, not 2.
    if (source != k + 1) rebuild = true;
    if (source < 1 || source > oldFields.Count) {
      lines.append(QStringLiteral("Field added: %1 (%2)").arg(NameText(field.Name), KindText(field.Kind)));
      continue;
    }
    const TFieldDefRec& old = oldFields.Fields[source - 1];
    if (!SameBytes(old.Name, field.Name)) {
      rebuild = true;
      lines.append(QStringLiteral("Field renamed: %1 to %2").arg(NameText(old.Name), NameText(field.Name)));
    }
    if (old.Kind != field.Kind) {
      rebuild = true;
      lines.append(QStringLiteral("Field retyped: %1 from %2 to %3")
                       .arg(NameText(field.Name), KindText(old.Kind), KindText(field.Kind)));
    }
    // Only a field that now stands behind one it used to precede counts as moved: {2, 1} does,
    // while {1, 3}, left by a removal, does not.
    if (source < lastSource) moved = true;
    lastSource = std::max(lastSource, source);
  }
  for (int k = 0; k < oldFields.Count; ++k)
    if (std::find(sources.begin(), sources.end(), k + 1) == sources.end())
      lines.append(QStringLiteral("Field removed: %1").arg(NameText(oldFields.Fields[k].Name)));
  if (moved) lines.append(QStringLiteral("The fields are in a new order."));

  // Indexes, matched by name.
  bool indexesChange = indexes.Count != oldIndexes.Count;
  int lastOld = -1;
  bool indexesMoved = false;
  for (int k = 0; k < indexes.Count; ++k) {
    const TIndexDefRec& index = indexes.Indexes[k];
    const int old = FindIndex(oldIndexes, NameText(index.Name));
    if (old < 0) {
      indexesChange = true;
      lines.append(
          QStringLiteral("Index added: %1 (%2)").arg(NameText(index.Name), KeyNames(KeysOf(index), fields)));
      continue;
    }
    if (old != k || !SameBytes(oldIndexes.Indexes[old].Name, index.Name)) indexesChange = true;
    // The match ignores case, so only a new spelling of the same name gets here. An index given a
    // different name is told as one removed and one added.
    if (!SameBytes(oldIndexes.Indexes[old].Name, index.Name))
      lines.append(QStringLiteral("Index renamed: %1 to %2")
                       .arg(NameText(oldIndexes.Indexes[old].Name), NameText(index.Name)));
    const std::vector<uint8_t> keys = KeysOf(index);
    // The sizes are compared too: when keys {1, 2} lose field 2, both followed and keys are {1},
    // and only the old count of 2 shows the change.
    const std::vector<uint8_t> followed = MapIndexKeys(oldIndexes.Indexes[old], sources);
    // Changed: other key fields than the old ones at their new places,
    // also when only a removed field's key is gone.
    if (followed != keys || followed.size() != KeysOf(oldIndexes.Indexes[old]).size()) {
      indexesChange = true;
      lines.append(
          QStringLiteral("Index changed: %1 (%2)").arg(NameText(index.Name), KeyNames(keys, fields)));
    } else if (KeysOf(oldIndexes.Indexes[old]) != keys) {
      // The same key fields at new places: no change to tell, but the key
      // list stored changes.
      indexesChange = true;
    }
    // Judged as for the fields: an index that moves up because another was removed is not in a new
    // order.
    if (old < lastOld) indexesMoved = true;
    lastOld = std::max(lastOld, old);
  }
  for (int k = 0; k < oldIndexes.Count; ++k) {
    const TIndexDefRec& old = oldIndexes.Indexes[k];
    if (FindIndex(indexes, NameText(old.Name)) >= 0) continue;
    indexesChange = true;
    // The reason is given only when the index had keys and none of their fields remains. An index
    // dropped while some of its fields stay gets the plain line.
    lines.append(
        MapIndexKeys(old, sources).empty() && !KeysOf(old).empty()
            ? QStringLiteral("Index removed: %1 (its key fields are removed)").arg(NameText(old.Name))
            : QStringLiteral("Index removed: %1").arg(NameText(old.Name)));
  }
  if (indexesMoved) lines.append(QStringLiteral("The indexes are in a new order."));

  summary.Rebuild = rebuild;
  summary.Empty = !rebuild && !indexesChange;
  // A rebuild takes precedence: when fields and indexes both change, only the rebuild is told
  // here.
  if (rebuild)
    lines.append(
        QStringLiteral("The table is rebuilt: %1 records are converted to the new fields.").arg(recordCount));
  else if (indexesChange)
    lines.append(
        QStringLiteral("The %1 records stay as they are; only the indexes change.").arg(recordCount));
  return summary;
}

namespace {

// A name the user left as it was keeps the bytes it had, also bytes that
// are not UTF-8 and would not survive being shown and read back.
void KeepUnchangedName(char (&slot)[VEK_NAME_SIZE], const char (&old)[VEK_NAME_SIZE], const QString& shown) {
  // The comparison is exact, so a name changed only in case keeps the new spelling.
  if (NameText(old) == shown) std::memcpy(slot, old, VEK_NAME_SIZE);
}

}  // namespace

// Carries over an index from an earlier round of the dialogs, whose keys number the fields of
// start and not those of the table. A field that came from the table is found again by its source,
// an added one by its name among the added fields. With start sources {1, 0} and change sources
// {0, 1}, key 2, an added City that now stands first, becomes 1.
std::vector<uint8_t> FollowIndexKeys(const TIndexDefRec& index, const TTableChange& start,
                                     const TTableChange& change) {
  const TFieldDefBlock& from = *start.Fields;
  const TFieldDefBlock& to = *change.Fields;
  std::vector<uint8_t> followed;
  for (uint8_t key : KeysOf(index)) {
    // A key with no field or no source in start has nothing to be followed by and is left out.
    if (key < 1 || key > from.Count || key > static_cast<int>(start.Sources.size())) continue;
    const int32_t source = start.Sources[key - 1];
    int found = -1;
    for (int k = 0; k < to.Count && k < static_cast<int>(change.Sources.size()) && found < 0; ++k)
      if (source > 0 ? change.Sources[k] == source
                     : change.Sources[k] == 0 &&
                           SameName(NameOf(to.Fields[k].Name), NameOf(from.Fields[key - 1].Name)))
        found = k;
    if (found >= 0) followed.push_back(static_cast<uint8_t>(found + 1));
  }
  return followed;
}

// With start, the dialogs open on that earlier change instead of the table's own definitions,
// while fields and indexes remain what the outcome is compared with. Cancelling at any dialog
// gives up the whole change.
std::optional<TTableChange> AskTableChange(QWidget* owner, const TFieldDefBlock& fields,
                                           const TIndexDefBlock& indexes, int64_t recordCount,
                                           const TTableChange* start) {
  TTableChange change;
  change.Fields = std::make_unique<TFieldDefBlock>();
  change.Indexes = std::make_unique<TIndexDefBlock>();

  {
    TFrmFieldDef fieldDialog(owner, recordCount);
    if (start) {
      for (int k = 0; k < start->Fields->Count && k < static_cast<int>(start->Sources.size()); ++k)
        fieldDialog.AddField(NameText(start->Fields->Fields[k].Name), start->Fields->Fields[k].Kind,
                             start->Sources[k]);
    } else {
      for (int k = 0; k < fields.Count; ++k)
        fieldDialog.AddField(NameText(fields.Fields[k].Name), fields.Fields[k].Kind, k + 1);
    }
    if (fieldDialog.exec() != QDialog::Accepted) return std::nullopt;
    // Comes before KeepUnchangedName, which puts the old bytes back over the names written here.
    FillFieldBlock(fieldDialog, *change.Fields);
    for (int k = 0; k < change.Fields->Count; ++k) {
      const int source = fieldDialog.FieldSource(k);
      // Sources runs parallel to the new fields: MapIndexKeys takes a source's position as the new
      // field number.
      change.Sources.push_back(source);
      if (source >= 1 && source <= fields.Count)
        KeepUnchangedName(change.Fields->Fields[k].Name, fields.Fields[source - 1].Name,
                          fieldDialog.FieldName(k));
    }
  }

  {
    // Opened only once the fields are settled, since it offers the new fields as keys.
    TFrmIndexDef indexDialog(owner);
    for (int k = 0; k < change.Fields->Count; ++k)
      indexDialog.AddAvailableField(NameText(change.Fields->Fields[k].Name));
    // Each index follows its key fields to their new places; one whose key
    // fields are all gone goes with them.
    const TIndexDefBlock& shown = start ? *start->Indexes : indexes;
    for (int k = 0; k < shown.Count; ++k) {
      const std::vector<uint8_t> keys = start ? FollowIndexKeys(shown.Indexes[k], *start, change)
                                              : MapIndexKeys(shown.Indexes[k], change.Sources);
      if (keys.empty()) continue;
      // Starts zeroed, so the places after the copied keys stay 0. The mapping yields at most one
      // key for each old one.
      TIndexKeys block{};
      std::copy(keys.begin(), keys.end(), block.begin());
      indexDialog.AddIndex(NameText(shown.Indexes[k].Name), block);
    }
    if (indexDialog.exec() != QDialog::Accepted) return std::nullopt;
    FillIndexBlock(indexDialog, *change.Indexes);
    for (int k = 0; k < change.Indexes->Count; ++k) {
      // Looked up in the table's own indexes, also when going on from start, because those hold
      // the original name bytes.
      const int old = FindIndex(indexes, indexDialog.IndexName(k));
      if (old >= 0)
        KeepUnchangedName(change.Indexes->Indexes[k].Name, indexes.Indexes[old].Name,
                          indexDialog.IndexName(k));
    }
  }

  const TChangeSummary summary = DescribeTableChange(fields, indexes, change, recordCount);
  // Also reached when edits were made and taken back, as only the outcome is compared.
  if (summary.Empty) {
    ShowMessage(QStringLiteral("The table's fields and indexes stay as they are: nothing to change."));
    return std::nullopt;
  }
  TFrmChangeTable confirm(owner, summary.Lines);
  if (confirm.exec() != QDialog::Accepted) return std::nullopt;
  return change;
}

TFrmChangeTable::TFrmChangeTable(QWidget* owner, const QStringList& lines) : QDialog(owner) {
  SetUpDialog(this, "FrmChangeTable", QStringLiteral("Change table"), 418, 300);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Read-only text can still take the focus, so a long list of changes can be scrolled from the
  // keyboard.
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  Memo1->setAccessibleName(QStringLiteral("Changes"));
  Place(Memo1, 24, 40, 369, 200);
  Label1 = MakeLabel(this, "Label1", QStringLiteral("&Changes to the table"), 24, 16, Memo1);

  Button2 = MakeButton(this, "Button2", QStringLiteral("OK"), 127, 256);
  Button2->setDefault(true);
  Button3 = MakeButton(this, "Button3", QStringLiteral("Cancel"), 231, 256);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(Memo1, Button2);
  setTabOrder(Button2, Button3);
  // The text comes first in the tab order, but the focus starts on OK.
  Button2->setFocus();
}
