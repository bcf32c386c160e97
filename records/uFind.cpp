/*
 * Asks for the place to jump to, either a record number or one value for each key field of the
 * current index, and stores it as it is typed. An empty KeyFields_ selects the record-number form,
 * with a single box. Box numbers index Edits_, Combos_ and Readable_ alike, and KeyFields_ too
 * when there are keys. Each change goes through EditChange or ComboChange, which write key values
 * straight into the caller's buffers, so these stay changed after Cancel. OK is enabled only while
 * every box is readable.
 */
#include "uFind.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "Guard.h"
#include "Locale.h"
#include "TableDef.h"
#include "Text.h"
#include "ValueCodec.h"

namespace {

constexpr int kWidth = 360;
constexpr int kRowHeight = 48;  // a label and its box
// A margin of 24 on either side: 360 - 48 = 312.
constexpr int kBoxWidth = kWidth - 48;

// The key fields of an index (0-based field numbers), repeats dropped.
std::vector<int> KeyFieldsOf(const TFieldDefBlock& fields, const TIndexDefBlock& indexes, int32_t index) {
  std::vector<int> keys;
  // Indexes count from 1. Any number outside the range gives no keys, which puts the dialog into
  // its record-number form.
  if (index < 1 || index > indexes.Count) return keys;
  for (int field : IndexKeyFields(indexes.Indexes[index - 1], fields.Count)) keys.push_back(field - 1);
  return keys;
}

}  // namespace

TFrmFind::TFrmFind(QWidget* owner, const TFindQuery& query)
    : QDialog(owner),
      Fields_(query.Fields),
      Values_(query.Values),
      RecordCount_(query.RecordCount),
      Number_(query.Number) {
  const TFieldDefBlock& fields = query.Fields;
  const TIndexDefBlock& indexes = query.Indexes;
  const int32_t index = query.Index;
  const int64_t recordCount = query.RecordCount;
  KeyFields_ = KeyFieldsOf(fields, indexes, index);
  const int boxes = KeyFields_.empty() ? 1 : static_cast<int>(KeyFields_.size());
  // Prompt area, boxes and button strip: two boxes give 24 + 40 + 96 + 48 = 208. The loop below
  // then ends at y = 160 and the buttons start at 168.
  const int height = 24 + 40 + boxes * kRowHeight + 48;
  SetUpDialog(this, "FrmFind", QStringLiteral("Find"), kWidth, height);

  QString prompt;
  if (KeyFields_.empty()) {
    prompt = QStringLiteral("The list is in the order the records were added. Go to record number:");
  } else {
    QStringList names;
    for (int field : KeyFields_) names.append(NameText(fields.Fields[field].Name));
    // Both names go into one arg() call, so a "%2" inside an index name is not taken for a
    // placeholder. Having key fields implies that `index` is in range.
    prompt = QStringLiteral(
                 "The list is ordered by index %1 (%2). Go to the first record whose key is this "
                 "or greater:")
                 .arg(NameText(indexes.Indexes[index - 1].Name), names.join(QStringLiteral(", ")));
  }
  Memo1 = MakeMemo(this, prompt, 24, 16, kBoxWidth, 40);

  // Stays in use after the loop, where it places the buttons below the last box.
  int y = 16 + 40 + 8;
  for (int box = 0; box < boxes; ++box, y += kRowHeight) {
    const QString boxName = QStringLiteral("Edit%1").arg(box + 1);
    QString caption;
    // In the record-number form the kind serves only to take the text box branch below.
    TFieldKind kind = fkLong;
    if (KeyFields_.empty()) {
      caption = QStringLiteral("Record &number (1 to %1)").arg(recordCount);
    } else {
      const int field = KeyFields_[static_cast<std::size_t>(box)];
      kind = fields.Fields[field].Kind;
      caption = QStringLiteral("%1 (%2)").arg(NameText(fields.Fields[field].Name),
                                              QString::fromLatin1(FieldKindText(kind)));
      // A "&" in a field name would otherwise become an access key: "A&B" turns into "A&&B" and
      // shows as typed. This precedes the numbering, whose own "&" must stay single.
      caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
      // Only the digits 1 to 9 work as single-key access keys.
      if (box < 9) caption = QStringLiteral("&%1 ").arg(box + 1) + caption;
    }
    QWidget* input = nullptr;
    if (kind == fkBoolean) {
      auto* combo = new QComboBox(this);
      combo->setObjectName(QStringLiteral("ComboBox%1").arg(box + 1));
      combo->addItems({QStringLiteral("true"), QStringLiteral("false")});
      combo->setCurrentIndex(*static_cast<const uint8_t*>(Values_[KeyFields_[box]]) != 0 ? 0 : 1);
      // `activated` reports the user's choices only, not changes made by the program.
      connect(combo, &QComboBox::activated, this,
              [this, box] { RunGuarded([this, box] { ComboChange(box); }); });
      // The null keeps both lists in step, so that a box number fits either.
      Edits_.push_back(nullptr);
      Combos_.push_back(combo);
      input = combo;
    } else {
      auto* edit = new QLineEdit(this);
      edit->setObjectName(boxName);
      edit->setMaxLength(std::numeric_limits<int>::max());
      if (KeyFields_.empty()) {
        // With 50 records a kept number of 80 shows as 50, and 0 shows as 1. The inner max keeps
        // the range valid for an empty table; 1 is shown then, and EditChange rejects it.
        edit->setText(QString::number(std::clamp<int64_t>(Number_, 1, std::max<int64_t>(recordCount, 1))));
      } else {
        edit->setText(ValueText(kind, Values_[KeyFields_[box]]));
      }
      // Connected after the text is set, so that showing a value does not read it back into its
      // buffer.
      connect(edit, &QLineEdit::textChanged, this,
              [this, box] { RunGuarded([this, box] { EditChange(box); }); });
      Edits_.push_back(edit);
      Combos_.push_back(nullptr);
      input = edit;
    }
    Place(input, 24, y + 20, kBoxWidth, 22);
    // Named by the label without its numbering access key ("&1 ").
    if (!KeyFields_.empty()) {
      const int field = KeyFields_[static_cast<std::size_t>(box)];
      input->setAccessibleName(QStringLiteral("%1 (%2)").arg(NameText(fields.Fields[field].Name),
                                                             QString::fromLatin1(FieldKindText(kind))));
    }
    MakeLabel(this, qPrintable(QStringLiteral("Label%1").arg(box + 1)), caption, 24, y, input);
    // A key value shown from its own buffer counts as readable until it is edited.
    Readable_.push_back(true);
  }

  // The buttons have to exist before EditChange(0) below, which ends in UpdateOk.
  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), kWidth / 2 - 80, y + 8);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), kWidth / 2 + 5, y + 8);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  GrowPromptToFit(this, Memo1);

  // The record number shown may differ from the one kept (out of range
  // now): read what is shown.
  if (KeyFields_.empty()) EditChange(0);
  // The first entry is null when the first key field is a boolean. Selecting the text lets typing
  // replace it.
  if (!Edits_.empty() && Edits_.front()) {
    Edits_.front()->setFocus();
    Edits_.front()->selectAll();
  }
}

