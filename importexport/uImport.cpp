/*
 * Lets the user settle how a CSV input is read and which column feeds each field, before anything
 * is added. The constructor builds the controls, detects the delimiter and reads a sample; a
 * change of encoding, delimiter or comment character reads the sample again. Sample_ and
 * ColumnCount_ carry the result to the preview grid and the column lists, so ReadPreview must set
 * them before either is filled. Each change ends in UpdateOk, which enables OK only while it has
 * nothing to object to. The choices leave the dialog as import options and a mapping once OK is
 * pressed.
 */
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
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DialogKit.h"
#include "FieldKinds.h"
#include "Guard.h"
#include "Text.h"

namespace {

// The column choices' first two items; the file's columns follow.
enum : int { kChooseItem = 0, kZeroItem = 1, kFirstColumnItem = 2 };

// Characters of a value shown in a preview cell.
constexpr qsizetype kCellChars = 200;

// A field's bytes as the preview shows them: UTF-8 (bytes that are not
// valid show as the replacement character), line ends as spaces, long
// values cut.
QString CellText(const std::string& bytes) {
  // A UTF-8 character takes at most four bytes, so 800 bytes are enough for 200 characters and a
  // huge field is not decoded whole. If the cut falls inside a character of valid text, the broken
  // end lies beyond the 200 characters kept.
  QString text = QString::fromUtf8(
      bytes.data(),
      static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(kCellChars) * 4)));
  if (text.size() > kCellChars) text = text.left(kCellChars) + QStringLiteral("...");
  // One character replaces one, so a CR LF pair shows as two spaces and the length stays within
  // the cut made above.
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// "tabs", "commas and tabs": the other delimiters a file has.
QString Others(const std::vector<vekcsv::Delimiter>& others) {
  QStringList names;
  for (vekcsv::Delimiter other : others)
    names.append(QString::fromLatin1(vekcsv::DelimiterName(other)) + QLatin1Char('s'));
  return names.join(QStringLiteral(" and "));
}

// A label that wraps its text to the width it is given, shown as typed.
QLabel* MakeNote(QWidget* parent, const char* name) {
  auto* note = new QLabel(parent);
  note->setObjectName(QString::fromLatin1(name));
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  return note;
}

// Shows the note's text; a note without text is hidden, so that it takes
// no room and a screen reader meets no empty text.
void SetNote(QLabel* note, const QString& text) {
  note->setText(text);
  note->setVisible(!text.isEmpty());
}

// The options' words for a fault that one of them would read.
QString HintText(vekcsv::Hint hint) {
  // Each text begins with a space and no hint gives an empty one, so UpdateOk can append the
  // result straight to the fault's message.
  switch (hint) {
    case vekcsv::Hint::kPadShortRows:
      return QStringLiteral(" (\"%1\" reads the missing columns as empty)").arg(kPadCaption);
    case vekcsv::Hint::kEmptyAsZero:
      return QStringLiteral(" (\"%1\" reads it as 0)").arg(kEmptyAsZeroCaption);
    case vekcsv::Hint::kNone: break;
  }
  return QString();
}

}  // namespace

namespace {

// How the notes name what is read: a file being imported, or the text
// being pasted.
QString Source(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("file") : QStringLiteral("text");
}
// For the start of a sentence, where Source is for the middle of one.
QString TheSource(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("The file") : QStringLiteral("The text");
}
QString Taken(TPreviewOf of) {
  return of == TPreviewOf::File ? QStringLiteral("imported") : QStringLiteral("pasted");
}

}  // namespace

