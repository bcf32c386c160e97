// The import preview's controls and their layout; how it reads the input
// and what it shows is in uImportPreview.cpp.
#include "uImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "Guard.h"
#include "Text.h"

namespace {

// A label that wraps its text to the width it is given, shown as typed.
QLabel* MakeNote(QWidget* parent, const char* name) {
  auto* note = new QLabel(parent);
  note->setObjectName(QString::fromLatin1(name));
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  return note;
}

QComboBox* MakeChoice(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(accessibleName);
  return box;
}

}  // namespace

void TFrmImport::MakeReadingChoices(const vekcsv::EncodingGuess& guess) {
  ComboBox2 = MakeChoice(this, "ComboBox2", QStringLiteral("Encoding"));
  for (vekcsv::Encoding encoding : {vekcsv::Encoding::kUtf8, vekcsv::Encoding::kWindows1252,
                                    vekcsv::Encoding::kLatin1, vekcsv::Encoding::kUtf16})
    ComboBox2->addItem(encoding == vekcsv::Encoding::kLatin1
                           ? QStringLiteral("Latin-1 (ISO-8859-1)")
                           : QString::fromLatin1(vekcsv::EncodingName(encoding)),
                       QVariant(static_cast<int>(encoding)));
  ComboBox2->setCurrentIndex(ComboBox2->findData(static_cast<int>(guess.encoding)));
  Label10 = MakeNote(this, "Label10");
  if (guess.byteOrderMark)
    Label10->setText(QStringLiteral("Found from the byte-order mark"));
  else if (!guess.utf8)
    Label10->setText(QStringLiteral("%1 is not UTF-8 text: %2 assumed")
                         .arg(TheSource(Of_))
                         .arg(QString::fromLatin1(vekcsv::EncodingName(guess.encoding))));
  Label10->setVisible(!Label10->text().isEmpty());

  ComboBox1 = MakeChoice(this, "ComboBox1", QStringLiteral("Delimiter"));
  ComboBox1->addItem(QStringLiteral("Comma (,)"), QVariant(static_cast<int>(vekcsv::Delimiter::kComma)));
  ComboBox1->addItem(QStringLiteral("Semicolon (;)"),
                     QVariant(static_cast<int>(vekcsv::Delimiter::kSemicolon)));
  ComboBox1->addItem(QStringLiteral("Tab"), QVariant(static_cast<int>(vekcsv::Delimiter::kTab)));
  Label4 = MakeNote(this, "Label4");

  ComboBox3 = MakeChoice(this, "ComboBox3", QStringLiteral("Quote character"));
  ComboBox3->addItem(QStringLiteral("Double quote (\")"), QVariant(int{'"'}));
  ComboBox3->addItem(QStringLiteral("None"), QVariant(0));
  ComboBox3->setToolTip(QStringLiteral("None: a quote is part of its value, and no value is quoted"));
  Label13 = MakeNote(this, "Label13");

  ComboBox4 = MakeChoice(this, "ComboBox4", QStringLiteral("Decimal separator"));
  ComboBox4->addItem(QStringLiteral("Point (.)"), QVariant(int{'.'}));
  ComboBox4->addItem(QStringLiteral("Comma (,)"), QVariant(int{','}));
  ComboBox4->setToolTip(QStringLiteral("The separator of the decimals of single and double numbers"));

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(1);
  Edit1->setAccessibleName(QStringLiteral("Comment lines start with"));
  Edit1->setToolTip(
      QStringLiteral("Lines that start with this character are skipped, and so are empty lines"));
  Edit1->setMaximumWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + 12);

  CheckBox1 = new QCheckBox(QStringLiteral("First row holds field &names"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setChecked(true);
  CheckBox2 = new QCheckBox(QStringLiteral("&Short rows: missing columns are empty"), this);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox3 = new QCheckBox(QStringLiteral("Empty numbers and booleans read as &zero"), this);
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));

  Label9 = MakeLabel(this, "Label9", QStringLiteral("&Encoding:"), 0, 0, ComboBox2);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("&Delimiter:"), 0, 0, ComboBox1);
  Label12 = MakeLabel(this, "Label12", QStringLiteral("&Quote character:"), 0, 0, ComboBox3);
  Label14 = MakeLabel(this, "Label14", QStringLiteral("Dec&imal separator:"), 0, 0, ComboBox4);
  Label11 = MakeLabel(this, "Label11", QStringLiteral("&Comment lines start with:"), 0, 0, Edit1);
}

