// The main window: its two states, opening and closing tables, the record
// pages and the page bar, deleting records, and quitting. Driven as a user
// would, with table files made through the engine.
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "MainWindowFixture.h"
#include "uMain.h"

namespace {

using namespace guitest;

// The fixture tables: Id (long) is the record's place in the order added,
// Name (string) falls as Id rises, so the index ByName lists the records
// backwards.
const std::vector<FieldSpec> kFields = {{"Id", fkLong}, {"Name", fkString}};
// The 2 is a field number counted from 1, so the key is Name, the second entry of kFields. In the
// tests CurIndex 0 is the order added and CurIndex 1 is this index.
const std::vector<IndexSpec> kIndexes = {{"ByName", {2}}};

// NameOf(1) is "Zoë 999" and NameOf(250) is "Zoë 750". The names fall in text order only while the
// number keeps three digits, that is up to id 900; "Zoë 99" for id 901 would sort after "Zoë 100".
// The ë puts a non-ASCII letter into every row.
QString NameOf(int id) { return QStringLiteral("Zoë %1").arg(1000 - id); }

// Ids of the records in the order of index 0 or 1 of a fixture table.
std::vector<int> OrderOf(int records, int index) {
  // For 250 records, index 0 gives 1, 2, ... 250 and index 1 gives 250, 249, ... 1. Zero records
  // give an empty list.
  std::vector<int> ids;
  for (int i = 1; i <= records; ++i) ids.push_back(index == 0 ? i : records + 1 - i);
  return ids;
}

// Template table files, made once per test program and copied for each test
// (the tests change them).
QString TemplateTable(int records) {
  // Both statics live until the program ends, so the template files outlast the tests that copy
  // them; the folder is then removed with its contents.
  static QTemporaryDir dir;
  static std::map<int, QString> made;
  auto found = made.find(records);
  if (found != made.end()) return found->second;
  const QString path = dir.filePath(QStringLiteral("template-%1.vek").arg(records));
  std::vector<RecordTexts> rows;
  for (int id = 1; id <= records; ++id) rows.push_back({std::to_string(id), NameOf(id).toStdString()});
  std::string why;
  // The function returns a value, so it cannot use ASSERT_TRUE: it records the failure and returns
  // an empty path. Nothing is entered in the map, so a later call for the same size tries again.
  if (!MakeTable(path, kFields, kIndexes, rows, &why)) {
    ADD_FAILURE() << why;
    return QString();
  }
  made[records] = path;
  return path;
}

// The position that VEKGet refuses in ReadFailsAt, 0 for none.
int32_t g_failingPosition = 0;

// Goes into TRecordCalls::Get in place of VEKGet, so its signature has to match. A plain function
// pointer carries no state, hence the global position. Result 0 means failure; every other
// position is read by the engine as usual. Positions count from 1, which leaves 0 free to mean
// none.
uint8_t ReadFailsAt(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  if (position == g_failingPosition) return 0;
  return VEKGet(table, index, position, buffers, reserved);
}

// Goes into TRecordCalls::Del. It reports failure without touching the table, so the record count
// and the rows must come out unchanged.
uint8_t DeleteFails(TTableRec*, int32_t, int32_t) { return 0; }

// Whether the file can be opened through the engine now, that is whether no
// one (the main window) holds it open.
bool EngineCanOpen(const QString& path) {
  // The engine refuses a table that is already held, which is what makes this probe work. The
  // probe has to close what it opened, or it would itself hold the table against the next open.
  TTableRec* table = VEKOpen(QFile::encodeName(path).constData());
  if (!table) return false;
  VEKClose(table);
  return true;
}

// Tests act through Open, TypePage, ClickRow and DeleteSelected, which send keys and mouse clicks,
// and then compare the window with the Expect helpers. The window frm_, the dialog answers and
// messages in script_, and the folder dir_ come from the base fixture.
class MainWindowTest : public MainWindowFixture {
 protected:
  // The "%1" in the folder name shows up any caption code that runs arg() over text already
  // holding the path, as the path itself would then be altered. The closing XXXXXX is the part
  // replaced to make the name unique.
  MainWindowTest() : MainWindowFixture(QDir::tempPath() + QStringLiteral("/vekdemo gui %1 ä-XXXXXX")) {}

  void TearDown() override {
    MainWindowFixture::TearDown();
    // Covers a test that left early on a failed ASSERT, before its own reset; otherwise the
    // refused position would carry over into the next test.
    g_failingPosition = 0;
  }

  // A fresh copy of the fixture table with this many records, in a folder
  // whose name holds "%1" and non-ASCII letters (the captions show it).
  QString TableWith(int records) {
    const QString source = TemplateTable(records);
    const QString path = dir_.filePath(QStringLiteral("table %1.vek").arg(++copies_));
    // The counter gives each copy its own name, "table 1.vek", "table 2.vek" and so on, as
    // QFile::copy does not overwrite. If the template could not be made, the source is empty and
    // the copy is reported here too.
    EXPECT_TRUE(QFile::copy(source, path)) << path.toStdString();
    return path;
  }

  // "&Open table..." answered with the path.
  void Open(const QString& path) {
    // The answer is queued first, because the menu command asks for the file while it runs.
    script_.AnswerFile(path);
    // A failed ASSERT leaves just this helper, not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
  }

  QAction* Action(const char* name) { return Find<QAction>(frm_.get(), name); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(frm_.get(), name); }
  QLineEdit* PageBox() { return Find<QLineEdit>(frm_.get(), "Edit1"); }
  QTableWidget* List() { return Find<QTableWidget>(frm_.get(), "ListView1"); }

