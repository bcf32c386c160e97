// uIndex: the index chooser, which picks the index that orders the record
// list (or none) and shows the key fields of the one chosen.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TFrmIndex : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over CurTable with CurIndex chosen (FormCreate).
  explicit TFrmIndex(QWidget* owner);

  // The chosen index number: 0 for no index, k for the k-th index.
  int32_t ChosenIndex() const;

  // Lists " " and the index names, chooses CurIndex and shows its fields.
  void FormCreate();
  // Another index was chosen: shows its key fields.
  void ComboBox1Change();

 private:
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};
