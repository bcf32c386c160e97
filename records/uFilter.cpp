/*
 * Builds a dialog that turns rows of widgets into a TConditions and back. Each row passes through
 * one chain: FieldChange refills the operators, OpChange picks the value widget, ValueChange
 * test-reads the row with ReadRow and records the outcome in it, and UpdateButtons sets OK and the
 * note from all rows. AddRow enters that chain at its start, while edits enter it at the step they
 * affect. Widgets are placed separately by Relayout, which has to run after rows are added or
 * removed. Nothing read along the way is kept: Conditions reads every row afresh after OK.
 */
#include "uFilter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <string>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "FitComboBox.h"
#include "Guard.h"
#include "Locale.h"
#include "Text.h"

namespace {

// The order here is the order in the operator boxes. The first one that applies to a field's type
// is also FillOps's fallback.
constexpr TViewOp kOps[] = {voEqual,          voNotEqual, voLess,       voLessOrEqual, voGreater,
                            voGreaterOrEqual, voContains, voStartsWith, voIsEmpty};

// The widest a field's box grows for its names, in the layout's pixels;
// a longer name is shown elided.
constexpr int kFieldBoxLimit = 220;

}  // namespace

// Fields_ is a reference, so the field definitions must outlive the dialog. They must hold at
// least one field, because each row indexes them by its field box's current item.
TFrmFilter::TFrmFilter(QWidget* owner, const TFieldDefBlock& fields, const TConditions* current)
    : QDialog(owner), Fields_(fields) {
  setObjectName(QStringLiteral("FrmFilter"));
  setWindowTitle(QStringLiteral("Filter"));
  // Naming the hints replaces the default set, so the title bar asks for a close button but none
  // to minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* layout = new QVBoxLayout(this);
  auto* memo = new QLabel(QStringLiteral("Show only the records that satisfy every condition:"), this);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setTextFormat(Qt::PlainText);
  memo->setWordWrap(true);
  layout->addWidget(memo);

  Grid_ = new QGridLayout();
  Label1 = new QLabel(QStringLiteral("&Field"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("&Operator"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3 = new QLabel(QStringLiteral("&Value"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Grid_->addWidget(Label1, 0, 0);
  Grid_->addWidget(Label2, 0, 1);
  Grid_->addWidget(Label3, 0, 2);
  Grid_->setColumnStretch(2, 1);
  layout->addLayout(Grid_);
  // Under the conditions, in a smaller font, as the record dialog's note.
  Label4 = new QLabel(this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setTextFormat(Qt::PlainText);
  Label4->setWordWrap(true);
  QFont noteFont = Label4->font();
  noteFont.setPointSizeF(noteFont.pointSizeF() * 0.85);
  Label4->setFont(noteFont);
  Label4->hide();
  layout->addWidget(Label4);
  // Spare height goes here, which keeps the conditions together at the top.
  layout->addStretch(1);

  auto* rowButtons = new QHBoxLayout();
  Button3 = new QPushButton(QStringLiteral("&Add condition"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  // Push buttons in a dialog are auto-default, so the focused one would take Enter. Turning that
  // off here and on the other two leaves Enter to OK.
  Button3->setAutoDefault(false);
  Button4 = new QPushButton(QStringLiteral("&Remove condition"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setAutoDefault(false);
  rowButtons->addWidget(Button3);
  rowButtons->addWidget(Button4);
  rowButtons->addStretch(1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  rowButtons->addWidget(Button1);
  rowButtons->addWidget(Button2);
  layout->addLayout(rowButtons);

  ConnectHandler(Button3, &QPushButton::clicked, this, &TFrmFilter::Button3Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TFrmFilter::Button4Click);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  // Rows come last in the building: AddRow runs down to UpdateButtons, which uses Label3, Label4,
  // Button1 and Button4.
  if (current && !current->Empty()) {
    for (int32_t i = 0; i < current->Count(); ++i) {
      const TViewCondition& c = current->Data()[i];
      // A condition counts fields from 1 and the definitions from 0: c.Field 3 is Fields[2].
      const TFieldKind kind = fields.Fields[c.Field - 1].Kind;
      // A boolean's value goes to the choice box and leaves the text empty. A condition without a
      // value gives false and an empty text.
      const bool choice = kind == fkBoolean && c.Value && *static_cast<const uint8_t*>(c.Value) != 0;
      // Read again on OK: the text must give back the very value.
      AddRow(c.Field, c.Op, c.Value && kind != fkBoolean ? ExactValueText(kind, c.Value) : QString(), choice);
    }
  } else {
    AddRow(1, voEqual, QString(), true);
  }
  // AddRow does not place its widgets, so one call here lays out all the rows, before the size
  // hint is taken.
  Relayout();
  resize(Scaled(this, 460), sizeHint().height());
  if (!Rows_.empty()) Rows_.front().Field->setFocus();
}

// Takes the field counted from 1. Both `value` and `choice` are set whatever the field's type, and
// OpChange decides which of the two widgets is seen.
void TFrmFilter::AddRow(int field, TViewOp op, const QString& value, bool choice) {
  // Taken before the push, so it is the index the new row will have.
  const int row = RowCount();
  TRow r;
  // As wide as its names need, up to a limit.
  auto* fieldBox = new TFitComboBox(this);
  fieldBox->setObjectName(QStringLiteral("Field%1").arg(row + 1));
  for (int f = 0; f < Fields_.Count; ++f)
    fieldBox->addItem(QStringLiteral("%1 (%2)").arg(
        NameText(Fields_.Fields[f].Name), QString::fromLatin1(FieldKindShortName(Fields_.Fields[f].Kind))));
  fieldBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With a limit of 220, names needing 180 give a minimum of 180, and names needing 400 give 220.
  fieldBox->setMinimumWidth(std::min(fieldBox->WidthForItems(), Scaled(this, kFieldBoxLimit)));
  fieldBox->setCurrentIndex(field - 1);
  r.Field = fieldBox;
  // As wide as every operator needs, whichever apply to the field: the
  // row keeps its width when another field is chosen.
  auto* opBox = new TFitComboBox(this);
  opBox->setObjectName(QStringLiteral("Op%1").arg(row + 1));
  // These items serve only to measure the width and carry no operator as data. FillOps replaces
  // them below, before currentData() is read.
  for (TViewOp each : kOps) opBox->addItem(QString::fromUtf8(ViewOpText(each)));
  opBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  opBox->setMinimumWidth(opBox->WidthForItems());
  r.Op = opBox;
  r.Value = new QLineEdit(value, this);
  r.Value->setObjectName(QStringLiteral("Value%1").arg(row + 1));
  r.Value->setMaxLength(std::numeric_limits<int>::max());
  r.Choice = new QComboBox(this);
  r.Choice->setObjectName(QStringLiteral("Choice%1").arg(row + 1));
  r.Choice->addItems({QStringLiteral("true"), QStringLiteral("false")});
  r.Choice->setCurrentIndex(choice ? 0 : 1);
  // FillOps and the later steps reach the row through Rows_, so it has to be stored first. The
  // handlers capture widget pointers, which stay good when the vector moves its rows.
  Rows_.push_back(r);
  FillOps(row, op);

  // Each handler finds its row by its widget, as rows before it may go.
  auto rowOf = [this](QObject* widget) {
    for (std::size_t i = 0; i < Rows_.size(); ++i)
      if (Rows_[i].Field == widget || Rows_[i].Op == widget || Rows_[i].Value == widget ||
          Rows_[i].Choice == widget)
        return static_cast<int>(i);
    // A widget whose row has been removed gives -1, on which the three handlers return at once.
    return -1;
  };
  connect(r.Field, &QComboBox::currentIndexChanged, this,
          [this, rowOf, w = r.Field] { RunGuarded([&] { FieldChange(rowOf(w)); }); });
  connect(r.Op, &QComboBox::currentIndexChanged, this,
          [this, rowOf, w = r.Op] { RunGuarded([&] { OpChange(rowOf(w)); }); });
  connect(r.Value, &QLineEdit::textChanged, this,
          [this, rowOf, w = r.Value] { RunGuarded([&] { ValueChange(rowOf(w)); }); });
  // Signals were not connected while the boxes were filled, so the chain is started by hand. It
  // shows the right value widget and sets Readable, Why and the buttons.
  FieldChange(row);
}

// Offers the operators that apply to the row's field type and selects `keep` if it is among them,
// else the first.
void TFrmFilter::FillOps(int row, TViewOp keep) {
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  const TFieldKind kind = Fields_.Fields[r.Field->currentIndex()].Kind;
  // Clearing and refilling would otherwise report index changes and run OpChange on a half-filled
  // list. Callers run it themselves afterwards.
  const QSignalBlocker blocker(r.Op);
  r.Op->clear();
  for (TViewOp op : kOps)
    if (ViewOpApplies(op, kind)) r.Op->addItem(QString::fromUtf8(ViewOpText(op)), static_cast<int>(op));
  // Searched by the operator stored as item data, since an item's position depends on which
  // operators were left out.
  const int at = r.Op->findData(static_cast<int>(keep));
  r.Op->setCurrentIndex(at >= 0 ? at : 0);
}

void TFrmFilter::FieldChange(int row) {
  if (row < 0) return;
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  // The operator is read before FillOps clears the box, so a choice such as voContains survives a
  // change of field where it still applies.
  FillOps(row, static_cast<TViewOp>(r.Op->currentData().toInt()));
  OpChange(row);
}

void TFrmFilter::OpChange(int row) {
  if (row < 0) return;
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  const TFieldKind kind = Fields_.Fields[r.Field->currentIndex()].Kind;
  const bool empty = r.Op->currentData().toInt() == voIsEmpty;
  // The two widgets share one grid cell, so exactly one may be visible. The hidden one keeps its
  // content, and a typed text is back when the user returns to a non-boolean field.
  r.Value->setVisible(kind != fkBoolean);
  r.Choice->setVisible(kind == fkBoolean);
  // voIsEmpty takes no value: the text stays in the disabled box, but ReadRow ignores it.
  r.Value->setEnabled(!empty);
  // The label's access key belongs to the first row and has to follow whichever of its value
  // widgets is visible.
  if (row == 0)
    Label3->setBuddy(kind == fkBoolean ? static_cast<QWidget*>(r.Choice) : static_cast<QWidget*>(r.Value));
  // The same text can be readable under one type or operator and not under another, so it is
  // tested again.
  ValueChange(row);
}

// Reads one row into `into`. `why` may be null, and is written only when a typed value fails.
bool TFrmFilter::ReadRow(const TRow& r, TConditions& into, QString* why) const {
  const int field = r.Field->currentIndex() + 1;
  const TFieldKind kind = Fields_.Fields[field - 1].Kind;
  const auto op = static_cast<TViewOp>(r.Op->currentData().toInt());
  std::string reason;
  if (kind == fkBoolean) {
    // Item 0 of the choice box is "true", stored as 1; item 1 is "false", stored as 0.
    const uint8_t value = r.Choice->currentIndex() == 0 ? 1 : 0;
    return into.AddValue(Fields_, field, op, &value, &reason);
  }
  if (op == voIsEmpty) return into.AddValue(Fields_, field, op, nullptr, &reason);
  const std::optional<std::string> bytes = TypedBytes(kind, r.Value->text(), true);
  // Add is not reached when the text has no byte form for the type. The decimal separator is the
  // one from Locale.h.
  const bool ok = bytes && into.Add(Fields_, field, op, *bytes, DecimalSeparator(), &reason);
  if (!ok && why) *why = QStringLiteral("Not a %1 value").arg(QString::fromLatin1(FieldKindText(kind)));
  return ok;
}

void TFrmFilter::ValueChange(int row) {
  if (row < 0) return;
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  // Only whether the row can be read matters here, so the condition goes into a throwaway object.
  TConditions scratch;
  r.Why.clear();
  r.Readable = ReadRow(r, scratch, &r.Why);
  MarkUnreadable(r.Value, !r.Readable, r.Why);
  r.Value->setToolTip(r.Readable ? QString() : r.Why);
  UpdateButtons();
}

void TFrmFilter::ShowWhyUnreadable() {
  QStringList lines;
  for (std::size_t i = 0; i < Rows_.size(); ++i) {
    if (Rows_[i].Readable) continue;
    // With one row the reason stands alone. With several it is numbered from 1, so a failure in
    // Rows_[1] reads "Condition 2: ...".
    lines.append(Rows_.size() == 1 ? Rows_[i].Why
                                   : QStringLiteral("Condition %1: %2").arg(i + 1).arg(Rows_[i].Why));
  }
  const QString note = lines.join(QLatin1Char('\n'));
  // Runs on every edit, so the label is left alone while the note stays the same.
  if (Label4->text() != note) {
    Label4->setText(note);
    Label4->setAccessibleName(note);
  }
  Label4->setVisible(!note.isEmpty());
}

// Places all rows again from their index, which closes the gap a removed row leaves. Adding a
// widget that is already in the grid moves it.
void TFrmFilter::Relayout() {
  for (std::size_t i = 0; i < Rows_.size(); ++i) {
    const TRow& r = Rows_[i];
    const int line = static_cast<int>(i) + 1;
    Grid_->addWidget(r.Field, line, 0);
    Grid_->addWidget(r.Op, line, 1);
    Grid_->addWidget(r.Value, line, 2);
    Grid_->addWidget(r.Choice, line, 2);
    // Rows added while the dialog is shown show at once, so that they can
    // take the focus.
    if (isVisible()) {
      // Value and Choice are left out because OpChange has already shown one and hidden the other.
      r.Field->show();
      r.Op->show();
    }
    // Numbered afresh each time, as a row's number changes when one before it goes.
    r.Field->setAccessibleName(QStringLiteral("Field of condition %1").arg(line));
    r.Op->setAccessibleName(QStringLiteral("Operator of condition %1").arg(line));
    r.Value->setAccessibleName(QStringLiteral("Value of condition %1").arg(line));
    r.Choice->setAccessibleName(QStringLiteral("Value of condition %1").arg(line));
  }
  // The labels' access keys go to the first row.
  if (!Rows_.empty()) {
    const TRow& first = Rows_.front();
    Label1->setBuddy(first.Field);
    Label2->setBuddy(first.Op);
    const bool choice = Fields_.Fields[first.Field->currentIndex()].Kind == fkBoolean;
    Label3->setBuddy(choice ? static_cast<QWidget*>(first.Choice) : static_cast<QWidget*>(first.Value));
  }
  // Tab goes along each row, then to the next.
  QWidget* previous = nullptr;
  for (const TRow& r : Rows_)
    for (QWidget* w : {static_cast<QWidget*>(r.Field), static_cast<QWidget*>(r.Op),
                       static_cast<QWidget*>(r.Value), static_cast<QWidget*>(r.Choice)}) {
      // Each call links only two neighbours, so the whole chain is rebuilt from first to last. It
      // includes the hidden value widgets, which Tab skips.
      if (previous) setTabOrder(previous, w);
      previous = w;
    }
  for (QWidget* w : {static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)}) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  UpdateButtons();
}

void TFrmFilter::UpdateButtons() {
  // OK needs at least one row and every row readable. The last remaining row cannot be removed.
  bool all = !Rows_.empty();
  for (const TRow& r : Rows_) all = all && r.Readable;
  Button1->setEnabled(all);
  Button4->setEnabled(Rows_.size() > 1);
  ShowWhyUnreadable();
}

void TFrmFilter::Button3Click() {
  AddRow(1, voEqual, QString(), true);
  Relayout();
  // Must follow Relayout, which shows the new box.
  Rows_.back().Field->setFocus();
  adjustSize();
}

void TFrmFilter::Button4Click() {
  if (Rows_.size() <= 1) return;
  std::size_t at = Rows_.size() - 1;
  for (std::size_t i = 0; i < Rows_.size(); ++i) {
    const TRow& r = Rows_[i];
    for (QWidget* w : {static_cast<QWidget*>(r.Field), static_cast<QWidget*>(r.Op),
                       static_cast<QWidget*>(r.Value), static_cast<QWidget*>(r.Choice)})
      if (w->hasFocus()) at = i;
  }
  // A copy, because erasing invalidates references into the vector while the widget pointers are
  // still needed. With the row gone first, a late signal from these widgets finds no row.
  const TRow gone = Rows_[at];
  Rows_.erase(Rows_.begin() + static_cast<std::ptrdiff_t>(at));
  for (QWidget* w : {static_cast<QWidget*>(gone.Field), static_cast<QWidget*>(gone.Op),
                     static_cast<QWidget*>(gone.Value), static_cast<QWidget*>(gone.Choice)}) {
    Grid_->removeWidget(w);
    // deleteLater() acts only once control is back in the event loop, so the widgets are hidden to
    // vanish now.
    w->hide();
    w->deleteLater();
  }
  Relayout();
  // Focus goes to the row that moved into the gap, or to the new last one: of three rows, removing
  // index 2 gives min(2, 1) = 1.
  Rows_[std::min(at, Rows_.size() - 1)].Field->setFocus();
}

// Reads the rows in order into one object and gives nothing as soon as one fails, so a partial
// filter is never returned.
std::optional<TConditions> TFrmFilter::Conditions() const {
  TConditions out;
  for (const TRow& r : Rows_)
    if (!ReadRow(r, out, nullptr)) return std::nullopt;
  return out;
}

std::optional<TConditions> ExecuteFilter(QWidget* owner, const TFieldDefBlock& fields,
                                         const TConditions* current) {
  TFrmFilter dialog(owner, fields, current);
  // Cancelling gives nothing, which the caller can tell from a set of conditions. After OK the
  // dialog is closed but still exists, so its widgets can be read.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Conditions();
}
