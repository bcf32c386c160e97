// Driving the definition dialogs as a user does: typing into the name box,
// clicking list rows and buttons, choosing a type by keyboard; and checking
// the layout of a dialog against a table of its controls.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <string>
#include <vector>

#include "GuiFixture.h"

namespace tabledeftest {

using guitest::Find;
using guitest::WaitFor;

// The texts of the list's items, in order.
inline QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
  return texts;
}

// The selected row as the dialogs see it: the current item, if selected.
inline int Selected(const QListWidget* list) {
  const QListWidgetItem* current = list->currentItem();
  return current && current->isSelected() ? list->row(current) : -1;
}

// Types text into the focused widget one character at a time, as a keyboard
// (or an input method, for characters beyond Latin-1) delivers it. Surrogate
// pairs go as one key.
inline void TypeText(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n - 1;
  }
}

// Replaces the name box text by typing: click into it, select all, delete,
// type.
inline void TypeName(QLineEdit* edit, const QString& text) {
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  TypeText(edit, text);
}

// Replaces the text box's text by pasting `text` from the clipboard.
inline void PasteName(QLineEdit* edit, const QString& text) {
  TypeName(edit, QString());
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// A name with control characters pasted into a name box, what the box
// shows and the name stored.
struct PastedName {
  const char* label;
  QString pasted;
  QString shown;
  QString stored;
};
inline std::vector<PastedName> PastedNames() {
  return {
      {"line feed", "x\ny", "x y", "x y"},
      {"carriage return and line feed", "x\r\ny", "x  y", "x  y"},
      {"tabs around and inside", "\tp\tq\t", " p q ", "p q"},
      {"escape, DEL and a C1 control", QString("a") + QChar(0x1B) + "b" + QChar(0x7F) + QChar(0x85), "a b  ",
       "a b"},
  };
}

// Clicks an enabled button with the mouse. Fails the test when it is
// disabled (a click would do nothing).
inline void Click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is disabled";
  QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks the row of the list, scrolling it into view first.
inline void ClickRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr) << list->objectName().toStdString() << " row " << row;
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Clicks the row whose text is `text`.
inline void ClickRowNamed(QListWidget* list, const QString& text) {
  const int row = static_cast<int>(Texts(list).indexOf(text));
  ASSERT_GE(row, 0) << text.toStdString() << " not in " << list->objectName().toStdString();
  ClickRow(list, row);
}

// Chooses the item of a drop-down list by keyboard: open the list with
// Alt+Down, go to the top, step down to the item, Return. (Mouse clicks on a
// popup do not work offscreen.)
inline void ChooseItem(QComboBox* combo, int index) {
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return combo->view()->isVisible(); }, 2000)) << "popup did not open";
  QAbstractItemView* view = combo->view();
  QTest::keyClick(view, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !combo->view()->isVisible(); }, 2000)) << "popup did not close";
  ASSERT_EQ(combo->currentIndex(), index);
}

// One control of a dialog's layout.
struct ControlSpec {
  const char* name;
  const char* caption;      // button or label text; nullptr for none
  int x, y, width, height;  // width and height 0: not checked
  bool enabled;
};

// Checks every control of the table: it exists with this name, caption,
// place, size and enabled state; a label's text fits it, and its access key
// has a buddy.
inline void ExpectLayout(QWidget* dialog, const std::vector<ControlSpec>& controls) {
  for (const ControlSpec& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find<QWidget>(dialog, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->pos(), QPoint(c.x, c.y));
    if (c.width) {
      EXPECT_EQ(widget->size(), QSize(c.width, c.height));
    }
    EXPECT_EQ(widget->isEnabled(), c.enabled);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      ASSERT_NE(c.caption, nullptr);
      EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
      // The caption without its "&" fits the button's text area.
      QString shown = button->text();
      shown.remove('&');
      EXPECT_LE(button->fontMetrics().horizontalAdvance(shown), button->width() - 2);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      ASSERT_NE(c.caption, nullptr);
      EXPECT_EQ(label->text(), QString::fromUtf8(c.caption));
      EXPECT_GE(label->width(), label->sizeHint().width());
      if (label->text().contains('&')) {
        EXPECT_NE(label->buddy(), nullptr);
      }
    }
  }
}

// The dialog frame: caption, fixed client size, title bar with a close box
// only.
inline void ExpectFrame(QDialog* dialog, const char* caption, QSize size) {
  EXPECT_EQ(dialog->windowTitle(), caption);
  EXPECT_EQ(dialog->size(), size);
  EXPECT_EQ(dialog->minimumSize(), size);
  EXPECT_EQ(dialog->maximumSize(), size);
  const Qt::WindowFlags flags = dialog->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
}

// Presses the access key Alt+key in the window and checks that the focus
// went to `target` (a label's buddy).
inline void ExpectAccessKeyFocuses(QWidget* window, Qt::Key key, QWidget* target) {
  QTest::keyClick(window, key, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == target; }, 2000))
      << "Alt+" << QKeySequence(key).toString().toStdString() << " focused "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

}  // namespace tabledeftest
