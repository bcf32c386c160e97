// uFieldDef: the field definition dialog, the first step of "&Create table...".
//
// The field list is the dialog's whole state: one item per field in table
// order, its text the field's name, its attached value the type code 1..12.
// Names are unique without regard to case: typing the name of an existing
// field selects that field instead of offering "&Add". A table has at most
// VEK_MAX_FIELDS fields and a name at most 255 bytes of UTF-8; the dialog
// holds the user to both ("&Add" stays disabled at the field limit, the name
// box takes no more bytes).
//
// Each field also remembers the field of an existing table it stands for
// (its source, 1-based; 0 for a field added here), through renames, type
// changes and moves: a dialog filled from a table's definitions tells which
// old field feeds each new one. Each field's tooltip names its type.
//
// For a change of a table ("C&hange table...") the dialog has "&Rename",
// which gives the field last shown the name typed in the name box, when
// that names no field; and deleting a field of the table that holds values
// asks first.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "DefinitionDialog.h"
#include "VekTypes.h"

class QComboBox;

class TFrmFieldDef : public TDefinitionDialog {
  Q_OBJECT

 public:
  // "&Create table...": the fields of a new table.
  explicit TFrmFieldDef(QWidget* owner);
  // "C&hange table...": the fields of a table of `recordCount` records,
  // filled in with AddField.
  TFrmFieldDef(QWidget* owner, int64_t recordCount);

  // The fields, in table order, as the create-table command reads them.
  int FieldCount() const;
  QString FieldName(int i) const;
  TFieldKind FieldKind(int i) const;
  // The field of the existing table that field i stands for (1-based), or 0.
  int FieldSource(int i) const;

  // Appends a field, as the command that fills the dialog from an existing
  // table does: named, typed, and standing for field `source` (1-based) of
  // that table.
  void AddField(const QString& name, TFieldKind kind, int source);

  // Handlers: those of the name box, the field list, "&Add", "Move &up",
  // "Move &down" and "&Delete" (Edit1Change, ListBox1Click, Button1Click,
  // Button4Click, Button5Click, Button6Click) are the definition dialog's.
  void ComboBox1Change();  // type chosen (by the user)
  void Button7Click();     // "&Rename"

 protected:
  // Whether the name box and the type choice make a field that can be added.
  bool CanAdd() const override;
  std::unique_ptr<QListWidgetItem> NewItem(const QString& name) const override;
  void ShowItem(int row) override;
  // OK needs at least one field.
  void ListChanged() override;
  // "&Rename" is offered while the name box names no field and a field was
  // shown before.
  void NameChanged() override;
  // A field of the table changed that holds values goes only when the user
  // says so.
  bool MayDelete(int row) override;

 private:
  TFrmFieldDef(QWidget* owner, std::optional<int64_t> changedRecords);

  // The record count of the table being changed; none for a new table.
  std::optional<int64_t> ChangedRecords_;
  // The row of the field the name box showed last; -1 after a deletion.
  int ShownRow_ = -1;
  QPushButton* Button7 = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
};
