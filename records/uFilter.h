// uFilter: the filter dialog. One row per condition: a field, an operator
// that applies to its type, and a value read exactly, as Find reads it (a
// boolean is chosen); a value that cannot be read is marked, a note under
// the conditions says why, and OK stays disabled until it can. Rows are
// added and removed with buttons; every condition must hold.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "Conditions.h"
#include "VekTypes.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmFilter : public QDialog {
  Q_OBJECT

 public:
  // Starts from `current` (the filter on now), or one row on the first
  // field when it is null or empty.
  TFrmFilter(QWidget* owner, const TFieldDefBlock& fields, const TConditions* current);

  // "&Add condition": a new last row, focused, on the first field.
  void Button3Click();
  // "&Remove condition": removes the row that has the focus, else the last.
  void Button4Click();
  // A row's field, operator or value changed.
  void FieldChange(int row);
  void OpChange(int row);
  void ValueChange(int row);

  int RowCount() const { return static_cast<int>(Rows_.size()); }
  // The conditions of the rows, read; nothing while a value cannot be read.
  std::optional<TConditions> Conditions() const;

 private:
  struct TRow {
    QComboBox* Field = nullptr;
    QComboBox* Op = nullptr;
    QLineEdit* Value = nullptr;   // for every type but boolean
    QComboBox* Choice = nullptr;  // true/false, for a boolean
    bool Readable = true;
    QString Why;  // why the value cannot be read
  };
  void AddRow(int field, TViewOp op, const QString& value, bool choice);
  void FillOps(int row, TViewOp keep);
  void Relayout();
  void UpdateButtons();
  // The note under the conditions: why each value that cannot be read
  // cannot be, or nothing (hidden).
  void ShowWhyUnreadable();
  bool ReadRow(const TRow& row, TConditions& into, QString* why) const;

  const TFieldDefBlock& Fields_;
  std::vector<TRow> Rows_;
  QGridLayout* Grid_ = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;        // why values cannot be read
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel
  QPushButton* Button3 = nullptr;  // Add condition
  QPushButton* Button4 = nullptr;  // Remove condition
};

// "Fil&ter...": shows the dialog modally; the conditions read when it
// closed with OK, else nothing.
std::optional<TConditions> ExecuteFilter(QWidget* owner, const TFieldDefBlock& fields,
                                         const TConditions* current);
