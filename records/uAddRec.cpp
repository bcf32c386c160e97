#include "uAddRec.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <limits>
#include <optional>
#include <string>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "FitComboBox.h"
#include "Guard.h"
#include "Locale.h"
#include "Text.h"
#include "ValueCodec.h"

TFrmAddRec::TFrmAddRec(QWidget* owner, const TFieldDefBlock& defs, void** values, TValueRule rule,
                       const QString& caption)
    : QDialog(owner), Defs_(defs), Values_(values), Rule_(rule) {
  SetUpDialog(this, "FrmAddRec", caption, 351, 223);

  Memo1 = MakeMemo(this, QStringLiteral("Remember to set value for every field :-)"), 24, 16, 305, 33);

  ListBox1 = MakeList(this, "ListBox1", 24, 80, 145, 89);

  // The longest type texts are wider than the box: shown elided, whole in
  // the box's tooltip and its list.
  ComboBox1 = MakeComboBox(this, "ComboBox1", 184, 80, 145);
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    ComboBox1->addItem(QString::fromLatin1(FieldKindText(kind)));
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEnabled(false);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Place(Edit1, 184, 144, 145, 21);
  // A string field takes a value of any length: nothing typed or pasted is
  // cut off.
  Edit1->setMaxLength(std::numeric_limits<int>::max());

  ComboBox2 = MakeComboBox(this, "ComboBox2", 184, 144, 145);
  ComboBox2->addItems({QStringLiteral("true"), QStringLiteral("false")});
  ComboBox2->setCurrentIndex(-1);
  ComboBox2->hide();
  // It takes the place of the value box for a boolean field.
  ComboBox2->setAccessibleName(QStringLiteral("Value"));

  // Between the value box and the buttons, in a smaller font.
  Label4 = new QLabel(this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setTextFormat(Qt::PlainText);
  QFont noteFont = Label4->font();
  noteFont.setPointSizeF(noteFont.pointSizeF() * 0.85);
  Label4->setFont(noteFont);
  Place(Label4, 184, 166, 145, 17);
  Label4->hide();

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 86, 184);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 190, 184);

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
    ShowReadable(field, true);
    ComboBox2->show();
    Label3->setBuddy(ComboBox2);
    return;
  }
  const auto unreadable = Unreadable_.find(field);
  {
    // Showing a value never changes it: the text is the buffer's own
    // rendering, and reading it back could only lose what the rendering
    // leaves out (the digits of a double beyond the 15 shown).
    ShowingValue_ = true;
    const auto done = qScopeGuard([this] { ShowingValue_ = false; });
    Edit1->setText(unreadable != Unreadable_.end() ? unreadable->second : ValueText(kind, Values_[field]));
  }
  ShowReadable(field, unreadable == Unreadable_.end());
  Edit1->show();
  ComboBox2->hide();
  Label3->setBuddy(Edit1);
}

void TFrmAddRec::Edit1Change() {
  if (ShowingValue_) return;
  const int field = SelectedField();
  if (field < 0) return;
  const QString text = Edit1->text();
  const bool readable = StoreText(field, text);
  if (Rule_ == TValueRule::Exact) {
    if (readable)
      Unreadable_.erase(field);
    else
      Unreadable_[field] = text;
  }
  ShowReadable(field, readable);
}

// Text that cannot be read as the type leaves the buffer as it is.
bool TFrmAddRec::StoreText(int field, const QString& text) {
  const TFieldKind kind = KindOf(field);
  // A char takes one byte: a character whose code fits in a byte
  // (U+0000..U+00FF); typing takes the first character of the untrimmed
  // text, the exact rule the only one.
  const std::optional<std::string> bytes = TypedBytes(kind, text, Rule_ == TValueRule::Exact);
  if (!bytes) return false;
  const TTextRule rule = Rule_ == TValueRule::Exact ? TTextRule::Exact : TTextRule::Typing;
  return ReadValueText(kind, *bytes, {rule, DecimalSeparator(), false}, Values_[field]);
}

void TFrmAddRec::ShowReadable(int field, bool readable) {
  if (readable) MarkUnreadable(Edit1, false);
  if (readable) {
    Label4->hide();
  } else {
    const QString note =
        Rule_ == TValueRule::Exact
            ? QStringLiteral("Not a %1 value").arg(QString::fromLatin1(FieldKindText(KindOf(field))))
            : QStringLiteral("Keeps %1").arg(ValueText(KindOf(field), Values_[field]));
    Label4->setText(Label4->fontMetrics().elidedText(note, Qt::ElideRight, Label4->width()));
    Label4->setToolTip(note);
    Label4->setAccessibleName(note);
    Label4->show();
    MarkUnreadable(Edit1, true, note);
  }
  if (Rule_ == TValueRule::Exact) Button1->setEnabled(Unreadable_.empty());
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

bool ExecuteEditRecord(QWidget* owner, const TFieldDefBlock& defs, void** values) {
  TFrmAddRec dialog(owner, defs, values, TValueRule::Exact, QStringLiteral("Edit record"));
  return dialog.exec() == QDialog::Accepted;
}
