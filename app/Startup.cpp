#include "Startup.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Guard.h"
#include "uMain.h"

namespace {

// How one of Qt's options takes its value.
enum class QtValue {
  kNone,          // -reverse
  kNext,          // -platform NAME
  kNextOrEquals,  // -style NAME or -style=NAME
};

struct QtOption {
  std::string_view name;
  QtValue value;
};

// The options that QApplication takes out of the arguments (Qt 6), with one
// dash; Qt takes each with two dashes as well. The X11 ones (-display to
// -dograb) are taken only on the xcb platform; elsewhere they are left, and
// ignored here.
constexpr QtOption kQtOptions[] = {
    {"-platform", QtValue::kNext},
    {"-platformpluginpath", QtValue::kNext},
    {"-platformtheme", QtValue::kNext},
    {"-plugin", QtValue::kNext},
    {"-qwindowgeometry", QtValue::kNext},
    {"-qwindowicon", QtValue::kNext},
    {"-qwindowtitle", QtValue::kNext},
    {"-session", QtValue::kNext},
    {"-style", QtValue::kNextOrEquals},
    {"-stylesheet", QtValue::kNextOrEquals},
    {"-qmljsdebugger", QtValue::kNextOrEquals},
    {"-reverse", QtValue::kNone},
    {"-widgetcount", QtValue::kNone},
    {"-testability", QtValue::kNone},
    {"-display", QtValue::kNext},
    {"-geometry", QtValue::kNext},
    {"-title", QtValue::kNext},
    {"-icon", QtValue::kNext},
    {"-name", QtValue::kNext},
    {"-visual", QtValue::kNext},
    {"-nograb", QtValue::kNone},
    {"-dograb", QtValue::kNone},
};

// How many arguments one of Qt's options takes from the command line, its
// own included: 0 when arg is not one of them.
int QtOptionLength(std::string_view arg) {
  if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
  for (const QtOption& option : kQtOptions) {
    if (arg == option.name) return option.value == QtValue::kNone ? 1 : 2;
    if (option.value == QtValue::kNextOrEquals && arg.size() > option.name.size() &&
        arg.substr(0, option.name.size()) == option.name && arg[option.name.size()] == '=')
      return 1;
  }
  return 0;
}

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
  TOpenWhenActive(TFrmMain& FrmMain, const std::string& path)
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
  const std::string path_;
  bool opening_ = false;
};

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  line.arguments.emplace_back(argc > 0 ? argv[0] : "vekdemo");
  line.qtArgc = std::max(argc, 1);
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options || arg.size() < 2 || arg[0] != '-') {
      line.arguments.emplace_back(arg);
    } else if (arg == "--") {
      options = false;
      line.qtArgc = i;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (const int length = QtOptionLength(arg); length == 0) {
      line.action = CommandLine::Action::kUsageError;
      line.error = "unknown option '" + std::string(arg) + "'";
      return line;
    } else if (i + length > argc) {
      line.action = CommandLine::Action::kUsageError;
      line.error = "option '" + std::string(arg) + "' needs a value";
      return line;
    } else {
      i += length - 1;
    }
  }
  return line;
}

void SetUpApplication() {
  QApplication::setOrganizationName(QStringLiteral("VEKDemo"));
  QApplication::setApplicationName(QStringLiteral("VEKDemo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("net.vekdemo.VEKDemo"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/net.vekdemo.VEKDemo.svg")));
}

std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::string folder;
    if (char* cwd = ::getcwd(nullptr, 0)) {
      folder = cwd;
      std::free(cwd);
    }
    full = folder + "/" + full;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= full.size()) {
    const std::size_t slash = std::min(full.find('/', at), full.size());
    const std::string part = full.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string clean;
  for (const std::string& part : parts) clean += "/" + part;
  return clean.empty() ? "/" : clean;
}

void StartMainWindow(TFrmMain& FrmMain, const std::vector<std::string>& arguments) {
  FrmMain.show();
  if (arguments.size() < 2) return;
  if (arguments.size() > 2)
    std::fprintf(stderr, "vekdemo: opens one table file; ignoring %zu further argument(s)\n",
                 arguments.size() - 2);
  // The open dialog gives a full path; so does the command line. An empty
  // name stays empty, so that the engine refuses it.
  const std::string& path = arguments[1];
  new TOpenWhenActive(FrmMain, path.empty() ? path : AbsolutePath(path));
}