  // Whether the control (menu action or widget) is enabled.
  bool Enabled(const char* name) {
    // Actions are looked up before widgets, so one list of names can mix menu items, buttons and
    // the page box. A name found as neither fails the test and counts as disabled.
    if (QAction* action = Action(name)) return action->isEnabled();
    QWidget* widget = Find<QWidget>(frm_.get(), name);
    EXPECT_NE(widget, nullptr) << name;
    return widget && widget->isEnabled();
  }

  // The checks are not fatal, so one run reports every control in the wrong state, each by its
  // name.
  void ExpectEnabledStates(const std::vector<std::pair<const char*, bool>>& states) {
    for (const auto& [name, enabled] : states) EXPECT_EQ(Enabled(name), enabled) << name;
  }

  // The same state is expected at the start, after closing and after a failed open, so index and
  // page must be back at 0 and 1 and the box at "1". Unlike with an empty table, the page box and
  // "&Go!" are off here as well.
  void ExpectNoTableState() {
    EXPECT_EQ(frm_->Table().CurTable(), nullptr);
    EXPECT_EQ(frm_->Table().FieldValues().Data(), nullptr);
    EXPECT_EQ(frm_->windowTitle(), "VEKDemo");
    EXPECT_EQ(List()->columnCount(), 0);
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_EQ(PageBox()->text(), "1");
    EXPECT_EQ(frm_->Table().CurIndex(), 0);
    EXPECT_EQ(frm_->Table().CurPage(), 1);
    ExpectEnabledStates({{"Createtable1", true},
                         {"Changetable1", false},
                         {"Opentable1", true},
                         {"Closetable1", false},
                         {"Exit1", true},
                         {"Records1", false},
                         {"About1", true},
                         {"Edit1", false},
                         {"Button1", false},
                         {"Button2", false},
                         {"Button3", false},
                         {"Button4", false},
                         {"Button5", false}});
  }

  // Types into the page box as a user does: focus it, select all, type.
  void TypePage(const QString& text) {
    QTest::mouseClick(PageBox(), Qt::LeftButton);
    QTest::keyClick(PageBox(), Qt::Key_A, Qt::ControlModifier);
    // Typing would replace the selection by itself, but for an empty text no key follows; without
    // Backspace the old number would stay in the box.
    QTest::keyClick(PageBox(), Qt::Key_Backspace);
    QTest::keyClicks(PageBox(), text);
    // The box has to take letters, blanks and a minus sign as typed. If it filtered keys, the
    // tests of refused pages would be run on some other text.
    ASSERT_EQ(PageBox()->text(), text);
  }

  void TypePageAndEnter(const QString& text) {
    TypePage(text);
    QTest::keyClick(PageBox(), Qt::Key_Return);
  }

  // Clicks the row, scrolling it into view first.
  void ClickRow(int row) {
    QTableWidgetItem* item = List()->item(row, 0);
    ASSERT_NE(item, nullptr) << "row " << row;
    // Scrolling comes before the rectangle is asked for: visualItemRect is in viewport
    // coordinates, so it changes with the scroll position, and a click outside the viewport would
    // hit no row.
    List()->scrollToItem(item);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(item).center());
  }

  // "&Delete record" from the "&Records" menu.
  void DeleteSelected() { ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D)); }

  QString PageCaption(const QString& path, int first, int last, int count) {
    // arg() binds tighter than +, so it fills in the last literal only. A "%1" inside the path
    // therefore stays as it is, as the window's caption must keep it too.
    return QStringLiteral("VEKDemo - ") + path +
           QStringLiteral(" - %1~%2 of %3").arg(first).arg(last).arg(count);
  }

  // The caption when there is no row to give a range for: an empty table, or a page whose first
  // record could not be read.
  QString RecordsCaption(const QString& path, int count) {
    return QStringLiteral("VEKDemo - ") + path + QStringLiteral(" - %1 records").arg(count);
  }

  // The rows show exactly these records, in this order.
  void ExpectRows(const std::vector<int>& ids) {
    // The count is checked first and fatally, because the loop uses the row number as an index
    // into ids.
    ASSERT_EQ(List()->rowCount(), static_cast<int>(ids.size()));
    for (int row = 0; row < List()->rowCount(); ++row) {
      ASSERT_NE(List()->item(row, 0), nullptr) << "row " << row;
      ASSERT_NE(List()->item(row, 1), nullptr) << "row " << row;
      EXPECT_EQ(List()->item(row, 0)->text(), QString::number(ids[row])) << "row " << row;
      EXPECT_EQ(List()->item(row, 1)->text(), NameOf(ids[row])) << "row " << row;
    }
  }

  // The page of `order` that starts at position first shows, with its
  // caption, box, page buttons, no selection and "&Delete record" disabled.
  void ExpectPage(const QString& path, const std::vector<int>& order, int page) {
    // Page 3 of 250 records gives first 201 and last min(300, 250) = 250, so the rows are elements
    // 200 to 249 of order. The page must exist, and order must not be empty: with no records this
    // would ask for the caption "1~0 of 0", so the tests check an empty table separately.
    const int count = static_cast<int>(order.size());
    const int first = (page - 1) * 100 + 1;
    const int last = std::min(page * 100, count);
    EXPECT_EQ(frm_->Table().CurPage(), page);
    EXPECT_EQ(PageBox()->text(), QString::number(page));
    EXPECT_EQ(frm_->windowTitle(), PageCaption(path, first, last, count));
    ExpectRows(std::vector<int>(order.begin() + first - 1, order.begin() + last));
    // Whether there is a next page is decided by last < count. With exactly 100 records last is
    // 100, so "&Next page" and "&Last page" are off, while 101 records turn them on.
    ExpectEnabledStates({{"Button1", page > 1},
                         {"Button2", page > 1},
                         {"Button3", last < count},
                         {"Button4", last < count},
                         {"Button5", true},
                         {"Edit1", true},
                         {"Deleterecord1", false}});
    EXPECT_TRUE(List()->selectionModel()->selectedIndexes().isEmpty());
  }

  // Starts at 0 in each test, since googletest builds a new fixture object, and with it a new
  // folder, for every test.
  int copies_ = 0;
};

