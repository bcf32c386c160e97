// The import preview at work: the choices of how the input is read, the
// records they show, the column of each field, and whether OK may take
// them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>

#include "DialogKit.h"
#include "Text.h"
#include "uImport.h"

namespace {

// The column choices' first two items; the file's columns follow.
enum : int { kChooseItem = 0, kZeroItem = 1, kFirstColumnItem = 2 };

// Characters of a value shown in a preview cell.
constexpr qsizetype kCellChars = 200;

// A field's bytes as the preview shows them: UTF-8 (bytes that are not
// valid show as the replacement character), line ends as spaces, long
// values cut.
QString CellText(const std::string& bytes) {
  // Decoding stops at 800 bytes, enough for 200 characters of four bytes each. A character split
  // at that point never shows: what precedes it already takes more than 200 places, so the cut
  // below drops it and adds the dots.
  QString text = QString::fromUtf8(
      bytes.data(),
      static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(kCellChars) * 4)));
  if (text.size() > kCellChars) text = text.left(kCellChars) + QStringLiteral("...");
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

// Shows the note's text; a note without text is hidden, so that it takes
// no room and a screen reader meets no empty text.
void SetNote(QLabel* note, const QString& text) {
  note->setText(text);
  note->setVisible(!text.isEmpty());
}

// Offers the item of a list whose data is `data`, or greys it out with a
// tool tip that says why.
void Offer(QComboBox* box, int data, bool offered, const QString& why) {
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  // The enabled state and tool tip belong to the item, which is reached through the
  // QStandardItemModel. For an absent data value findData returns -1, which has no item, and the
  // list stays as it is. Greying out does not move the current choice.
  QStandardItem* item = model ? model->item(box->findData(data)) : nullptr;
  if (!item) return;
  item->setEnabled(offered);
  item->setToolTip(offered ? QString() : why);
}

}  // namespace

void TFrmImport::ChooseHeaderFromFirstRecord() {
  CheckBox1->setChecked(!Sample_.Records.empty() && vekcsv::NamesFields(Fields_, Sample_.Records.front()));
}

vekcsv::Delimiter TFrmImport::ChosenDelimiter() const {
  return static_cast<vekcsv::Delimiter>(ComboBox1->currentData().toInt());
}

char TFrmImport::ChosenQuote() const { return static_cast<char>(ComboBox3->currentData().toInt()); }

char TFrmImport::ChosenDecimalSeparator() const {
  return static_cast<char>(ComboBox4->currentData().toInt());
}

vekcsv::ReaderOptions TFrmImport::ReadingOptions() const {
  vekcsv::ReaderOptions options;
  options.delimiter = ChosenDelimiter();
  options.quote = ChosenQuote();
  options.encoding = static_cast<vekcsv::Encoding>(ComboBox2->currentData().toInt());
  const QString comment = Edit1->text();
  // A character beyond ASCII stands as DEL, which the reader refuses with
  // the rule for comment characters.
  if (!comment.isEmpty())
    options.comment = comment[0].unicode() < 0x80 ? static_cast<char>(comment[0].unicode()) : '\x7F';
  return options;
}

vekcsv::ImportOptions TFrmImport::Options() const {
  // Built on ReadingOptions, so that the check in UpdateOk splits the text by the same settings as
  // the preview.
  const vekcsv::ReaderOptions reading = ReadingOptions();
  vekcsv::ImportOptions options;
  options.delimiter = reading.delimiter;
  options.quote = reading.quote;
  options.encoding = reading.encoding;
  options.comment = reading.comment;
  options.decimalSeparator = ChosenDecimalSeparator();
  options.header = CheckBox1->isChecked();
  options.padShortRows = CheckBox2->isChecked();
  options.emptyNumbersAsZero = CheckBox3->isChecked();
  return options;
}

