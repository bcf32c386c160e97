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

#include <QString>

#include "DefinitionDialog.h"
#include "VekTypes.h"

class QComboBox;

class TFrmFieldDef : public TDefinitionDialog {
  Q_OBJECT

 public:
  explicit TFrmFieldDef(QWidget* owner);

  // The fields, in table order, as the create-table command reads them.
  int FieldCount() const;
  QString FieldName(int i) const;
  TFieldKind FieldKind(int i) const;

  // Handlers: those of the name box, the field list, "&Add", "Move &up",
  // "Move &down" and "&Delete" (Edit1Change, ListBox1Click, Button1Click,
  // Button4Click, Button5Click, Button6Click) are the definition dialog's.
  void ComboBox1Change();  // type chosen (by the user)

 protected:
  // Whether the name box and the type choice make a field that can be added.
  bool CanAdd() const override;
  std::unique_ptr<QListWidgetItem> NewItem(const QString& name) const override;
  void ShowItem(int row) override;
  // OK needs at least one field.
  void ListChanged() override;

 private:
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
};
