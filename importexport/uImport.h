// uImport: the preview of a CSV file before its records are imported into
// the open table. It shows the file's first records as a table, read with
// the delimiter chosen (detected at first, changeable among comma,
// semicolon and tab), whether the first row holds field names, and for each
// field of the table the column that feeds it: a column of the file, or
// "(leave at zero)" for a field that is to get the zero value of its type in
// every record. Fields are matched to the columns by name at first (by
// position when the first row holds no names); a field without a match
// shows "(choose a column)", and OK stays disabled until every field has a
// column or is left at zero on purpose.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "CsvImport.h"
#include "CsvSample.h"
#include "VekTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

// The records the preview shows, the header not counted.
constexpr int kPreviewRows = 20;

class TFrmImport : public QDialog {
  Q_OBJECT

 public:
  // Over the fields of the open table and the CSV file at path (its bytes
  // given to the system as they are; `shownPath` is how the dialog names
  // it), whose delimiter was detected as `detection` says.
  TFrmImport(QWidget* owner, const TFieldDefBlock& fields, const std::string& path, const QString& shownPath,
             const vekcsv::Detection& detection);

  // What the user chose, for vekcsv::ImportCsv: the delimiter, the header,
  // and for each field its column (from 1) or Mapping::kUnmapped.
  vekcsv::ImportOptions Options() const;
  vekcsv::Mapping ChosenMapping() const;

  // A delimiter was chosen: the preview is read again with it, and the
  // fields are matched to its columns anew.
  void ComboBox1Change();
  // "First row holds field names" changed: the fields are matched anew, by
  // name or by position.
  void CheckBox1Click();
  // A field's column was chosen.
  void ColumnChange();

 private:
  vekcsv::Delimiter ChosenDelimiter() const;
  // Reads the first records with the chosen delimiter and fills the
  // preview; then the column choices, matched by default.
  void ReadPreview();
  void FillPreview();
  void FillColumnChoices();
  // The name of column c (from 0) as the lists show it.
  QString ColumnText(std::size_t c, bool withNumber) const;
  // OK only while every field has a column or is left at zero, and one at
  // least has a column; the note says what is missing.
  void UpdateOk();

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;  // the file
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // the delimiter
  QLabel* Label4 = nullptr;        // whether it was detected
  QCheckBox* CheckBox1 = nullptr;  // first row holds field names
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
  const std::string Path_;
  TCsvSample Sample_;
  std::size_t ColumnCount_ = 0;  // fields of the first record
};

// Shows the preview modally. True, with the choices, when it closed with OK.
bool ExecuteImportPreview(QWidget* owner, const TFieldDefBlock& fields, const std::string& path,
                          const QString& shownPath, const vekcsv::Detection& detection,
                          vekcsv::ImportOptions& options, vekcsv::Mapping& mapping);
