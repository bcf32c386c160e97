// Checks of drop-down lists whose texts may be wider than the box: the
// current text shows whole, or elided with the whole text in the box's
// tooltip and accessible description, never cut off; and the list opens
// wide enough to show every item whole.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QString>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "FitComboBox.h"
#include "GuiFixture.h"

namespace guitest {

// The room the box's style gives its current text: the edit field.
inline QRect EditField(const QComboBox* box) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = box->isEditable();
  option.frame = box->hasFrame();
  return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
}
inline int EditFieldWidth(const QComboBox* box) { return EditField(box).width(); }

// What is wrong with the way the box shows its current text; empty when it
// shows it whole, or elided ("...", a start of the text, within the room)
// with the whole text as its tooltip and accessible description.
inline QString CurrentTextFault(QComboBox* box) {
  const QString whole = box->currentText();
  const QFontMetrics metrics(box->font());
  const int room = EditFieldWidth(box);
  auto* fit = qobject_cast<TFitComboBox*>(box);
  if (!fit) {
    if (metrics.horizontalAdvance(whole) <= room) return {};
    return QStringLiteral("\"%1\" needs %2, has %3: cut off")
        .arg(whole)
        .arg(metrics.horizontalAdvance(whole))
        .arg(room);
  }
  const QString shown = fit->ShownText();
  if (metrics.horizontalAdvance(shown) > room)
    return QStringLiteral("\"%1\" shown as \"%2\", wider than its room %3").arg(whole, shown).arg(room);
  if (shown == whole) return {};
  if (!shown.endsWith(QChar(0x2026)) || !whole.startsWith(shown.chopped(1)))
    return QStringLiteral("\"%1\" shown as \"%2\", not its start elided").arg(whole, shown);
  if (box->toolTip() != whole)
    return QStringLiteral("\"%1\" elided, tooltip \"%2\"").arg(whole, box->toolTip());
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(box);
  const QString description = read ? read->text(QAccessible::Description) : QString();
  if (description != whole)
    return QStringLiteral("\"%1\" elided, accessible description \"%2\"").arg(whole, description);
  return {};
}

// The width a box of this font and style needs to show every item of `box`
// whole in its closed box (the items' own size hint).
inline int WidthForEveryItem(const QComboBox* box) {
  QComboBox reference;
  reference.setFont(box->font());
  reference.setStyle(box->style());
  reference.setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (int i = 0; i < box->count(); ++i) reference.addItem(box->itemText(i));
  return reference.sizeHint().width();
}

// Opens the box's list and tells what is wrong with its width: empty when it
// is as wide as every item needs. Closes the list again.
inline QString PopupFault(QComboBox* box) {
  box->showPopup();
  if (!WaitFor([&] { return box->view()->isVisible(); }, 2000))
    return QStringLiteral("the list did not open");
  const int width = box->view()->window()->width();
  const int need = WidthForEveryItem(box);
  box->hidePopup();
  WaitFor([&] { return !box->view()->isVisible(); }, 2000);
  if (width >= need) return {};
  return QStringLiteral("the list is %1 wide, its items need %2").arg(width).arg(need);
}

// Every item in turn as the current text (chosen by the program), each
// shown whole or elided as CurrentTextFault allows, and the list wide enough;
// the box keeps its choice.
inline void ExpectEveryItemShown(QComboBox* box) {
  const int chosen = box->currentIndex();
  for (int i = 0; i < box->count(); ++i) {
    box->setCurrentIndex(i);
    EXPECT_EQ(CurrentTextFault(box), QString()) << box->itemText(i).toStdString();
  }
  box->setCurrentIndex(chosen);
  EXPECT_EQ(PopupFault(box), QString());
}

}  // namespace guitest
