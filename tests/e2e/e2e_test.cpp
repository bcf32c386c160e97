// End to end: the real vekdemo on a real X server (Xvfb with openbox),
// driven through xdotool with the keyboard and the mouse as a user would,
// and the table files read back through the engine afterwards.
//
// Keys are typed into the active window. Buttons that the road presses are
// clicked with the mouse at their places in the dialogs, or reached with
// Return when they are the default button: an access key animates its
// button's click, which would let the next keys overtake it.
//
// With VEKDEMO_SCREENSHOTS set to a folder, the road also saves a PNG of
// each window it passes (scripts/screenshots.sh).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "TableFiles.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "XSession.h"
#include "uVek.h"

namespace {

using e2e::kWaitMs;
using e2e::Poll;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// One field of a table: name and type code.
struct Field {
  std::string name;
  TFieldKind kind;
};

// One index: name and key fields (1-based field numbers).
struct Index {
  std::string name;
  std::vector<uint8_t> keys;
};

// A table as the engine holds it: definitions and every record rendered
// with FormatFieldValue, in the order of each index (0 = as added).
struct TableContents {
  std::vector<Field> fields;
  std::vector<Index> indexes;
  std::vector<std::vector<std::vector<std::string>>> orders;
};

// Reads the whole table file through the engine; false when it cannot be
// opened (for instance while the program still holds it).
bool ReadTable(const QString& path, TableContents& contents) {
  TTableRec* table = VEKOpen(QFile::encodeName(path).constData());
  if (!table) return false;
  const TFieldDefBlock& fields = *table->FieldDefs;
  const TIndexDefBlock& indexes = *table->IndexDefs;
  contents = TableContents{};
  for (int f = 0; f < fields.Count; ++f)
    contents.fields.push_back({fields.Fields[f].Name, fields.Fields[f].Kind});
  for (int i = 0; i < indexes.Count; ++i) {
    Index index{indexes.Indexes[i].Name, {}};
    for (int k = 0; k < VEK_KEYS_SIZE && indexes.Indexes[i].Keys[k] != 0; ++k)
      index.keys.push_back(indexes.Indexes[i].Keys[k]);
    contents.indexes.push_back(index);
  }
  bool ok = true;
  for (int order = 0; order <= indexes.Count && ok; ++order) {
    contents.orders.emplace_back();
    for (int position = 1; position <= table->RecordCount && ok; ++position) {
      ok = VEKGet(table, order, position, table->ReadBuffers, 0) != 0;
      std::vector<std::string> record;
      for (int f = 0; f < fields.Count && ok; ++f)
        record.push_back(FormatFieldValue(fields.Fields[f].Kind, table->ReadBuffers[f]));
      contents.orders.back().push_back(record);
    }
  }
  VEKClose(table);
  return ok;
}

// Makes a table file through the engine with records given as texts
// (booleans "true" or "false").
bool MakeTable(const QString& path, const std::vector<Field>& fields, const std::vector<Index>& indexes,
               const std::vector<std::vector<std::string>>& records) {
  std::vector<guitest::FieldSpec> fieldSpecs;
  for (const Field& f : fields) fieldSpecs.push_back({f.name, f.kind});
  std::vector<guitest::IndexSpec> indexSpecs;
  for (const Index& i : indexes) indexSpecs.push_back({i.name, i.keys});
  std::string why;
  const bool made = guitest::MakeTable(path, fieldSpecs, indexSpecs, records, &why);
  if (!made) ADD_FAILURE() << why;
  return made;
}

bool operator==(const Field& a, const Field& b) { return a.name == b.name && a.kind == b.kind; }
bool operator==(const Index& a, const Index& b) { return a.name == b.name && a.keys == b.keys; }
void PrintTo(const Field& f, std::ostream* os) { *os << f.name << ':' << int{f.kind}; }
void PrintTo(const Index& i, std::ostream* os) {
  *os << i.name << '(';
  for (uint8_t k : i.keys) *os << ' ' << int{k};
  *os << " )";
}

// Places of the controls that the road clicks, in their windows' client
// areas (the dialogs have fixed layouts).
const QPoint kFieldDefAdd{357, 268};
const QPoint kFieldDefOk{164, 308};
const QPoint kIndexDefAdd{389, 268};
const QPoint kIndexDefChoose{225, 324};  // "&<"
const QPoint kIndexDefClear{225, 452};   // "&clear"
const QPoint kIndexDefOk{168, 492};
// The page bar: 38 high along the bottom of the main window; the centres of
// its controls, x from the left and y from the bottom of the client area.
constexpr int kPageBarY = 20;
const int kFirstPageX = 45, kNextPageX = 349, kLastPageX = 429, kPageBoxX = 228;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QStringList missing = e2e::XSession::MissingTools();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.join(", ").toStdString();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(x_.Start(dir_.filePath("x")));
    shots_ = qEnvironmentVariable("VEKDEMO_SCREENSHOTS");
  }

  void TearDown() override { program_.Stop(); }

  AssertionResult Failure(const std::string& what) const {
    return AssertionFailure() << what << x_.Describe();
  }

  // Starts vekdemo with these arguments in the test's folder and waits for
  // its main window, captioned as expected, to be on screen.
  AssertionResult StartProgram(const QStringList& arguments, const QString& caption) {
    return StartProgram(arguments, caption, {});
  }

  // The same, with `beforeExec` run in the new process before it becomes
  // vekdemo (to set its limits).
  AssertionResult StartProgram(const QStringList& arguments, const QString& caption,
                               const std::function<void()>& beforeExec) {
    if (beforeExec) program_.process.setChildProcessModifier(beforeExec);
    program_.process.setProcessEnvironment(x_.Environment());
    program_.process.setWorkingDirectory(dir_.path());
    program_.process.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.process.start(QStringLiteral(VEKDEMO_EXE), arguments);
    if (!program_.process.waitForStarted(kWaitMs)) return AssertionFailure() << "vekdemo did not start";
    pid_ = program_.process.processId();
    if (!Poll([&] {
          // A message box may be up as soon as the window: the main window
          // is the normal one.
          for (const QString& window : x_.Windows(pid_, "^VEKDemo"))
            if (x_.WindowType(window) == "NORMAL") main_ = window;
          return !main_.isEmpty() || program_.process.state() == QProcess::NotRunning;
        }) ||
        main_.isEmpty())
      return Failure("no main window of vekdemo appeared");
    return WaitCaption(caption);
  }

  // Waits until the main window's caption is the expected one.
  AssertionResult WaitCaption(const QString& expected) {
    QString caption;
    if (Poll([&] { return (caption = x_.Name(main_)) == expected; })) return AssertionSuccess();
    return Failure("main window caption \"" + caption.toStdString() + "\", expected \"" +
                   expected.toStdString() + "\"");
  }

  // Waits for a window of the program named as given, other than the main
  // window, and makes it the active window.
  AssertionResult WaitWindow(const QString& nameRegex, QString& window) {
    window.clear();
    Poll([&] {
      for (const QString& found : x_.Windows(pid_, nameRegex))
        if (found != main_) window = found;
      return !window.isEmpty();
    });
    if (window.isEmpty()) return Failure("no window \"" + nameRegex.toStdString() + "\" appeared");
    if (!x_.Activate(window))
      return Failure("window \"" + nameRegex.toStdString() + "\" cannot be activated");
    return AssertionSuccess();
  }

  // Waits until the window is no longer on screen.
  AssertionResult WaitGone(const QString& window) {
    if (Poll([&] { return !x_.Windows(pid_, ".*").contains(window); })) return AssertionSuccess();
    return Failure("window " + window.toStdString() + " \"" + x_.Name(window).toStdString() +
                   "\" stays open");
  }

  // Presses keys (xdotool key names) in the active window.
  AssertionResult Keys(const QStringList& keys) {
    if (x_.Xdo(QStringList{"key", "--clearmodifiers", "--delay", "30"} + keys)) return AssertionSuccess();
    return Failure("xdotool key " + keys.join(' ').toStdString() + " failed");
  }

  // Types text into the active window.
  AssertionResult Type(const QString& text) {
    if (x_.Xdo({"type", "--clearmodifiers", "--delay", "30", "--", text})) return AssertionSuccess();
    return Failure("xdotool type " + text.toStdString() + " failed");
  }

  // Clicks at a place of the window's client area.
  AssertionResult Click(const QString& window, QPoint place) {
    const QRect client = x_.ClientRect(window);
    if (!client.isValid()) return Failure("window " + window.toStdString() + " has no place on screen");
    const QPoint at = client.topLeft() + place;
    // Without --sync, which waits for a move and so hangs when the pointer
    // is there already; the server handles the move before the click.
    if (x_.Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}))
      return AssertionSuccess();
    return Failure("xdotool click failed");
  }

  // Clicks a control of the page bar.
  AssertionResult ClickPageBar(int x) {
    const QRect client = x_.ClientRect(main_);
    return Click(main_, QPoint(x, client.height() - kPageBarY));
  }

  // Opens a menu of the main window with its access key and chooses an
  // item with its access key.
  AssertionResult Menu(const QString& menuKey, const QString& itemKey) {
    if (!x_.Activate(main_)) return Failure("the main window cannot be activated");
    const int before = static_cast<int>(x_.Windows(pid_, ".*").size());
    if (AssertionResult r = Keys({"alt+" + menuKey}); !r) return r;
    // The menu is a window of its own.
    if (!Poll([&] { return x_.Windows(pid_, ".*").size() > before; }))
      return Failure("the menu alt+" + menuKey.toStdString() + " did not open");
    return Keys({itemKey});
  }

  // Saves the window with its frame as <name>.png in the screenshot folder,
  // when there is one.
  void Shot(const QString& window, const QString& name) {
    if (shots_.isEmpty()) return;
    // Let the window finish painting what the last keys changed.
    QThread::msleep(300);
    const QString png = QDir(shots_).absoluteFilePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(x_.Grab(png, x_.FrameRect(window))) << png.toStdString();
  }

  // Waits for the program to end by itself, with exit code 0.
  AssertionResult WaitExit() {
    if (!program_.process.waitForFinished(kWaitMs)) return Failure("vekdemo did not end");
    if (program_.process.exitStatus() != QProcess::NormalExit || program_.process.exitCode() != 0)
      return AssertionFailure() << "vekdemo ended with status " << program_.process.exitStatus() << ", code "
                                << program_.process.exitCode();
    return AssertionSuccess();
  }

  // A short folder name: the captions show the table's full path.
  QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/vek-XXXXXX")};
  e2e::XSession x_;
  e2e::Child program_;
  qint64 pid_ = 0;
  QString main_;
  QString shots_;
};

