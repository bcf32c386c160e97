/*
 * Lets the user put together a table's fields, each a list item carrying a name, a type code and
 * the old field it stands for. The base dialog runs the name box and the list, and calls back here
 * to ask whether a field can be added, to make its item and to show a selected one. The type box
 * retypes the selected field or, with none selected, sets the type of the next one added. Given a
 * record count, the dialog also offers renaming and asks before a deletion that loses values.
 * After it is accepted, the caller reads the fields by row, counted from 0.
 */
#include "uFieldDef.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <iterator>
#include <memory>
#include <vector>

#include "DialogKit.h"
#include "Dialogs.h"
#include "FieldKinds.h"
#include "FitComboBox.h"
#include "Guard.h"
#include "NameBox.h"

namespace {

// The type code an item carries, and the existing field it stands for.
constexpr int kKindRole = Qt::UserRole;
// The old field is numbered from 1; 0 marks a field that is new.
constexpr int kSourceRole = Qt::UserRole + 1;

// A field of the list: its text is the name; its tooltip (and what a screen
// reader tells of it) is the text of the type it carries, whatever that is
// at the time.
class TFieldItem : public QListWidgetItem {
 public:
  TFieldItem(const QString& name, int kind, int source) : QListWidgetItem(name) {
    setData(kKindRole, kind);
    setData(kSourceRole, source);
  }
  // The type text is worked out from the code at each call, so a retyped field needs no tooltip
  // update. A code that is no valid type gives an empty text.
  QVariant data(int role) const override {
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
      const auto kind = static_cast<TFieldKind>(QListWidgetItem::data(kKindRole).toInt());
      return IsValidFieldKind(kind) ? QString::fromLatin1(FieldKindText(kind)) : QString();
    }
    return QListWidgetItem::data(role);
  }
};

}  // namespace

TFrmFieldDef::TFrmFieldDef(QWidget* owner) : TFrmFieldDef(owner, std::nullopt) {}

// The optional is spelled out to reach the constructor below; a plain int64_t would pick this one
// again. A count of 0 still means a table being changed, unlike nullopt.
TFrmFieldDef::TFrmFieldDef(QWidget* owner, int64_t recordCount)
    : TFrmFieldDef(owner, std::optional<int64_t>(recordCount)) {}

TFrmFieldDef::TFrmFieldDef(QWidget* owner, std::optional<int64_t> changedRecords)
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
                  .AddDescription = QStringLiteral("Add the field named and typed below to the list")}),
      ChangedRecords_(changedRecords) {
  // The longest type texts are wider than the box: shown elided, whole in
  // the box's tooltip and its list.
  ComboBox1 = MakeComboBox(this, "ComboBox1", 160, 256, 145);
  // The types must go in by ascending code without gaps: the rest of the code takes a type as its
  // row in the box plus 1, so row 0 is code 1.
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    ComboBox1->addItem(QString::fromLatin1(FieldKindText(kind)));
  // Adding to an empty box selects its first entry; clearing that keeps "&Add" disabled until the
  // user picks a type.
  ComboBox1->setCurrentIndex(-1);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Field &type"), 160, 232, ComboBox1);
  if (ChangedRecords_) {
    Button7 = MakeButton(this, "Button7", QStringLiteral("&Rename"), 320, 216, false);
    Describe(Button7, QStringLiteral("Rename field"),
             QStringLiteral("Give the field shown last the name typed below"));
    ConnectHandler(Button7, &QPushButton::clicked, this, &TFrmFieldDef::Button7Click);
  }

  // Tab order: the controls of the field list, then those of a new field,
  // then OK and Cancel.
  std::vector<QWidget*> order = {ListBox1, Button4, Button5, Button6, Edit1};
  if (Button7) order.push_back(Button7);
  order.insert(order.end(), {ComboBox1, Button1, Button2, Button3});
  // Links each control to the next. By order of creation the type box and "&Rename" would come
  // after Cancel, as the base made its controls first.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  // The activated signal comes only from the user's choice, so ShowItem can set the box without
  // retyping a field.
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmFieldDef::ComboBox1Change);
}

int TFrmFieldDef::FieldCount() const { return ListBox1->count(); }

QString TFrmFieldDef::FieldName(int i) const { return ListBox1->item(i)->text(); }

TFieldKind TFrmFieldDef::FieldKind(int i) const {
  return static_cast<TFieldKind>(ListBox1->item(i)->data(kKindRole).toInt());
}

int TFrmFieldDef::FieldSource(int i) const { return ListBox1->item(i)->data(kSourceRole).toInt(); }

// A field beyond VEK_MAX_FIELDS is dropped without a message. Names are not compared here, so two
// fields of the same name both go in.
void TFrmFieldDef::AddField(const QString& name, TFieldKind kind, int source) {
  if (ListBox1->count() >= VEK_MAX_FIELDS) return;
  auto item = std::make_unique<TFieldItem>(name, static_cast<int>(kind), source);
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
  return std::make_unique<TFieldItem>(name, ComboBox1->currentIndex() + 1, 0);
}

void TFrmFieldDef::ShowItem(int row) {
  // Stays set when the selection is lost, so that Button7Click still knows which field to rename
  // after a new name is typed.
  ShownRow_ = row;
  ComboBox1->setCurrentIndex(ListBox1->item(row)->data(kKindRole).toInt() - 1);
}

void TFrmFieldDef::ListChanged() {
  // A field added is selected and shown; after a deletion none is.
  ShownRow_ = SelectedRow(ListBox1);
  Button2->setEnabled(ListBox1->count() > 0);
  // After a deletion Edit1Change has already set "&Rename" by the old ShownRow_; this sets it
  // again by the new one.
  NameChanged();
}

void TFrmFieldDef::NameChanged() {
  if (!Button7) return;
  Button7->setEnabled(SelectedRow(ListBox1) < 0 && ShownRow_ >= 0 && ShownRow_ < ListBox1->count() &&
                      !TrimText(Edit1->text()).isEmpty());
}

void TFrmFieldDef::Button7Click() {
  const QString name = TrimText(Edit1->text());
  if (!Button7 || !Button7->isEnabled() || name.isEmpty() || FindName(ListBox1, name) >= 0) return;
  // Only the text changes: the item keeps its type and source, so the renamed field still stands
  // for the same old field.
  ListBox1->item(ShownRow_)->setText(name);
  Edit1Change();  // selects the renamed field
}

bool TFrmFieldDef::MayDelete(int row) {
  const int64_t records = ChangedRecords_.value_or(0);
  // Asks only if there are records and the field stands for an old one. Adding the name again
  // later gives source 0, not the old source.
  if (records <= 0 || FieldSource(row) <= 0) return true;
  const QString values = records == 1 ? QStringLiteral("Its value will be lost.")
                                      : QStringLiteral("Its %1 values will be lost.")
                                            .arg(QLocale().toString(static_cast<qlonglong>(records)));
  // Both texts go into one arg call, so a field name that itself contains "%2" is not filled in.
  return AskYesNo(QStringLiteral("Remove %1? %2").arg(FieldName(row), values));
}

void TFrmFieldDef::ComboBox1Change() {
  const int row = SelectedRow(ListBox1);
  if (row < 0) {
    Button1->setEnabled(CanAdd());
    return;
  }
  if (ComboBox1->currentIndex() >= 0) ListBox1->item(row)->setData(kKindRole, ComboBox1->currentIndex() + 1);
}
