#include "uFieldDef.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "DialogKit.h"
#include "Guard.h"
#include "NameBox.h"
#include "FieldKinds.h"

namespace {

// The type code an item carries.
constexpr int kKindRole = Qt::UserRole;

}  // namespace

TFrmFieldDef::TFrmFieldDef(QWidget* owner) : QDialog(owner) {
  SetUpDialog(this, "FrmFieldDef", QStringLiteral("Field definition"), 418, 335);

  Memo1 = MakeMemo(
      this, QStringLiteral("Define fields. You may have noticed that you needn't specify field len here :-)"),
      24, 16, 369, 33);

  ListBox1 = MakeList(this, "ListBox1", 24, 80, 281, 129);
  Label1 = MakeLabel(this, "Label1", QStringLiteral("&Fields"), 24, 56, ListBox1);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Place(Edit1, 24, 256, 121, 21);
  Edit1->setValidator(new TNameValidator(Edit1));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Field &name"), 24, 232, Edit1);

  // Wider than 145 and a little to the left, so that the longest type text
  // ("unsigned 64-bit integer") is not cut off.
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  Place(ComboBox1, 150, 256, 168, 21);
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    ComboBox1->addItem(QString::fromLatin1(FieldKindText(kind)));
  ComboBox1->setCurrentIndex(-1);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("Field &type"), 150, 232, ComboBox1);

  Button1 = MakeButton(this, "Button1", QStringLiteral("&Add"), 320, 256, false);
  Button4 = MakeButton(this, "Button4", QStringLiteral("Move &up"), 320, 88, false);
  Button5 = MakeButton(this, "Button5", QStringLiteral("Move &down"), 320, 128, false);
  Button6 = MakeButton(this, "Button6", QStringLiteral("&Delete"), 320, 168, false);
  Button2 = MakeButton(this, "Button2", QStringLiteral("OK"), 127, 296, false);
  Button2->setDefault(true);
  Button3 = MakeButton(this, "Button3", QStringLiteral("Cancel"), 231, 296, true);
  Describe(Button1, QStringLiteral("Add field"), QStringLiteral("Add the field named and typed below to the list"));
  Describe(Button4, QStringLiteral("Move field up"), QStringLiteral("Move the selected field up"));
  Describe(Button5, QStringLiteral("Move field down"), QStringLiteral("Move the selected field down"));
  Describe(Button6, QStringLiteral("Delete field"), QStringLiteral("Delete the selected field"));

  // Tab order: the controls of the field list, then those of a new field,
  // then OK and Cancel.
  setTabOrder(ListBox1, Button4);
  setTabOrder(Button4, Button5);
  setTabOrder(Button5, Button6);
  setTabOrder(Button6, Edit1);
  setTabOrder(Edit1, ComboBox1);
  setTabOrder(ComboBox1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);

  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TFrmFieldDef::Edit1Change);
  ConnectSelectionHandler(ListBox1, this, &TFrmFieldDef::ListBox1Click);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmFieldDef::ComboBox1Change);
  ConnectHandler(Button1, &QPushButton::clicked, this, &TFrmFieldDef::Button1Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TFrmFieldDef::Button4Click);
  ConnectHandler(Button5, &QPushButton::clicked, this, &TFrmFieldDef::Button5Click);
  ConnectHandler(Button6, &QPushButton::clicked, this, &TFrmFieldDef::Button6Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);

  Edit1->setFocus();
}

int TFrmFieldDef::FieldCount() const { return ListBox1->count(); }

QString TFrmFieldDef::FieldName(int i) const { return ListBox1->item(i)->text(); }

TFieldKind TFrmFieldDef::FieldKind(int i) const {
  return static_cast<TFieldKind>(ListBox1->item(i)->data(kKindRole).toInt());
}

bool TFrmFieldDef::CanAdd() const {
  return !TrimText(Edit1->text()).isEmpty() && ComboBox1->currentIndex() >= 0 &&
         ListBox1->count() < VEK_MAX_FIELDS;
}

void TFrmFieldDef::Edit1Change() {
  const QString name = TrimText(Edit1->text());
  SelectRow(ListBox1, FindName(ListBox1, name));
  ListBox1Click();
  if (SelectedRow(ListBox1) >= 0) return;
  Button1->setEnabled(CanAdd());
}

void TFrmFieldDef::ListBox1Click() {
  const int row = SelectedRow(ListBox1);
  SetRowButtons(ListBox1, row, Button4, Button5, Button6);
  if (row < 0) return;
  Button1->setEnabled(false);
  QListWidgetItem* item = ListBox1->item(row);
  Edit1->setText(item->text());
  ComboBox1->setCurrentIndex(item->data(kKindRole).toInt() - 1);
}

void TFrmFieldDef::ComboBox1Change() {
  const int row = SelectedRow(ListBox1);
  if (row < 0) {
    Button1->setEnabled(CanAdd());
    return;
  }
  if (ComboBox1->currentIndex() >= 0) ListBox1->item(row)->setData(kKindRole, ComboBox1->currentIndex() + 1);
}

void TFrmFieldDef::Button1Click() {
  if (!CanAdd() || SelectedRow(ListBox1) >= 0) return;
  auto item = std::make_unique<QListWidgetItem>(TrimText(Edit1->text()));
  item->setData(kKindRole, ComboBox1->currentIndex() + 1);
  {
    const QSignalBlocker blocker(ListBox1);
    ListBox1->addItem(item.get());
    item.release();  // the list owns it
  }
  Edit1Change();
  Button2->setEnabled(true);
}

void TFrmFieldDef::Button6Click() {
  const int row = SelectedRow(ListBox1);
  if (row < 0) return;
  {
    const QSignalBlocker blocker(ListBox1);
    delete ListBox1->takeItem(row);
  }
  Edit1Change();
  if (ListBox1->count() == 0) Button2->setEnabled(false);
}

void TFrmFieldDef::Button4Click() {
  const int row = SelectedRow(ListBox1);
  if (row <= 0) return;
  MoveRow(ListBox1, row, row - 1);
  Edit1Change();
}

void TFrmFieldDef::Button5Click() {
  const int row = SelectedRow(ListBox1);
  if (row < 0 || row >= ListBox1->count() - 1) return;
  MoveRow(ListBox1, row, row + 1);
  Edit1Change();
}
