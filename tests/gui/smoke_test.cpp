// The real program under a real X server: its main window appears with the
// caption "VEKDemo", and "E&xit" chosen with the keyboard ends it cleanly.
// The test starts its own Xvfb on a free display; it is skipped when Xvfb
// or xdotool is not installed.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

#include "uMain.h"

namespace {

constexpr int kTimeoutMs = 30000;

// A child process that is ended, if still running, when this goes away.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  QProcess process;
};

bool Poll(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

class SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    xprop_ = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb_.isEmpty() || xdotool_.isEmpty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }

  // Starts Xvfb on a display it picks itself (-displayfd writes the number
  // once the server accepts connections). -noreset: without it the server
  // resets when its last client leaves (an xdotool search that found no
  // window yet), and a program connecting just then is refused.
  void StartServer() {
    server_.process.setProgram(xvfb_);
    server_.process.setArguments(
        {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    server_.process.setProcessChannelMode(QProcess::SeparateChannels);
    server_.process.setStandardErrorFile(QProcess::nullDevice());
    server_.process.start();
    ASSERT_TRUE(server_.process.waitForStarted(kTimeoutMs));
    QByteArray out;
    ASSERT_TRUE(Poll(
        [&] {
          server_.process.waitForReadyRead(100);
          out += server_.process.readAllStandardOutput();
          return out.contains('\n');
        },
        kTimeoutMs))
        << "Xvfb did not report its display";
    display_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("DISPLAY"), display_);
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  // Runs a command on the test's display. True when it succeeds; its
  // standard output goes to *out.
  bool Run(const QString& program, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.setProcessEnvironment(env_);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(kTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (out) *out = ok ? QString::fromLocal8Bit(process.readAllStandardOutput()) : QString();
    return ok;
  }

  // The standard output of a command, empty when it fails.
  QString Output(const QString& program, const QStringList& arguments) {
    QString out;
    Run(program, arguments, &out);
    return out;
  }

  QString xvfb_, xdotool_, xprop_, display_;
  QProcessEnvironment env_;
  Child server_;
};

TEST_F(SmokeTest, MainWindowAppearsAndExitEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(StartServer());

  Child app;
  app.process.setProcessEnvironment(env_);
  app.process.setProcessChannelMode(QProcess::ForwardedChannels);
  app.process.start(QStringLiteral(VEKDEMO_EXE), {});
  ASSERT_TRUE(app.process.waitForStarted(kTimeoutMs));

  QString window;
  ASSERT_TRUE(Poll(
      [&] {
        window = Output(xdotool_, {"search", "--onlyvisible", "--name", "^VEKDemo$"}).section('\n', 0, 0);
        return !window.isEmpty() || app.process.state() == QProcess::NotRunning;
      },
      kTimeoutMs));
  ASSERT_FALSE(window.isEmpty()) << "no window captioned VEKDemo appeared on " << display_.toStdString()
                                 << "; windows: "
                                 << Output(xdotool_, {"search", "--name", "."}).toStdString();
  if (!xprop_.isEmpty()) {
    const QString name = Output(xprop_, {"-id", window, "_NET_WM_NAME"});
    EXPECT_TRUE(name.contains("= \"VEKDemo\"")) << name.toStdString();
    // A dock matches the window with its launcher by the window's class,
    // which the launcher names, and shows the window's own icon.
    QFile launcher(QStringLiteral(VEKDEMO_DESKTOP_FILE));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly)) << VEKDEMO_DESKTOP_FILE;
    const QRegularExpression startupClass(QStringLiteral("^StartupWMClass=(.*)$"),
                                          QRegularExpression::MultilineOption);
    const QString wmClass = startupClass.match(QString::fromUtf8(launcher.readAll())).captured(1);
    ASSERT_FALSE(wmClass.isEmpty()) << "the launcher names no StartupWMClass";
    const QString windowClass = Output(xprop_, {"-id", window, "WM_CLASS"});
    EXPECT_TRUE(windowClass.endsWith(QStringLiteral(", \"%1\"\n").arg(wmClass))) << windowClass.toStdString();
    const QString icon = Output(xprop_, {"-id", window, "_NET_WM_ICON"});
    EXPECT_TRUE(icon.contains(QStringLiteral("Icon (")))
        << "the window has no icon: " << icon.left(200).toStdString();
  }

  // Ask the program to end as a user would: "&File", "E&xit".
  // There is no window manager (one starting up may leave new windows
  // unmapped): the test gives the window the keyboard focus itself.
  ASSERT_TRUE(Run(xdotool_, {"windowfocus", window}));
  ASSERT_TRUE(Run(xdotool_, {"key", "--clearmodifiers", "alt+f"}));
  // The "&File" menu is a second visible window of the program.
  const auto visibleWindows = [&] {
    return Output(xdotool_, {"search", "--onlyvisible", "--pid", QString::number(app.process.processId())})
        .split('\n', Qt::SkipEmptyParts)
        .size();
  };
  ASSERT_TRUE(Poll([&] { return visibleWindows() >= 2; }, kTimeoutMs)) << "the File menu did not open";
  ASSERT_TRUE(Run(xdotool_, {"key", "x"}));

  ASSERT_TRUE(app.process.waitForFinished(kTimeoutMs)) << "the program did not end";
  EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.process.exitCode(), 0);
}