// Keys that choose row `row` (from 0) of a focused list or item of a
// focused drop-down list: End and Home select the first row whatever was
// current before; Down moves on from there.
QStringList ChooseRow(int row) {
  QStringList keys{"End", "Home"};
  for (int i = 0; i < row; ++i) keys << "Down";
  return keys;
}

// The fields of the new table: one of each type, in type code order.
const std::vector<Field> kFields = {
    {"Name", fkString}, {"Grade", fkChar},   {"Small", fkShort},  {"Count", fkLong},
    {"Big", fkInt64},   {"Level", fkByte},   {"Port", fkWord},    {"Flags", fkLongWord},
    {"Huge", fkUInt64}, {"Ratio", fkSingle}, {"Price", fkDouble}, {"Active", fkBoolean},
};
const std::vector<Index> kIndexes = {{"ByName", {1}}, {"ByPrice", {11, 1}}};

// What the add-record dialog is given: (field number from 0, text) in the
// order typed. The entry buffers keep their values from one record to the
// next, so later records set only some fields.
using Entry = std::vector<std::pair<int, QString>>;
const std::vector<Entry> kEntries = {
    {{0, "Widget"},
     {1, "A"},
     {2, "-12"},
     {3, "40000"},
     {4, "-9000000000"},
     {5, "300"},  // a byte keeps the low 8 bits: 44
     {6, "65535"},
     {7, "-1"},  // a longword keeps all 32 bits: 4294967295
     {8, "123456789012"},
     {9, "0.5"},
     {10, "19.99"},
     {11, "true"}},
    {{0, "Gadget"}, {10, "4.5"}, {11, "false"}, {3, "7"}},
    {{0, "Doohickey"}, {1, "z"}, {5, "8"}, {10, "12.25"}},
};
// The two records left at the end, as the engine renders them.
const std::vector<std::string> kWidgetRow = {"Widget",       "A",   "-12",   "40000",
                                             "-9000000000",  "44",  "65535", "4294967295",
                                             "123456789012", "0.5", "19.99", "true"};
