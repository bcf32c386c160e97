// Where "&Add record..." puts a record: the list shows the page named in
// the page box, the status bar says where the record went (its position in
// the list's order, filtered or not, and its page), and "&Go to the last
// added record" (Ctrl+J) shows that page with the record's row selected,
// for as long as the record is in the list.
#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "RecordsFixture.h"
#include "uAddRec.h"

namespace {

using namespace rectest;

// Id is the record's place in the order of adding; Name falls as Id rises
// (n01999 for Id 1 down to n00900 for Id 1100), so ByName lists the
// records backwards; Score is Id % 7.
constexpr int kRecords = 1100;
const std::vector<FieldSpec> kFields = {{"Id", fkLong}, {"Name", fkString}, {"Score", fkByte}};
const std::vector<IndexSpec> kIndexes = {{"ByName", {2}}};

std::string NameOf(int id) {
  char name[16];
  std::snprintf(name, sizeof name, "n%05d", 2000 - id);
  return name;
}

// The table, made once per test program and copied for each test.
QString TemplateTable() {
  static QTemporaryDir dir;
  static const QString path = [] {
    std::vector<RecordTexts> records;
    for (int id = 1; id <= kRecords; ++id)
      records.push_back({std::to_string(id), NameOf(id), std::to_string(id % 7)});
    const QString file = dir.filePath(QStringLiteral("scores.vek"));
    std::string why;
    if (!MakeTable(file, kFields, kIndexes, records, &why)) ADD_FAILURE() << why;
    return file;
  }();
  return path;
}

class LastAddedTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Digit grouping as in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    QLocale::setDefault(locale_);
    RecordsTest::TearDown();
  }

  void OpenScores() {
    const QString path = dir_.filePath(QStringLiteral("scores%1.vek").arg(++copies_));
    ASSERT_TRUE(QFile::copy(TemplateTable(), path));
    Open(path);
  }

  // "&Add record..." with the values typed field by field, from the
  // keyboard, and Enter for OK.
  void AddRecord(const QStringList& values) {
    ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
      auto* fields = Find<QListWidget>(dialog, "ListBox1");
      auto* value = Find<QLineEdit>(dialog, "Edit1");
      for (int f = 0; f < values.size(); ++f) {
        QTest::keyClick(fields, Qt::Key_Home);
        for (int i = 0; i < f; ++i) QTest::keyClick(fields, Qt::Key_Down);
        QTest::keyClick(value, Qt::Key_A, Qt::ControlModifier);
        TypeText(value, values[f]);
      }
      QTest::keyClick(value, Qt::Key_Return);
    }));
  }

  // A click on the column's header orders the list by the index it starts.
  void OrderByColumn(int column) {
    QHeaderView* header = List()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }

  // "&Filter by this value" on a cell, from its menu.
  void FilterByCell(int row, int column) {
    QTableWidgetItem* cell = List()->item(row, column);
    ASSERT_NE(cell, nullptr);
    QWindow* window = frm_->windowHandle();
    QTest::mouseClick(
        window, Qt::RightButton, {},
        window->mapFromGlobal(List()->viewport()->mapToGlobal(List()->visualItemRect(cell).center())));
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_F);
    ASSERT_TRUE(frm_->Table().IsFiltered());
  }

  void PressCtrlJ() {
    ASSERT_TRUE(ShowActive(frm_.get()));
    QTest::keyClick(frm_.get(), Qt::Key_J, Qt::ControlModifier);
  }

  QAction* GoToAdded() { return Find<QAction>(frm_.get(), "Gotothelastaddedrecord1"); }
  QString Status() {
    return frm_->statusBar()->isVisible() ? frm_->statusBar()->currentMessage() : QString();
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : List()->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
  }

  const QLocale locale_;
  int copies_ = 0;
};