TEST_F(MainWindowTest, StartsWithoutTableAtItsOuterSize) {
  EXPECT_EQ(frm_->objectName(), "FrmMain");
  EXPECT_EQ(frm_->frameGeometry().size(), QSize(544, 375));
  ExpectNoTableState();
  // The "&Records" menu is disabled as a whole: its access key opens nothing.
  QTest::keyClick(frm_.get(), Qt::Key_R, Qt::AltModifier);
  // A check that nothing opens needs time for it to open: the wait runs the event loop, so a popup
  // that was on its way would be up by now.
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, MenuBarHoldsTheCommandsWithTheirNamesAndAccessKeys) {
  struct Item {
    const char* name;
    const char* text;  // empty for a separator
  };
  const std::vector<std::pair<const char*, std::vector<Item>>> menus = {
      {"&File",
       {{"Createtable1", "&Create table..."},
        {"Changetable1", "C&hange table..."},
        {"Opentable1", "&Open table..."},
        {"Recenttables1", "Recen&t tables"},
        {"Closetable1", "C&lose table"},
        {"N1", ""},
        {"Exit1", "E&xit"}}},
      {"&Records",
       {{"Addrecord1", "&Add record..."},
        {"Deleterecord1", "&Delete record"},
        {"Editrecord1", "&Edit record..."},
        {"Find1", "&Find..."},
        {"Gotothelastaddedrecord1", "&Go to the last added record"},
        {"Filter1", "Fil&ter..."},
        {"Clearfilter1", "C&lear filter"},
        {"N2", ""},
        {"Index1", "&Index..."},
        {"N3", ""},
        {"Importrecords1", "I&mport records..."},
        {"Exportrecords1", "E&xport records..."},
        {"N4", ""},
        {"Copyrecords1", "&Copy records"},
        {"Pasterecords1", "&Paste records"}}},
      {"&Help", {{"About1", "&About..."}}},
  };
  const QList<QAction*> bar = frm_->menuBar()->actions();
  ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
  for (std::size_t m = 0; m < menus.size(); ++m) {
    EXPECT_EQ(bar[m]->text(), menus[m].first);
    ASSERT_NE(bar[m]->menu(), nullptr);
    const QList<QAction*> items = bar[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].second.size())) << menus[m].first;
    for (qsizetype i = 0; i < items.size(); ++i) {
      const Item& expected = menus[m].second[static_cast<std::size_t>(i)];
      EXPECT_EQ(items[i]->objectName(), expected.name);
      EXPECT_EQ(items[i]->isSeparator(), *expected.text == '\0') << expected.name;
      if (*expected.text) {
        EXPECT_EQ(items[i]->text(), expected.text);
      }
    }
  }
  EXPECT_EQ(bar[1]->objectName(), "Records1");
  // In each menu (the bar is one too) no two items share an access key.
  std::vector<QList<QAction*>> lists = {bar};
  for (QAction* menu : bar) lists.push_back(menu->menu()->actions());
  for (const QList<QAction*>& items : lists) {
    std::map<QChar, QString> keys;
    for (QAction* item : items) {
      const qsizetype amp = item->text().indexOf(QLatin1Char('&'));
      if (item->isSeparator() || amp < 0 || amp + 1 >= item->text().size()) continue;
      const QChar key = item->text().at(amp + 1).toLower();
      EXPECT_FALSE(keys.count(key)) << item->text().toStdString() << " and " << keys[key].toStdString();
      keys[key] = item->text();
    }
  }
}

TEST_F(MainWindowTest, PageBarHoldsItsControlsLeftToRight) {
  struct Control {
    const char* name;
    const char* text;
    int x;
    int width;
  };
  // The box starts at 200 and is 57 wide, so it covers columns 200 to 256, and "&Go!" starts at
  // column 256: the two join without a gap. The neighbouring page buttons stand 5 pixels apart, as
  // in 8 + 75 = 83 against 88.
  const Control controls[] = {{"Button1", "F&irst page", 8, 75},
                              {"Button2", "&Prior page", 88, 75},
                              {"Edit1", "1", 200, 57},
                              {"Button5", "&Go!", 256, 33},
                              {"Button3", "&Next page", 312, 75},
                              {"Button4", "&Last page", 392, 75}};
  QFrame* bar = Find<QFrame>(frm_.get(), "Panel1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 38);
  // The bar's lower edge, mapped into the window, must equal the window's height, so the bar lies
  // flush with the bottom.
  EXPECT_EQ(bar->mapTo(frm_.get(), QPoint(0, bar->height())).y(), frm_->height());
  for (const Control& c : controls) {
    QWidget* widget = Find<QWidget>(bar, c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->x(), c.x) << c.name;
    EXPECT_EQ(widget->width(), c.width) << c.name;
    // The cast gives null for the page box, which is then read as a line edit; the height of 25 is
    // asked of the buttons alone.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.text);
      EXPECT_EQ(button->height(), 25) << c.name;
    } else {
      EXPECT_EQ(qobject_cast<QLineEdit*>(widget)->text(), c.text);
    }
  }
}

