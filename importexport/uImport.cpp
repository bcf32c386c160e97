#include "uImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>

#include "DialogKit.h"
#include "Guard.h"
#include "Schema.h"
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
  QString text = QString::fromUtf8(
      bytes.data(),
      static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(kCellChars) * 4)));
  if (text.size() > kCellChars) text = text.left(kCellChars) + QStringLiteral("...");
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QString DelimiterName(vekcsv::Delimiter delimiter) {
  switch (delimiter) {
    case vekcsv::Delimiter::kComma: return QStringLiteral("comma");
    case vekcsv::Delimiter::kSemicolon: return QStringLiteral("semicolon");
    case vekcsv::Delimiter::kTab: return QStringLiteral("tab");
  }
  return QString();
}

}  // namespace

TFrmImport::TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const std::string& path,
                       const QString& shownPath, const vekcsv::Detection& detection)
    : QDialog(owner), Fields_(fields), Path_(path) {
  SetUpDialog(this, "FrmImport", QStringLiteral("Import records"), 560, 476);

  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  Label2->setGeometry(60, 12, 484, 17);
  Label2->setText(Label2->fontMetrics().elidedText(shownPath, Qt::ElideMiddle, Label2->width()));
  Label2->setToolTip(shownPath);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(110, 40, 140, 22);
  ComboBox1->addItem(QStringLiteral("Comma (,)"), QVariant(static_cast<int>(vekcsv::Delimiter::kComma)));
  ComboBox1->addItem(QStringLiteral("Semicolon (;)"),
                     QVariant(static_cast<int>(vekcsv::Delimiter::kSemicolon)));
  ComboBox1->addItem(QStringLiteral("Tab"), QVariant(static_cast<int>(vekcsv::Delimiter::kTab)));
  ComboBox1->setCurrentIndex(ComboBox1->findData(static_cast<int>(detection.delimiter)));

  Label4 = new QLabel(this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setTextFormat(Qt::PlainText);
  Label4->setGeometry(262, 43, 282, 17);
  Label4->setText(detection.detected ? QStringLiteral("Found in the file")
                                     : QStringLiteral("Could not be found in the file: %1 assumed")
                                           .arg(DelimiterName(detection.delimiter)));

  CheckBox1 = new QCheckBox(QStringLiteral("First row holds field &names"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(16, 70, 300, 20);
  CheckBox1->setChecked(true);

  Grid1 = new QTableWidget(this);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  Grid1->setGeometry(16, 116, 528, 150);
  Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid1->setSelectionMode(QAbstractItemView::NoSelection);
  Grid1->setWordWrap(false);
  Grid1->verticalHeader()->setDefaultSectionSize(Grid1->fontMetrics().height() + 6);

  Label6 = new QLabel(this);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setTextFormat(Qt::PlainText);
  Label6->setGeometry(16, 270, 528, 17);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setGeometry(16, 314, 528, 100);
  ScrollBox1->setWidgetResizable(true);
  auto* rows = new QWidget;
  auto* grid = new QGridLayout(rows);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(4);
  for (int f = 0; f < Fields_.Count; ++f) {
    const TFieldDefRec& def = Fields_.Fields[f];
    auto* name = new QLabel(rows);
    name->setObjectName(QStringLiteral("FieldLabel%1").arg(f + 1));
    name->setTextFormat(Qt::PlainText);
    name->setText(
        QStringLiteral("%1 (%2)").arg(NameText(def.Name), QString::fromLatin1(FieldKindText(def.Kind))));
    auto* column = new QComboBox(rows);
    column->setObjectName(QStringLiteral("FieldColumn%1").arg(f + 1));
    column->setMinimumWidth(240);
    grid->addWidget(name, f, 0);
    grid->addWidget(column, f, 1);
    Columns_.push_back(column);
    ConnectHandler(column, &QComboBox::activated, this, &TFrmImport::ColumnChange);
  }
  grid->setColumnStretch(0, 1);
  ScrollBox1->setWidget(rows);

  Label8 = new QLabel(this);
  Label8->setObjectName(QStringLiteral("Label8"));
  Label8->setTextFormat(Qt::PlainText);
  Label8->setGeometry(16, 418, 528, 17);

  Button1 = MakeButton(this, "Button1", QStringLiteral("OK"), 372, 440);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Cancel"), 462, 440);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("File:"), 16, 12, nullptr);
  Label3 = MakeLabel(this, "Label3", QStringLiteral("&Delimiter:"), 16, 43, ComboBox1);
  Label5 = MakeLabel(this, "Label5", QStringLiteral("&Preview:"), 16, 98, Grid1);
  Label7 = MakeLabel(this, "Label7", QStringLiteral("&Fields and the columns that feed them:"), 16, 296,
                     Columns_.empty() ? nullptr : Columns_.front());

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TFrmImport::ComboBox1Change);
  ConnectHandler(CheckBox1, &QCheckBox::toggled, this, &TFrmImport::CheckBox1Click);

  ReadPreview();
}

vekcsv::Delimiter TFrmImport::ChosenDelimiter() const {
  return static_cast<vekcsv::Delimiter>(ComboBox1->currentData().toInt());
}

vekcsv::ImportOptions TFrmImport::Options() const {
  vekcsv::ImportOptions options;
  options.delimiter = ChosenDelimiter();
  options.header = CheckBox1->isChecked();
  return options;
}

vekcsv::Mapping TFrmImport::ChosenMapping() const {
  vekcsv::Mapping mapping;
  for (const QComboBox* column : Columns_) {
    const int item = column->currentIndex();
    mapping.columns.push_back(item >= kFirstColumnItem ? item - kFirstColumnItem + 1
                                                       : vekcsv::Mapping::kUnmapped);
  }
  return mapping;
}

void TFrmImport::ComboBox1Change() { ReadPreview(); }

void TFrmImport::CheckBox1Click() {
  FillPreview();
  FillColumnChoices();
}

void TFrmImport::ColumnChange() { UpdateOk(); }

void TFrmImport::ReadPreview() {
  std::string why;
  if (!ReadCsvSample(Path_, ChosenDelimiter(), kPreviewRows + 1, Sample_, why)) {
    Sample_ = TCsvSample{};
    Sample_.Fault.code = vekcsv::ErrorCode::kReadFailed;
    Sample_.Fault.message = "cannot read the file: " + why;
  }
  ColumnCount_ = Sample_.Records.empty() ? 0 : Sample_.Records.front().fields.size();
  FillPreview();
  FillColumnChoices();
}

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
    for (std::size_t c = 0; c < record.fields.size(); ++c)
      Grid1->setItem(static_cast<int>(r), static_cast<int>(c),
                     new QTableWidgetItem(CellText(record.fields[c].bytes)));
  }
  Grid1->resizeColumnsToContents();
  for (int c = 0; c < Grid1->columnCount(); ++c)
    Grid1->setColumnWidth(c, std::min(Grid1->columnWidth(c), Grid1->width() / 2));

  QString note;
  if (Sample_.Fault.code != vekcsv::ErrorCode::kNone)
    note = QStringLiteral("The preview stops at a fault: %1").arg(QString::fromUtf8(Sample_.Fault.message));
  else if (Sample_.Records.empty())
    note = QStringLiteral("The file holds no records.");
  else if (shown == 0)
    note = QStringLiteral("The file holds no records after its first row.");
  else if (Sample_.WholeFile && Sample_.Records.size() - first == shown)
    note = QStringLiteral("All %1 records of the file.").arg(shown);
  else
    note = QStringLiteral("The first %1 records of the file.").arg(shown);
  Label6->setText(Label6->fontMetrics().elidedText(note, Qt::ElideRight, Label6->width()));
  Label6->setToolTip(note);
}

