// uAbout: the About box.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TFrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmAbout(QWidget* owner);

 private:
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
};