// The order matters: the controls get their first values before the handlers of the reading
// options are connected, so that setting them reads nothing, and the first detection and sample
// come once, at the end.
TFrmImport::TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file,
                       const QString& shownPath, const vekcsv::EncodingGuess& guess, TPreviewOf of)
    : QDialog(owner), Fields_(fields), File_(file), ShownPath_(shownPath), Of_(of) {
  // Laid out to the font and the texts rather than at fixed places, so the
  // dialog keeps its own size and may be made larger to see more.
  setObjectName(QStringLiteral("FrmImport"));
  // CustomizeWindowHint drops the default title bar buttons, so the title and the close button
  // have to be asked for by name.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Import records"));

  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // A path may hold characters that look like markup; as plain text they show as they are.
  Label2->setTextFormat(Qt::PlainText);
  // Cut in the middle to the width it gets (on its resize, in eventFilter);
  // the whole path is its tool tip and its accessible name.
  Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Label2->setToolTip(shownPath);
  Label2->setAccessibleName(shownPath);
  Label2->installEventFilter(this);

  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  // Each item carries its encoding as data. The guess is found and the choice is read back through
  // that value, so neither depends on the order or the captions of the items.
  for (vekcsv::Encoding encoding : {vekcsv::Encoding::kUtf8, vekcsv::Encoding::kWindows1252,
                                    vekcsv::Encoding::kLatin1, vekcsv::Encoding::kUtf16})
    ComboBox2->addItem(encoding == vekcsv::Encoding::kLatin1
                           ? QStringLiteral("Latin-1 (ISO-8859-1)")
                           : QString::fromLatin1(vekcsv::EncodingName(encoding)),
                       QVariant(static_cast<int>(encoding)));
  ComboBox2->setCurrentIndex(ComboBox2->findData(static_cast<int>(guess.encoding)));
  ComboBox2->setAccessibleName(QStringLiteral("Encoding"));
  Label10 = MakeNote(this, "Label10");
  // The mark is tested first because it settles the encoding without a guess. UTF-8 without a mark
  // is the plain case and gets no note.
  if (guess.byteOrderMark)
    SetNote(Label10, QStringLiteral("Found from the byte-order mark"));
  else if (!guess.utf8)
    SetNote(Label10, QStringLiteral("%1 is not UTF-8 text: %2 assumed")
                         .arg(TheSource(Of_))
                         .arg(QString::fromLatin1(vekcsv::EncodingName(guess.encoding))));
  else
    SetNote(Label10, QString());

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItem(QStringLiteral("Comma (,)"), QVariant(static_cast<int>(vekcsv::Delimiter::kComma)));
  ComboBox1->addItem(QStringLiteral("Semicolon (;)"),
                     QVariant(static_cast<int>(vekcsv::Delimiter::kSemicolon)));
  ComboBox1->addItem(QStringLiteral("Tab"), QVariant(static_cast<int>(vekcsv::Delimiter::kTab)));
  ComboBox1->setAccessibleName(QStringLiteral("Delimiter"));
  Label4 = MakeNote(this, "Label4");

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // ReadingOptions looks at the first character only, so no more can be typed.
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
  // Made without a parent: setWidget below gives it to the scroll area, which from then on owns it
  // and the row controls inside it.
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
    // A list's place in Columns_ is its field's place in Fields_. FillColumnChoices, UpdateOk and
    // ChosenMapping rely on that match, so a field must not be skipped here.
    Columns_.push_back(column);
    ConnectHandler(column, &QComboBox::activated, this, &TFrmImport::ColumnChange);
  }
  grid->setColumnStretch(0, 1);
  ScrollBox1->setWidget(rows);
  // Tall enough for four fields without scrolling, or for all when fewer.
  const int fieldRows = std::min(static_cast<int>(Fields_.Count), 4);
  // Without fields Columns_ is empty and has no first list to measure.
  if (fieldRows > 0) {
    const int rowHeight = Columns_.front()->sizeHint().height() + grid->verticalSpacing();
    // The 8 is the grid's top and bottom margins of 4 each. For four fields with lists 24 high, a
    // spacing of 4 and a frame of 1, this gives 4 * 28 + 8 + 2 + 4 = 126.
    ScrollBox1->setMinimumHeight(fieldRows * rowHeight + 8 + 2 * ScrollBox1->frameWidth() +
                                 grid->verticalSpacing());
  }

  Label8 = MakeNote(this, "Label8");
  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 0, 0);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 0, 0);
  for (QPushButton* button : {Button1, Button2}) button->setMinimumSize(Scaled(this, 75), Scaled(this, 25));

  // The captions come after the controls because several are given the control they belong to,
  // which must exist by then.
  Label1 = MakeLabel(this, "Label1", QStringLiteral("File:"), 0, 0, nullptr);
  Label9 = MakeLabel(this, "Label9", QStringLiteral("&Encoding:"), 0, 0, ComboBox2);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("&Delimiter:"), 0, 0, ComboBox1);
  Label11 = MakeLabel(this, "Label11", QStringLiteral("&Comment lines start with:"), 0, 0, Edit1);
  Label5 = MakeLabel(this, "Label5", QStringLiteral("&Preview:"), 0, 0, Grid1);
  Label7 = MakeLabel(this, "Label7", QStringLiteral("&Fields and the columns that feed them:"), 0, 0,
                     Columns_.empty() ? nullptr : Columns_.front());

  auto* form = new QGridLayout;
  form->addWidget(Label1, 0, 0);
  form->addWidget(Label2, 0, 1, 1, 2);
  form->addWidget(Label9, 1, 0);
  form->addWidget(ComboBox2, 1, 1);
  form->addWidget(Label10, 1, 2);
  form->addWidget(Label3, 2, 0);
  form->addWidget(ComboBox1, 2, 1);
  form->addWidget(Label4, 2, 2);
  form->addWidget(Label11, 3, 0);
  form->addWidget(Edit1, 3, 1);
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
  // The preview and the field lists (stretch 2 below) share the spare height: of 50 pixels more,
  // about 30 go to the preview and 20 to the lists.
  page->addWidget(Grid1, 3);
  page->addWidget(Label6);
  page->addWidget(Label7);
  page->addWidget(ScrollBox1, 2);
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(QStringLiteral("ScrollBox2"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setAccessibleName(QStringLiteral("How the %1 is read").arg(Source(Of_)));
  scroller->setWidgetResizable(true);
  scroller->setWidget(content);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 0, 16, 12);
  // The note takes all the width the buttons leave; the buttons keep to the bottom when it wraps
  // to several lines.
  buttons->addWidget(Label8, 1);
  buttons->addWidget(Button1, 0, Qt::AlignBottom);
  buttons->addWidget(Button2, 0, Qt::AlignBottom);
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->addWidget(scroller, 1);
  window->addLayout(buttons);

  setTabOrder(ComboBox2, ComboBox1);
  setTabOrder(ComboBox1, Edit1);
  setTabOrder(Edit1, CheckBox1);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  // The activated signal comes from a choice by the user, not from setCurrentIndex. So when
  // DetectDelimiter selects an item in ComboBox1, that does not count as the user's own choice of
  // a delimiter.
  ConnectHandler(ComboBox2, &QComboBox::activated, this, &TFrmImport::ComboBox2Change);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmImport::ComboBox1Change);
  ConnectHandler(Edit1, &QLineEdit::textChanged, this, &TFrmImport::Edit1Change);
  // Unlike activated, toggled also comes when code changes the box, which
  // ChooseHeaderFromFirstRecord needs to have the preview filled again.
  ConnectHandler(CheckBox1, &QCheckBox::toggled, this, &TFrmImport::CheckBox1Click);
  // These two options change neither the sample nor the columns offered, only whether the records
  // pass the check, so it is enough to run UpdateOk again.
  ConnectHandler(CheckBox2, &QCheckBox::toggled, this, &TFrmImport::ColumnChange);
  ConnectHandler(CheckBox3, &QCheckBox::toggled, this, &TFrmImport::ColumnChange);

  // Detection comes first, since the sample is read with the delimiter it selects.
  DetectDelimiter();
  ReadPreview();

  // As large as its contents need and at least the size it was designed
  // at, both growing with a larger font; setVisible fits it to the screen.
  const double scale = LayoutScale(this);
  const int width = std::max(content->sizeHint().width(), static_cast<int>(660 * scale));
  // Wrapped notes grow taller as they get narrower, so the width is settled first and the height
  // is asked for that width. Label8 is measured at half of it because it shares its row with the
  // buttons; the 12 is that row's bottom margin. At a scale of 1.5 the dialog is at least 990 by
  // 930.
  const int height =
      (content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height()) +
      std::max(Button1->sizeHint().height(), Label8->heightForWidth(width / 2)) + 12 + window->spacing() +
      fontMetrics().height();  // a line to spare for the style's frames
  resize(width, std::max(height, static_cast<int>(620 * scale)));
  layout()->activate();  // every control at its place before the dialog is shown
}

