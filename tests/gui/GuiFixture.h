// Shared helpers of the GUI tests: table files made through the engine,
// finding widgets by their control names, and driving windows as a user
// would (access keys, menus, clicks, modal dialogs).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Bytes.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "TableFiles.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uVek.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace guitest {

// The window's child of type T with this object name, or null.
template <typename T>
T* Find(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

// Shows the window and makes it the active one, so that access keys work.
inline bool ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

// Waits until the condition holds, processing events; false on time-out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// Presses Alt+key in the window and waits until the button it names has
// been clicked (an access key animates the click). False when no click came.
inline bool PressButtonKey(QWidget* window, QAbstractButton* button, Qt::Key key) {
  QSignalSpy clicked(button, &QAbstractButton::clicked);
  if (!ShowActive(window)) return false;
  QTest::keyClick(window, key, Qt::AltModifier);
  return WaitFor([&] { return clicked.count() > 0; }, 2000);
}

// Opens a menu of the menu bar with its access key (Alt+menuKey) and chooses
// the item with itemKey. False when the menu did not open.
inline bool ChooseMenuItem(QWidget* window, Qt::Key menuKey, Qt::Key itemKey) {
  // A closed menu may leave the window inactive on the offscreen platform.
  if (!ShowActive(window)) return false;
  QTest::keyClick(window, menuKey, Qt::AltModifier);
  if (!WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 2000))
    return false;
  QTest::keyClick(QApplication::activePopupWidget(), itemKey);
  // A disabled item leaves its menu open: close it as a user would.
  for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i)
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  return true;
}

// Runs `act` on the modal dialog of class T as soon as it is shown (for
// commands that call exec()). Seen() tells whether it was shown. So that no
// test ever hangs, every modal dialog is rejected when none of class T comes
// within five seconds, or when `act` has not closed it a second later.
template <typename T>
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(T*)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  bool Seen() const { return seen_; }

 private:
  void Poll() {
    ++ticks_;
    QWidget* modal = QApplication::activeModalWidget();
    if (!seen_) {
      if (auto* dialog = qobject_cast<T*>(modal)) {
        seen_ = true;
        ticks_ = 0;
        act_(dialog);
      } else if (ticks_ > 500) {
        RejectAll();
      }
      return;
    }
    if (!modal)
      timer_.stop();
    else if (ticks_ > 100)
      RejectAll();
  }

  void RejectAll() {
    while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    timer_.stop();
  }

  std::function<void(T*)> act_;
  QTimer timer_;
  bool seen_ = false;
  int ticks_ = 0;
};

// A dialog's prompt ("Memo1"): text without a border showing exactly `text`
// as typed (never as markup), all of it inside its box.
inline void ExpectPrompt(QWidget* dialog, const QString& text) {
  auto* memo = Find<QLabel>(dialog, "Memo1");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->text(), text);
  EXPECT_EQ(memo->textFormat(), Qt::PlainText);
  EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(memo->wordWrap());
  EXPECT_LE(memo->heightForWidth(memo->width()), memo->height());
}

// Drags the file onto the window's middle and drops it there, as from a file
// manager; false when the window does not take the drag.
inline bool DropFile(QWidget* window, const QString& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  const QPoint at = window->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &dropped);
  return true;
}

}  // namespace guitest
