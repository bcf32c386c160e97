// uImport: the preview of a CSV file before its records are imported into
// the open table. It shows the file's first records as a table, read as
// chosen: the encoding (guessed at first: a byte-order mark, or text that
// is not UTF-8), the delimiter (detected at first, changeable among comma,
// semicolon and tab), the character that starts comment lines, whether the
// first row holds field names; how short rows and empty numbers read; and
// for each field of the table the column that feeds it: a column of the
// file, or "(leave at zero)" for a field that is to get the zero value of
// its type in every record. Fields are matched to the columns by name at
// first (by position when the first row holds no names); a field without a
// match shows "(choose a column)". OK stays disabled until every field has
// a column or is left at zero on purpose, and while the records shown hold
// a fault that would stop the import; the note beside it says why.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "CsvEncoding.h"
#include "CsvFile.h"
#include "CsvImport.h"
#include "CsvSample.h"
#include "VekTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;

// The records the preview shows, the header not counted.
constexpr int kPreviewRows = 20;

// The captions of the options that read short rows and empty numbers, as
// messages name them (without their access-key mark).
inline const QString kPadCaption = QStringLiteral("Short rows: missing columns are empty");
inline const QString kEmptyAsZeroCaption = QStringLiteral("Empty numbers and booleans read as zero");

// What the preview is of: a CSV file, whose first row holds the field names
// unless the user says otherwise; or the clipboard's text ("Paste records"),
// whose header is chosen by its first record (ChooseHeaderFromFirstRecord).
enum class TPreviewOf { File, Clipboard };

class TFrmImport : public QDialog {
  Q_OBJECT

 public:
  // Over the fields of the open table and the CSV input `file` (a file, or
  // the clipboard's text as `of` says; `shownPath` is how the dialog names
  // it), whose start gave `guess`. Its notes speak of the file, or of the
  // text being pasted.
  TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file, const QString& shownPath,
             const vekcsv::EncodingGuess& guess, TPreviewOf of = TPreviewOf::File);

  // What the user chose, for vekcsv::ImportCsv: the delimiter, encoding,
  // comment character, header and how short rows and empty numbers read;
  // and for each field its column (from 1) or Mapping::kUnmapped.
  vekcsv::ImportOptions Options() const;
  vekcsv::Mapping ChosenMapping() const;

  // An encoding was chosen: the delimiter is detected again unless the user
  // chose it, and the preview is read again.
  void ComboBox2Change();
  // A delimiter was chosen: the preview is read again with it, and the
  // fields are matched to its columns anew.
  void ComboBox1Change();
  // The comment character changed: as for an encoding.
  void Edit1Change();
  // "First row holds field names" changed: the fields are matched anew, by
  // name or by position.
  void CheckBox1Click();
  // A field's column was chosen, or how short rows or empty numbers read.
  void ColumnChange();

  // Ticks "First row holds field names" when the first record names the
  // table's fields (FirstRecordNamesFields), else clears it: for text whose
  // header is not known, such as the clipboard's.
  void ChooseHeaderFromFirstRecord();

  // Fits the dialog to the screen when it is shown.
  void setVisible(bool visible) override;

 protected:
  // Cuts the file's path to the width its label gets.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  vekcsv::Delimiter ChosenDelimiter() const;
  vekcsv::ReaderOptions ReadingOptions() const;
  // Detects the delimiter as the file is read now, chooses it and says
  // whether it was found.
  void DetectDelimiter();
  // Reads the first records as chosen and fills the preview; then the
  // column choices, matched by default.
  void ReadPreview();
  void FillPreview();
  void FillColumnChoices();
  // The name of column c (from 0) as the lists show it.
  QString ColumnText(std::size_t c, bool withNumber) const;
  // OK only while every field has a column or is left at zero, one at least
  // has a column, and the records shown would import; the note says what
  // keeps it disabled.
  void UpdateOk();

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;  // the file
  QLabel* Label9 = nullptr;
  QComboBox* ComboBox2 = nullptr;  // the encoding
  QLabel* Label10 = nullptr;       // what the file's start said about it
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // the delimiter
  QLabel* Label4 = nullptr;        // whether it was detected
  QLabel* Label11 = nullptr;
  QLineEdit* Edit1 = nullptr;      // the comment character
  QCheckBox* CheckBox1 = nullptr;  // first row holds field names
  QCheckBox* CheckBox2 = nullptr;  // short rows read as padded
  QCheckBox* CheckBox3 = nullptr;  // empty numbers read as zero
  QLabel* Label5 = nullptr;
  QTableWidget* Grid1 = nullptr;  // the preview
  QLabel* Label6 = nullptr;       // what the preview shows, or where the text is faulty
  QLabel* Label7 = nullptr;
  QScrollArea* ScrollBox1 = nullptr;  // a row per field: its name and type, and its column
  std::vector<QComboBox*> Columns_;
  QLabel* Label8 = nullptr;  // what keeps OK disabled
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  const TFieldDefBlock& Fields_;
  const TCsvInput File_;
  const QString ShownPath_;
  const TPreviewOf Of_;
  bool DelimiterChosen_ = false;  // by the user: no longer detected
  TCsvSample Sample_;
  std::size_t ColumnCount_ = 0;  // fields of the first record
};

// Shows the preview modally. True, with the choices, when it closed with OK.
bool ExecuteImportPreview(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file,
                          const QString& shownPath, const vekcsv::EncodingGuess& guess,
                          vekcsv::ImportOptions& options, vekcsv::Mapping& mapping,
                          TPreviewOf of = TPreviewOf::File);
