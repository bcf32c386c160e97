/*
 * Lets the user build a list of fields, each with a name, a type and the existing field it stands
 * for. Type and source travel as data on the list item, so moving or renaming a field keeps them.
 * The base dialog drives adding, deleting and moving and calls the overrides here; this class adds
 * the type box and renaming. ShownRow_ links the two, remembering which field was shown last once
 * typing has dropped the selection.
 */
#include "uFieldDef.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <iterator>
#include <memory>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "Guard.h"
#include "NameBox.h"

namespace {

// The type code an item carries, and the existing field it stands for.
constexpr int kKindRole = Qt::UserRole;
constexpr int kSourceRole = Qt::UserRole + 1;

}  // namespace

TFrmFieldDef::TFrmFieldDef(QWidget* owner)
    : TDefinitionDialog(
          owner, {.Name = "FrmFieldDef",
                  .Caption = QStringLiteral("Field definition"),
                  .Width = 418,
                  .Height = 335,
                  .Prompt = QStringLiteral(
                      "Define fields. You may have noticed that you needn't specify field len here :-)"),
                  .PromptHeight = 33,
                  .ListCaption = QStringLiteral("&Fields"),
                  .ListY = 80,
                  .ListWidth = 281,
                  .ListHeight = 129,
                  .RowButtonsY = 88,
                  .NameCaption = QStringLiteral("Field &name"),
                  .NameWidth = 121,
                  .ButtonsX = 320,
                  .OkX = 127,
                  .CancelX = 231,
                  .OkY = 296,
                  .OkEnabled = false,
                  .Noun = QStringLiteral("field"),
                  .AddDescription = QStringLiteral("Add the field named and typed below to the list")}) {
  // Wider than 145 and a little to the left, so that the longest type text
  // ("unsigned 64-bit integer") is not cut off.
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  Place(ComboBox1, 150, 256, 168, 21);
  // The type box has no codes of its own: code and index are converted by adding or subtracting 1.
  // That holds only while fkString is 1 and the codes follow each other without gaps in this
  // order.
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    ComboBox1->addItem(QString::fromLatin1(FieldKindText(kind)));
  // Filling an empty combo box selects its first entry. Clearing it makes the user choose a type
  // before CanAdd agrees.
  ComboBox1->setCurrentIndex(-1);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Field &type"), 150, 232, ComboBox1);
  Button7 = MakeButton(this, "Button7", QStringLiteral("&Rename"), 320, 216, false);
  Describe(Button7, QStringLiteral("Rename field"),
           QStringLiteral("Give the field shown last the name typed below"));

  // Tab order: the controls of the field list, then those of a new field,
  // then OK and Cancel.
  QWidget* order[] = {ListBox1, Button4,   Button5, Button6, Edit1,
                      Button7,  ComboBox1, Button1, Button2, Button3};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // The activated signal comes only from the user's choice, so ShowItem can set the index without
  // running the handler.
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmFieldDef::ComboBox1Change);
  ConnectHandler(Button7, &QPushButton::clicked, this, &TFrmFieldDef::Button7Click);
}

int TFrmFieldDef::FieldCount() const { return ListBox1->count(); }

// Counts from 0; i must be below FieldCount(), as the item is used without a check. The same goes
// for FieldKind and FieldSource.
QString TFrmFieldDef::FieldName(int i) const { return ListBox1->item(i)->text(); }

TFieldKind TFrmFieldDef::FieldKind(int i) const {
  return static_cast<TFieldKind>(ListBox1->item(i)->data(kKindRole).toInt());
}

// Gives 0 for a field added by the user, otherwise the source passed to AddField.
int TFrmFieldDef::FieldSource(int i) const { return ListBox1->item(i)->data(kSourceRole).toInt(); }

// Fills the list from code, leaving the name box and the selection alone. Beyond VEK_MAX_FIELDS
// the field is dropped without a message.
void TFrmFieldDef::AddField(const QString& name, TFieldKind kind, int source) {
  if (ListBox1->count() >= VEK_MAX_FIELDS) return;
  auto item = std::make_unique<QListWidgetItem>(name);
  item->setData(kKindRole, static_cast<int>(kind));
  item->setData(kSourceRole, source);
  {
    const QSignalBlocker blocker(ListBox1);
    ListBox1->addItem(item.get());
    item.release();  // the list owns it
  }
  ListChanged();
}

bool TFrmFieldDef::CanAdd() const {
  return !TrimText(Edit1->text()).isEmpty() && ComboBox1->currentIndex() >= 0 &&
         ListBox1->count() < VEK_MAX_FIELDS;
}

std::unique_ptr<QListWidgetItem> TFrmFieldDef::NewItem(const QString& name) const {
  auto item = std::make_unique<QListWidgetItem>(name);
  // Needs a chosen type, which CanAdd has checked: the first entry, index 0, gives code 1.
  item->setData(kKindRole, ComboBox1->currentIndex() + 1);
  item->setData(kSourceRole, 0);
  return item;
}

void TFrmFieldDef::ShowItem(int row) {
  // Also runs after a move, through Edit1Change, so the remembered row follows the field to its
  // new place.
  ShownRow_ = row;
  ComboBox1->setCurrentIndex(ListBox1->item(row)->data(kKindRole).toInt() - 1);
}

void TFrmFieldDef::ListChanged() {
  // A field added is selected and shown; after a deletion none is.
  ShownRow_ = SelectedRow(ListBox1);
  Button2->setEnabled(ListBox1->count() > 0);
  // Edit1Change has already called this, but with the old ShownRow_. After deleting row 0 of 3,
  // that row still looked valid and renaming was enabled; with -1 it is now disabled.
  NameChanged();
}

void TFrmFieldDef::NameChanged() {
  // Renaming needs a name that selects no field and a field shown before it. Show A and type B:
  // the selection goes, ShownRow_ stays, and the button comes on. Typing the name of a listed
  // field selects that one and turns it off.
  Button7->setEnabled(SelectedRow(ListBox1) < 0 && ShownRow_ >= 0 && ShownRow_ < ListBox1->count() &&
                      !TrimText(Edit1->text()).isEmpty());
}

void TFrmFieldDef::Button7Click() {
  const QString name = TrimText(Edit1->text());
  if (!Button7->isEnabled() || name.isEmpty() || FindName(ListBox1, name) >= 0) return;
  // Only the text changes, so the renamed field keeps its type and its source.
  ListBox1->item(ShownRow_)->setText(name);
  Edit1Change();  // selects the renamed field
}

// With a field selected, the choice changes its type at once. With none selected, it only
// describes the field to be added, and the field shown last keeps its type.
void TFrmFieldDef::ComboBox1Change() {
  const int row = SelectedRow(ListBox1);
  if (row < 0) {
    Button1->setEnabled(CanAdd());
    return;
  }
  if (ComboBox1->currentIndex() >= 0) ListBox1->item(row)->setData(kKindRole, ComboBox1->currentIndex() + 1);
}