// The record lands on page 11 of ByName while the page box names page 1.
TEST_F(LastAddedTest, TheStatusBarSaysWhereTheRecordWentAndCtrlJShowsItSelected) {
  OpenScores();
  OrderByColumn(1);
  ASSERT_EQ(frm_->Table().CurIndex(), 1);
  ASSERT_EQ(PageBox()->text(), "1");
  EXPECT_FALSE(frm_->statusBar()->isVisible()) << "the window as it was laid out";
  EXPECT_FALSE(GoToAdded()->isEnabled());

  // After n01950 (Id 50, position 1051), its equal.
  AddRecord({"7777", "n01950", "3"});
  EXPECT_EQ(PageBox()->text(), "1");
  EXPECT_EQ(frm_->Table().CurPage(), 1);
  EXPECT_EQ(Column(0).front(), "1100");
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_EQ(Status(), "Added as record 1,052 of the order ByName: page 11");
  EXPECT_TRUE(GoToAdded()->isEnabled());
  EXPECT_EQ(GoToAdded()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));

  PressCtrlJ();
  EXPECT_EQ(PageBox()->text(), "11");
  EXPECT_EQ(frm_->windowTitle(),
            QStringLiteral("VEKDemo - %1 - 1001~1100 of 1101").arg(dir_.filePath("scores1.vek")));
  ASSERT_EQ(SelectedRows(), std::vector<int>{51});
  EXPECT_EQ(Rows()[51], (QStringList{"7777", "n01950", "3"}));
  EXPECT_TRUE(List()->hasFocus());

  // From another page and another order it is found again.
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button1"), Qt::Key_I));
  ChooseOrder(0);
  PressCtrlJ();
  EXPECT_EQ(PageBox()->text(), "12");
  ASSERT_EQ(SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(Rows()[0], (QStringList{"7777", "n01950", "3"}));

  // Deleted, it is no longer anywhere to go to.
  QTest::keyClick(List(), Qt::Key_Delete);
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, kRecords);
  EXPECT_FALSE(GoToAdded()->isEnabled());
  PressCtrlJ();
  EXPECT_EQ(PageBox()->text(), "11");

  // A page box that holds no number stops the refresh, not the news.
  OrderByColumn(1);
  ReplaceText(PageBox(), QStringLiteral("abc"));
  AddRecord({"8888", "n00000", "1"});
  EXPECT_EQ(script_.TakeMessages(), QStringList{"'abc' is not a valid integer value"});
  EXPECT_EQ(Status(), "Added as record 1 of the order ByName: page 1");
  PressCtrlJ();
  EXPECT_EQ(PageBox()->text(), "1");
  ASSERT_EQ(SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(Rows()[0], (QStringList{"8888", "n00000", "1"}));

  // Another table: nothing was added there, and nothing is said.
  OpenScores();
  EXPECT_FALSE(GoToAdded()->isEnabled());
  EXPECT_FALSE(frm_->statusBar()->isVisible());
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// What is said, and where Ctrl+J goes, in the order of adding and with a
// filter on (Score = 3, from the menu of a cell of Id 3).
TEST_F(LastAddedTest, WithAFilterItsPositionAmongTheFilteredRecordsOrThatItIsNotAmongThem) {
  struct Case {
    const char* label;
    bool byName;
    bool filtered;
    int score;  // of the record added, Id 7777, Name n01950
    QString said;
    std::optional<std::pair<QString, int>> shown;  // page box and row after Ctrl+J
  };
  const Case cases[] = {
      {"order of adding",
       false,
       false,
       3,
       "Added as record 1,101 of the order of adding: page 12",
       {{"12", 0}}},
      // Ids 3, 10, ... 1095: 157 records, then this one.
      {"filtered, order of adding",
       false,
       true,
       3,
       "Added as record 158 of the filtered records in the order of adding: page 2",
       {{"2", 57}}},
      // Names before n01950 with Score 3: Ids 1095 down to 52, 150 of them.
      {"filtered, ByName",
       true,
       true,
       3,
       "Added as record 151 of the filtered records in the order ByName: page 2",
       {{"2", 50}}},
      {"left out by the filter", true, true, 4,
       "Added, but not among the filtered records: the filter leaves it out", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenScores();
    if (c.filtered) FilterByCell(2, 2);
    if (c.byName) OrderByColumn(1);
    const QStringList record = {"7777", "n01950", QString::number(c.score)};
    AddRecord(record);
    EXPECT_EQ(PageBox()->text(), "1");
    EXPECT_EQ(Status(), c.said);
    EXPECT_EQ(GoToAdded()->isEnabled(), c.shown.has_value());
    PressCtrlJ();
    if (c.shown) {
      EXPECT_EQ(PageBox()->text(), c.shown->first);
      ASSERT_EQ(SelectedRows(), std::vector<int>{c.shown->second});
      EXPECT_EQ(Rows()[static_cast<std::size_t>(c.shown->second)], record);
    } else {
      EXPECT_EQ(PageBox()->text(), "1");
      // Without the filter the record is there to go to.
      QTest::keyClick(List(), Qt::Key_Escape);
      ASSERT_FALSE(frm_->Table().IsFiltered());
      EXPECT_TRUE(GoToAdded()->isEnabled());
      PressCtrlJ();
      EXPECT_EQ(PageBox()->text(), "11");
      ASSERT_EQ(SelectedRows(), std::vector<int>{51});
    }
  }
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