TEST_F(MainWindowTest, OpenShowsTheTableAndCloseReturnsToNoTable) {
  const QString path = TableWith(250);
  Open(path);
  ASSERT_NE(frm_->Table().CurTable(), nullptr);
  ASSERT_NE(frm_->Table().FieldValues().Data(), nullptr);
  EXPECT_TRUE(script_.Messages().isEmpty());
  // Asserted, because the header items are dereferenced next.
  ASSERT_EQ(List()->columnCount(), 2);
  EXPECT_EQ(List()->horizontalHeaderItem(0)->text(), "Id");
  EXPECT_EQ(List()->horizontalHeaderItem(1)->text(), "Name");
  ExpectEnabledStates({{"Createtable1", true},
                       {"Changetable1", true},
                       {"Opentable1", true},
                       {"Closetable1", true},
                       {"Exit1", true},
                       {"Records1", true},
                       {"Addrecord1", true},
                       {"Index1", true},
                       {"About1", true}});
  ExpectPage(path, OrderOf(250, 0), 1);
  EXPECT_FALSE(EngineCanOpen(path)) << "the open table is held by the window";

  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_L));
  ExpectNoTableState();
  EXPECT_TRUE(EngineCanOpen(path)) << "closing releases the table through the engine";
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, CancellingTheOpenDialogKeepsTheOpenTable) {
  const QString path = TableWith(250);
  Open(path);
  // Going to page 2 first makes the check tell something: had cancelling reloaded the table, page
  // 1 would show.
  ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N));
  script_.CancelFile();
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
  ExpectPage(path, OrderOf(250, 0), 2);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, FailedOpenAfterAnOpenTableLeavesNoTableOpen) {
  const QString good = TableWith(101);
  const QString bad = dir_.filePath(QStringLiteral("not a table.vek"));
  {
    // The inner block closes the file, and so writes it out, before the window tries to open it.
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a table file\n");
  }
  Open(good);
  ASSERT_NE(frm_->Table().CurTable(), nullptr);
  Open(bad);
  EXPECT_EQ(script_.TakeMessages(), QStringList{"Open table failed!"});
  ExpectNoTableState();
  EXPECT_TRUE(EngineCanOpen(good)) << "the first table was closed before the second was tried";
}