const std::vector<std::string> kDoohickeyRow = {"Doohickey",    "z",   "-12",   "7",
                                                "-9000000000",  "8",   "65535", "4294967295",
                                                "123456789012", "0.5", "12.25", "false"};

TEST_F(EndToEndTest, CreateOpenAddChooseIndexDeleteAndClose) {
  const QString table = dir_.filePath("shop.vek");
  ASSERT_TRUE(StartProgram({}, "VEKDemo"));

  // "&Create table...": the field dialog, the index dialog, the save dialog.
  ASSERT_TRUE(Menu("f", "c"));
  QString fieldDef;
  ASSERT_TRUE(WaitWindow("^Field definition$", fieldDef));
  for (const Field& field : kFields) {
    SCOPED_TRACE(field.name);
    ASSERT_TRUE(Keys({"alt+n"}));  // the name box, its text selected
    ASSERT_TRUE(Type(QString::fromStdString(field.name)));
    ASSERT_TRUE(Keys(QStringList{"alt+t"} + ChooseRow(field.kind - 1)));
    ASSERT_TRUE(Click(fieldDef, kFieldDefAdd));
  }
  Shot(fieldDef, "field-definition");
  ASSERT_TRUE(Click(fieldDef, kFieldDefOk));
  ASSERT_TRUE(WaitGone(fieldDef));

  QString indexDef;
  ASSERT_TRUE(WaitWindow("^Index definition$", indexDef));
  // ByName: Name.
  ASSERT_TRUE(Keys({"alt+n"}));
  ASSERT_TRUE(Type("ByName"));
  ASSERT_TRUE(Keys(QStringList{"alt+f"} + ChooseRow(0)));
  ASSERT_TRUE(Click(indexDef, kIndexDefChoose));
  ASSERT_TRUE(Click(indexDef, kIndexDefAdd));
  // ByPrice: Price, then Name. A new name leaves the fields of the index
  // shown as a scratch list: cleared first.
  ASSERT_TRUE(Keys({"alt+n"}));
  ASSERT_TRUE(Type("ByPrice"));
  ASSERT_TRUE(Click(indexDef, kIndexDefClear));
  ASSERT_TRUE(Keys(QStringList{"alt+f"} + ChooseRow(10)));
  ASSERT_TRUE(Click(indexDef, kIndexDefChoose));
  ASSERT_TRUE(Keys(QStringList{"alt+f"} + ChooseRow(0)));
  ASSERT_TRUE(Click(indexDef, kIndexDefChoose));
  ASSERT_TRUE(Click(indexDef, kIndexDefAdd));
  Shot(indexDef, "index-definition");
  ASSERT_TRUE(Click(indexDef, kIndexDefOk));
  ASSERT_TRUE(WaitGone(indexDef));

  // Qt's own save dialog: the path typed into its file name box.
  QString save;
  ASSERT_TRUE(WaitWindow("^Save As$", save));
  ASSERT_TRUE(Type(table));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(save));
  QString message;
  ASSERT_TRUE(WaitWindow("^VEKDemo$", message));  // "Create table successed!"
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(message));
  ASSERT_TRUE(WaitCaption("VEKDemo")) << "creating a table does not open it";

  TableContents contents;
  ASSERT_TRUE(ReadTable(table, contents)) << "the new table cannot be opened through the engine";
  EXPECT_EQ(contents.fields, kFields);
  EXPECT_EQ(contents.indexes, kIndexes);
  EXPECT_EQ(contents.orders, std::vector<std::vector<std::vector<std::string>>>(3));

  // "&Open table..." through Qt's own open dialog.
  ASSERT_TRUE(Menu("f", "o"));
  QString open;
  ASSERT_TRUE(WaitWindow("^Open$", open));
  ASSERT_TRUE(Type(table));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(open));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 0 records"));

  // "&Add record..." three times.
  for (std::size_t r = 0; r < kEntries.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    ASSERT_TRUE(Menu("r", "a"));
    QString addRec;
    ASSERT_TRUE(WaitWindow("^Add record$", addRec));
    for (const auto& [field, text] : kEntries[r]) {
      ASSERT_TRUE(Keys(QStringList{"alt+f"} + ChooseRow(field)));
      ASSERT_TRUE(Keys({"alt+v"}));  // the value box, its text selected, or the true/false list
      if (kFields[field].kind == fkBoolean)
        ASSERT_TRUE(Keys(ChooseRow(text == "true" ? 0 : 1)));
      else
        ASSERT_TRUE(Type(text));
    }
    if (r == 1) Shot(addRec, "add-record");
    ASSERT_TRUE(Keys({"Return"}));  // OK
    ASSERT_TRUE(WaitGone(addRec));
    ASSERT_TRUE(WaitCaption(QStringLiteral("VEKDemo - %1 - 1~%2 of %2").arg(table).arg(r + 1)));
  }
  Shot(main_, "main-window-all-types");

  // "&Index...": ByPrice orders the list by price: Gadget, Doohickey, Widget.
  ASSERT_TRUE(Menu("r", "i"));
  QString index;
  ASSERT_TRUE(WaitWindow("^Index$", index));
  ASSERT_TRUE(Keys(QStringList{"alt+i"} + ChooseRow(2)));
  Shot(index, "index");
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(index));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 1~3 of 3"));

  // "&Delete record" on the first row: the cheapest record, Gadget. The
  // mouse puts the focus into the list (below its rows), the keyboard
  // selects the first row.
  const QRect client = x_.ClientRect(main_);
  ASSERT_TRUE(Click(main_, QPoint(client.width() / 2, client.height() - 38 - 40)));
  // Down and Up end on the first row, selected, wherever the focus put the
  // current row (Ctrl with Home, End and the page keys turns pages).
  ASSERT_TRUE(Keys({"Down", "Up"}));
  ASSERT_TRUE(Menu("r", "d"));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 1~2 of 2"));

  // "&About...".
  ASSERT_TRUE(Menu("h", "a"));
  QString about;
  ASSERT_TRUE(WaitWindow("^About$", about));
  Shot(about, "about");
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(about));

  // "C&lose table", then "E&xit".
  ASSERT_TRUE(Menu("f", "l"));
  ASSERT_TRUE(WaitCaption("VEKDemo"));
  ASSERT_TRUE(Menu("f", "x"));
  ASSERT_TRUE(WaitExit());

  // The file holds the two records left, typed as entered and ordered by
  // each index.
  ASSERT_TRUE(ReadTable(table, contents))
      << "the table cannot be opened through the engine after the program";
  EXPECT_EQ(contents.fields, kFields);
  EXPECT_EQ(contents.indexes, kIndexes);
  ASSERT_EQ(contents.orders.size(), 3u);
  EXPECT_EQ(contents.orders[0], (std::vector<std::vector<std::string>>{kWidgetRow, kDoohickeyRow}));
  EXPECT_EQ(contents.orders[1], (std::vector<std::vector<std::string>>{kDoohickeyRow, kWidgetRow}));
  EXPECT_EQ(contents.orders[2], (std::vector<std::vector<std::string>>{kDoohickeyRow, kWidgetRow}));
}