QWidget* TFrmImport::MakeFieldRows() {
  auto* rows = new QWidget;
  auto* grid = new QGridLayout(rows);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(4);
  for (int f = 0; f < Fields_.Count; ++f) {
    const TFieldDefRec& def = Fields_.Fields[f];
    const QString field =
        QStringLiteral("%1 (%2)").arg(NameText(def.Name), QString::fromLatin1(FieldKindText(def.Kind)));
    auto* column = new QComboBox(rows);
    column->setObjectName(QStringLiteral("FieldColumn%1").arg(f + 1));
    column->setMinimumWidth(column->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
    // Said by a screen reader whatever column is chosen (where a drop-down
    // list's name is its choice, the description and the label say it).
    column->setAccessibleName(QStringLiteral("Column for field %1").arg(field));
    column->setAccessibleDescription(column->accessibleName());
    auto* name = new QLabel(rows);
    name->setObjectName(QStringLiteral("FieldLabel%1").arg(f + 1));
    name->setTextFormat(Qt::PlainText);
    // The label names its list; a "&" in a field's name is no access key.
    name->setText(QString(field).replace(QLatin1Char('&'), QStringLiteral("&&")));
    name->setBuddy(column);
    grid->addWidget(name, f, 0);
    grid->addWidget(column, f, 1);
    Columns_.push_back(column);
    ConnectHandler(column, &QComboBox::activated, this, &TFrmImport::ColumnChange);
  }
  grid->setColumnStretch(0, 1);
  // Tall enough for four fields without scrolling, or for all when fewer.
  const int fieldRows = std::min(static_cast<int>(Fields_.Count), 4);
  if (fieldRows > 0) {
    const int rowHeight = Columns_.front()->sizeHint().height() + grid->verticalSpacing();
    ScrollBox1->setMinimumHeight(fieldRows * rowHeight + 8 + 2 * ScrollBox1->frameWidth() +
                                 grid->verticalSpacing());
  }
  return rows;
}

TFrmImport::TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file,
                       const QString& shownPath, const vekcsv::EncodingGuess& guess, TPreviewOf of)
    : QDialog(owner), Fields_(fields), File_(file), ShownPath_(shownPath), Of_(of) {
  // Laid out to the font and the texts rather than at fixed places, so the
  // dialog keeps its own size and may be made larger to see more.
  setObjectName(QStringLiteral("FrmImport"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Import records"));

  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  // Cut in the middle to the width it gets (on its resize, in eventFilter);
  // the whole path is its tool tip and its accessible name.
  Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Label2->setToolTip(shownPath);
  Label2->setAccessibleName(shownPath);
  Label2->installEventFilter(this);

  MakeReadingChoices(guess);

  Grid1 = new QTableWidget(this);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  Grid1->setAccessibleName(QStringLiteral("Preview"));
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionMode(QAbstractItemView::NoSelection);
  // Nothing is edited in the cells: Tab and Shift+Tab leave the preview.
  Grid1->setTabKeyNavigation(false);
  Grid1->setWordWrap(false);
  Grid1->verticalHeader()->setDefaultSectionSize(Grid1->fontMetrics().height() + 6);
  Grid1->setMinimumHeight(Grid1->fontMetrics().height() * 8);

  Label6 = MakeNote(this, "Label6");

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setAccessibleName(QStringLiteral("Fields and the columns that feed them"));
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setWidget(MakeFieldRows());

  Label8 = MakeNote(this, "Label8");
  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 0, 0);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 0, 0);
  for (QPushButton* button : {Button1, Button2}) button->setMinimumSize(Scaled(this, 75), Scaled(this, 25));

  Label1 = MakeLabel(this, "Label1", QStringLiteral("File:"), 0, 0, nullptr);
  Label5 = MakeLabel(this, "Label5", QStringLiteral("&Preview:"), 0, 0, Grid1);
  Label7 = MakeLabel(this, "Label7", QStringLiteral("&Fields and the columns that feed them:"), 0, 0,
                     Columns_.empty() ? nullptr : Columns_.front());

  auto* form = new QGridLayout;
  form->addWidget(Label1, 0, 0);
  form->addWidget(Label2, 0, 1, 1, 2);
  const std::initializer_list<std::initializer_list<QWidget*>> rows = {{Label9, ComboBox2, Label10},
                                                                       {Label3, ComboBox1, Label4},
                                                                       {Label12, ComboBox3, Label13},
                                                                       {Label14, ComboBox4},
                                                                       {Label11, Edit1}};
  int row = 1;
  for (const auto& widgets : rows) {
    int column = 0;
    for (QWidget* widget : widgets) form->addWidget(widget, row, column++);
    ++row;
  }
  form->setColumnStretch(2, 1);
  // Everything but the buttons and the note beside them, which stay in
  // sight: on a screen too small for all of it at the font in use, the rest
  // scrolls rather than being cut off.
  auto* content = new QWidget;
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(16, 12, 16, 0);
  page->addLayout(form);
  for (QWidget* widget : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox3, Label5})
    page->addWidget(widget);
  page->addWidget(Grid1, 3);
  page->addWidget(Label6);
  page->addWidget(Label7);
  page->addWidget(ScrollBox1, 2);
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("ScrollBox2"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setAccessibleName(QStringLiteral("How the %1 is read").arg(SourceWord(Of_)));
  scroller->setWidgetResizable(true);
  scroller->setWidget(content);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 0, 16, 12);
  buttons->addWidget(Label8, 1);
  buttons->addWidget(Button1, 0, Qt::AlignBottom);
  buttons->addWidget(Button2, 0, Qt::AlignBottom);
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->addWidget(scroller, 1);
  window->addLayout(buttons);

  setTabOrder(ComboBox2, ComboBox1);
  setTabOrder(ComboBox1, ComboBox3);
  setTabOrder(ComboBox3, ComboBox4);
  setTabOrder(ComboBox4, Edit1);
  setTabOrder(Edit1, CheckBox1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ComboBox2, &QComboBox::activated, this, &TFrmImport::ComboBox2Change);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmImport::ComboBox1Change);
  ConnectHandler(ComboBox3, &QComboBox::activated, this, &TFrmImport::ComboBox3Change);
  ConnectHandler(ComboBox4, &QComboBox::activated, this, &TFrmImport::ComboBox4Change);
  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TFrmImport::Edit1Change);
  ConnectHandler(CheckBox1, &QCheckBox::toggled, this, &TFrmImport::CheckBox1Click);
  ConnectHandler(CheckBox2, &QCheckBox::toggled, this, &TFrmImport::ColumnChange);
  ConnectHandler(CheckBox3, &QCheckBox::toggled, this, &TFrmImport::ColumnChange);

  DetectDelimiter();
  ReadPreview();

  // As large as its contents need and at least the size it was designed
  // at, both growing with a larger font; setVisible fits it to the screen.
  const double scale = LayoutScale(this);
  const int width = std::max(content->sizeHint().width(), static_cast<int>(660 * scale));
  const int height =
      (content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height()) +
      std::max(Button1->sizeHint().height(), Label8->heightForWidth(width / 2)) + 12 + window->spacing() +
      fontMetrics().height();  // a line to spare for the style's frames
  resize(width, std::max(height, static_cast<int>(620 * scale)));
  layout()->activate();  // every control at its place before the dialog is shown
}