TEST_F(MainWindowTest, ReopeningResetsIndexAndPage) {
  const QString path = TableWith(250);
  Open(path);
  // The index chooser is a later command; the state it sets is set here.
  frm_->Table().SetCurIndex(1);
  // Entering a page reads the rows in the order of the index just set. Page 3 of 250 records by
  // ByName holds positions 201 to 250, which are ids 50 down to 1.
  TypePageAndEnter(QStringLiteral("3"));
  ExpectPage(path, OrderOf(250, 1), 3);

  // The same file is opened while the window still holds it. As the engine refuses a table that is
  // held, the window has to close its own before it opens the new one.
  Open(path);
  EXPECT_EQ(frm_->Table().CurIndex(), 0);
  ExpectPage(path, OrderOf(250, 0), 1);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, PageBarMovesThroughTheTable) {
  enum class Act { Open, FirstKey, PriorKey, NextKey, LastKey, FirstClick, PriorClick, NextClick, LastClick };
  struct Step {
    Act act;
    int page;
  };
  struct Case {
    const char* label;
    int records;
    std::vector<Step> steps;
  };
  // The sizes sit at the page limit: 100 records fill one page and leave all four page buttons
  // off, 101 put a single row on page 2, and 250 leave a half-filled page 3.
  const Case cases[] = {
      {"one full page", 100, {{Act::Open, 1}}},
      {"101 records", 101, {{Act::Open, 1}, {Act::NextKey, 2}, {Act::PriorClick, 1}, {Act::LastClick, 2}}},
      {"250 records",
       250,
       {{Act::Open, 1},
        {Act::LastKey, 3},
        {Act::PriorKey, 2},
        {Act::NextClick, 3},
        {Act::FirstKey, 1},
        {Act::NextKey, 2},
        {Act::FirstClick, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = TableWith(c.records);
    // The steps are a chain: each starts on the page the one before it left, so changing a step
    // changes what the following ones must expect.
    for (const Step& step : c.steps) {
      // A failure prints the number of the act in enum order, from 0 for Open to 8 for LastClick.
      SCOPED_TRACE(static_cast<int>(step.act));
      switch (step.act) {
        case Act::Open: Open(path); break;
        case Act::FirstKey: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button1"), Qt::Key_I)); break;
        case Act::PriorKey: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button2"), Qt::Key_P)); break;
        case Act::NextKey: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N)); break;
        case Act::LastKey: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button4"), Qt::Key_L)); break;
        case Act::FirstClick: QTest::mouseClick(Button("Button1"), Qt::LeftButton); break;
        case Act::PriorClick: QTest::mouseClick(Button("Button2"), Qt::LeftButton); break;
        case Act::NextClick: QTest::mouseClick(Button("Button3"), Qt::LeftButton); break;
        case Act::LastClick: QTest::mouseClick(Button("Button4"), Qt::LeftButton); break;
      }
      ExpectPage(path, OrderOf(c.records, 0), step.page);
    }
    EXPECT_TRUE(script_.Messages().isEmpty());
  }
}

TEST_F(MainWindowTest, EmptyTableShowsNoRowsAndNoMessage) {
  const QString path = TableWith(0);
  Open(path);
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(List()->columnCount(), 2);
  EXPECT_EQ(frm_->windowTitle(), RecordsCaption(path, 0));
  // An open table without records still lets a page number be entered, and the answer then is a
  // message; the four page buttons have nowhere to go and stay off.
  ExpectEnabledStates({{"Button1", false},
                       {"Button2", false},
                       {"Button3", false},
                       {"Button4", false},
                       {"Button5", true},
                       {"Edit1", true},
                       {"Closetable1", true},
                       {"Records1", true}});
  TypePageAndEnter(QStringLiteral("2"));
  EXPECT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  EXPECT_EQ(frm_->windowTitle(), RecordsCaption(path, 0));
}

TEST_F(MainWindowTest, PageBoxTakesPageNumbersAndRefusesOthers) {
  struct Case {
    const char* label;
    const char* typed;
    bool byGoButton;      // else Enter in the page box
    const char* message;  // null: none
    int page;             // the page shown afterwards
  };
  // The page 21474838 fits in 32 bits, but its first position, 21474837 * 100 + 1 = 2147483701, is
  // above 2147483647. In 32-bit arithmetic it would turn negative and could pass for a position
  // below the record count. Refused entries expect page 2, the page each case starts on.
  const Case cases[] = {
      {"blanks around a number", " 3 ", false, nullptr, 3},
      {"Go", "3", true, nullptr, 3},
      {"page 1", "1", false, nullptr, 1},
      {"zero", "0", false, "No such page", 2},
      {"negative", "-1", true, "No such page", 2},
      {"past the last page", "4", false, "No such page", 2},
      {"not a number", "abc", false, "'abc' is not a valid integer value", 2},
      {"not a number, with blanks", " 1a ", true, "'1a' is not a valid integer value", 2},
      {"empty", "", false, "'' is not a valid integer value", 2},
      {"beyond 32 bits", "99999999999", false, "'99999999999' is not a valid integer value", 2},
      {"largest 32-bit page", "2147483647", false, "No such page", 2},
      {"first position just beyond 2^31", "21474838", true, "No such page", 2},
  };
  const QString path = TableWith(250);
  Open(path);
  const std::vector<int> order = OrderOf(250, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Start each case on page 2.
    TypePageAndEnter(QStringLiteral("2"));
    // Page 2 has neighbours on both sides, so a wrong move in either direction, or a fall back to
    // page 1, can be seen.
    ExpectPage(path, order, 2);
    TypePage(QString::fromLatin1(c.typed));
    if (c.byGoButton)
      ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button5"), Qt::Key_G));
    else
      QTest::keyClick(PageBox(), Qt::Key_Return);
    // Each case expects just its own message, which relies on TakeMessages emptying the list. For
    // " 1a " the message quotes the text without its blanks, while the box keeps them.
    EXPECT_EQ(script_.TakeMessages(), c.message ? QStringList{c.message} : QStringList{});
    if (c.message) {
      // Nothing else changes: rows, page, caption and buttons stay, and the
      // page box keeps what was typed.
      EXPECT_EQ(PageBox()->text(), QString::fromLatin1(c.typed));
      EXPECT_EQ(frm_->Table().CurPage(), 2);
      EXPECT_EQ(frm_->windowTitle(), PageCaption(path, 101, 200, 250));
      ExpectRows(std::vector<int>(order.begin() + 100, order.begin() + 200));
      ExpectEnabledStates({{"Button1", true}, {"Button2", true}, {"Button3", true}, {"Button4", true}});
    } else {
      // ExpectPage is not used here, as the first case leaves " 3 " typed and this branch makes no
      // demand on the box's text.
      EXPECT_EQ(frm_->Table().CurPage(), c.page);
      EXPECT_EQ(frm_->windowTitle(),
                PageCaption(path, (c.page - 1) * 100 + 1, std::min(c.page * 100, 250), 250));
      ExpectRows(
          std::vector<int>(order.begin() + (c.page - 1) * 100, order.begin() + std::min(c.page * 100, 250)));
    }
  }
}

TEST_F(MainWindowTest, PriorAndNextCountFromThePageShownNotFromTheBox) {
  const QString path = TableWith(250);
  Open(path);
  TypePage(QStringLiteral("3"));  // typed, never entered
  // Page 1 is still shown, so Next leads to 2; counted from the typed 3 it would ask for page 4,
  // which does not exist.
  ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N));
  ExpectPage(path, OrderOf(250, 0), 2);
  TypePage(QStringLiteral("abc"));
  // The text "abc" brings no message, because Prior does not read the box. ExpectPage then finds
  // the box rewritten to "1".
  ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button2"), Qt::Key_P));
  ExpectPage(path, OrderOf(250, 0), 1);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, ClickingARowEnablesDeleteUntilThePageChanges) {
  const QString path = TableWith(250);
  Open(path);
  EXPECT_FALSE(Enabled("Deleterecord1"));
  ClickRow(7);
  EXPECT_TRUE(Enabled("Deleterecord1"));
  const QModelIndexList selected = List()->selectionModel()->selectedIndexes();
  // One row of two columns gives two selected indexes; the size is asserted before both are used.
  ASSERT_EQ(selected.size(), 2) << "the whole row is selected";
  EXPECT_EQ(selected[0].row(), 7);
  EXPECT_EQ(selected[1].row(), 7);

  // Not editable in place: a double click on the row opens "Edit record"
  // (a dialog of its own) and typing changes no cell.
  QTableWidgetItem* item = List()->item(7, 1);
  {
    bool seen = false;
    // The driver is set up before the double click, so that it is ready when the dialog opens. It
    // notes the title and rejects the dialog, which leaves the record as it was.
    ModalDriver<QDialog> driver([&](QDialog* dialog) {
      seen = dialog->windowTitle() == QStringLiteral("Edit record");
      dialog->reject();
    });
    const QPoint at = List()->visualItemRect(item).center();
    // A double click as the window system delivers it: a click, then the
    // second press as a double click, on the same cell.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    // Waits for both: the driver has met the dialog, and no modal window is left that would keep
    // the following keys from the list.
    ASSERT_TRUE(WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(seen);
  }
  // The item pointer was taken before the dialog, so this also relies on a rejected edit not
  // rebuilding the rows, which would delete the item.
  EXPECT_EQ(item->text(), NameOf(8));
  QTest::keyClicks(List(), QStringLiteral("x"));
  EXPECT_EQ(item->text(), NameOf(8));
  // An open cell editor would be a QLineEdit below the list, so finding none shows that the key
  // started no editing.
  EXPECT_EQ(List()->findChild<QLineEdit*>(), nullptr) << "no cell is being edited";

  ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N));
  ExpectPage(path, OrderOf(250, 0), 2);

  // An invalid page keeps the selection, and "&Delete record" with it.
  ClickRow(3);
  TypePageAndEnter(QStringLiteral("9"));
  EXPECT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  EXPECT_TRUE(Enabled("Deleterecord1"));
}

