// Browsing comforts of the main window: column headers that order the list,
// page keys, the current order named, recent tables kept across runs,
// dialogs that start in the folder last used, the window's geometry kept,
// table files dropped onto the window, and columns as wide as their values.
#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <cstdio>

#include "Dialogs.h"
#include "GuiFixture.h"
#include "MainWindowFixture.h"
#include "RecordHeader.h"
#include "uMain.h"

namespace {

using namespace guitest;

// Id rises with the order of adding, Name falls, Score repeats; Note starts
// no index, nor does Id.
const std::vector<FieldSpec> kFields = {
    {"Id", fkLong}, {"Name", fkString}, {"Score", fkLong}, {"Note", fkString}};
// ByScore (Score, Id) is index 1; ByName (Name) is index 2, the first that
// starts with Name; ByNameThenId (Name, Id) index 3.
const std::vector<IndexSpec> kIndexes = {{"ByScore", {3, 1}}, {"ByName", {2}}, {"ByNameThenId", {2, 1}}};

std::vector<RecordTexts> Records(int count) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= count; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d", 1000 - id);
    records.push_back({std::to_string(id), name, std::to_string(id % 7), "note " + std::to_string(id)});
  }
  return records;
}

class BrowsingTest : public MainWindowFixture {
 protected:
  QString MakeTableFile(const QString& name, int records) {
    const QString path = dir_.filePath(name);
    std::string why;
    if (!MakeTable(path, kFields, kIndexes, Records(records), &why)) ADD_FAILURE() << why;
    return path;
  }

  void Open(const QString& path) {
    script_.AnswerFile(path);
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
  }

  QTableWidget* List() { return Find<QTableWidget>(frm_.get(), "ListView1"); }
  TRecordHeader* Header() { return qobject_cast<TRecordHeader*>(List()->horizontalHeader()); }
  QLineEdit* PageBox() { return Find<QLineEdit>(frm_.get(), "Edit1"); }
  QString FirstId() { return List()->item(0, 0) ? List()->item(0, 0)->text() : QString(); }

  void ClickHeader(int column) {
    QHeaderView* header = List()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // Chooses item `key` of "Recen&t tables" in the File menu as a user does.
  bool ChooseRecent(Qt::Key key) {
    if (!ShowActive(frm_.get())) return false;
    QTest::keyClick(frm_.get(), Qt::Key_F, Qt::AltModifier);
    if (!WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000)) return false;
    QWidget* file = QApplication::activePopupWidget();
    QTest::keyClick(file, Qt::Key_T);
    if (!WaitFor(
            [&] { return QApplication::activePopupWidget() && QApplication::activePopupWidget() != file; },
            2000))
      return false;
    QTest::keyClick(QApplication::activePopupWidget(), key);
    for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i)
      QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    return true;
  }

  // The texts of "Recen&t tables" as the menu shows them.
  QStringList RecentItems() {
    auto* menu = frm_->findChild<QMenu*>(QStringLiteral("Recenttables1"));
    EXPECT_NE(menu, nullptr);
    if (!menu) return {};
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* action : menu->actions()) items.append(action->text());
    return items;
  }

  // A new main window, as the program's next run makes it.
  void Restart() {
    frm_.reset();
    frm_ = std::make_unique<TFrmMain>();
    ASSERT_TRUE(ShowActive(frm_.get()));
  }
};

TEST_F(BrowsingTest, AColumnHeaderOrdersTheListByTheFirstIndexItStarts) {
  const QString path = MakeTableFile(QStringLiteral("scores.vek"), 250);
  Open(path);
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button3"), Qt::Key_N));
  ASSERT_EQ(frm_->Table().CurPage(), 2);
  EXPECT_TRUE(Header()->SortedSections().isEmpty());

  struct Case {
    const char* label;
    int column;
    int32_t index;          // the order afterwards
    QList<int> indicators;  // the columns marked
    QString firstId;        // the first row of page 2 afterwards; empty: as before
  };
  const Case cases[] = {
      {"Name starts ByName and ByNameThenId: the first", 1, 2, {1}, "150"},
      {"Score starts ByScore (Score, Id)", 2, 1, {2, 0}, "205"},
      {"Note starts no index: nothing changes", 3, 1, {2, 0}, QString()},
      {"Id starts no index either", 0, 1, {2, 0}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString before = FirstId();
    ClickHeader(c.column);
    EXPECT_EQ(frm_->Table().CurIndex(), c.index);
    EXPECT_EQ(frm_->Table().CurPage(), 2) << "the page stays";
    EXPECT_EQ(PageBox()->text(), "2");
    EXPECT_EQ(Header()->SortedSections(), c.indicators);
    EXPECT_EQ(FirstId(), c.firstId.isEmpty() ? before : c.firstId);
    EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 101~200 of 250").arg(path));
  }
  EXPECT_TRUE(script_.Messages().isEmpty());

  // Tooltips: every header names the order; a column says what a click does.
  const QString order = QStringLiteral("Ordered by index ByScore (Score, Id)");
  EXPECT_TRUE(List()->horizontalHeaderItem(3)->toolTip().startsWith(order));
  EXPECT_TRUE(List()->horizontalHeaderItem(3)->toolTip().contains("cannot order the list"));
  EXPECT_TRUE(List()->horizontalHeaderItem(1)->toolTip().contains("by index ByName"));
  EXPECT_EQ(Find<QAction>(frm_.get(), "Index1")->statusTip(), order);

  // Closing forgets the order: no indicator, the order of adding named.
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_L));
  EXPECT_TRUE(Header()->SortedSections().isEmpty());
  EXPECT_EQ(Find<QAction>(frm_.get(), "Index1")->statusTip(), "Ordered as the records were added");
}