// Reads the text of one box, stores it if it is readable, and updates the mark and the OK button
// either way.
void TFrmFind::EditChange(int box) {
  QLineEdit* edit = Edits_[static_cast<std::size_t>(box)];
  if (!edit) return;
  const QString text = edit->text();
  bool readable = false;
  if (KeyFields_.empty()) {
    int64_t value = 0;
    readable = ReadInt64(text.toStdString(), value) && value >= 1 && value <= RecordCount_;
    // Reached only for a number in range; otherwise Number_ keeps the last readable one.
    if (readable) Number_ = static_cast<int32_t>(value);
  } else {
    const int field = KeyFields_[static_cast<std::size_t>(box)];
    const TFieldKind kind = Fields_.Fields[field].Kind;
    // A char: one character U+0000..U+00FF, or none (the zero character).
    const std::optional<std::string> bytes = TypedBytes(kind, text, true);
    // Text that yields no bytes is never passed on, so the buffer keeps its value.
    readable = bytes && ReadFieldValueExactly(kind, *bytes, Values_[field], DecimalSeparator());
  }
  Readable_[static_cast<std::size_t>(box)] = readable;
  QString why;
  if (!readable && KeyFields_.empty())
    why = QStringLiteral("Not a record number from 1 to %1").arg(RecordCount_);
  else if (!readable)
    why = QStringLiteral("Not a %1 value")
              .arg(QString::fromLatin1(
                  FieldKindText(Fields_.Fields[KeyFields_[static_cast<std::size_t>(box)]].Kind)));
  MarkUnreadable(edit, !readable, why);
  UpdateOk();
}

void TFrmFind::ComboChange(int box) {
  QComboBox* combo = Combos_[static_cast<std::size_t>(box)];
  // Leaves Readable_ alone, as either choice is a valid value.
  if (!combo || KeyFields_.empty()) return;
  *static_cast<uint8_t*>(Values_[KeyFields_[static_cast<std::size_t>(box)]]) =
      combo->currentIndex() == 0 ? 1 : 0;
}

void TFrmFind::UpdateOk() {
  Button1->setEnabled(std::all_of(Readable_.begin(), Readable_.end(), [](bool b) { return b; }));
}

// True means OK was pressed; the key values themselves are in the buffers of the query.
bool ExecuteFind(QWidget* owner, const TFindQuery& query) {
  TFrmFind dialog(owner, query);
  return dialog.exec() == QDialog::Accepted;
}
