/*
 * Measures a combo box's text against the edit field the style reports, and works out the drawing,
 * the tooltip and the width of the list from that. ShownText elides to TextRoom and UpdateTip
 * compares the result with the full text; paintEvent elides to the same room, so the tip appears
 * just when the drawing is shortened. UpdateTip runs again when the text, size, font or style
 * changes. WidthForItems goes the other way, from item texts to a box width, which showPopup uses.
 */
#include "FitComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace {

// The style draws a box's text 1 pixel in from either side of its edit
// field, and an icon, when there is one, with 4 pixels beside it.
constexpr int kTextInset = 1;
constexpr int kIconGap = 4;

}  // namespace

TFitComboBox::TFitComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentTextChanged, this, [this] { UpdateTip(); });
}

int TFitComboBox::TextRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  int room =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
  // With a 100-pixel field and a 16-pixel icon, 100 - 20 - 2 leaves 78 for the text. A box too
  // narrow for even these margins yields 0, not a negative width.
  if (!option.currentIcon.isNull()) room -= iconSize().width() + kIconGap;
  return std::max(room - 2 * kTextInset, 0);
}

QString TFitComboBox::ShownText() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideRight, TextRoom());
}

int TFitComboBox::WidthForItems() const {
  int widest = 0;
  bool icons = false;
  for (int i = 0; i < count(); ++i) {
    widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    icons = icons || !itemIcon(i).isNull();
  }
  // One icon anywhere reserves its space for the widest text, even if that item has none.
  if (icons) widest += iconSize().width() + kIconGap;
  widest += 2 * kTextInset;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const int width =
      style()
          ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, fontMetrics().height()), this)
          .width();
  // What the style adds around the text may leave less room than it takes
  // away at that width: make up the difference.
  option.rect.setSize(QSize(width, height()));
  // If the text needs 100, the style answers 120 and its edit field there is 94, the result is
  // 126.
  const int room =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
  return width + std::max(widest - room, 0);
}

void TFitComboBox::showPopup() {
  QComboBox::showPopup();
  QWidget* popup = view()->window();
  const int need = WidthForItems();
  // A list inside the box's own window is left alone, since the resize would hit that window; a
  // list already wide enough is never narrowed.
  if (popup == window() || popup->width() >= need) return;
  QRect geometry = popup->geometry();
  geometry.setWidth(need);
  if (const QScreen* shown = screen()) {
    const QRect free = shown->availableGeometry();
    // The left edge is corrected last, so a list wider than the screen keeps the start of its
    // items visible.
    if (geometry.right() > free.right()) geometry.moveRight(free.right());
    if (geometry.left() < free.left()) geometry.moveLeft(free.left());
  }
  popup->setGeometry(geometry);
}

// As the box paints itself, with the text elided to its room.
void TFitComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (currentIndex() < 0 && !placeholderText().isEmpty()) {
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = placeholderText();
  }
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextRoom());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TFitComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  UpdateTip();
}

void TFitComboBox::changeEvent(QEvent* event) {
  QComboBox::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateTip();
}

void TFitComboBox::UpdateTip() {
  const QString whole = currentText();
  // An empty tip clears the one left from an earlier, elided text.
  const QString tip = ShownText() != whole ? whole : QString();
  if (toolTip() != tip) setToolTip(tip);
  if (accessibleDescription() != tip) {
    setAccessibleDescription(tip);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}