TEST_F(BrowsingTest, CtrlWithPageKeysHomeAndEndTurnPagesAsTheButtonsDo) {
  Open(MakeTableFile(QStringLiteral("pages.vek"), 250));
  List()->setFocus();
  struct Step {
    const char* label;
    Qt::Key key;
    int32_t page;
  };
  const Step steps[] = {
      {"Ctrl+Page Up on the first page does nothing", Qt::Key_PageUp, 1},
      {"Ctrl+Home on the first page does nothing", Qt::Key_Home, 1},
      {"Ctrl+Page Down: the next page", Qt::Key_PageDown, 2},
      {"Ctrl+End: the last page", Qt::Key_End, 3},
      {"Ctrl+Page Down on the last page does nothing", Qt::Key_PageDown, 3},
      {"Ctrl+End on the last page does nothing", Qt::Key_End, 3},
      {"Ctrl+Page Up: the page before", Qt::Key_PageUp, 2},
      {"Ctrl+Home: the first page", Qt::Key_Home, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    QTest::keyClick(List(), step.key, Qt::ControlModifier);
    EXPECT_EQ(frm_->Table().CurPage(), step.page);
    EXPECT_EQ(PageBox()->text(), QString::number(step.page));
    EXPECT_EQ(FirstId(), QString::number((step.page - 1) * 100 + 1));
  }
  EXPECT_TRUE(script_.Messages().isEmpty());
  // Without Ctrl the keys still move in the list.
  QTest::keyClick(List(), Qt::Key_End);
  EXPECT_EQ(frm_->Table().CurPage(), 1);
}

TEST_F(BrowsingTest, RecentTablesAreKeptAcrossRunsMostRecentFirst) {
  std::vector<QString> paths;
  for (int i = 1; i <= 10; ++i) paths.push_back(MakeTableFile(QStringLiteral("t%1 & co.vek").arg(i), 3));
  EXPECT_TRUE(RecentItems().isEmpty());
  EXPECT_FALSE(Find<QAction>(frm_.get(), "Recenttables1")->isEnabled());
  for (const QString& path : paths) Open(path);

  Restart();
  QStringList expected;
  for (int i = 0; i < 8; ++i)
    expected.append(QStringLiteral("&%1 %2").arg(i + 1).arg(QString(paths[9 - i]).replace("&", "&&")));
  EXPECT_EQ(RecentItems(), expected) << "the last eight, most recent first";

  // The third most recent opens as "&Open table..." would, and comes first.
  ASSERT_TRUE(ChooseRecent(Qt::Key_3));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(paths[7]));
  EXPECT_TRUE(RecentItems().front().endsWith(QString(paths[7]).replace("&", "&&")));

  // A file that is gone: the usual message, and it leaves the list.
  ASSERT_TRUE(QFile::remove(paths[9]));
  const int position =
      static_cast<int>(RecentItems().indexOf(QStringLiteral("&2 ") + QString(paths[9]).replace("&", "&&")));
  ASSERT_EQ(position, 1);
  ASSERT_TRUE(ChooseRecent(Qt::Key_2));
  EXPECT_EQ(script_.TakeMessages(), QStringList{"Open table failed!"});
  EXPECT_FALSE(frm_->Table().IsOpen());
  EXPECT_EQ(RecentItems().size(), 7);
  for (const QString& item : RecentItems()) EXPECT_FALSE(item.contains(QString(paths[9]).replace("&", "&&")));
}

TEST_F(BrowsingTest, DialogsStartInTheFolderLastUsedAndTheWindowKeepsItsPlace) {
  QDir(dir_.path()).mkdir(QStringLiteral("sub"));
  const QString path = MakeTableFile(QStringLiteral("sub/t.vek"), 1);
  Open(path);
  EXPECT_EQ(MakeOpenDialog(nullptr)->directory().absolutePath(), dir_.filePath(QStringLiteral("sub")));
  EXPECT_EQ(MakeSaveDialog(nullptr)->directory().absolutePath(), dir_.filePath(QStringLiteral("sub")));

  frm_->setGeometry(QRect(QPoint(120, 90), QSize(700, 480)));
  const QRect placed = frm_->geometry();
  Restart();
  EXPECT_EQ(frm_->geometry(), placed);
}