// A table of 250 records made through the engine, opened from the command
// line with a name relative to the working folder, paged with the mouse and
// the page box, and closed through the window manager with the table open.
TEST_F(EndToEndTest, OpenFromTheCommandLinePageAndCloseTheWindow) {
  const std::vector<Field> fields = {
      {"Id", fkLong}, {"Item", fkString}, {"Price", fkDouble}, {"InStock", fkBoolean}};
  const char* const items[] = {"Bolt", "Nut", "Screw", "Washer", "Hinge", "Bracket", "Spring", "Gear"};
  std::vector<std::vector<std::string>> records;
  for (int id = 1; id <= 250; ++id)
    records.push_back({std::to_string(id), std::string(items[id % 8]) + " M" + std::to_string(id % 13 + 2),
                       std::to_string(id % 40) + "." + std::to_string(id % 9) + "5",
                       id % 3 != 0 ? "true" : "false"});
  const QString table = dir_.filePath("parts.vek");
  ASSERT_TRUE(MakeTable(table, fields, {{"ByItem", {2}}}, records));

  ASSERT_TRUE(StartProgram({"parts.vek"}, "VEKDemo - " + table + " - 1~100 of 250"));
  ASSERT_TRUE(ClickPageBar(kNextPageX));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 101~200 of 250"));
  Shot(main_, "main-window");
  ASSERT_TRUE(ClickPageBar(kLastPageX));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 201~250 of 250"));
  // A page number typed into the page box, with Enter.
  ASSERT_TRUE(ClickPageBar(kPageBoxX));
  ASSERT_TRUE(Keys({"ctrl+a"}));
  ASSERT_TRUE(Type("2"));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 101~200 of 250"));
  ASSERT_TRUE(ClickPageBar(kFirstPageX));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 1~100 of 250"));

  // The window manager closes the window: the program closes the table and
  // ends.
  ASSERT_TRUE(x_.Activate(main_));
  ASSERT_TRUE(Keys({"alt+F4"}));
  ASSERT_TRUE(WaitExit());
  TableContents contents;
  ASSERT_TRUE(ReadTable(table, contents)) << "the program left the table locked";
  ASSERT_EQ(contents.orders.size(), 2u);
  EXPECT_EQ(contents.orders[0], records);
}

