#include "uAddRec.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <algorithm>
#include <string>

#include "Controls.h"
#include "Dialogs.h"
#include "Guard.h"
#include "Schema.h"
#include "Text.h"
#include "uMain.h"

namespace {

// The text a value shows in the value box. A char holding the zero byte
// shows as an empty box, so that what the user types there is the first
// character of the text.
QString ValueBoxText(TFieldKind kind, const void* buffer) {
  if (kind == fkChar && *static_cast<const unsigned char*>(buffer) == 0) return QString();
  return ValueText(kind, buffer);
}

}  // namespace

TFrmAddRec::TFrmAddRec(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FrmAddRec"));
  setWindowTitle(QStringLiteral("Add record"));
  setFixedSize(351, 223);

  Memo1 =
      records::MakeMemo(this, QStringLiteral("Remember to set value for every field :-)"), 24, 16, 305, 33);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(24, 80, 145, 89);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);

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

  Button1 = records::MakeButton(this, "Button1", QStringLiteral("OK"), 86, 184);
  Button1->setDefault(true);
  Button2 = records::MakeButton(this, "Button2", QStringLiteral("Cancel"), 190, 184);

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

  Label1 = records::MakeLabel(this, "Label1", QStringLiteral("&Fields"), 24, 56, ListBox1);
  Label2 = records::MakeLabel(this, "Label2", QStringLiteral("Field &type"), 184, 56, ComboBox1);
  Label3 = records::MakeLabel(this, "Label3", QStringLiteral("&Value"), 184, 120, Edit1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ListBox1, &QListWidget::currentRowChanged, this, &TFrmAddRec::ListBox1Click);
  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TFrmAddRec::Edit1Change);
  ConnectHandler(ComboBox2, &QComboBox::activated, this, &TFrmAddRec::ComboBox2Change);

  FormCreate();
}

void TFrmAddRec::FormCreate() {
  if (!CurTable || !FieldValues) return;
  const TFieldDefBlock& defs = *CurTable->FieldDefs;
  {
    QSignalBlocker blocker(ListBox1);
    for (int i = 0; i < defs.Count; ++i) ListBox1->addItem(NameText(defs.Fields[i].Name));
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
  }
  ListBox1Click();
}

// The list's current row is its selected item (single selection); it is
// already current when a mouse press reports it, before it is painted as
// selected.
int TFrmAddRec::SelectedField() const {
  if (!CurTable || !FieldValues) return -1;
  const int row = ListBox1->currentRow();
  return row < CurTable->FieldDefs->Count ? row : -1;
}

TFieldKind TFrmAddRec::KindOf(int field) const { return CurTable->FieldDefs->Fields[field].Kind; }

void TFrmAddRec::ListBox1Click() {
  const int field = SelectedField();
  if (field < 0) return;
  const TFieldKind kind = KindOf(field);
  ComboBox1->setCurrentIndex(IsValidFieldKind(kind) ? kind - 1 : -1);
  if (kind == fkBoolean) {
    ComboBox2->setCurrentIndex(*static_cast<const uint8_t*>(FieldValues[field]) != 0 ? 0 : 1);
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
    Edit1->setText(ValueBoxText(kind, FieldValues[field]));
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
      ParseFieldValue(kind, std::string(), FieldValues[field]);
    else if (text.front().unicode() <= 0xFF)
      ParseFieldValue(kind, std::string(1, static_cast<char>(text.front().unicode())), FieldValues[field]);
    return;
  }
  // Text that cannot be read as the type leaves the buffer as it is.
  ParseFieldValue(kind, text.toUtf8().toStdString(), FieldValues[field]);
}

void TFrmAddRec::ComboBox2Change() {
  const int field = SelectedField();
  if (field < 0 || KindOf(field) != fkBoolean) return;
  *static_cast<uint8_t*>(FieldValues[field]) = ComboBox2->currentIndex() == 0 ? 1 : 0;
}

// "&Add record...": the dialog edits FieldValues; on OK the record goes to
// the engine and the page named in the page box is shown again. A record the
// engine refuses is reported, and the typed values stay for another try.
void TFrmMain::Addrecord1Click() {
  if (!CurTable || !FieldValues) return;
  bool accepted = false;
  {
    TFrmAddRec dialog(this);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  if (!VEKAdd(CurTable, CurIndex, FieldValues)) {
    ShowMessage(QStringLiteral("Add record failed!"));
    return;
  }
  RefreshPage();
}
