#include "Startup.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "Guard.h"
#include "uMain.h"

namespace {

// How long the open waits for the window manager to activate the main
// window; without one the window may never become active.
constexpr int kActivationWaitMs = 2000;
// How often the open looks again whether a modal dialog is still open.
constexpr int kModalPollMs = 50;

// Opens a table file in the main window once the window is the active
// window, so that a message box ("Open table failed!") stands over it as
// over every command's; or after kActivationWaitMs, whichever comes first.
// It lives with the window and goes once it has opened the file.
class TOpenWhenActive : public QObject {
 public:
  TOpenWhenActive(TFrmMain& FrmMain, const QString& path)
      : QObject(&FrmMain), FrmMain_(FrmMain), path_(path) {
    FrmMain_.installEventFilter(this);
    QTimer::singleShot(kActivationWaitMs, this, [this] { Open(); });
    if (FrmMain_.isActiveWindow()) Open();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &FrmMain_ && event->type() == QEvent::WindowActivate) Open();
    return false;
  }

 private:
  // From the event loop, not inside the activation.
  void Open() {
    if (opening_) return;
    opening_ = true;
    FrmMain_.removeEventFilter(this);
    QTimer::singleShot(0, this, [this] { OpenWhenNoDialog(); });
  }

  // A modal dialog the user opened meanwhile (the About box, say) has the
  // user's attention, and a command of its own may be running under it: the
  // open waits until it has closed.
  void OpenWhenNoDialog() {
    if (QApplication::activeModalWidget()) {
      QTimer::singleShot(kModalPollMs, this, [this] { OpenWhenNoDialog(); });
      return;
    }
    RunGuarded([this] { FrmMain_.OpenTableFile(path_); });
    deleteLater();
  }

  TFrmMain& FrmMain_;
  const QString path_;
  bool opening_ = false;
};

}  // namespace

void StartMainWindow(TFrmMain& FrmMain, const QStringList& arguments) {
  FrmMain.show();
  if (arguments.size() < 2) return;
  if (arguments.size() > 2)
    std::fprintf(stderr, "vekdemo: opens one table file; ignoring %lld further argument(s)\n",
                 static_cast<long long>(arguments.size() - 2));
  // The open dialog gives a full path; so does the command line.
  new TOpenWhenActive(FrmMain, QFileInfo(arguments.at(1)).absoluteFilePath());
}