// "I&mport records..." of a small CSV file through Qt's own open dialog, the
// preview (every field matched by name) and its progress; then "E&xport
// records..." of the table through Qt's own save dialog.
TEST_F(EndToEndTest, ImportAndExportRecordsThroughTheirDialogs) {
  const std::vector<Field> fields = {{"Name", fkString}, {"Qty", fkLong}, {"Price", fkDouble}};
  const QString table = dir_.filePath("stock.vek");
  ASSERT_TRUE(MakeTable(table, fields, {{"ByName", {1}}}, {{"Anchor", "1", "0.5"}}));
  const QString csv = dir_.filePath("stock.csv");
  {
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,qty,price\nWidget,3,1.5\n\"Gadget, large\",7,2.25\n");
  }
  ASSERT_TRUE(StartProgram({"stock.vek"}, "VEKDemo - " + table + " - 1~1 of 1"));

  ASSERT_TRUE(Menu("r", "m"));
  QString open;
  ASSERT_TRUE(WaitWindow("^Open$", open));
  ASSERT_TRUE(Type(csv));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(open));
  QString preview;
  ASSERT_TRUE(WaitWindow("^Import records$", preview));
  Shot(preview, "import-records");
  ASSERT_TRUE(Keys({"Return"}));  // OK
  ASSERT_TRUE(WaitGone(preview));
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 1~3 of 3"));

  const QString exported = dir_.filePath("out.csv");
  ASSERT_TRUE(Menu("r", "x"));
  QString save;
  ASSERT_TRUE(WaitWindow("^Save As$", save));
  ASSERT_TRUE(Type(exported));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(save));
  ASSERT_TRUE(Poll([&] { return QFileInfo::exists(exported); })) << x_.Describe();

  ASSERT_TRUE(Menu("f", "x"));
  ASSERT_TRUE(WaitExit());
  const std::vector<std::vector<std::string>> records = {
      {"Anchor", "1", "0.5"}, {"Widget", "3", "1.5"}, {"Gadget, large", "7", "2.25"}};
  TableContents contents;
  ASSERT_TRUE(ReadTable(table, contents));
  ASSERT_EQ(contents.orders.size(), 2u);
  EXPECT_EQ(contents.orders[0], records);
  QFile out(exported);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll().toStdString(),
            "Name,Qty,Price\nAnchor,1,0.5\nWidget,3,1.5\n\"Gadget, large\",7,2.25\n");
}