vekcsv::Mapping TFrmImport::ChosenMapping() const {
  vekcsv::Mapping mapping;
  for (const QComboBox* column : Columns_) {
    const int item = column->currentIndex();
    // Mapped columns count from 1: item 2, the first column, gives 2 - 2 + 1 = 1. The "choose" and
    // "leave at zero" items both become kUnmapped, so the mapping cannot tell them apart; UpdateOk
    // does so by the item before it asks for the mapping.
    mapping.columns.push_back(item >= kFirstColumnItem ? item - kFirstColumnItem + 1
                                                       : vekcsv::Mapping::kUnmapped);
  }
  return mapping;
}

void TFrmImport::ComboBox2Change() {
  // Detection depends on the other reading settings, so it runs again after a change, but a
  // delimiter the user picked is kept and only the quote is sought for it.
  if (!DelimiterChosen_)
    DetectDelimiter();
  else
    DetectQuote();
  ReadPreview();
}

void TFrmImport::ComboBox1Change() {
  DelimiterChosen_ = true;
  SetNote(Label4, QString());
  DetectQuote();
  OfferCommas();
  ReadPreview();
}

void TFrmImport::ComboBox3Change() {
  // Keeps later detections from changing the quote: DetectQuote returns at once, and
  // DetectDelimiter works with the chosen character.
  QuoteChosen_ = true;
  SetNote(Label13, QString());
  ReadPreview();
}

// The decimal separator is not among the ReadingOptions, so the records stay as read; only the
// check of them has to run again.
void TFrmImport::ComboBox4Change() {
  OfferCommas();
  UpdateOk();
}

void TFrmImport::Edit1Change() { ComboBox2Change(); }

// The records already read are shown anew, with the first one as names or as data. Filling the
// choices puts the defaults back in place of columns the user picked.
void TFrmImport::CheckBox1Click() {
  FillPreview();
  FillColumnChoices();
}

void TFrmImport::ColumnChange() { UpdateOk(); }

void TFrmImport::DetectDelimiter() {
  // The quote character as the user chose it, else as found with the
  // delimiter.
  vekcsv::ReaderOptions reading = ReadingOptions();
  // ComboBox3 may still show the result of an earlier detection, perhaps no quote at all; starting
  // from the double quote keeps that from steering this one.
  if (!QuoteChosen_) reading.quote = '"';
  const vekcsv::Detection detection =
      vekcsv::DetectDelimiter([this] { return File_.Source(); }, reading, ChosenDecimalSeparator() == ',');
  ComboBox1->setCurrentIndex(ComboBox1->findData(static_cast<int>(detection.delimiter)));
  if (!QuoteChosen_) ShowQuote(detection.quote);
  if (detection.detected) {
    SetNote(Label4, QStringLiteral("Found in the %1").arg(SourceWord(Of_)));
  } else {
    QString note = QStringLiteral("Could not be found in the %1: %2 assumed")
                       .arg(SourceWord(Of_))
                       .arg(QString::fromLatin1(vekcsv::DelimiterName(detection.delimiter)));
    if (!detection.others.empty())
      note += QStringLiteral(" (the %1 also has %2)").arg(SourceWord(Of_), Others(detection.others));
    SetNote(Label4, note);
  }
  // Has to follow the new choice in ComboBox1, from which it reads the delimiter.
  OfferCommas();
}

void TFrmImport::DetectQuote() {
  if (QuoteChosen_) return;
  ShowQuote(vekcsv::DetectQuote([this] { return File_.Source(); }, ReadingOptions()));
}

void TFrmImport::ShowQuote(char quote) {
  ComboBox3->setCurrentIndex(ComboBox3->findData(static_cast<int>(quote)));
  SetNote(Label13,
          quote == '\0'
              ? QStringLiteral("Found in the %1: its quotes are part of the values").arg(SourceWord(Of_))
              : QString());
}

