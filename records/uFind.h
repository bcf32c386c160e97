// uFind: the find dialog. It names the order the list is in and has one
// value box per key field of that order, labelled with the field's name and
// type; with no index, one box for a record number. Values are read exactly
// (a byte field given 300 is not a byte): a box whose text cannot be read is
// marked and OK stays disabled until it can. The values go into the value
// buffers the dialog is given, which outlive it, so the next find starts
// from them.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "VekTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmFind : public QDialog {
  Q_OBJECT

 public:
  // Finds in the order of index `index` of a table with these definitions
  // (0: by record number, 1..recordCount, kept in *number). `values` holds
  // one value buffer per field of the table; only the key fields of the
  // index are shown and written.
  TFrmFind(QWidget* owner, const TFieldDefBlock& fields, const TIndexDefBlock& indexes, int32_t index,
           void** values, int64_t recordCount, int32_t* number);

  // A value box changed: reads it into its buffer (or the record number).
  void EditChange(int box);
  // A true/false choice changed.
  void ComboChange(int box);

 private:
  void UpdateOk();

  const TFieldDefBlock& Fields_;
  void** Values_;
  int64_t RecordCount_;
  int32_t* Number_;
  std::vector<int> KeyFields_;      // field numbers from 0, one per box; empty: a record number
  std::vector<QLineEdit*> Edits_;   // per box: the value box, or null for a boolean
  std::vector<QComboBox*> Combos_;  // per box: the true/false choice, or null
  std::vector<bool> Readable_;
  QLabel* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};

// "&Find...": shows the dialog modally. True when it closed with OK; the
// values (or the record number) are then in their buffers.
bool ExecuteFind(QWidget* owner, const TFieldDefBlock& fields, const TIndexDefBlock& indexes, int32_t index,
                 void** values, int64_t recordCount, int32_t* number);
