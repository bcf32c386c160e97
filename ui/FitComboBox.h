// A drop-down list that keeps its given width whatever its texts need. A
// current text wider than the room the box has for it is drawn elided
// ("unsigned 64-bit i...") rather than cut off, and is named whole in the
// box's tooltip and accessible description for as long as it is elided (the
// box's tooltip and description are its own: nothing else sets them). Its
// list opens at least as wide as every item needs to show whole.
#pragma once

#include <QComboBox>
#include <QString>

class QEvent;
class QPaintEvent;
class QResizeEvent;

class TFitComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TFitComboBox(QWidget* parent = nullptr);

  // The current text as the box draws it: whole when it fits, else elided.
  QString ShownText() const;
  // The width a box of this font and style needs to show every item whole.
  int WidthForItems() const;

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Where the current text is drawn: the edit field less the icon and the
  // margin the style keeps beside the text.
  int TextRoom() const;
  // Names the whole current text while it is elided, and nothing else.
  void UpdateTip();
};
