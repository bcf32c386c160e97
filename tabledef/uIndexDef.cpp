/*
 * Edits indexes by translating between the field numbers kept with each index and the field names
 * shown to the user. ShowItem turns the numbers of an index into names in ListBox2, the buttons
 * between the two lower lists change those names, and StoreIndexFields turns them back into
 * numbers through FillKeys and refreshes the buttons. A number is a row of ListBox3 plus 1, so
 * that list must be filled before an index is shown or stored, and its order must not change
 * afterwards. Code that fills the lists blocks their signals and calls the click handlers itself
 * once the contents are complete.
 */
#include "uIndexDef.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <iterator>
#include <memory>

#include "DialogKit.h"
#include "Guard.h"
#include "NameBox.h"

namespace {

// An index of the index list: its name is the item text, and it owns its
// key list.
class TIndexItem : public QListWidgetItem {
 public:
  // Marks the items that carry a key list, so that IndexItem can tell them from plain list items
  // before it casts.
  static constexpr int kType = QListWidgetItem::UserType + 1;
  explicit TIndexItem(const QString& name) : QListWidgetItem(name, nullptr, kType) {}
  TIndexKeys Keys{};
};

// Null for a row outside the list or an item of another type. The callers here use the result
// unchecked, so they must pass the row of an existing index.
TIndexItem* IndexItem(const QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  if (!item || item->type() != TIndexItem::kType) return nullptr;
  return static_cast<TIndexItem*>(item);
}

// The three lines of the prompt, each ending in a blank: they flow as one
// text, wrapped to the width of the prompt.
const QString kPrompt = QStringLiteral(
    "Define indexes. Indexes are used to sort records and provide quickly seek operation. "
    "In this demo indexes are only used to sort records. If you don't want to create any "
    "indexes, push OK button directly.");

}  // namespace

TFrmIndexDef::TFrmIndexDef(QWidget* owner)
    : TDefinitionDialog(owner,
                        {.Name = "FrmIndexDef",
                         .Caption = QStringLiteral("Index definition"),
                         .Width = 450,
                         .Height = 519,
                         .Prompt = kPrompt,
                         .PromptHeight = 57,
                         .ListCaption = QStringLiteral("&Indexes"),
                         .ListY = 104,
                         .ListWidth = 313,
                         .ListHeight = 105,
                         .RowButtonsY = 104,
                         .NameCaption = QStringLiteral("Index &name"),
                         .NameWidth = 313,
                         .ButtonsX = 352,
                         .OkX = 131,
                         .CancelX = 243,
                         .OkY = 480,
                         .OkEnabled = true,
                         .Noun = QStringLiteral("index"),
                         .AddDescription = QStringLiteral("Add the index named above with its key fields")}) {
  // Each list is made before its label, because the label is handed the list it belongs to.
  ListBox2 = MakeList(this, "ListBox2", 24, 312, 177, 153);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Index fie&lds"), 24, 288, ListBox2);
  ListBox3 = MakeList(this, "ListBox3", 248, 312, 177, 153);
  Label4 = MakeLabel(this, "Label4", QStringLiteral("&Fields"), 248, 288, ListBox3);

  // 33 wide: a caption wider than that ("dow&n") is set a little smaller.
  Button7 = MakeButton(this, "Button7", QStringLiteral("&<"), 208, 312, false, 33);
  Button8 = MakeButton(this, "Button8", QStringLiteral("&>"), 208, 344, false, 33);
  Button9 = MakeButton(this, "Button9", QStringLiteral("u&p"), 208, 376, false, 33);
  Button10 = MakeButton(this, "Button10", QStringLiteral("dow&n"), 208, 408, false, 33);
  Button11 = MakeButton(this, "Button11", QStringLiteral("&clear"), 208, 440, true, 33);
  Describe(Button7, QStringLiteral("Add field to key"), QStringLiteral("Add the selected field to the key"));
  Describe(Button8, QStringLiteral("Remove field from key"),
           QStringLiteral("Remove the selected key field from the key"));
  Describe(Button9, QStringLiteral("Move key field up"), QStringLiteral("Move the selected key field up"));
  Describe(Button10, QStringLiteral("Move key field down"),
           QStringLiteral("Move the selected key field down"));
  Describe(Button11, QStringLiteral("Clear key"), QStringLiteral("Remove every field from the key"));

  // Tab order: the index list and its buttons, the name and "&Add", the key
  // fields and their buttons, the available fields, then OK and Cancel.
  QWidget* order[] = {ListBox1, Button4, Button5,  Button6,  Edit1,    Button1, ListBox2, Button7,
                      Button8,  Button9, Button10, Button11, ListBox3, Button2, Button3};
  // Links neighbours pairwise from front to back: 15 widgets give 14 calls, each continuing the
  // chain where the last one ended.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  ConnectSelectionHandler(ListBox2, this, &TFrmIndexDef::ListBox2Click);
  ConnectSelectionHandler(ListBox3, this, &TFrmIndexDef::ListBox3Click);
  ConnectHandler(Button7, &QPushButton::clicked, this, &TFrmIndexDef::Button7Click);
  ConnectHandler(Button8, &QPushButton::clicked, this, &TFrmIndexDef::Button8Click);
  ConnectHandler(Button9, &QPushButton::clicked, this, &TFrmIndexDef::Button9Click);
  ConnectHandler(Button10, &QPushButton::clicked, this, &TFrmIndexDef::Button10Click);
  ConnectHandler(Button11, &QPushButton::clicked, this, &TFrmIndexDef::Button11Click);
}

void TFrmIndexDef::AddAvailableField(const QString& name) {
  const QSignalBlocker blocker(ListBox3);
  ListBox3->addItem(name);
}

