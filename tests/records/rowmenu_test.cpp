// The Delete key in the record list, and the menu of a cell (a right-click,
// the menu key, Shift+F10): the row commands of "&Records", enabled as they
// are there, and "&Filter by this value", which adds the condition "this
// field = this record's value" to the filter, the value read exactly
// through the engine.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>
#include <map>
#include <set>

#include "RecordsFixture.h"
#include "uMainTexts.h"

namespace {

using namespace rectest;

// Id is the record's place in the order of adding. Price 0.30000000000000004
// and 0.3 both show as "0.3"; -0 and 0 both as "0".
const std::vector<FieldSpec> kFields = {{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}};
const std::vector<IndexSpec> kIndexes = {{"ByName", {2}}};
const std::vector<RecordTexts> kRecords = {
    {"1", "bolt", "2.5"}, {"2", "nut", "0.30000000000000004"},
    {"3", "nut", "0.3"},  {"4", "washer", "-0"},
    {"5", "bolt", "0.3"}, {"6", "washer", "0"},
};

class RowMenuTest : public RecordsTest {
 protected:
  // A fresh copy of the parts table, opened.
  void OpenParts() {
    path_ = MakeTableFile(QStringLiteral("parts%1.vek").arg(++tables_), kFields, kIndexes, kRecords);
    Open(path_);
  }

  QPoint CellCenter(int row, int column) {
    QTableWidgetItem* cell = List()->item(row, column);
    EXPECT_NE(cell, nullptr) << row << ", " << column;
    return cell ? List()->visualItemRect(cell).center() : QPoint();
  }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, CellCenter(row, 0));
  }

  // A right-click on the cell, through the window as the desktop delivers
  // it; the menu that opens, or null.
  QMenu* RightClick(int row, int column) {
    QWindow* window = frm_->windowHandle();
    const QPoint at = window->mapFromGlobal(List()->viewport()->mapToGlobal(CellCenter(row, column)));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    return OpenMenu();
  }

  static QMenu* OpenMenu() {
    WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 2000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  // Chooses the menu's item with its access key.
  static void Choose(QMenu* menu, Qt::Key key) {
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, key);
    WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
  }

  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : List()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The Ids the list shows, top to bottom.
  QStringList Ids() { return Column(0); }

  QString path_;
  int tables_ = 0;
};

// The Delete key does what "&Delete record" does: one row at once, several
// once the user says yes.
TEST_F(RowMenuTest, TheDeleteKeyDeletesTheSelectedRowsAsTheMenuDoes) {
  struct Case {
    const char* label;
    std::vector<int> rows;  // clicked, the first plainly, the others with Ctrl
    std::optional<bool> answer;
    QStringList question;
    QStringList idsAfter;
  };
  const Case cases[] = {
      {"one row, no question", {1}, std::nullopt, {}, {"1", "3", "4", "5", "6"}},
      {"several rows, no", {0, 2, 5}, false, {"Delete 3 records?"}, {"1", "2", "3", "4", "5", "6"}},
      {"several rows, yes", {0, 2, 5}, true, {"Delete 3 records?"}, {"2", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenParts();
    const qsizetype asked = script_.Questions().size();
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      ClickRow(c.rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    ASSERT_EQ(SelectedRows(), c.rows);
    if (c.answer) script_.AnswerQuestion(*c.answer);
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(script_.Questions().mid(asked), c.question);
    EXPECT_EQ(Ids(), c.idsAfter);
    EXPECT_EQ(frm_->Table().CurTable()->RecordCount, c.idsAfter.size());
    EXPECT_TRUE(script_.Messages().isEmpty());
    // Nothing is selected after a delete; after no, the rows stay selected.
    EXPECT_EQ(SelectedRows(), c.answer == false ? c.rows : std::vector<int>{});
    // With nothing selected the key does nothing.
    List()->clearSelection();
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(Ids(), c.idsAfter);
  }
}

// The menu holds the row commands themselves, with their access keys, and
// is enabled as "&Records" is: Edit for one row, Delete for rows of a
// writable table, Copy for rows, Paste for text on the clipboard.
TEST_F(RowMenuTest, TheMenuOfACellOffersTheRowCommandsEnabledAsInTheRecordsMenu) {
  OpenParts();
  QGuiApplication::clipboard()->setText(QStringLiteral("Id\tName\tPrice\n7\tpin\t1\n"));
  QMenu* menu = RightClick(2, 1);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(SelectedRows(), std::vector<int>{2}) << "the row clicked is selected";
  struct Item {
    const char* name;
    const char* text;
    bool enabled;
  };
  const std::vector<Item> items = {{"Editrecord1", "&Edit record...", true},
                                   {"Deleterecord1", "&Delete record", true},
                                   {"Copyrecords1", "&Copy records", true},
                                   {"Pasterecords1", "&Paste records", true},
                                   {"N5", "", false},
                                   {"Filterbythisvalue1", "&Filter by this value", true}};
  const auto expectItems = [&](QMenu* shown, const std::map<std::string, bool>& changed) {
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
    std::set<QChar> keys;
    for (qsizetype i = 0; i < actions.size(); ++i) {
      const Item& item = items[static_cast<std::size_t>(i)];
      SCOPED_TRACE(item.name);
      EXPECT_EQ(actions[i]->objectName(), item.name);
      if (actions[i]->isSeparator()) continue;
      EXPECT_EQ(actions[i]->text(), item.text);
      const auto found = changed.find(item.name);
      EXPECT_EQ(actions[i]->isEnabled(), found == changed.end() ? item.enabled : found->second);
      // The very items of "&Records".
      EXPECT_EQ(actions[i], Find<QAction>(frm_.get(), item.name));
      const QString text = actions[i]->text();
      EXPECT_TRUE(keys.insert(text.at(text.indexOf(QLatin1Char('&')) + 1).toLower()).second)
          << "its access key";
    }
  };
  expectItems(menu, {});
  Choose(menu, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // Several rows: a right-click on one of them keeps them all; one record
  // is edited at a time.
  ClickRow(0);
  ClickRow(3, Qt::ControlModifier);
  menu = RightClick(3, 2);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 3}));
  expectItems(menu, {{"Editrecord1", false}});
  // Delete asks about both, as the menu item does.
  script_.AnswerQuestion(true);
  Choose(menu, Qt::Key_D);
  EXPECT_EQ(script_.Questions(), QStringList{"Delete 2 records?"});
  EXPECT_EQ(Ids(), (QStringList{"2", "3", "5", "6"}));

  // Nothing on the clipboard: no paste.
  QGuiApplication::clipboard()->clear();
  menu = RightClick(0, 0);
  ASSERT_NE(menu, nullptr);
  expectItems(menu, {{"Pasterecords1", false}});
  // Edit from the menu opens the record dialog for the row clicked.
  ModalDriver<QDialog> driver([](QDialog* dialog) { dialog->reject(); });
  Choose(menu, Qt::Key_E);
  EXPECT_TRUE(WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); }));
}