// The program's own options, as a shell user gives them: --help and
// --version print and end without needing a display; an option the program
// does not know is a usage error; Qt's own options are taken.
TEST(CommandLineOptionsTest, HelpVersionAndUnknownOptions) {
  struct Case {
    const char* label;
    QStringList arguments;
    const char* platform;  // QT_QPA_PLATFORM, or none; xcb without a display fails unless nothing is shown
    int exitCode;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"--help without a display", {"--help"}, "xcb", 0, "Usage: vekdemo [OPTION...] [FILE]", ""},
      {"--help without a display or a platform", {"--help"}, nullptr, 0, "Usage: vekdemo", ""},
      {"an unknown option without a display or a platform",
       {"--bogus"},
       nullptr,
       2,
       "",
       "vekdemo: unknown option '--bogus'\nTry 'vekdemo --help'.\n"},
      {"an unknown option after a file name, without a display", {"t.vek", "-x"}, "xcb", 2, "", "'-x'"},
      {"Qt's option without its value, without a display",
       {"-style"},
       nullptr,
       2,
       "",
       "vekdemo: option '-style' needs a value"},
      {"-h", {"-h"}, "xcb", 0, "Usage: vekdemo", ""},
      {"--version without a display", {"--version"}, "xcb", 0, "vekdemo 1.2\n", ""},
      {"an unknown option", {"--colour"}, "offscreen", 2, "", "vekdemo: unknown option '--colour'"},
      {"an unknown option after Qt's own",
       {"-platform", "offscreen", "-x"},
       "xcb",
       2,
       "",
       "unknown option '-x'"},
      {"--help after -- is a file name", {"--", "--help", "--bogus"}, "offscreen", -1, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (c.platform)
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
    else
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VEKDEMO_EXE), c.arguments);
    ASSERT_TRUE(process.waitForStarted(kTimeoutMs));
    if (c.exitCode < 0) {
      // A file name: the window comes up and the program runs on.
      EXPECT_FALSE(process.waitForFinished(1500)) << process.readAllStandardError().toStdString();
      process.kill();
      process.waitForFinished(kTimeoutMs);
      continue;
    }
    ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (*c.out == '\0')
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    else
      EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.out))) << out.toStdString();
    if (c.err) {
      EXPECT_TRUE(*c.err ? err.contains(QString::fromUtf8(c.err)) : err.isEmpty()) << err.toStdString();
    }
  }
}

