// uAddRec: the add-record dialog.
//
// The dialog edits the value buffers it is given (for a new record, the open
// table's entry buffers FieldValues) in place: every value that can be read
// is stored the moment it is typed, and nothing is undone when the dialog is
// cancelled, so the next record starts from the values of this one.
//
// While the value box holds a text that cannot be read as the field's type,
// the box is marked and a note under it says what the field keeps. Typed
// values are read by one of two rules:
// - TValueRule::Typing, for new records: as typed values always were read,
//   numbers wrapped to their width, the last readable value kept;
// - TValueRule::Exact, for changing a record: only a text that stands for a
//   value of the type exactly is taken (a byte field given 300 is not), and
//   OK stays disabled while any field holds a text that cannot be.
#pragma once

#include <QDialog>
#include <QString>
#include <map>

#include "VekTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

enum class TValueRule { Typing, Exact };

class TFrmAddRec : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over the fields `defs` and their value buffers
  // `values`, one per field (FormCreate). Both must outlive the dialog.
  TFrmAddRec(QWidget* owner, const TFieldDefBlock& defs, void** values, TValueRule rule = TValueRule::Typing,
             const QString& caption = QStringLiteral("Add record"));

  // Fills the field list and shows the first field.
  void FormCreate();
  // A field was selected: shows its type and its value.
  void ListBox1Click();
  // The value box changed: stores its text into the field's buffer when it
  // can be read as the field's type, and marks the box when it cannot.
  void Edit1Change();
  // A boolean was chosen: stores 1 for "true", 0 for "false".
  void ComboBox2Change();

 private:
  // The selected field (0-based), or -1 when none is selected.
  int SelectedField() const;
  TFieldKind KindOf(int field) const;
  // Reads the text into the field's buffer by the dialog's rule.
  bool StoreText(int field, const QString& text);
  // Marks the value box, and shows the note under it, for a text of the
  // field that could or could not be read.
  void ShowReadable(int field, bool readable);

  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label4 = nullptr;  // the note under an unreadable value
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  const TFieldDefBlock& Defs_;
  void** Values_;
  const TValueRule Rule_;
  // Exact rule: the texts of fields that cannot be read, kept while the user
  // looks at other fields.
  std::map<int, QString> Unreadable_;
  // True while the program itself puts a buffer's text into the value box.
  bool ShowingValue_ = false;
};

// "&Add record...": shows the dialog over the fields and entry buffers
// modally. True when it closed with OK.
bool ExecuteAddRecord(QWidget* owner, const TFieldDefBlock& defs, void** values);

// "&Edit record...": the same dialog captioned "Edit record" over a
// record's own buffers, reading values exactly. True when it closed with OK.
bool ExecuteEditRecord(QWidget* owner, const TFieldDefBlock& defs, void** values);