// Needs the sample the constructor has read. The box starts checked, so when the first record does
// hold field names nothing changes and nothing is filled again; otherwise, or with no records, it
// is cleared and CheckBox1Click refills the preview and the lists.
void TFrmImport::ChooseHeaderFromFirstRecord() {
  CheckBox1->setChecked(!Sample_.Records.empty() && FirstRecordNamesFields(Fields_, Sample_.Records.front()));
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

vekcsv::Delimiter TFrmImport::ChosenDelimiter() const {
  return static_cast<vekcsv::Delimiter>(ComboBox1->currentData().toInt());
}

// Detection, the sample and Options all take their settings from here, so the import splits the
// input just as the preview did.
vekcsv::ReaderOptions TFrmImport::ReadingOptions() const {
  vekcsv::ReaderOptions options;
  options.delimiter = ChosenDelimiter();
  options.encoding = static_cast<vekcsv::Encoding>(ComboBox2->currentData().toInt());
  // With the box empty, the default of ReaderOptions stays. "#" (0x23) is passed on as it is,
  // while "é" (0xE9) is not below 0x80 and becomes DEL.
  const QString comment = Edit1->text();
  // A character beyond ASCII stands as DEL, which the reader refuses with
  // the rule for comment characters.
  if (!comment.isEmpty())
    options.comment = comment[0].unicode() < 0x80 ? static_cast<char>(comment[0].unicode()) : '\x7F';
  return options;
}

// Fills in only what the dialog asks for. Other settings, such as the limit on errors, keep their
// defaults until the caller sets them.
vekcsv::ImportOptions TFrmImport::Options() const {
  const vekcsv::ReaderOptions reading = ReadingOptions();
  vekcsv::ImportOptions options;
  options.delimiter = reading.delimiter;
  options.encoding = reading.encoding;
  options.comment = reading.comment;
  options.header = CheckBox1->isChecked();
  options.padShortRows = CheckBox2->isChecked();
  options.emptyNumbersAsZero = CheckBox3->isChecked();
  return options;
}

// Columns count from 1 in the mapping: item 2, the first column, gives 1 and item 5 gives 4.
// "(choose a column)" and "(leave at zero)" both become kUnmapped, so only UpdateOk tells a field
// still open from one left at zero on purpose.
vekcsv::Mapping TFrmImport::ChosenMapping() const {
  vekcsv::Mapping mapping;
  for (const QComboBox* column : Columns_) {
    const int item = column->currentIndex();
    mapping.columns.push_back(item >= kFirstColumnItem ? item - kFirstColumnItem + 1
                                                       : vekcsv::Mapping::kUnmapped);
  }
  return mapping;
}

// Another encoding can bring out another delimiter, so it is detected anew until the user has
// picked one; from then on the pick stands.
void TFrmImport::ComboBox2Change() {
  if (!DelimiterChosen_) DetectDelimiter();
  ReadPreview();
}

// The flag is set for the rest of the dialog's life. The note goes because it tells how the
// delimiter was detected, which no longer applies.
void TFrmImport::ComboBox1Change() {
  DelimiterChosen_ = true;
  SetNote(Label4, QString());
  ReadPreview();
}

// The comment character decides which lines are skipped, so it can change the detected delimiter
// and the sample just as the encoding can.
void TFrmImport::Edit1Change() { ComboBox2Change(); }

// The sample holds the first row whether or not it is a header, so nothing is read again. The
// column lists go back to their defaults, because the names to match by have come or gone.
void TFrmImport::CheckBox1Click() {
  FillPreview();
  FillColumnChoices();
}

void TFrmImport::ColumnChange() { UpdateOk(); }

bool TFrmImport::eventFilter(QObject* watched, QEvent* event) {
  // The label's horizontal size policy ignores its text, so setting a shorter or longer path here
  // does not ask for another width. The event still goes on to the base class.
  if (watched == Label2 && event->type() == QEvent::Resize)
    Label2->setText(Label2->fontMetrics().elidedText(ShownPath_, Qt::ElideMiddle, Label2->width()));
  return QDialog::eventFilter(watched, event);
}

void TFrmImport::DetectDelimiter() {
  // Detection gets a function that makes a source rather than one source, so it can ask for
  // another whenever it has to read from the start.
  const vekcsv::Detection detection =
      vekcsv::DetectDelimiter([this] { return File_.Source(); }, ReadingOptions());
  ComboBox1->setCurrentIndex(ComboBox1->findData(static_cast<int>(detection.delimiter)));
  if (detection.detected) {
    SetNote(Label4, QStringLiteral("Found in the %1").arg(Source(Of_)));
  } else {
    QString note = QStringLiteral("Could not be found in the %1: %2 assumed")
                       .arg(Source(Of_))
                       .arg(QString::fromLatin1(vekcsv::DelimiterName(detection.delimiter)));
    if (!detection.others.empty())
      note += QStringLiteral(" (the %1 also has %2)").arg(Source(Of_), Others(detection.others));
    SetNote(Label4, note);
  }
}

void TFrmImport::ReadPreview() {
  // One record more than the grid shows: with a header it makes up for the first row, and without
  // one it tells FillPreview that the input goes on.
  Sample_ = ReadCsvSample(File_, ReadingOptions(), kPreviewRows + 1);
  // The first record alone sets how many columns can be chosen. If it has 3 and a later one 5, the
  // grid shows 5 columns but the lists offer 3.
  ColumnCount_ = Sample_.Records.empty() ? 0 : Sample_.Records.front().fields.size();
  FillPreview();
  FillColumnChoices();
}

// Counts c from 0 but shows it from 1. The plain number stands in when there is no header, when
// the column lies beyond the first record, or when its name is blank. For c = 2 and "City" the
// grid says "City" and the lists say "City (column 3)", which keeps columns of the same name
// apart.
QString TFrmImport::ColumnText(std::size_t c, bool withNumber) const {
  const QString number = QStringLiteral("Column %1").arg(c + 1);
  if (!CheckBox1->isChecked() || Sample_.Records.empty() || c >= Sample_.Records.front().fields.size())
    return number;
  const QString name = CellText(Sample_.Records.front().fields[c].bytes);
  if (TrimText(name).isEmpty()) return number;
  return withNumber ? QStringLiteral("%1 (column %2)").arg(name).arg(c + 1) : name;
}

void TFrmImport::FillPreview() {
  const bool header = CheckBox1->isChecked();
  // The header row is left out only when there is a record at all; otherwise the unsigned
  // subtraction in the next line would wrap around. A header and three records give first = 1 and
  // at most 3 rows shown.
  const std::size_t first = header && !Sample_.Records.empty() ? 1 : 0;
  const std::size_t shown = std::min<std::size_t>(Sample_.Records.size() - first, kPreviewRows);
  // The widest record sets the width, so values beyond the header's last column still show, under
  // a column number.
  std::size_t columns = 0;
  for (const vekcsv::Record& record : Sample_.Records) columns = std::max(columns, record.fields.size());

  Grid1->clear();
  Grid1->setColumnCount(static_cast<int>(columns));
  Grid1->setRowCount(static_cast<int>(shown));
  QStringList labels;
  for (std::size_t c = 0; c < columns; ++c) labels.append(ColumnText(c, false));
  Grid1->setHorizontalHeaderLabels(labels);
  for (std::size_t r = 0; r < shown; ++r) {
    const vekcsv::Record& record = Sample_.Records[first + r];
    // A short record leaves its last cells without an item, so they stay blank. The grid takes
    // ownership of each item it is given.
    for (std::size_t c = 0; c < record.fields.size(); ++c)
      Grid1->setItem(static_cast<int>(r), static_cast<int>(c),
                     new QTableWidgetItem(CellText(record.fields[c].bytes)));
  }
  Grid1->resizeColumnsToContents();
  // One long value must not push the other columns out of sight: in a grid 600 wide a column gets
  // at most 300, and the limit never falls below 120.
  for (int c = 0; c < Grid1->columnCount(); ++c)
    Grid1->setColumnWidth(c, std::min(Grid1->columnWidth(c), std::max(Grid1->width() / 2, 120)));

  QString note;
  // A fault comes first, because the records read before it are still shown and a count of them
  // would mislead. "All" needs both the end of the input and no record held back: a sample one
  // larger than the grid shows still says "The first".
  if (Sample_.Fault.code != vekcsv::ErrorCode::kNone)
    note = QStringLiteral("The preview stops at a fault: %1").arg(QString::fromUtf8(Sample_.Fault.message));
  else if (Sample_.Records.empty())
    note = QStringLiteral("%1 holds no records.").arg(TheSource(Of_));
  else if (shown == 0)
    note = QStringLiteral("%1 holds no records after its first row.").arg(TheSource(Of_));
  else if (Sample_.WholeFile && Sample_.Records.size() - first == shown)
    note = shown == 1 ? QStringLiteral("The only record of the %1.").arg(Source(Of_))
                      : QStringLiteral("All %1 records of the %2.").arg(shown).arg(Source(Of_));
  else
    note = shown == 1 ? QStringLiteral("The first record of the %1.").arg(Source(Of_))
                      : QStringLiteral("The first %1 records of the %2.").arg(shown).arg(Source(Of_));
  Label6->setText(note);
}

void TFrmImport::FillColumnChoices() {
  const bool header = CheckBox1->isChecked();
  std::vector<std::string> names;
  // The names are matched as the bytes that were read, not as CellText shows them, cut and with
  // line ends replaced.
  if (header && !Sample_.Records.empty())
    for (const vekcsv::Field& field : Sample_.Records.front().fields) names.push_back(field.bytes);
  // One entry for each field in the order of Columns_, which the loop below relies on. Entries
  // count columns from 1, and 0 means that no column was found.
  const std::vector<int32_t> chosen = DefaultColumns(Fields_, names, ColumnCount_, header);
  QStringList items{QStringLiteral("(choose a column)"), QStringLiteral("(leave at zero)")};
  for (std::size_t c = 0; c < ColumnCount_; ++c) items.append(ColumnText(c, true));
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    QComboBox* column = Columns_[f];
    // Clearing and filling a list changes its current item several times. The list stays silent
    // meanwhile, and UpdateOk runs once when all of them are filled.
    const QSignalBlocker blocker(column);
    column->clear();
    column->addItems(items);
    // Column 1 selects item 2 and column 3 item 4; no column selects "(choose a column)", which
    // holds OK back until the user decides. Earlier picks by the user are replaced.
    column->setCurrentIndex(chosen[f] > 0 ? kFirstColumnItem + chosen[f] - 1 : kChooseItem);
  }
  UpdateOk();
}

