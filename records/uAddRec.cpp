#include "uAddRec.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <algorithm>
#include <string>

#include "DialogKit.h"
#include "Guard.h"
#include "Schema.h"
#include "Text.h"

TFrmAddRec::TFrmAddRec(QWidget* owner, const TFieldDefBlock& defs, void** values)
    : QDialog(owner), Defs_(defs), Values_(values) {
  SetUpDialog(this, "FrmAddRec", QStringLiteral("Add record"), 351, 223);

  Memo1 = MakeMemo(this, QStringLiteral("Remember to set value for every field :-)"), 24, 16, 305, 33);

  ListBox1 = MakeList(this, "ListBox1", 24, 80, 145, 89);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(184, 80, 145, 21);
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    ComboBox1->addItem(QString::fromLatin1(FieldKindText(kind)));
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEnabled(false);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(184, 144, 145, 21);

  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setGeometry(184, 144, 145, 21);
  ComboBox2->addItems({QStringLiteral("true"), QStringLiteral("false")});
  ComboBox2->setCurrentIndex(-1);
  ComboBox2->hide();

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 86, 184);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 190, 184);

  // With a font wider than the layout was made for, the longest type texts
  // would be clipped: the value column is then widened to what the type
  // display needs, the dialog with it, and the buttons stay centred.
  const int growth = std::max(ComboBox1->sizeHint().width() - ComboBox1->width(), 0);
  if (growth > 0) {
    setFixedSize(width() + growth, height());
    for (QWidget* widget :
         {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(ComboBox2)})
      widget->resize(widget->width() + growth, widget->height());
    for (QWidget* button : {Button1, Button2}) button->move(button->x() + growth / 2, button->y());
  }

  Label1 = MakeLabel(this, "Label1", QStringLiteral("&Fields"), 24, 56, ListBox1);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Field &type"), 184, 56, ComboBox1);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("&Value"), 184, 120, Edit1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ListBox1, &QListWidget::currentRowChanged, this, &TFrmAddRec::ListBox1Click);
  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TFrmAddRec::Edit1Change);
  ConnectHandler(ComboBox2, &QComboBox::activated, this, &TFrmAddRec::ComboBox2Change);

  FormCreate();
}

void TFrmAddRec::FormCreate() {
  if (!Values_) return;
  {
    QSignalBlocker blocker(ListBox1);
    for (int i = 0; i < Defs_.Count; ++i) ListBox1->addItem(NameText(Defs_.Fields[i].Name));
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
  }
  ListBox1Click();
}

// The list's current row is its selected item (single selection); it is
// already current when a mouse press reports it, before it is painted as
// selected.
int TFrmAddRec::SelectedField() const {
  if (!Values_) return -1;
  const int row = ListBox1->currentRow();
  return row < Defs_.Count ? row : -1;
}

TFieldKind TFrmAddRec::KindOf(int field) const { return Defs_.Fields[field].Kind; }

void TFrmAddRec::ListBox1Click() {
  const int field = SelectedField();
  if (field < 0) return;
  const TFieldKind kind = KindOf(field);
  ComboBox1->setCurrentIndex(IsValidFieldKind(kind) ? kind - 1 : -1);
  if (kind == fkBoolean) {
    ComboBox2->setCurrentIndex(*static_cast<const uint8_t*>(Values_[field]) != 0 ? 0 : 1);
    Edit1->hide();
    ComboBox2->show();
    Label3->setBuddy(ComboBox2);
    return;
  }
  {
    // Showing a value never changes it: the text is the buffer's own
    // rendering, and reading it back could only lose what the rendering
    // leaves out (the digits of a double beyond the 15 shown).
    ShowingValue_ = true;
    const auto done = qScopeGuard([this] { ShowingValue_ = false; });
    Edit1->setText(ValueText(kind, Values_[field]));
  }
  Edit1->show();
  ComboBox2->hide();
  Label3->setBuddy(Edit1);
}

void TFrmAddRec::Edit1Change() {
  if (ShowingValue_) return;
  const int field = SelectedField();
  if (field < 0) return;
  const TFieldKind kind = KindOf(field);
  const QString text = Edit1->text();
  if (kind == fkChar) {
    // One byte: the first character of the untrimmed text if its code fits
    // in a byte (U+0000..U+00FF); any other character cannot be stored.
    if (text.isEmpty())
      ParseFieldValue(kind, std::string(), Values_[field]);
    else if (text.front().unicode() <= 0xFF)
      ParseFieldValue(kind, std::string(1, static_cast<char>(text.front().unicode())), Values_[field]);
    return;
  }
  // Text that cannot be read as the type leaves the buffer as it is.
  ParseFieldValue(kind, text.toUtf8().toStdString(), Values_[field]);
}

void TFrmAddRec::ComboBox2Change() {
  const int field = SelectedField();
  if (field < 0 || KindOf(field) != fkBoolean) return;
  *static_cast<uint8_t*>(Values_[field]) = ComboBox2->currentIndex() == 0 ? 1 : 0;
}

bool ExecuteAddRecord(QWidget* owner, const TFieldDefBlock& defs, void** values) {
  TFrmAddRec dialog(owner, defs, values);
  return dialog.exec() == QDialog::Accepted;
}