int TFrmIndexDef::IndexCount() const { return ListBox1->count(); }

QString TFrmIndexDef::IndexName(int i) const { return ListBox1->item(i)->text(); }

// The reference points into the list item itself: it shows later edits and ends with the item. i
// must be in 0..IndexCount()-1.
const TIndexKeys& TFrmIndexDef::IndexKeys(int i) const { return IndexItem(ListBox1, i)->Keys; }

// At the index limit the call does nothing and reports nothing. The name is taken as given,
// without a check for duplicates.
void TFrmIndexDef::AddIndex(const QString& name, const TIndexKeys& keys) {
  if (ListBox1->count() >= VEK_MAX_INDEXES) return;
  auto index = std::make_unique<TIndexItem>(name);
  index->Keys = keys;
  index->Keys.back() = 0;  // the block always ends in a 0
  const QSignalBlocker blocker(ListBox1);
  ListBox1->addItem(index.get());
  index.release();  // the list owns it
}

// Looks up each chosen name in the available list. With Id, Name and Price available and Price, Id
// chosen, the rows are 2 and 0 and the keys become 3, 1, 0. Zeroing the whole block first removes
// the tail of a longer earlier key, and stopping one short of its size keeps the closing 0. A name
// that is not found is skipped without leaving a gap, since a 0 in the middle would end the key
// early.
void TFrmIndexDef::FillKeys(TIndexKeys& keys) const {
  keys.fill(0);
  std::size_t n = 0;
  for (int i = 0; i < ListBox2->count() && n < keys.size() - 1; ++i) {
    const int field = FindName(ListBox3, ListBox2->item(i)->text());
    if (field < 0 || field >= VEK_MAX_FIELDS) continue;
    keys[n++] = static_cast<uint8_t>(field + 1);
  }
}

bool TFrmIndexDef::CanAdd() const {
  return !TrimText(Edit1->text()).isEmpty() && ListBox2->count() > 0 && ListBox1->count() < VEK_MAX_INDEXES;
}

std::unique_ptr<QListWidgetItem> TFrmIndexDef::NewItem(const QString& name) const {
  auto index = std::make_unique<TIndexItem>(name);
  FillKeys(index->Keys);
  return index;
}

// The reverse of FillKeys: keys 3, 1, 0 show the names in rows 2 and 0. Numbers beyond the
// available list are left out.
void TFrmIndexDef::ShowItem(int row) {
  const TIndexItem* index = IndexItem(ListBox1, row);
  ClearList(ListBox2);
  {
    const QSignalBlocker blocker(ListBox2);
    for (uint8_t field : index->Keys) {
      if (field == 0) break;
      if (field <= ListBox3->count()) ListBox2->addItem(ListBox3->item(field - 1)->text());
    }
  }
  // Both handlers run because the new contents decide which fields can still be added as well as
  // which can be moved or removed.
  ListBox2Click();
  ListBox3Click();
}

void TFrmIndexDef::ListBox2Click() {
  const int row = SelectedRow(ListBox2);
  if (row < 0) {
    Button8->setEnabled(false);
    Button9->setEnabled(false);
    Button10->setEnabled(false);
    return;
  }
  Button8->setEnabled(true);
  Button9->setEnabled(row > 0);
  Button10->setEnabled(row < ListBox2->count() - 1);
}

// A field can be added when it is selected, not yet chosen, and the key still has room beside its
// closing 0.
void TFrmIndexDef::ListBox3Click() {
  const int row = SelectedRow(ListBox3);
  Button7->setEnabled(row >= 0 && FindName(ListBox2, ListBox3->item(row)->text()) < 0 &&
                      ListBox2->count() < VEK_KEYS_SIZE - 1);
}

void TFrmIndexDef::StoreIndexFields() {
  const int row = SelectedRow(ListBox1);
  // An emptied list is not stored: after "&clear" the selected index keeps its old keys until
  // another field is chosen, which then replaces them all.
  if (row >= 0 && ListBox2->count() > 0) FillKeys(IndexItem(ListBox1, row)->Keys);
  ListBox2Click();
  ListBox3Click();
  // With no index selected the chosen fields count towards a new index, so adding the first or
  // removing the last one can switch "&Add".
  if (row < 0) Button1->setEnabled(CanAdd());
}

void TFrmIndexDef::Button7Click() {
  const int row = SelectedRow(ListBox3);
  // The button's state stands for the checks made in ListBox3Click, so a direct call cannot add a
  // field twice or overfill the key.
  if (row < 0 || !Button7->isEnabled()) return;
  {
    const QSignalBlocker blocker(ListBox2);
    ListBox2->addItem(ListBox3->item(row)->text());
  }
  StoreIndexFields();
}

void TFrmIndexDef::Button8Click() {
  const int row = SelectedRow(ListBox2);
  if (row < 0) return;
  {
    const QSignalBlocker blocker(ListBox2);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListBox2->takeItem(row);
  }
  // Dropped before StoreIndexFields, whose call of ListBox2Click reads the selection to set the
  // buttons.
  SelectRow(ListBox2, -1);
  StoreIndexFields();
}

void TFrmIndexDef::Button9Click() {
  // Order is part of the key, so a move is stored like any other change: moving the second field
  // of 3, 1 up stores 1, 3.
  if (MoveSelectedRow(ListBox2, -1)) StoreIndexFields();
}

void TFrmIndexDef::Button10Click() {
  if (MoveSelectedRow(ListBox2, +1)) StoreIndexFields();
}

void TFrmIndexDef::Button11Click() {
  ClearList(ListBox2);
  StoreIndexFields();
}
