// uImport: the preview of a CSV file before its records are imported into
// the open table. It shows the file's first records as a table, read as
// chosen: the encoding (guessed at first: a byte-order mark, or text that
// is not UTF-8), the delimiter (detected at first, changeable among comma,
// semicolon and tab), the quote character (the double quote, or none for
// tab-separated text whose quotes are part of its values, chosen so at
// first), the decimal separator of numbers (the point, or the comma with
// another delimiter), the character that starts comment lines, whether the
// first row holds field names; how short rows and empty numbers read; and
// for each field of the table the column that feeds it: a column of the
// file, or "(leave at zero)" for a field that is to get the zero value of
// its type in every record. Fields are matched to the columns by name at
// first (by position when the first row holds no names); a field without a
// match shows "(choose a column)". OK stays disabled until every field has
// a column or is left at zero on purpose, and while the records shown hold
// a fault that would stop the import; the note beside it says why, with how
// many values fail and the first few. For the clipboard's text it says how
// many records OK adds.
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
#include "ImportNotes.h"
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

// How much of the clipboard's text the preview counts the records of.
inline constexpr uint64_t kCountedBytes = uint64_t{16} << 20;

class TFrmImport : public QDialog {
  Q_OBJECT

 public:
  // Over the fields of the open table and the CSV input `file` (a file, or
  // the clipboard's text as `of` says; `shownPath` is how the dialog names
  // it), whose start gave `guess`. Its notes speak of the file, or of the
  // text being pasted.
  TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file, const QString& shownPath,
             const vekcsv::EncodingGuess& guess, TPreviewOf of = TPreviewOf::File);

  // What the user chose, for vekcsv::ImportCsv: the delimiter, quote
  // character, decimal separator, encoding, comment character, header and
  // how short rows and empty numbers read; and for each field its column
  // (from 1) or Mapping::kUnmapped.
  vekcsv::ImportOptions Options() const;
  vekcsv::Mapping ChosenMapping() const;

  // An encoding was chosen: the delimiter is detected again unless the user
  // chose it (else the quote character, unless chosen), and the preview is
  // read again.
  void ComboBox2Change();
  // A delimiter was chosen: the quote character is found for it unless the
  // user chose one, the preview is read again with it, and the fields are
  // matched to its columns anew. A comma leaves the comma no decimal
  // separator.
  void ComboBox1Change();
  // A quote character was chosen: no longer found from the text; the
  // preview is read again.
  void ComboBox3Change();
  // A decimal separator was chosen: a comma leaves the comma no delimiter.
  void ComboBox4Change();
  // The comment character changed: as for an encoding.
  void Edit1Change();
  // "First row holds field names" changed: the fields are matched anew, by
  // name or by position.
  void CheckBox1Click();
  // A field's column was chosen, or how short rows or empty numbers read.
  void ColumnChange();

  // Ticks "First row holds field names" when the first record names the
  // table's fields (vekcsv::NamesFields), else clears it: for text whose
  // header is not known, such as the clipboard's.
  void ChooseHeaderFromFirstRecord();

  // Fits the dialog to the screen when it is shown.
  void setVisible(bool visible) override;

 protected:
  // Cuts the file's path to the width its label gets.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The parts of the dialog, made by the constructor.
  void MakeReadingChoices(const vekcsv::EncodingGuess& guess);
  QWidget* MakeFieldRows();

  vekcsv::Delimiter ChosenDelimiter() const;
  char ChosenQuote() const;
  char ChosenDecimalSeparator() const;
  vekcsv::ReaderOptions ReadingOptions() const;
  // Detects the delimiter as the file is read now, chooses it and says
  // whether it was found; and the quote character, unless the user chose
  // it.
  void DetectDelimiter();
  // Chooses the quote character the text has with the chosen delimiter,
  // unless the user chose it.
  void DetectQuote();
  // Sets the quote character's choice, and its note when it was found to
  // be none.
  void ShowQuote(char quote);
  // Offers the comma as a delimiter only with the decimal point, and as the
  // decimal separator only with another delimiter.
  void OfferCommas();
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
  QLabel* Label12 = nullptr;
  QComboBox* ComboBox3 = nullptr;  // the quote character
  QLabel* Label13 = nullptr;       // that it was found to be none
  QLabel* Label14 = nullptr;
  QComboBox* ComboBox4 = nullptr;  // the decimal separator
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
  QLabel* Label8 = nullptr;  // what keeps OK disabled; for the clipboard, else what OK adds
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  const TFieldDefBlock& Fields_;
  const TCsvInput File_;
  const QString ShownPath_;
  const TPreviewOf Of_;
  bool DelimiterChosen_ = false;  // by the user: no longer detected
  bool QuoteChosen_ = false;      // by the user: no longer found from the text
  TCsvSample Sample_;
  TCsvCount Count_;              // the clipboard's records
  std::size_t ColumnCount_ = 0;  // fields of the header, or of the widest record shown
};

// Shows the preview modally. True, with the choices, when it closed with OK.
bool ExecuteImportPreview(QWidget* owner, const TFieldDefBlock& fields, const TCsvInput& file,
                          const QString& shownPath, const vekcsv::EncodingGuess& guess,
                          vekcsv::ImportOptions& options, vekcsv::Mapping& mapping,
                          TPreviewOf of = TPreviewOf::File);