TEST_F(MainWindowTest, DeleteRemovesTheSelectedRecordAndShowsAPageThatExists) {
  struct Case {
    const char* label;
    int records;
    int index;
    int page;
    int row;
  };
  // Page and row give a position: page 3, row 49 is 200 + 49 + 1 = 250, the last record; page 2,
  // row 0 of 101 records is position 101. In the last case position 201 by ByName is id 50.
  const Case cases[] = {
      {"first record of the table", 250, 0, 1, 0},     {"middle of a middle page", 250, 0, 2, 50},
      {"last record of the last page", 250, 0, 3, 49}, {"only record of the last page", 101, 0, 2, 0},
      {"last record of the table", 1, 0, 1, 0},        {"in the order of an index", 250, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = TableWith(c.records);
    Open(path);
    frm_->Table().SetCurIndex(c.index);  // the index chooser is a later command
    TypePageAndEnter(QString::number(c.page));
    std::vector<int> order = OrderOf(c.records, c.index);
    ExpectPage(path, order, c.page);

    ClickRow(c.row);
    ASSERT_TRUE(Enabled("Deleterecord1"));
    DeleteSelected();
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    // The expected order loses the same element: page 2, row 50 is offset 150, which is id 151 in
    // the order added.
    order.erase(order.begin() + (c.page - 1) * 100 + c.row);
    ASSERT_EQ(frm_->Table().CurTable()->RecordCount, static_cast<int32_t>(order.size()));

    // ExpectPage cannot describe a table without records, so this state is spelled out, with page
    // and box back at 1.
    if (order.empty()) {
      EXPECT_EQ(List()->rowCount(), 0);
      EXPECT_EQ(frm_->windowTitle(), RecordsCaption(path, 0));
      EXPECT_EQ(frm_->Table().CurPage(), 1);
      EXPECT_EQ(PageBox()->text(), "1");
      ExpectEnabledStates({{"Button1", false},
                           {"Button2", false},
                           {"Button3", false},
                           {"Button4", false},
                           {"Deleterecord1", false}});
    } else {
      // Rounds up: 100 records give 199 / 100 = 1 page and 101 give 2. When the only record of
      // page 2 is deleted, 100 are left and page min(2, 1) = 1 must show.
      const int lastPage = (static_cast<int>(order.size()) + 99) / 100;
      ExpectPage(path, order, std::min(c.page, lastPage));
    }
    // No row is selected now, so nothing more can be deleted.
    DeleteSelected();
    // The row that was clicked now holds the record after the deleted one, if there is one. A row
    // number kept from the first deletion would remove that record as well.
    EXPECT_EQ(frm_->Table().CurTable()->RecordCount, static_cast<int32_t>(order.size()));

    // The deletion is in the file: reopening shows the same records.
    Open(path);
    if (!order.empty()) {
      // Opening resets the index to 0, so it is set again, and entering page 1 reads the rows in
      // that order.
      frm_->Table().SetCurIndex(c.index);
      TypePageAndEnter(QStringLiteral("1"));
      ExpectPage(path, order, 1);
    }
    EXPECT_TRUE(script_.Messages().isEmpty());
  }
}

// A page number typed into the page box (without Enter) names the page that
// a deletion shows afterwards, as every refresh reads the box; only a
// deletion that empties the page shown falls back to the new last page.
TEST_F(MainWindowTest, DeleteShowsThePageTheBoxNames) {
  struct Case {
    const char* label;
    int records;
    int page;  // shown when the row is deleted
    const char* typed;
    int shownAfter;  // 0: the box's text stays with "No such page"
  };
  // 249 records are left from 250, which makes 3 pages, so "3" can be shown and "7" cannot. From
  // 101, 100 are left and page 2 is gone, although the box still names it.
  const Case cases[] = {
      {"a page typed ahead", 250, 1, "3", 3},
      {"the page shown, untouched box", 250, 2, "2", 2},
      {"the page shown emptied", 101, 2, "2", 1},
      {"a page that does not exist", 250, 1, "7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = TableWith(c.records);
    Open(path);
    TypePageAndEnter(QString::number(c.page));
    ClickRow(0);
    // Typed after the row is clicked and without Enter: entering a page would show it without a
    // selection, and there would be nothing to delete.
    TypePage(QString::fromLatin1(c.typed));
    DeleteSelected();
    std::vector<int> order = OrderOf(c.records, 0);
    order.erase(order.begin() + (c.page - 1) * 100);
    if (c.shownAfter == 0) {
      EXPECT_EQ(script_.TakeMessages(), QStringList{"No such page"});
      EXPECT_EQ(PageBox()->text(), QString::fromLatin1(c.typed));
    } else {
      EXPECT_TRUE(script_.TakeMessages().isEmpty());
      ExpectPage(path, order, c.shownAfter);
    }
    // The record is gone in every case, also where the page named by the box is refused.
    EXPECT_EQ(frm_->Table().RecordCount(), c.records - 1);
  }
}

// Every page shown starts at its first row, wherever the list was scrolled.
TEST_F(MainWindowTest, TurningAPageShowsItFromItsFirstRow) {
  const QString path = TableWith(250);
  Open(path);
  enum class Act { Next, Prior, Last, First, Go };
  // The acts follow on from each other: pages 2, 1, 3, 1 and 2, starting from page 1. Their order
  // matters, since Prior needs an earlier page and Next a later one.
  for (Act act : {Act::Next, Act::Prior, Act::Last, Act::First, Act::Go}) {
    SCOPED_TRACE(static_cast<int>(act));
    List()->scrollToBottom();
    // rowAt(0) is the row at the top edge of the viewport. Unless the list has really been
    // scrolled, the checks after the switch would pass without proving anything.
    ASSERT_GT(List()->rowAt(0), 0) << "the list was scrolled down";
    switch (act) {
      case Act::Next: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N)); break;
      case Act::Prior: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button2"), Qt::Key_P)); break;
      case Act::Last: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button4"), Qt::Key_L)); break;
      case Act::First: ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button1"), Qt::Key_I)); break;
      case Act::Go: TypePageAndEnter(QStringLiteral("2")); break;
    }
    EXPECT_EQ(List()->rowAt(0), 0);
    EXPECT_EQ(List()->verticalScrollBar()->value(), 0);
  }
}

