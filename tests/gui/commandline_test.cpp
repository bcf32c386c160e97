// `vekdemo FILE`: the program's start with a file name opens that table as
// "&Open table..." would, through the same start-up code as main(); the
// reading of the command line before the application is made; and the
// application's name, desktop id and icon.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "Startup.h"
#include "uAbout.h"
#include "uMain.h"

namespace {

using namespace guitest;

const std::vector<FieldSpec> kFields = {{"Name", fkString}, {"Count", fkLong}, {"Done", fkBoolean}};
const std::vector<IndexSpec> kIndexes = {{"ByCount", {2}}};
const std::vector<RecordTexts> kRecords = {{"first", "3", "true"}, {"second", "1", "false"}};

// What the main window shows and holds.
struct WindowState {
  QString caption;
  QStringList headers;
  QStringList cells;  // row by row, field by field
  QString pageBox;
  std::vector<bool> enabled;  // in the order of kControls
  bool tableOpen = false;
  int32_t index = -1;
  int32_t page = -1;

  bool operator==(const WindowState&) const = default;
};

const char* const kControls[] = {"Closetable1", "Records1", "Edit1",   "Button1",
                                 "Button2",     "Button3",  "Button4", "Button5"};

void PrintTo(const WindowState& state, std::ostream* os) {
  *os << "caption \"" << state.caption.toStdString() << "\", headers \""
      << state.headers.join(',').toStdString() << "\", cells \"" << state.cells.join(',').toStdString()
      << "\", page box \"" << state.pageBox.toStdString() << "\", enabled";
  for (bool on : state.enabled) *os << ' ' << on;
  *os << ", table " << (state.tableOpen ? "open" : "closed") << ", index " << state.index << ", page "
      << state.page;
}

WindowState StateOf(TFrmMain& frm) {
  WindowState state;
  state.caption = frm.windowTitle();
  auto* list = Find<QTableWidget>(&frm, "ListView1");
  for (int c = 0; c < list->columnCount(); ++c) state.headers.append(list->horizontalHeaderItem(c)->text());
  for (int r = 0; r < list->rowCount(); ++r)
    for (int c = 0; c < list->columnCount(); ++c)
      state.cells.append(list->item(r, c) ? list->item(r, c)->text() : QStringLiteral("<none>"));
  state.pageBox = Find<QLineEdit>(&frm, "Edit1")->text();
  for (const char* name : kControls) {
    if (auto* action = Find<QAction>(&frm, name))
      state.enabled.push_back(action->isEnabled());
    else
      state.enabled.push_back(Find<QWidget>(&frm, name)->isEnabled());
  }
  state.tableOpen = frm.Table().CurTable() != nullptr && frm.Table().FieldValues().Data() != nullptr;
  state.index = frm.Table().CurIndex();
  state.page = frm.Table().CurPage();
  return state;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QSettings().clear();
    std::string why;
    table_ = dir_.filePath(QStringLiteral("table.vek"));
    ASSERT_TRUE(MakeTable(table_, kFields, kIndexes, kRecords, &why)) << why;
    // A file with the right extension that is not a table.
    notATable_ = dir_.filePath(QStringLiteral("notes.vek"));
    QFile notes(notATable_);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a table\n");
    notes.close();
    // The program is started in the table's folder: relative names are
    // relative to it.
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  }

  void TearDown() override {
    frm_.reset();
    QDir::setCurrent(previousFolder_);
    EXPECT_EQ(script_.UnexpectedFileDialogs(), 0);
  }

  // Starts the program's main window with these arguments (the program name
  // first) and lets the event loop run until the start has settled: a table
  // is open or a message was shown, or, when nothing is to be opened, the
  // window is on screen.
  void Start(const QStringList& arguments) {
    std::vector<std::string> bytes;
    for (const QString& argument : arguments) bytes.push_back(QFile::encodeName(argument).toStdString());
    StartWithBytes(bytes);
  }

  // The same with the arguments as the bytes the program was given.
  void StartWithBytes(const std::vector<std::string>& arguments) {
    frm_ = std::make_unique<TFrmMain>();
    StartMainWindow(*frm_, arguments);
    EXPECT_TRUE(frm_->isVisible());
    if (arguments.size() > 1)
      EXPECT_TRUE(WaitFor([&] {
        return frm_->Table().CurTable() != nullptr || !script_.Messages().isEmpty();
      })) << "the start neither opened a table nor showed a message";
    else
      EXPECT_TRUE(QTest::qWaitForWindowExposed(frm_.get()));
    // Whatever else the start might do has had its chance.
    QTest::qWait(50);
  }

  // The state that "&Open table..." leaves when the open dialog answers path:
  // in a new main window, the one of the test closed first.
  WindowState StateAfterOpenDialog(const QString& path) {
    frm_.reset();
    frm_ = std::make_unique<TFrmMain>();
    EXPECT_TRUE(ShowActive(frm_.get()));
    script_.AnswerFile(path);
    EXPECT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
    return StateOf(*frm_);
  }