TEST_F(BrowsingTest, ATableFileDroppedOntoTheWindowOpens) {
  const QString path = MakeTableFile(QStringLiteral("dropped.vek"), 3);
  QFile other(dir_.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  auto drop = [&](const QString& file) { return DropFile(frm_.get(), file); };
  EXPECT_FALSE(drop(other.fileName())) << "only table files are taken";
  ASSERT_TRUE(drop(path));
  EXPECT_TRUE(WaitFor([&] { return frm_->Table().IsOpen(); }));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(path));
}

TEST_F(BrowsingTest, ColumnsFitTheirNamesAndValuesUpToAThirdOfTheWindow) {
  const QString path = dir_.filePath(QStringLiteral("wide.vek"));
  std::string why;
  ASSERT_TRUE(MakeTable(path, {{"A", fkLong}, {"A long field name", fkByte}, {"Text", fkString}}, {},
                        {{"123456789", "1", std::string(400, 'w')}}, &why))
      << why;
  Open(path);
  const QFontMetrics cells(List()->font());
  const QFontMetrics header(List()->horizontalHeader()->font());
  EXPECT_GE(List()->columnWidth(0), cells.horizontalAdvance(QStringLiteral("123456789")));
  EXPECT_GE(List()->columnWidth(1), header.horizontalAdvance(QStringLiteral("A long field name")));
  EXPECT_LE(List()->columnWidth(2), frm_->width() / 3);
  EXPECT_GT(List()->columnWidth(2), List()->columnWidth(0));
}

// Columns keep up with the values shown: a page with wider values widens
// its columns (a narrower page never narrows them), up to the same limit,
// and a double click on a header's edge fits that column again.
TEST_F(BrowsingTest, ColumnsWidenForWiderValuesAndADoubleClickOnAnEdgeFitsOne) {
  const QString path = dir_.filePath(QStringLiteral("widening.vek"));
  std::vector<RecordTexts> records;
  for (int id = 1; id <= 150; ++id)
    records.push_back({std::to_string(id), id <= 100 ? "x" : "a rather longer value " + std::to_string(id),
                       id == 150 ? std::string(400, 'w') : "t"});
  std::string why;
  ASSERT_TRUE(MakeTable(path, {{"Id", fkLong}, {"V", fkString}, {"T", fkString}}, {}, records, &why)) << why;
  Open(path);
  const QFontMetrics cells(List()->font());
  const int narrow = List()->columnWidth(1);
  const int wide = cells.horizontalAdvance(QStringLiteral("a rather longer value 150"));
  ASSERT_LT(narrow, wide) << "page 1 holds narrow values only";

  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button3"), Qt::Key_N));
  EXPECT_GE(List()->columnWidth(1), wide);
  const int limit = frm_->width() / 3;
  EXPECT_EQ(List()->columnWidth(2), limit) << "widened to the limit, not beyond";
  const int widened = List()->columnWidth(1);

  // The user narrows a column by hand; a double click on the right edge of
  // its header fits it again, within the limit.
  QHeaderView* header = List()->horizontalHeader();
  const auto fitByEdge = [&](int column) {
    header->resizeSection(column, 12);
    const QPoint edge(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                      header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, edge);
  };
  fitByEdge(2);
  EXPECT_EQ(List()->columnWidth(2), limit);

  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button1"), Qt::Key_I));
  EXPECT_EQ(List()->columnWidth(1), widened) << "never narrowed by a narrower page";
  fitByEdge(1);
  EXPECT_GE(List()->columnWidth(1), cells.horizontalAdvance(QStringLiteral("x")));
  EXPECT_GE(List()->columnWidth(1), QFontMetrics(header->font()).horizontalAdvance(QStringLiteral("V")));
  EXPECT_LT(List()->columnWidth(1), widened) << "fitted to the values on screen";
  EXPECT_GT(List()->columnWidth(1), 12);
}

// A column that carries the sort indicator is wide enough for its caption
// and the indicator side by side: the caption's place holds all of it.
TEST_F(BrowsingTest, SortedColumnsShowTheirWholeCaptionBesideTheIndicator) {
  const QString path = dir_.filePath(QStringLiteral("short.vek"));
  std::string why;
  ASSERT_TRUE(MakeTable(path, {{"Age", fkByte}, {"Name", fkString}, {"N", fkByte}},
                        {{"ByAge", {1}}, {"ByNameThenN", {2, 3}}}, {{"1", "a", "2"}}, &why))
      << why;
  Open(path);
  const QFontMetrics font(Header()->font());
  for (int column : {0, 1}) {
    SCOPED_TRACE(column);
    ClickHeader(column);
    ASSERT_FALSE(Header()->SortedSections().isEmpty());
    for (int sorted : Header()->SortedSections()) {
      const QString caption = List()->horizontalHeaderItem(sorted)->text();
      EXPECT_GE(Header()->CaptionRect(sorted).width(), font.horizontalAdvance(caption))
          << caption.toStdString();
    }
  }
}

}  // namespace