// The keyboard alone: Tab leaves the record list for the page bar (the list
// does not trap it), Shift+Tab comes back, Ctrl+G goes to the page box from
// anywhere, and a page number typed there with Enter shows that page. The
// list and the page box say what they are to a screen reader.
TEST_F(MainWindowTest, TheKeyboardReachesThePageBoxFromTheRecordList) {
  const QString path = TableWith(250);
  Open(path);
  const std::vector<int> order = OrderOf(250, 0);
  // A function rather than a stored pointer, because the focus moves with nearly every key sent
  // below.
  const auto focused = [] { return QApplication::focusWidget(); };
  ClickRow(3);
  ASSERT_EQ(focused(), List());

  QTest::keyClick(List(), Qt::Key_Tab);
  EXPECT_EQ(focused(), PageBox()) << "on page 1 the page box is the first control of the page bar that is on";
  QTest::keyClick(PageBox(), Qt::Key_Backtab);
  EXPECT_EQ(focused(), List());
  QTest::keyClick(List(), Qt::Key_Tab);
  ASSERT_EQ(focused(), PageBox());
  EXPECT_EQ(PageBox()->selectedText(), "1") << "Tab selects what the box holds, so typing replaces it";
  // Typed without clearing the box, so this works only if Tab selected its text; otherwise the old
  // 1 would stay beside the 3.
  QTest::keyClicks(PageBox(), QStringLiteral("3"));
  QTest::keyClick(PageBox(), Qt::Key_Return);
  ExpectPage(path, order, 3);

  // On the last page "&Next page" and "&Last page" are off: Tab goes from
  // "&Go!" round to the list and on to the page bar.
  for (const char* next : {"Button5", "ListView1", "Button1", "Button2", "Edit1"}) {
    SCOPED_TRACE(next);
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), QString::fromLatin1(next));
  }

  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_G, Qt::ControlModifier);
  ASSERT_EQ(focused(), PageBox());
  EXPECT_EQ(PageBox()->selectedText(), "3");
  QTest::keyClicks(PageBox(), QStringLiteral("2"));
  // Key_Enter is the key on the number pad, while Key_Return was used above; both must enter the
  // page.
  QTest::keyClick(PageBox(), Qt::Key_Enter);
  ExpectPage(path, order, 2);

  EXPECT_EQ(QAccessible::queryAccessibleInterface(List())->text(QAccessible::Name), "Records");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(PageBox())->text(QAccessible::Name), "Page number");
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(MainWindowTest, ReadFailureStopsThePageAtTheLastRecordRead) {
  struct Case {
    const char* label;
    int32_t failingPosition;
    int rows;  // rows of page 2 shown
  };
  // Page 2 starts at position 101. Refusing 150 leaves positions 101 to 149, which are 49 rows;
  // refusing 101 leaves none.
  const Case cases[] = {{"in the middle of the page", 150, 49},
                        {"at the first position of the page", 101, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = TableWith(250);
    Open(path);
    TRecordCalls failing;
    // Only Get is replaced; the other calls keep the defaults of TRecordCalls. It is set after
    // Open, so page 1 has already been read through the engine.
    failing.Get = &ReadFailsAt;
    frm_->Table().SetRecordCalls(failing);
    g_failingPosition = c.failingPosition;
    ASSERT_TRUE(PressButtonKey(frm_.get(), Button("Button3"), Qt::Key_N));
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Read record failed!"});
    std::vector<int> shown;
    for (int id = 101; id < 101 + c.rows; ++id) shown.push_back(id);
    ExpectRows(shown);
    EXPECT_EQ(frm_->Table().CurPage(), 2);
    // With 49 rows the caption is "101~149 of 250", ending at the last record read. With no rows
    // there is no range, so it falls back to "250 records", though the current page is still 2.
    EXPECT_EQ(frm_->windowTitle(),
              c.rows > 0 ? PageCaption(path, 101, 100 + c.rows, 250) : RecordsCaption(path, 250));
    EXPECT_FALSE(Enabled("Deleterecord1"));
    // The next case uses the same window, so the default calls and position 0 are put back before
    // it opens its table.
    frm_->Table().SetRecordCalls(TRecordCalls{});
    g_failingPosition = 0;
  }
}

TEST_F(MainWindowTest, DeleteFailureIsReportedAndChangesNothing) {
  const QString path = TableWith(250);
  Open(path);
  TRecordCalls failing;
  failing.Del = &DeleteFails;
  frm_->Table().SetRecordCalls(failing);
  ClickRow(3);
  DeleteSelected();
  EXPECT_EQ(script_.TakeMessages(), QStringList{"Delete record failed!"});
  // The count, the caption and the rows are each compared, as a window that dropped the row before
  // asking the engine would still have the right count.
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 250);
  EXPECT_EQ(frm_->windowTitle(), PageCaption(path, 1, 100, 250));
  const std::vector<int> order = OrderOf(250, 0);
  ExpectRows(std::vector<int>(order.begin(), order.begin() + 100));
}