  DialogScript script_;
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/vekdemo args ä-XXXXXX")};
  QString table_, notATable_, previousFolder_;
  std::unique_ptr<TFrmMain> frm_;
};

// The command line as main() reads it before the application is made:
// which arguments are file names, which are Qt's, and what is a usage error.
TEST(ReadCommandLineTest, FileNamesQtOptionsAndUsageErrors) {
  using Action = CommandLine::Action;
  struct Case {
    const char* label;
    std::vector<const char*> arguments;  // after the program name
    Action action;
    std::vector<std::string> files;  // for kRun
    int qtArgc;                      // for kRun
    const char* error;               // for kUsageError
  };
  const Case cases[] = {
      {"nothing", {}, Action::kRun, {}, 1, ""},
      {"a file name", {"t.vek"}, Action::kRun, {"t.vek"}, 2, ""},
      {"Qt's option and its value", {"-platform", "offscreen", "t.vek"}, Action::kRun, {"t.vek"}, 4, ""},
      {"Qt's option with two dashes", {"t.vek", "--style", "Fusion"}, Action::kRun, {"t.vek"}, 4, ""},
      {"Qt's option with its value after =", {"-style=Fusion", "t.vek"}, Action::kRun, {"t.vek"}, 3, ""},
      {"Qt's option without a value", {"-reverse", "t.vek"}, Action::kRun, {"t.vek"}, 3, ""},
      {"an X11 option of Qt's", {"-display", ":1", "t.vek"}, Action::kRun, {"t.vek"}, 4, ""},
      {"a value that looks like an option",
       {"-qwindowtitle", "--help", "t.vek"},
       Action::kRun,
       {"t.vek"},
       4,
       ""},
      {"-- ends the options",
       {"--", "--help", "-x", "-platform"},
       Action::kRun,
       {"--help", "-x", "-platform"},
       1,
       ""},
      {"Qt sees nothing after --",
       {"-reverse", "t.vek", "--", "-style", "u.vek"},
       Action::kRun,
       {"t.vek", "-style", "u.vek"},
       3,
       ""},
      {"- and the empty name are file names", {"-", ""}, Action::kRun, {"-", ""}, 3, ""},
      {"--help", {"t.vek", "--help"}, Action::kHelp, {}, 0, ""},
      {"-h", {"-h"}, Action::kHelp, {}, 0, ""},
      {"--version", {"-platform", "xcb", "--version"}, Action::kVersion, {}, 0, ""},
      {"an unknown option", {"--bogus"}, Action::kUsageError, {}, 0, "unknown option '--bogus'"},
      {"an unknown option after a file", {"t.vek", "-x"}, Action::kUsageError, {}, 0, "unknown option '-x'"},
      {"the first fault counts", {"-x", "--help"}, Action::kUsageError, {}, 0, "unknown option '-x'"},
      {"a one-dash spelling of ours", {"-help"}, Action::kUsageError, {}, 0, "unknown option '-help'"},
      {"= with an option that takes none",
       {"-session=s1"},
       Action::kUsageError,
       {},
       0,
       "unknown option '-session=s1'"},
      {"Qt's option without its value",
       {"t.vek", "-platform"},
       Action::kUsageError,
       {},
       0,
       "option '-platform' needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<const char*> argv{"vekdemo"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kRun) {
      std::vector<std::string> expected{"vekdemo"};
      expected.insert(expected.end(), c.files.begin(), c.files.end());
      EXPECT_EQ(line.arguments, expected);
      EXPECT_EQ(line.qtArgc, c.qtArgc);
    }
    EXPECT_EQ(line.error, c.error);
  }
}

// The application is named for its settings, carries the launcher's
// desktop id (which a desktop matches with the window) and shows the
// launcher's icon, embedded, in every window.
TEST(SetUpApplicationTest, NamesTheApplicationAndGivesItsWindowsTheIcon) {
  SetUpApplication();
  EXPECT_EQ(QGuiApplication::organizationName(), QStringLiteral("VEKDemo"));
  EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral("VEKDemo"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("net.vekdemo.VEKDemo"));
  QFile embedded(QStringLiteral(":/icons/net.vekdemo.VEKDemo.svg"));
  ASSERT_TRUE(embedded.open(QIODevice::ReadOnly));
  QFile installed(QStringLiteral(VEKDEMO_ICON));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly)) << VEKDEMO_ICON;
  EXPECT_EQ(embedded.readAll(), installed.readAll());
  // Drawn, not only named: the icon engine for SVG is there.
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(32, 32).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_NE(image.pixel(16, 16), image.pixel(0, 0)) << "the icon draws as a flat square";
  TFrmMain window;
  EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

