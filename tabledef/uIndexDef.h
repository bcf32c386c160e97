// uIndexDef: the index definition dialog, the second step of "&Create table...".
//
// Three lists: the indexes (ListBox1), the key fields of the index shown or
// being composed (ListBox2, the chosen fields) and the fields of the new
// table (ListBox3, the available fields, filled by the command before the
// dialog is shown; a field's number is its row plus 1).
//
// Each index item owns its key list, a VEK_KEYS_SIZE-byte block in the
// layout of TIndexDefRec.Keys: 1-based field numbers in key order, then a 0.
// The block is made with the item by "&Add" and goes with it, on "&Delete"
// and when the dialog is destroyed; moving an index moves its block.
//
// While an index is selected, every change of the chosen fields is written
// into its key list, as long as the list is not empty; while none is
// selected, the chosen fields are a scratch list from which "&Add" makes a
// new index. Index names are unique without regard to case and at most 255
// bytes of UTF-8; "&Add" stays disabled at VEK_MAX_INDEXES indexes, and a
// field can be chosen only once, so a key list never outgrows its block.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "DefinitionDialog.h"
#include "VekTypes.h"

// A key list: field numbers in key order, ended by a 0 byte.
using TIndexKeys = std::array<uint8_t, VEK_KEYS_SIZE>;

class TFrmIndexDef : public TDefinitionDialog {
  Q_OBJECT

 public:
  explicit TFrmIndexDef(QWidget* owner);

  // Appends a field of the new table to the available fields; the command
  // does this, in field order, before showing the dialog.
  void AddAvailableField(const QString& name);

  // The indexes, in definition order, as the create-table command reads them.
  int IndexCount() const;
  QString IndexName(int i) const;
  const TIndexKeys& IndexKeys(int i) const;

  // Appends an index with this key list (field numbers are rows of the
  // available list plus 1), as the command that fills the dialog from an
  // existing table does.
  void AddIndex(const QString& name, const TIndexKeys& keys);

  // Writes the chosen fields into the selected index's key list (unless the
  // chosen-field list is empty) and updates the buttons.
  void StoreIndexFields();

  // Handlers: those of the name box, the index list, "&Add", "Move &up",
  // "Move &down" and "&Delete" (Edit1Change, ListBox1Click, Button1Click,
  // Button4Click, Button5Click, Button6Click) are the definition dialog's.
  void ListBox2Click();  // chosen field selected (by the user)
  void ListBox3Click();  // available field selected (by the user)
  void Button7Click();   // "&<": choose the selected available field
  void Button8Click();   // "&>": remove the selected chosen field
  void Button9Click();   // "u&p"
  void Button10Click();  // "dow&n"
  void Button11Click();  // "&clear"

 protected:
  // Whether the name box and the chosen fields make an index that can be added.
  bool CanAdd() const override;
  // A new index with the chosen fields as its key list.
  std::unique_ptr<QListWidgetItem> NewItem(const QString& name) const override;
  // The index's key fields become the chosen fields.
  void ShowItem(int row) override;

 private:
  // The key list of the chosen fields, by their rows in the available list.
  void FillKeys(TIndexKeys& keys) const;

  QLabel* Label3 = nullptr;
  QListWidget* ListBox2 = nullptr;
  QLabel* Label4 = nullptr;
  QListWidget* ListBox3 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button8 = nullptr;
  QPushButton* Button9 = nullptr;
  QPushButton* Button10 = nullptr;
  QPushButton* Button11 = nullptr;
};