void TFrmImport::setVisible(bool visible) {
  // No larger than the screen's free area (less room for the title bar):
  // what does not fit then scrolls above OK and Cancel.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  // Only the step from hidden to shown resizes. Each side is limited by itself: on a free area of
  // 1280 by 800, a dialog of 700 by 900 becomes 700 by 760.
  if (visible && !isVisible() && screen) {
    const QSize free = screen->availableGeometry().size() - QSize(0, 40);
    if (width() > free.width() || height() > free.height()) resize(size().boundedTo(free));
  }
  QDialog::setVisible(visible);
}

bool TFrmImport::eventFilter(QObject* watched, QEvent* event) {
  // The label's horizontal size policy ignores its text, so setting a shorter or longer path here
  // does not ask for another width. The event still goes on to the base class.
  if (watched == Label2 && event->type() == QEvent::Resize)
    Label2->setText(Label2->fontMetrics().elidedText(ShownPath_, Qt::ElideMiddle, Label2->width()));
  return QDialog::eventFilter(watched, event);
}

// On Cancel, options and mapping stay as the caller passed them. On OK they are replaced whole, so
// whatever the caller adds to the options, such as maxErrors, must be set after this call.
bool ExecuteImportPreview(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file,
                          const QString& shownPath, const vekcsv::EncodingGuess& guess,
                          vekcsv::ImportOptions& options, vekcsv::Mapping& mapping, TPreviewOf of) {
  TFrmImport dialog(owner, fields, file, shownPath, guess, of);
  if (of == TPreviewOf::Clipboard) {
    dialog.setWindowTitle(QStringLiteral("Paste records"));
    // Possible only now, since the constructor has read the sample it looks at. A file keeps the
    // box checked instead, and the user clears it when there is no header.
    dialog.ChooseHeaderFromFirstRecord();
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  options = dialog.Options();
  mapping = dialog.ChosenMapping();
  return true;
}