TEST_F(MainWindowTest, CellsShowValuesByTypeAndNamesAsUtf8) {
  const std::vector<FieldSpec> fields = {{"Nämé", fkString}, {"Ch", fkChar},  {"Sh", fkShort},
                                         {"W", fkWord},      {"D", fkDouble}, {"B", fkBoolean},
                                         {"U", fkUInt64},    {"S", fkSingle}};
  // The "-1" for the unsigned 64-bit field stands for all bits set and must show as
  // 18446744073709551615. The "0.1" in the single field becomes the nearest float, which has the
  // 15 digits 0.100000001490116. The byte E9 in the char field must show as the one letter U+00E9,
  // whereas strings and field names are UTF-8.
  const std::vector<RecordTexts> records = {
      {"Zoë", "\xE9", "-1", "65535", "2.5", "true", "-1", "0.1"},
      {"", "", "7", "0", "1e20", "false", "0", "-2.5"},
  };
  const QString path = dir_.filePath(QStringLiteral("types.vek"));
  std::string why;
  ASSERT_TRUE(MakeTable(path, fields, {}, records, &why)) << why;
  Open(path);
  ASSERT_EQ(List()->columnCount(), 8);
  EXPECT_EQ(List()->horizontalHeaderItem(0)->text(), QStringLiteral("Nämé"));
  const QStringList expected[] = {
      {QStringLiteral("Zoë"), QString(QChar(0xE9)), "-1", "65535", "2.5", "true", "18446744073709551615",
       "0.100000001490116"},
      {"", "", "7", "0", "1E020", "false", "0", "-2.5"},
  };
  // Asserted, as the loop dereferences the item of every cell.
  ASSERT_EQ(List()->rowCount(), 2);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(List()->item(row, col)->text(), expected[row][col]) << row << "," << col;
  EXPECT_TRUE(List()->item(1, 1)->text().isEmpty()) << "a zero char shows as empty, not as a box";
}

TEST_F(MainWindowTest, QuittingWithATableOpenClosesItThroughTheEngine) {
  const QString path = TableWith(101);
  Open(path);
  // Shows that the window holds the table at this point; without that, the last check would prove
  // nothing about quitting.
  ASSERT_FALSE(EngineCanOpen(path));
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_X));
  EXPECT_TRUE(WaitFor([&] { return !frm_->isVisible(); }));
  // The program ends by destroying its main window once the event loop
  // returns.
  frm_.reset();
  EXPECT_TRUE(EngineCanOpen(path));
}

// Another program changes the open table: once the window looks (as its
// timer does every second) it shows the same page again with the new
// counts, the selected record still selected; a delete of a row read before
// another change deletes the record the row showed, where it stands now.
// While nothing changed, looking changes nothing on screen.
TEST_F(MainWindowTest, AnotherProgramsChangesShowAndARowReadBeforeThemDeletesItsRecord) {
  const QString path = TableWith(150);
  Open(path);
  TypePageAndEnter(QStringLiteral("2"));
  std::vector<int> order = OrderOf(150, 0);
  ExpectPage(path, order, 2);
  ClickRow(3);
  frm_->FollowOtherPrograms();
  ASSERT_EQ(List()->selectedItems().size(), 2) << "looking at an unchanged table dropped the selection";
  EXPECT_EQ(List()->selectedItems().first()->row(), 3);

  // vektool, another program, adds records.
  const auto otherAdds = [&](int first, int last) {
    const QString csv = dir_.filePath(QStringLiteral("more.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString text = QStringLiteral("Id,Name\n");
    for (int id = first; id <= last; ++id) text += QStringLiteral("%1,%2\n").arg(id).arg(NameOf(id));
    file.write(text.toUtf8());
    file.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral(VEKTOOL_EXE), {QStringLiteral("import"), path, csv}), 0);
  };
  otherAdds(151, 152);

  frm_->FollowOtherPrograms();
  order.push_back(151);
  order.push_back(152);
  EXPECT_EQ(frm_->windowTitle(), PageCaption(path, 101, 152, 152));
  EXPECT_EQ(PageBox()->text(), "2");
  ExpectRows(std::vector<int>(order.begin() + 100, order.end()));
  ASSERT_EQ(List()->selectedItems().size(), 2) << "the selected record is still on the page";
  EXPECT_EQ(List()->selectedItems().first()->row(), 3);
  EXPECT_TRUE(script_.TakeMessages().isEmpty());

  // Another add the window has not looked at yet: the row still shows Id
  // 104, and that record is deleted.
  otherAdds(153, 153);
  DeleteSelected();
  EXPECT_TRUE(script_.TakeMessages().isEmpty());
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 152);
  order.erase(order.begin() + 103);
  order.push_back(153);
  EXPECT_EQ(frm_->windowTitle(), PageCaption(path, 101, 152, 152));
  ExpectRows(std::vector<int>(order.begin() + 100, order.end()));
}

}  // namespace
