// A private X server with a window manager for end-to-end tests: Xvfb on a
// display it picks itself, openbox on it, and the X tools (xdotool, xprop,
// xwininfo) run against it, every call bounded in time. Everything started
// here is ended when the session goes away.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace e2e {

// How long one wait for the program may take: generous, for a loaded
// machine and the sanitizer build.
constexpr int kWaitMs = 30000;

// Polls the condition every 50 ms until it holds; false after timeoutMs.
bool Poll(const std::function<bool()>& condition, int timeoutMs = kWaitMs);

// A child process that is ended (by its own PID: terminate, then kill) when
// this goes away, if it still runs.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Stop();
  QProcess process;
};

class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The programs a session needs; empty when all are installed, else the
  // names of those missing.
  static QStringList MissingTools();

  // Starts Xvfb and openbox, with a home and configuration folders of their
  // own inside `folder`, and waits until the window manager runs.
  ::testing::AssertionResult Start(const QString& folder);

  // The environment for programs on this display: DISPLAY, Qt on xcb with
  // its own widget-based file dialogs (no desktop platform theme), the home
  // and XDG folders of the session, the C.UTF-8 locale.
  const QProcessEnvironment& Environment() const { return env_; }
  const QString& Display() const { return display_; }

  // Runs an X tool on the display, at most timeoutMs. True when it exits
  // with 0; its standard output goes to *out.
  bool Run(const QString& program, const QStringList& arguments, QString* out = nullptr,
           int timeoutMs = 10000) const;
  // xdotool with these arguments.
  bool Xdo(const QStringList& arguments, QString* out = nullptr) const;

  // Visible windows of the process whose name matches the regular
  // expression (case-insensitive, as xdotool matches), in stacking order.
  QStringList Windows(qint64 pid, const QString& nameRegex) const;
  // The window's name (caption), empty when it is gone.
  QString Name(const QString& window) const;
  // The window's rectangle on the screen, without and with its frame.
  QRect ClientRect(const QString& window) const;
  QRect FrameRect(const QString& window) const;

  // The window's type as the program declares it (_NET_WM_WINDOW_TYPE
  // without its prefix: "NORMAL", "DIALOG", ...), and the window it is a
  // dialog of (WM_TRANSIENT_FOR, as a decimal id like xdotool's); empty
  // when not declared.
  QString WindowType(const QString& window) const;
  QString TransientFor(const QString& window) const;

  // Gives the window the keyboard focus through the window manager and
  // waits until it is the active window.
  bool Activate(const QString& window) const;

  // Saves the screen, or a rectangle of it, as a PNG through vekdemo_xgrab.
  bool Grab(const QString& png, const QRect& rect = QRect()) const;

  // What is on the display: its visible windows with their names and the
  // active one; with a screenshot of the whole screen saved as
  // failure-<n>.png in the working folder. For failure messages.
  std::string Describe() const;

 private:
  Child server_, windowManager_;
  QString display_;
  QProcessEnvironment env_;
};

}  // namespace e2e