void TFrmImport::OfferCommas() {
  // A comma cannot serve as both: 1,5 would be split into the fields 1 and 5. Each list therefore
  // greys out its comma while the other has it chosen; with a semicolon as delimiter and a decimal
  // comma, only the delimiter list's comma is grey.
  Offer(ComboBox1, static_cast<int>(vekcsv::Delimiter::kComma), ChosenDecimalSeparator() != ',',
        QStringLiteral("The comma is the decimal separator"));
  Offer(ComboBox4, ',', ChosenDelimiter() != vekcsv::Delimiter::kComma,
        QStringLiteral("The comma is the delimiter"));
}

void TFrmImport::ReadPreview() {
  // One record more than the grid shows, so that a header still leaves kPreviewRows records below
  // it; without a header, the extra one tells that the text goes on.
  Sample_ = ReadCsvSample(File_, ReadingOptions(), kPreviewRows + 1);
  // UpdateOk, called at the end of FillColumnChoices, uses the count and its fault, so the
  // counting has to come before it.
  if (Of_ == TPreviewOf::Clipboard) Count_ = CountCsvRecords(File_, ReadingOptions(), kCountedBytes);
  FillPreview();
  FillColumnChoices();
}

// For c = 2 and the name Price, the grid gets "Price" and the choices get "Price (column 3)",
// which keeps columns of equal name apart. A blank name, or a column past the header's end, gives
// "Column 3".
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
  const std::size_t first = header && !Sample_.Records.empty() ? 1 : 0;
  // The subtraction is unsigned but cannot wrap: first is 1 only when there is a record.
  const std::size_t shown = std::min<std::size_t>(Sample_.Records.size() - first, kPreviewRows);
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
    // A short record leaves its last cells without an item, and they show empty. The grid takes
    // ownership of each item.
    for (std::size_t c = 0; c < record.fields.size(); ++c)
      Grid1->setItem(static_cast<int>(r), static_cast<int>(c),
                     new QTableWidgetItem(CellText(record.fields[c].bytes)));
  }
  Grid1->resizeColumnsToContents();
  // A column gets at most half the grid's width, or 120 if that is more: in a grid 600 wide the
  // limit is 300, in one 200 wide it is 120.
  for (int c = 0; c < Grid1->columnCount(); ++c)
    Grid1->setColumnWidth(c, std::min(Grid1->columnWidth(c), std::max(Grid1->width() / 2, 120)));

  // The order matters: a fault can leave no records, which must not read as an empty input. "All"
  // needs both the whole text read and no record left over beyond the rows shown.
  QString note;
  if (Sample_.Fault.code != vekcsv::ErrorCode::kNone)
    note = QStringLiteral("The preview stops at a fault: %1").arg(QString::fromUtf8(Sample_.Fault.message));
  else if (Sample_.Records.empty())
    note = QStringLiteral("%1 holds no records.").arg(TheSource(Of_));
  else if (shown == 0)
    note = QStringLiteral("%1 holds no records after its first row.").arg(TheSource(Of_));
  else if (Sample_.WholeFile && Sample_.Records.size() - first == shown)
    note = shown == 1 ? QStringLiteral("The only record of the %1.").arg(SourceWord(Of_))
                      : QStringLiteral("All %1 records of the %2.").arg(shown).arg(SourceWord(Of_));
  else
    note = shown == 1 ? QStringLiteral("The first record of the %1.").arg(SourceWord(Of_))
                      : QStringLiteral("The first %1 records of the %2.").arg(shown).arg(SourceWord(Of_));
  Label6->setText(note);
}