void TFrmImport::FillColumnChoices() {
  const bool header = CheckBox1->isChecked();
  std::vector<std::string> names;
  if (header && !Sample_.Records.empty())
    for (const vekcsv::Field& field : Sample_.Records.front().fields) names.push_back(field.bytes);
  const std::vector<int32_t> chosen = DefaultColumns(Fields_, names, ColumnCount_, header);
  QStringList items{QStringLiteral("(choose a column)"), QStringLiteral("(leave at zero)")};
  for (std::size_t c = 0; c < ColumnCount_; ++c) items.append(ColumnText(c, true));
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    QComboBox* column = Columns_[f];
    const QSignalBlocker blocker(column);
    column->clear();
    column->addItems(items);
    column->setCurrentIndex(chosen[f] > 0 ? kFirstColumnItem + chosen[f] - 1 : kChooseItem);
  }
  UpdateOk();
}

void TFrmImport::UpdateOk() {
  QStringList unchosen;
  bool anyColumn = false;
  for (std::size_t f = 0; f < Columns_.size(); ++f) {
    const int item = Columns_[f]->currentIndex();
    if (item < kZeroItem) unchosen.append(NameText(Fields_.Fields[f].Name));
    if (item >= kFirstColumnItem) anyColumn = true;
  }
  QString note;
  if (ColumnCount_ == 0)
    note = QStringLiteral("The file has no columns to import.");
  else if (!unchosen.isEmpty())
    note = QStringLiteral("Choose a column for each field, or leave it at zero: %1")
               .arg(unchosen.join(QStringLiteral(", ")));
  else if (!anyColumn)
    note = QStringLiteral("At least one field must come from a column.");
  Label8->setText(Label8->fontMetrics().elidedText(note, Qt::ElideRight, Label8->width()));
  Label8->setToolTip(note);
  Button1->setEnabled(note.isEmpty());
}

bool ExecuteImportPreview(QWidget* owner, const TFieldDefBlock& fields, const std::string& path,
                          const QString& shownPath, const vekcsv::Detection& detection,
                          vekcsv::ImportOptions& options, vekcsv::Mapping& mapping) {
  TFrmImport dialog(owner, fields, path, shownPath, detection);
  if (dialog.exec() != QDialog::Accepted) return false;
  options = dialog.Options();
  mapping = dialog.ChosenMapping();
  return true;
}