// The menu key and Shift+F10 open the menu of the current cell, whose
// column the arrow keys choose.
TEST_F(RowMenuTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheCurrentCell) {
  OpenParts();
  ClickRow(0);
  List()->setFocus();
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                            {Qt::Key_F10, Qt::ShiftModifier}};
  for (const auto& [key, modifiers] : keys) {
    SCOPED_TRACE(key);
    QTest::keyClick(List(), key, modifiers);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "PopupMenu1");
    EXPECT_TRUE(List()->viewport()->rect().contains(List()->viewport()->mapFromGlobal(menu->pos())))
        << "the menu opens over the list";
    Choose(menu, Qt::Key_Escape);
  }
  // Row 2, column Name: "nut" only.
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Right);
  ASSERT_EQ(List()->currentIndex().row(), 2);
  ASSERT_EQ(List()->currentIndex().column(), 1);
  QTest::keyClick(List(), Qt::Key_Menu);
  Choose(OpenMenu(), Qt::Key_F);
  EXPECT_EQ(Ids(), (QStringList{"2", "3"}));
}

// The condition takes the record's own value: a price shown rounded finds
// exactly its record, and a filter on already gets one more condition.
TEST_F(RowMenuTest, FilterByThisValueFindsTheRecordsWithTheExactValueAndAddsToTheFilter) {
  struct Case {
    const char* label;
    int row;  // in the order of adding, no filter on
    int column;
    QStringList ids;
    QString condition;
  };
  const Case cases[] = {
      {"a string", 0, 1, {"1", "5"}, "Name = \"bolt\""},
      {"a double shown rounded", 1, 2, {"2"}, "Price = 0.3 (exactly 0.30000000000000004)"},
      {"the double it is shown as", 2, 2, {"3", "5"}, "Price = 0.3."},
      {"-0, equal to 0", 3, 2, {"4", "6"}, "Price = 0 (exactly -0)"},
      {"a number", 4, 0, {"5"}, "Id = 5"},
  };
  OpenParts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Choose(RightClick(c.row, c.column), Qt::Key_F);
    EXPECT_TRUE(frm_->Table().IsFiltered());
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(frm_->windowTitle(),
              QStringLiteral("VEKDemo - %1 - 1~%2 of %2 (filtered from 6)").arg(path_).arg(c.ids.size()));
    EXPECT_TRUE(List()->horizontalHeader()->toolTip().contains(c.condition))
        << List()->horizontalHeader()->toolTip().toStdString();
    EXPECT_EQ(PageBox()->text(), "1");
    QTest::keyClick(List(), Qt::Key_Escape);  // clears the filter
    ASSERT_FALSE(frm_->Table().IsFiltered());
  }
  // On top of Name = "bolt", the 0.3 of record 5: record 5 alone.
  Choose(RightClick(0, 1), Qt::Key_F);
  ASSERT_EQ(Ids(), (QStringList{"1", "5"}));
  Choose(RightClick(1, 2), Qt::Key_F);
  EXPECT_EQ(Ids(), QStringList{"5"});
  EXPECT_EQ(frm_->Table().Filter().Count(), 2);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// On a read-only table the Delete key deletes nothing, and the status bar
// says why, as for Enter on a row.
TEST_F(RowMenuTest, OnAReadOnlyTableTheDeleteKeyAndTheMenuChangeNothing) {
  const QString path = MakeTableFile(QStringLiteral("ro.vek"), kFields, kIndexes, kRecords);
  const std::string why = OpenReadOnly(path, dir_.path(), [&] { Open(path); });
  if (!why.empty()) GTEST_SKIP() << why;
  ClickRow(1);
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(frm_->statusBar()->currentMessage(), kCannotDelete);
  QMenu* menu = RightClick(1, 2);
  ASSERT_NE(menu, nullptr);
  std::map<QString, bool> enabled;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) enabled[action->objectName()] = action->isEnabled();
  EXPECT_EQ(enabled, (std::map<QString, bool>{{"Editrecord1", false},
                                              {"Deleterecord1", false},
                                              {"Copyrecords1", true},
                                              {"Pasterecords1", false},
                                              {"Filterbythisvalue1", true}}));
  // Filtering only reads.
  Choose(menu, Qt::Key_F);
  EXPECT_EQ(Ids(), QStringList{"2"});
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 6);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
