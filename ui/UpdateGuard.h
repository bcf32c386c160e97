// Suspends a widget's repainting for one scope, so that a list filled row by
// row redraws once. The repainting is restored on every path out of the
// scope, also when a step in between throws.
#pragma once

#include <QWidget>

class UpdateGuard {
 public:
  explicit UpdateGuard(QWidget* widget) : widget_(widget), wasEnabled_(widget->updatesEnabled()) {
    widget_->setUpdatesEnabled(false);
  }
  ~UpdateGuard() { widget_->setUpdatesEnabled(wasEnabled_); }
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

 private:
  QWidget* widget_;
  bool wasEnabled_;
};
