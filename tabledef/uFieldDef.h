// uFieldDef: the field definition dialog, the first step of "&Create table...".
//
// The field list is the dialog's whole state: one item per field in table
// order, its text the field's name, its attached value the type code 1..12.
// Names are unique without regard to case: typing the name of an existing
// field selects that field instead of offering "&Add". A table has at most
// VEK_MAX_FIELDS fields and a name at most 255 bytes of UTF-8; the dialog
// holds the user to both ("&Add" stays disabled at the field limit, the name
// box takes no more bytes).
#pragma once

#include <QDialog>
#include <QString>

#include "VekTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFrmFieldDef : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmFieldDef(QWidget* owner);

  // The fields, in table order, as the create-table command reads them.
  int FieldCount() const;
  QString FieldName(int i) const;
  TFieldKind FieldKind(int i) const;

  // Handlers.
  void Edit1Change();      // name changed
  void ListBox1Click();    // field selected (by the user)
  void ComboBox1Change();  // type chosen (by the user)
  void Button1Click();     // "&Add"
  void Button4Click();     // "Move &up"
  void Button5Click();     // "Move &down"
  void Button6Click();     // "&Delete"

 private:
  // Whether the name box and the type choice make a field that can be added.
  bool CanAdd() const;

  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
};
