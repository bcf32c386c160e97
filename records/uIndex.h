// uIndex: the index chooser, which picks the index that orders the record
// list (or none) and shows the key fields of the one chosen.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "VekTypes.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class TFrmIndex : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over a table's definitions with index number
  // `current` chosen (FormCreate). The blocks must outlive the dialog.
  TFrmIndex(QWidget* owner, const TFieldDefBlock& fields, const TIndexDefBlock& indexes, int32_t current);

  // The chosen index number: 0 for no index, k for the k-th index.
  int32_t ChosenIndex() const;

  // Lists " " and the index names, chooses the current index and shows its
  // fields.
  void FormCreate();
  // Another index was chosen: shows its key fields.
  void ComboBox1Change();

 private:
  QLabel* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  const TFieldDefBlock& Fields_;
  const TIndexDefBlock& Indexes_;
  const int32_t Current_;
};

// "&Index...": shows the chooser modally with `current` chosen. The index
// number chosen when it closed with OK; nothing when it was cancelled.
std::optional<int32_t> ChooseIndex(QWidget* owner, const TFieldDefBlock& fields,
                                   const TIndexDefBlock& indexes, int32_t current);