// `vekdemo FILE` with a file that is not a table: the message stands over
// the main window, which stays without a table.
TEST_F(EndToEndTest, AFileThatIsNotATableIsReportedOverTheMainWindow) {
  QFile notes(dir_.filePath("notes.vek"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a table\n");
  notes.close();

  ASSERT_TRUE(StartProgram({"notes.vek"}, "VEKDemo"));
  QString message;
  ASSERT_TRUE(WaitWindow("^VEKDemo$", message));  // "Open table failed!"
  EXPECT_EQ(x_.WindowType(message), "DIALOG");
  EXPECT_EQ(x_.TransientFor(message), main_) << "the message box stands over no window of the program";
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(message));
  ASSERT_TRUE(WaitCaption("VEKDemo"));
  ASSERT_TRUE(Menu("f", "x"));
  ASSERT_TRUE(WaitExit());
}

// Under a file-size limit (ulimit -f, as a shell or a service manager may
// set it) a write beyond the limit fails: the program reports it and goes
// on, the table stays as it was, and a failed create leaves no file behind.
// The limit is set in the new process with SIGXFSZ at its default, which
// would end the program, so that only the program's own handling can keep
// it alive.
TEST_F(EndToEndTest, UnderAFileSizeLimitAFailedWriteIsReportedAndTheProgramGoesOn) {
  const QString table = dir_.filePath("small.vek");
  const std::vector<std::vector<std::string>> records = {{"one", "1"}};
  ASSERT_TRUE(MakeTable(table, {{"Name", fkString}, {"Count", fkLong}}, {}, records));
  ASSERT_TRUE(StartProgram({"small.vek"}, "VEKDemo - " + table + " - 1~1 of 1", [] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1024, 1024};  // less than one page of a table file
    setrlimit(RLIMIT_FSIZE, &limit);
  }));

  // "&Add record..." and OK: the add cannot be written.
  ASSERT_TRUE(Menu("r", "a"));
  QString addRec;
  ASSERT_TRUE(WaitWindow("^Add record$", addRec));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(addRec));
  QString message;
  ASSERT_TRUE(WaitWindow("^VEKDemo$", message)) << "no message: the program ended";  // "Add record failed!"
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(message));
  ASSERT_EQ(program_.process.state(), QProcess::Running);
  ASSERT_TRUE(WaitCaption("VEKDemo - " + table + " - 1~1 of 1"));

  // "&Create table..." with one field and no index: the new file cannot be
  // written.
  ASSERT_TRUE(Menu("f", "c"));
  QString fieldDef;
  ASSERT_TRUE(WaitWindow("^Field definition$", fieldDef));
  ASSERT_TRUE(Keys({"alt+n"}));
  ASSERT_TRUE(Type("Name"));
  ASSERT_TRUE(Keys(QStringList{"alt+t"} + ChooseRow(0)));
  ASSERT_TRUE(Click(fieldDef, kFieldDefAdd));
  ASSERT_TRUE(Click(fieldDef, kFieldDefOk));
  ASSERT_TRUE(WaitGone(fieldDef));
  QString indexDef;
  ASSERT_TRUE(WaitWindow("^Index definition$", indexDef));
  ASSERT_TRUE(Click(indexDef, kIndexDefOk));
  ASSERT_TRUE(WaitGone(indexDef));
  QString save;
  ASSERT_TRUE(WaitWindow("^Save As$", save));
  ASSERT_TRUE(Type(dir_.filePath("new.vek")));
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(save));
  ASSERT_TRUE(WaitWindow("^VEKDemo$", message)) << "no message: the program ended";  // "Create table failed!"
  ASSERT_TRUE(Keys({"Return"}));
  ASSERT_TRUE(WaitGone(message));
  ASSERT_EQ(program_.process.state(), QProcess::Running);

  ASSERT_TRUE(Menu("f", "x"));
  ASSERT_TRUE(WaitExit());
  // Nothing was left beside the tables, and the table holds what it held.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"small.vek"});
  TableContents contents;
  ASSERT_TRUE(ReadTable(table, contents));
  ASSERT_EQ(contents.orders.size(), 1u);
  EXPECT_EQ(contents.orders[0], records);
}

}  // namespace

int main(int argc, char** argv) {
  // QProcess wants an application object; this one shows nothing.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
