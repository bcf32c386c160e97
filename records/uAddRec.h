// uAddRec: the add-record dialog.
//
// The dialog edits the entry buffers it is given (the open table's
// FieldValues) in place: every value that can be read is stored the moment
// it is typed, and nothing is undone when the dialog is cancelled, so the
// next record starts from the values of this one.
#pragma once

#include <QDialog>

#include "VekTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFrmAddRec : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over the fields `defs` and their entry buffers
  // `values`, one per field (FormCreate). Both must outlive the dialog.
  TFrmAddRec(QWidget* owner, const TFieldDefBlock& defs, void** values);

  // Fills the field list and shows the first field.
  void FormCreate();
  // A field was selected: shows its type and its value.
  void ListBox1Click();
  // The value box changed: stores its text into the field's buffer when it
  // can be read as the field's type.
  void Edit1Change();
  // A boolean was chosen: stores 1 for "true", 0 for "false".
  void ComboBox2Change();

 private:
  // The selected field (0-based), or -1 when none is selected.
  int SelectedField() const;
  TFieldKind KindOf(int field) const;

  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  const TFieldDefBlock& Defs_;
  void** Values_;
  // True while the program itself puts a buffer's text into the value box.
  bool ShowingValue_ = false;
};

// "&Add record...": shows the dialog over the fields and entry buffers
// modally. True when it closed with OK.
bool ExecuteAddRecord(QWidget* owner, const TFieldDefBlock& defs, void** values);
