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

#include "ValueBuffers.h"
#include "VekTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What a find looks in and what it starts from. The values and the record
// number are read when the dialog opens and written as the boxes change.
struct TFindQuery {
  const TFieldDefBlock& Fields;
  const TIndexDefBlock& Indexes;
  int32_t Index = 0;        // the order: 0 by record number (1..RecordCount)
  int64_t RecordCount = 0;  // records in the table
  TValueBuffers& Values;    // one per field of the table; only the index's key fields are used
  int32_t& Number;          // the record number, in the order of adding
};

class TFrmFind : public QDialog {
  Q_OBJECT

 public:
  // Finds in the order of index query.Index of a table with these
  // definitions; only the key fields of the index are shown and written.
  TFrmFind(QWidget* owner, const TFindQuery& query);

  // A value box changed: reads it into its buffer (or the record number).
  void EditChange(int box);
  // A true/false choice changed.
  void ComboChange(int box);

 private:
  void UpdateOk();

  const TFieldDefBlock& Fields_;
  TValueBuffers& Values_;
  int64_t RecordCount_;
  int32_t& Number_;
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
bool ExecuteFind(QWidget* owner, const TFindQuery& query);