void TFrmImport::UpdateOk() {
  QStringList unchosen;
  bool anyColumn = false;
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    const int item = Columns_[f]->currentIndex();
    // Also true for -1, the index of a list without a current item.
    if (item < kZeroItem) unchosen.append(NameText(Fields_.Fields[f].Name));
    if (item >= kFirstColumnItem) anyColumn = true;
  }
  QString note;
  // The first objection found is the one shown. The cases run from a fault that no choice of
  // columns can mend to the check that reads the input again, which is made only when the choices
  // are complete.
  if (Sample_.Fault.code != vekcsv::ErrorCode::kNone) {
    note = QStringLiteral("%1 cannot be %2: %3")
               .arg(TheSource(Of_), Taken(Of_), QString::fromUtf8(Sample_.Fault.message));
  } else if (ColumnCount_ == 0) {
    note = QStringLiteral("%1 has no columns to %2.")
               .arg(TheSource(Of_),
                    Of_ == TPreviewOf::File ? QStringLiteral("import") : QStringLiteral("paste"));
  } else if (!unchosen.isEmpty()) {
    note = QStringLiteral("Choose a column for each field, or leave it at zero: %1")
               .arg(unchosen.join(QStringLiteral(", ")));
  } else if (!anyColumn) {
    note = QStringLiteral("At least one field must come from a column.");
  } else {
    // The records shown read as the import will read them: a fault among
    // them would stop it.
    const vekcsv::ImportResult check =
        vekcsv::CheckCsv(Fields_, File_.Source(), Options(), ChosenMapping(), kPreviewRows);
    if (!check.ok && !check.errors.empty())
      note = QStringLiteral("%1 cannot be %2: %3%4")
                 .arg(TheSource(Of_), Taken(Of_), QString::fromUtf8(check.errors.front().message),
                      HintText(check.errors.front().hint));
  }
  // The note alone decides about OK, so a disabled button has its reason beside it. The check
  // covers the records of the preview; a fault further on comes up in the import itself.
  SetNote(Label8, note);
  Button1->setEnabled(note.isEmpty());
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
