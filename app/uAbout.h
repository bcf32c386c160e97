// uAbout: the About box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFrmAbout : public QDialog {
  Q_OBJECT

 public:
  // The owner becomes the Qt parent and deletes a box still alive when it goes.
  explicit TFrmAbout(QWidget* owner);

 private:
  QLabel* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
};
