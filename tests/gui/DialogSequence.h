// Driving the modal dialogs of one command in turn, for the GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "uProgress.h"

namespace guitest {

// Acts on the modal dialogs of a command as they come, one step each, in
// the order given; a progress dialog that no step names is left to close by
// itself. A dialog that no step expects, one left open by its step, or a
// step whose dialog does not come within `comeWithinMs` (five seconds, or
// longer for a command that waits for another program) fails the test,
// and every dialog is rejected so that nothing hangs.
class DialogSequence {
 public:
  explicit DialogSequence(int comeWithinMs = 5000) : comeWithinTicks_(comeWithinMs / 10) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  template <typename T>
  DialogSequence& Then(std::function<void(T*)> act) {
    steps_.push_back({[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                      [act](QWidget* w) { act(static_cast<T*>(w)); }, T::staticMetaObject.className()});
    return *this;
  }
  // Every step has acted.
  bool Done() const { return next_ == steps_.size(); }

 private:
  struct Step {
    std::function<bool(QWidget*)> matches;
    std::function<void(QWidget*)> act;
    const char* dialog;
  };
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    ++ticks_;
    if (modal && modal != handled_ && next_ < steps_.size() && steps_[next_].matches(modal)) {
      handled_ = modal;
      ticks_ = 0;
      steps_[next_++].act(modal);
      return;
    }
    const bool waiting = modal == nullptr || qobject_cast<TFrmProgress*>(modal) != nullptr;
    // A progress dialog a step looked at closes once its work is done.
    if (modal == handled_ && !waiting && ticks_ > 100) {
      Fail(QStringLiteral("%1 was left open").arg(QString::fromLatin1(modal->metaObject()->className())));
    } else if (!waiting && modal != handled_) {
      Fail(
          QStringLiteral("%1 came, not expected").arg(QString::fromLatin1(modal->metaObject()->className())));
    } else if (next_ < steps_.size() && ticks_ > comeWithinTicks_) {
      Fail(QStringLiteral("%1 did not come").arg(QString::fromLatin1(steps_[next_].dialog)));
    }
  }
  void Fail(const QString& what) {
    ADD_FAILURE() << what.toStdString();
    while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    next_ = steps_.size();
    timer_.stop();
  }

  const int comeWithinTicks_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> handled_;
  int ticks_ = 0;
  QTimer timer_;
};

}  // namespace guitest
