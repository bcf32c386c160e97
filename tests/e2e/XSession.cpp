/*
 * Start brings up the X server, learns its display number, builds an environment around that
 * display and fresh folders, and starts the window manager in it. It has to succeed before
 * anything else is called, because it is what puts the display into env_. After that, queries and
 * actions go through Run, which spawns one short-lived tool per call in that environment; the
 * query methods then pick ids, numbers or names out of its text. Windows travel as decimal id
 * strings, the form xdotool prints, so ids from different methods compare as plain text.
 */
#include "XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <sstream>

namespace e2e {

namespace {

// The full path, or an empty string when PATH has no such program; MissingTools relies on the
// empty case.
QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// The number after "label" on a line of xwininfo's report, or -1.
int ReportNumber(const QString& report, const QString& label) {
  // The sign is optional because a window may lie partly left of or above the screen: "Width: 640"
  // gives 640, "Absolute upper-left X:  -5" gives -5. The match is case-sensitive, so "Width" does
  // not pick up the "Border width" line.
  const QRegularExpression line(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
  const QRegularExpressionMatch match = line.match(report);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. A
// slow condition is not interrupted and can stretch the wait past timeoutMs.
bool Poll(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

// May be called repeatedly: once the process has ended, a further call, such as the one from the
// destructor, returns at once.
void Child::Stop() {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    // Collects the killed process, so that the QProcess is not destroyed while it still counts as
    // running.
    process.waitForFinished(5000);
  }
}

XSession::~XSession() {
  // The window manager before the server it runs on.
  windowManager_.Stop();
  server_.Stop();
}

QStringList XSession::MissingTools() {
  QStringList missing;
  // A tool added to the methods below belongs in this list too, or its absence shows up only as
  // failing Run calls.
  for (const char* name : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
    if (Tool(name).isEmpty()) missing.append(QString::fromLatin1(name));
  return missing;
}

::testing::AssertionResult XSession::Start(const QString& folder) {
  // Xvfb picks a free display and writes its number once it accepts
  // connections (-displayfd).
  server_.process.setProgram(Tool("Xvfb"));
  // Descriptor 1 is standard output, which is why only standard error is discarded below. Without
  // -noreset the server would reset whenever its last client disconnects, and the tools here
  // connect and leave one at a time.
  server_.process.setArguments(
      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
  server_.process.setStandardErrorFile(QProcess::nullDevice());
  server_.process.start();
  if (!server_.process.waitForStarted(kWaitMs)) return ::testing::AssertionFailure() << "Xvfb did not start";
  QByteArray out;
  // The number may arrive in pieces, so output is gathered until a newline. The wait also ends
  // when the server dies, hence the second look for the newline afterwards.
  if (!Poll([&] {
        server_.process.waitForReadyRead(100);
        out += server_.process.readAllStandardOutput();
        return out.contains('\n') || server_.process.state() == QProcess::NotRunning;
      }) ||
      !out.contains('\n'))
    return ::testing::AssertionFailure() << "Xvfb did not report its display";
  // For example "99\n" becomes ":99".
  display_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());

  // Home, configuration and runtime folders of the session's own, so that
  // nothing of the user's (settings of the file dialog, a window manager
  // configuration) plays a part, and nothing is left behind.
  const QDir base(folder);
  for (const char* sub : {"home", "config", "data", "cache", "runtime"})
    if (!base.mkpath(QString::fromLatin1(sub)))
      return ::testing::AssertionFailure() << "cannot make " << sub << " in " << folder.toStdString();
  // Owner-only access is what the XDG convention requires of a runtime folder.
  QFile::setPermissions(base.filePath("runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Starts from the caller's environment, so PATH and the like survive, and then overrides what
  // would tie programs to the user's session.
  env_ = QProcessEnvironment::systemEnvironment();
  env_.insert("DISPLAY", display_);
  env_.insert("QT_QPA_PLATFORM", "xcb");
  env_.insert("HOME", base.filePath("home"));
  env_.insert("XDG_CONFIG_HOME", base.filePath("config"));
  env_.insert("XDG_DATA_HOME", base.filePath("data"));
  env_.insert("XDG_CACHE_HOME", base.filePath("cache"));
  env_.insert("XDG_RUNTIME_DIR", base.filePath("runtime"));
  // LC_ALL outranks any other LC_ variable inherited from the caller.
  env_.insert("LC_ALL", "C.UTF-8");
  env_.insert("LANG", "C.UTF-8");
  // No desktop: Qt then uses its own widget-based file dialogs, which the
  // tests type into, never a portal's or another toolkit's.
  for (const char* name :
       {"WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
        "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
        "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
        "QT_ENABLE_HIGHDPI_SCALING", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"})
    env_.remove(QString::fromLatin1(name));

  // openbox runs its start-up command once it manages the screen; a window
  // mapped before that could stay unmapped.
  const QString ready = base.filePath("wm-ready");
  windowManager_.process.setProcessEnvironment(env_);
  windowManager_.process.setStandardOutputFile(QProcess::nullDevice());
  windowManager_.process.setStandardErrorFile(QProcess::nullDevice());
  // The single quotes keep a path with spaces in one argument of touch.
  windowManager_.process.start(Tool("openbox"),
                               {"--sm-disable", "--startup", QStringLiteral("touch '%1'").arg(ready)});
  if (!windowManager_.process.waitForStarted(kWaitMs))
    return ::testing::AssertionFailure() << "openbox did not start";
  if (!Poll([&] {
        if (windowManager_.process.state() == QProcess::NotRunning) return true;
        QString root;
        // The text is checked as well as the exit code, because xprop can succeed and merely print
        // that the property is not found.
        return QFileInfo::exists(ready) && Run(Tool("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, &root) &&
               root.contains("window id");
      }) ||
      windowManager_.process.state() != QProcess::Running)
    return ::testing::AssertionFailure() << "openbox did not come up on " << display_.toStdString();
  return ::testing::AssertionSuccess();
}

// Arguments go to the program without a shell, so patterns and captions need no quoting. Starting
// and finishing are waited for separately, each up to timeoutMs.
bool XSession::Run(const QString& program, const QStringList& arguments, QString* out, int timeoutMs) const {
  QProcess process;
  process.setProcessEnvironment(env_);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForStarted(timeoutMs)) return false;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return false;
  }
  const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  // A nonzero exit clears *out, but a failed start or a timeout returns earlier and leaves it
  // untouched; callers therefore pass in an empty string.
  if (out) *out = ok ? QString::fromLocal8Bit(process.readAllStandardOutput()) : QString();
  return ok;
}

bool XSession::Xdo(const QStringList& arguments, QString* out) const {
  return Run(Tool("xdotool"), arguments, out);
}

QStringList XSession::Windows(qint64 pid, const QString& nameRegex) const {
  QString out;
  // With --all a window must match both the process and the name; otherwise either would do. A
  // search without matches fails and leaves the list empty, so callers can simply poll.
  Xdo({"search", "--onlyvisible", "--all", "--pid", QString::number(pid), "--name", nameRegex}, &out);
  return out.split('\n', Qt::SkipEmptyParts);
}

QString XSession::Name(const QString& window) const {
  QString out;
  if (!Xdo({"getwindowname", window}, &out)) return QString();
  // Only the newline added by xdotool goes; trimming would also eat spaces that belong to the
  // caption.
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

// xwininfo, not xdotool: xdotool counts the frame into a framed window's
// position.
QRect XSession::ClientRect(const QString& window) const {
  QString report;
  if (!Run(Tool("xwininfo"), {"-id", window}, &report)) return QRect();
  // A missing width or height comes back as -1, which makes the rectangle invalid, and callers
  // test for that.
  return QRect(ReportNumber(report, "Absolute upper-left X"), ReportNumber(report, "Absolute upper-left Y"),
               ReportNumber(report, "Width"), ReportNumber(report, "Height"));
}

QRect XSession::FrameRect(const QString& window) const {
  const QRect client = ClientRect(window);
  QString extents;
  Run(Tool("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}, &extents);
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
  if (!client.isValid() || !match.hasMatch()) return client;
  // The property lists left, right, top, bottom, while adjusted() takes left, top, right, bottom,
  // hence groups 1, 3, 2, 4. Extents 1, 1, 20, 5 around a 400x300 client at (100, 100) give
  // 402x325 at (99, 80).
  return client.adjusted(-match.captured(1).toInt(), -match.captured(3).toInt(), match.captured(2).toInt(),
                         match.captured(4).toInt());
}

QString XSession::WindowType(const QString& window) const {
  QString out;
  Run(Tool("xprop"), {"-id", window, "_NET_WM_WINDOW_TYPE"}, &out);
  // When several types are declared, the first one is taken, since the match stops at the comma.
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("= _NET_WM_WINDOW_TYPE_(\\w+)")).match(out);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString XSession::TransientFor(const QString& window) const {
  QString out;
  Run(Tool("xprop"), {"-id", window, "WM_TRANSIENT_FOR"}, &out);
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("window id # 0x([0-9a-fA-F]+)")).match(out);
  // xprop prints hexadecimal: 0x600007 becomes "6291463", which can be compared with an id from
  // Windows.
  return match.hasMatch() ? QString::number(match.captured(1).toULongLong(nullptr, 16)) : QString();
}

bool XSession::Activate(const QString& window) const {
  // The result of windowactivate is ignored; only the window reported as active afterwards
  // decides. A --sync that never returns is cut off by Run's timeout, and the next attempt
  // follows.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Xdo({"windowactivate", "--sync", window});
    QString active;
    if (Xdo({"getactivewindow"}, &active) && active.trimmed() == window) return true;
  }
  return false;
}

bool XSession::Grab(const QString& png, const QRect& rect) const {
  QStringList arguments{png};
  // An invalid rectangle, the default, adds no coordinates, which asks for the whole screen.
  if (rect.isValid())
    arguments << QString::number(rect.x()) << QString::number(rect.y()) << QString::number(rect.width())
              << QString::number(rect.height());
  return Run(QStringLiteral(VEKDEMO_XGRAB), arguments, nullptr, kWaitMs);
}

std::string XSession::Describe() const {
  std::ostringstream text;
  QString windows, active;
  // Results are not checked here: this runs while a failure is being reported, and a partial
  // description is still useful.
  Xdo({"search", "--onlyvisible", "--name", ".*"}, &windows);
  Xdo({"getactivewindow"}, &active);
  text << "\nvisible windows on " << display_.toStdString() << ":";
  for (const QString& window : windows.split('\n', Qt::SkipEmptyParts)) {
    const QString name = Name(window);
    if (name.isEmpty()) continue;  // the window manager's own windows
    text << "\n  " << window.toStdString() << " \"" << name.toStdString() << "\""
         << (window == active.trimmed() ? " (active)" : "");
  }
  // Shared by all sessions of the process, so a later failure gets a new file name; the number
  // advances even when the grab fails.
  static int shots = 0;
  const QString png = QDir::current().absoluteFilePath(QStringLiteral("failure-%1.png").arg(++shots));
  if (Grab(png))
    text << "\nscreenshot: " << png.toStdString();
  else
    text << "\n(no screenshot)";
  return text.str();
}

}  // namespace e2e