// The help texts keep up with the window: `vekdemo --help` and the manual
// page name every command of the menu bar (taken from the real window, so a
// new command cannot be left out), a dropped CSV file, and the keys.
TEST(CommandLineOptionsTest, HelpAndManualPageNameEveryCommandAndKey) {
  QStringList needed;
  TFrmMain window;
  for (QAction* menu : window.menuBar()->actions()) {
    needed.append(menu->text().remove(QLatin1Char('&')));
    for (QAction* item : menu->menu()->actions())
      if (!item->isSeparator()) needed.append(item->text().remove(QLatin1Char('&')));
  }
  ASSERT_GE(needed.size(), 15) << needed.join(QStringLiteral(", ")).toStdString();
  needed << QStringLiteral(".csv") << QStringLiteral("Ctrl+F") << QStringLiteral("Ctrl+G")
         << QStringLiteral("Ctrl+Page Down") << QStringLiteral("Ctrl+Home") << QStringLiteral("Enter")
         << QStringLiteral("Tab") << QStringLiteral("Read-only");

  QProcess process;
  process.start(QStringLiteral(VEKDEMO_EXE), {QStringLiteral("--help")});
  ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
  const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
  QFile page(QStringLiteral(VEKDEMO_MANPAGE));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << VEKDEMO_MANPAGE;
  const QString manual = QString::fromUtf8(page.readAll());
  for (const QString& text : needed) {
    EXPECT_TRUE(help.contains(text)) << "--help lacks " << text.toStdString();
    EXPECT_TRUE(manual.contains(text)) << "vekdemo.1 lacks " << text.toStdString();
  }
}

// `vekdemo --help` names each command of the menu bar once in its list of
// commands, and each key once in its list of keys: the key column names no
// key twice, and each shortcut of a menu item stands in it once.
TEST(CommandLineOptionsTest, HelpListsEachCommandAndKeyOnce) {
  QProcess process;
  process.start(QStringLiteral(VEKDEMO_EXE), {QStringLiteral("--help")});
  ASSERT_TRUE(process.waitForFinished(kTimeoutMs));
  const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
  const qsizetype commandsAt = help.indexOf(QStringLiteral("Commands of the window:\n"));
  const qsizetype keysAt = help.indexOf(QStringLiteral("Keys:\n"));
  const qsizetype keysEnd = help.indexOf(QStringLiteral("Clicking a column header"));
  ASSERT_TRUE(commandsAt >= 0 && keysAt > commandsAt && keysEnd > keysAt) << help.toStdString();
  // Item names may wrap from one line to the next.
  const QString commands = help.mid(commandsAt, keysAt - commandsAt).simplified();
  const QString keys = help.mid(keysAt, keysEnd - keysAt);

  TFrmMain window;
  int items = 0;
  for (QAction* menu : window.menuBar()->actions()) {
    const QString title = menu->text().remove(QLatin1Char('&'));
    EXPECT_EQ(commands.count(title), 1) << "menu " << title.toStdString();
    for (QAction* item : menu->menu()->actions()) {
      if (item->isSeparator()) continue;
      ++items;
      const QString text = item->text().remove(QLatin1Char('&'));
      EXPECT_EQ(commands.count(text), 1) << text.toStdString();
      const QString key = item->shortcut().toString(QKeySequence::NativeText);
      // The key whole: Ctrl+F is not counted in Ctrl+Shift+F.
      const QRegularExpression whole(
          QStringLiteral("(?<![\\w+])%1(?![\\w+])").arg(QRegularExpression::escape(key)));
      if (!key.isEmpty()) {
        EXPECT_EQ(keys.count(whole), 1) << key.toStdString();
      }
    }
  }
  EXPECT_GE(items, 15);

  // A key line: two spaces, the keys, then the command from column 25;
  // a line that starts further in goes on with the one before.
  QStringList named;
  for (const QString& line : keys.split(QLatin1Char('\n')).mid(1)) {
    const QString column = line.left(25).trimmed();
    if (column.isEmpty()) continue;
    EXPECT_FALSE(named.contains(column)) << "--help lists " << column.toStdString() << " twice";
    named.append(column);
  }
  EXPECT_GE(named.size(), 10) << keys.toStdString();
}

}  // namespace