TEST_F(CommandLineTest, AFileNameOpensTheTableAsTheOpenDialogWould) {
  struct Case {
    const char* label;
    QStringList arguments;  // after the program name
  };
  const std::vector<Case> cases = {
      {"absolute path", {table_}},
      {"name relative to the current folder", {QStringLiteral("table.vek")}},
      {"path with . and ..", {QStringLiteral("./sub/../table.vek")}},
      {"further arguments are ignored", {QStringLiteral("table.vek"), notATable_, QStringLiteral("-x")}},
  };
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
  const WindowState expected = StateAfterOpenDialog(table_);
  ASSERT_TRUE(expected.tableOpen);
  ASSERT_EQ(expected.caption, QStringLiteral("VEKDemo - %1 - 1~2 of 2").arg(table_));
  ASSERT_EQ(expected.cells, QStringList({"first", "3", "true", "second", "1", "false"}));
  ASSERT_TRUE(script_.TakeMessages().isEmpty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(QStringList{QStringLiteral("vekdemo")} + c.arguments);
    EXPECT_EQ(StateOf(*frm_), expected);
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    // The table is held open by the window until it is closed.
    EXPECT_EQ(VEKOpen(QFile::encodeName(table_).constData()), nullptr);
    frm_.reset();
  }
}

TEST_F(CommandLineTest, AFileThatCannotBeOpenedLeavesNoTableOpen) {
  struct Case {
    const char* label;
    QString argument;
    const char* reason;  // shown under "Open table failed!"
  };
  const std::vector<Case> cases = {
      {"missing file", QStringLiteral("missing.vek"), "missing.vek does not exist"},
      {"file that is not a table", notATable_, "is not a table file"},
      {"folder", dir_.path(), "is a folder, not a table file"},
      {"empty name", QString(), "the path is empty"},
  };
  Start({QStringLiteral("vekdemo")});
  const WindowState noTable = StateOf(*frm_);
  ASSERT_FALSE(noTable.tableOpen);
  ASSERT_EQ(noTable.caption, "VEKDemo");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start({QStringLiteral("vekdemo"), c.argument});
    ASSERT_EQ(script_.Details().size(), 1);
    EXPECT_TRUE(script_.Details().front().contains(QString::fromUtf8(c.reason)))
        << script_.Details().front().toStdString();
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Open table failed!"});
    EXPECT_EQ(StateOf(*frm_), noTable);
    frm_.reset();
  }
}

// A file name that is not UTF-8 (Latin-1 bytes, as in files unpacked from
// older archives) reaches the engine as the bytes it is; the caption shows
// it as well as it can be shown.
TEST_F(CommandLineTest, AFileNameInAnotherEncodingOpensTheTable) {
  const std::string folder = QFile::encodeName(dir_.path()).toStdString();
  const std::string latin1 = "caf\xE9.vek";
  ASSERT_EQ(::rename(QFile::encodeName(table_).constData(), (folder + "/" + latin1).c_str()), 0);
  for (const std::string& argument : {folder + "/" + latin1, latin1, "./" + latin1}) {
    SCOPED_TRACE(argument);
    StartWithBytes({"vekdemo", argument});
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    const WindowState state = StateOf(*frm_);
    EXPECT_TRUE(state.tableOpen);
    EXPECT_EQ(state.cells, QStringList({"first", "3", "true", "second", "1", "false"}));
    EXPECT_EQ(state.caption,
              QStringLiteral("VEKDemo - %1/caf%2.vek - 1~2 of 2").arg(dir_.path(), QChar(0xFFFD)));
    frm_.reset();
  }
}

// A modal dialog that is up when the start-up open is due (the user opened
// the About box before the window was activated, or no window manager ever
// activates it) keeps the open waiting until it has closed.
TEST_F(CommandLineTest, TheOpenWaitsUntilNoModalDialogIsOpen) {
  frm_ = std::make_unique<TFrmMain>();
  bool openUnderTheDialog = true;
  bool dialogShown = false;
  QTimer::singleShot(0, frm_.get(), [&] {
    TFrmAbout about(frm_.get());
    // Past the time after which the open no longer waits for activation.
    QTimer::singleShot(2500, &about, [&] {
      openUnderTheDialog = frm_->Table().IsOpen();
      about.accept();
    });
    dialogShown = true;
    about.exec();
  });
  StartMainWindow(*frm_, {"vekdemo", QFile::encodeName(table_).toStdString()});
  EXPECT_TRUE(WaitFor([&] { return frm_->Table().IsOpen(); }, 8000));
  EXPECT_TRUE(dialogShown);
  EXPECT_FALSE(openUnderTheDialog);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(CommandLineTest, WithoutAFileNameTheProgramStartsWithoutTable) {
  Start({QStringLiteral("vekdemo")});
  const WindowState state = StateOf(*frm_);
  EXPECT_FALSE(state.tableOpen);
  EXPECT_EQ(state.caption, "VEKDemo");
  EXPECT_TRUE(state.headers.isEmpty());
  EXPECT_EQ(state.enabled, std::vector<bool>(std::size(kControls), false));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