void TFrmImport::FillColumnChoices() {
  const bool header = CheckBox1->isChecked();
  // The header's columns; without one, those of the widest record shown
  // (short rows may be padded to it).
  ColumnCount_ = 0;
  for (const vekcsv::Record& record : Sample_.Records) {
    ColumnCount_ = std::max(ColumnCount_, record.fields.size());
    if (header) break;
  }
  std::vector<std::string> names;
  if (header && !Sample_.Records.empty())
    for (const vekcsv::Field& field : Sample_.Records.front().fields) names.push_back(field.bytes);
  const std::vector<int32_t> chosen = DefaultColumns(Fields_, names, ColumnCount_, header);
  QStringList items{QStringLiteral("(choose a column)"), QStringLiteral("(leave at zero)")};
  for (std::size_t c = 0; c < ColumnCount_; ++c) items.append(ColumnText(c, true));
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    QComboBox* column = Columns_[f];
    // Clearing and filling change the current item; with signals blocked, this does not set off a
    // check while other lists are still unfilled. UpdateOk runs once at the end instead.
    const QSignalBlocker blocker(column);
    column->clear();
    column->addItems(items);
    // An entry above 0 is a column counted from 1: 3 selects item 2 + 3 - 1 = 4, which
    // ChosenMapping turns back into 3. Other values leave the field unanswered, which keeps OK
    // disabled.
    column->setCurrentIndex(chosen[f] > 0 ? kFirstColumnItem + chosen[f] - 1 : kChooseItem);
  }
  UpdateOk();
}

void TFrmImport::UpdateOk() {
  // The first test that fails gives the refusal; the records themselves are checked only once each
  // field has an answer.
  QStringList unchosen;
  bool anyColumn = false;
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    const int item = Columns_[f]->currentIndex();
    // Columns_ and Fields_.Fields go by the same index. Below kZeroItem lies the "choose" item,
    // and also -1, a list without a current item.
    if (item < kZeroItem) unchosen.append(NameText(Fields_.Fields[f].Name));
    if (item >= kFirstColumnItem) anyColumn = true;
  }
  // A fault of the text in the records shown, or for the clipboard's text
  // anywhere in it.
  const vekcsv::Error& fault = Sample_.Fault.code != vekcsv::ErrorCode::kNone ? Sample_.Fault : Count_.Fault;
  QString refusal;
  if (fault.code != vekcsv::ErrorCode::kNone) {
    vekcsv::ImportResult faulty;
    faulty.errors.push_back(fault);
    faulty.errorCount = 1;
    refusal = RefusalNote(faulty, Of_);
  } else if (ColumnCount_ == 0) {
    refusal = QStringLiteral("%1 has no columns to %2.")
                  .arg(TheSource(Of_),
                       Of_ == TPreviewOf::File ? QStringLiteral("import") : QStringLiteral("paste"));
  } else if (!unchosen.isEmpty()) {
    refusal = QStringLiteral("Choose a column for each field, or leave it at zero: %1")
                  .arg(unchosen.join(QStringLiteral(", ")));
  } else if (!anyColumn) {
    refusal = QStringLiteral("At least one field must come from a column.");
  } else {
    // The records shown read as the import will read them: a fault among
    // them would stop it.
    vekcsv::ImportOptions options = Options();
    options.maxErrors = kPreviewFaults;
    const vekcsv::ImportResult check =
        vekcsv::CheckCsv(Fields_, File_.Source(), options, ChosenMapping(), kPreviewRows);
    if (!check.ok && !check.errors.empty()) refusal = RefusalNote(check, Of_);
  }
  QString note = refusal;
  if (refusal.isEmpty() && Of_ == TPreviewOf::Clipboard) {
    // How many records OK adds: those of the text, less its header.
    const int64_t records = std::max<int64_t>(Count_.Records - (CheckBox1->isChecked() ? 1 : 0), 0);
    const QString count = QLocale().toString(static_cast<qlonglong>(records));
    if (!Count_.Whole)
      note = QStringLiteral("More than %1 records will be added.").arg(count);
    else if (records == 0)
      note = QStringLiteral("No record will be added.");
    else
      note = records == 1 ? QStringLiteral("1 record will be added.")
                          : QStringLiteral("%1 records will be added.").arg(count);
  }
  SetNote(Label8, note);
  // Only a refusal disables OK: the clipboard's count uses the same label but leaves OK enabled,
  // even at zero records.
  Button1->setEnabled(refusal.isEmpty());
}
