// Several rows of the record list at once: selected the usual ways (Ctrl
// and Shift with a click or the arrow keys, Ctrl+A) and deleted together
// once the user said yes, all of them or none, read back through the
// engine. One selected row behaves as it always did.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <set>

#include "RecordsFixture.h"
#include "uAddRec.h"
#include "uIndex.h"

namespace {

using namespace rectest;

// Id (long) is the record's place in the order of adding; Name (string)
// falls as Id rises, so ByName lists the records backwards.
const std::vector<FieldSpec> kFields = {{"Id", fkLong}, {"Name", fkString}};
const std::vector<IndexSpec> kIndexes = {{"ByName", {2}}};

std::vector<RecordTexts> Records(int count) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= count; ++id)
    records.push_back({std::to_string(id), "n" + std::to_string(10000 - id)});
  return records;
}

class MultiRowTest : public RecordsTest {
 protected:
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : List()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The Ids of every record of the open table, read through the engine.
  std::set<int> IdsInTable() {
    std::set<int> ids;
    TTableRec* table = frm_->Table().CurTable();
    for (int32_t position = 1; position <= table->RecordCount; ++position) {
      EXPECT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
      ids.insert(*static_cast<const int32_t*>(table->ReadBuffers[0]));
    }
    return ids;
  }

  static std::set<int> IdsFrom1To(int count) {
    std::set<int> ids;
    for (int id = 1; id <= count; ++id) ids.insert(id);
    return ids;
  }

  bool Enabled(const char* action) { return Find<QAction>(frm_.get(), action)->isEnabled(); }
};

TEST_F(MultiRowTest, CtrlClickedRowsAreDeletedOnlyOnceTheUserSaysYes) {
  const QString path = MakeTableFile(QStringLiteral("t.vek"), kFields, kIndexes, Records(10));
  Open(path);
  // Rows 1, 3 and 5 of the list: Ids 1, 3 and 5.
  ClickRow(0, Qt::NoModifier);
  ClickRow(2, Qt::ControlModifier);
  ClickRow(4, Qt::ControlModifier);
  ASSERT_EQ(SelectedRows(), (std::vector<int>{0, 2, 4}));
  EXPECT_TRUE(Enabled("Deleterecord1"));
  EXPECT_FALSE(Enabled("Editrecord1")) << "one record is edited at a time";
  EXPECT_TRUE(Enabled("Copyrecords1"));

  // No: nothing changes, and the rows stay selected.
  script_.AnswerQuestion(false);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(script_.Questions(), QStringList{"Delete 3 records?"});
  EXPECT_EQ(IdsInTable(), IdsFrom1To(10));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~10 of 10").arg(path));

  // Yes: exactly those three are gone, and the page is read again with
  // nothing selected.
  script_.AnswerQuestion(true);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(script_.Questions().size(), 2);
  EXPECT_EQ(IdsInTable(), (std::set<int>{2, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Column(0), (QStringList{"2", "4", "6", "7", "8", "9", "10"}));
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_FALSE(Enabled("Deleterecord1"));
  EXPECT_FALSE(Enabled("Copyrecords1"));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~7 of 7").arg(path));
  EXPECT_TRUE(script_.Messages().isEmpty());

  // One row is deleted as it always was: at once, without a question.
  ClickRow(1, Qt::NoModifier);
  EXPECT_TRUE(Enabled("Editrecord1"));
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(script_.Questions().size(), 2) << "one row asks nothing";
  EXPECT_EQ(IdsInTable(), (std::set<int>{2, 6, 7, 8, 9, 10}));
}

// Shift+click and Shift+arrows select a range, in an index order too, and
// Ctrl+A the whole page; a delete that empties the last page shows the new
// last page, as after a single delete.
TEST_F(MultiRowTest, RangesAndTheWholePageFromMouseAndKeyboard) {
  Open(MakeTableFile(QStringLiteral("t.vek"), kFields, kIndexes, Records(250)));
  // In ByName the list runs backwards: row r of page 1 is Id 250 - r.
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    auto* choice = Find<QComboBox>(dialog, "ComboBox1");
    QTest::keyClick(choice, Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(frm_->Table().CurIndex(), 1);
  ClickRow(3, Qt::NoModifier);
  ClickRow(6, Qt::ShiftModifier);
  ASSERT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6}));
  QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(List(), Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6, 7, 8}));
  // Enter acts on one row only: with several, no dialog opens.
  {
    ModalDriver<QDialog> driver([](QDialog* dialog) { dialog->reject(); });
    QTest::keyClick(List(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_FALSE(driver.Seen());
  }
  script_.AnswerQuestion(true);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(script_.Questions(), QStringList{"Delete 6 records?"});
  std::set<int> expected = IdsFrom1To(250);
  for (int id : {247, 246, 245, 244, 243, 242}) expected.erase(id);
  EXPECT_EQ(IdsInTable(), expected);
  EXPECT_EQ(Column(0).mid(0, 5), (QStringList{"250", "249", "248", "241", "240"}));

  // The last page (44 rows) selected whole with Ctrl+A and deleted: the
  // new last page shows.
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button4"), Qt::Key_L));
  ASSERT_EQ(PageBox()->text(), "3");
  ASSERT_EQ(List()->rowCount(), 44);
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(SelectedRows().size(), 44u);
  script_.AnswerQuestion(true);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(script_.Questions().back(), "Delete 44 records?");
  EXPECT_EQ(frm_->Table().RecordCount(), 200);
  for (int id = 1; id <= 44; ++id) expected.erase(id);
  EXPECT_EQ(IdsInTable(), expected);
  EXPECT_EQ(PageBox()->text(), "2");
  EXPECT_EQ(List()->rowCount(), 100);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// Rows left on screen by a refresh that failed after a change name no
// records: no question is asked, nothing is deleted, the page is read again
// and the user is told to select again.
TEST_F(MultiRowTest, StaleRowsAreNeverDeletedByGuess) {
  Open(MakeTableFile(QStringLiteral("t.vek"), kFields, kIndexes, Records(250)));
  QTest::mouseClick(PageBox(), Qt::LeftButton);
  QTest::keyClick(PageBox(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(PageBox(), QStringLiteral("9"));
  QTest::keyClick(PageBox(), Qt::Key_Return);
  ASSERT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  ClickRow(1, Qt::NoModifier);
  ClickRow(3, Qt::ControlModifier);
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) { ClickButton(dialog, "Button1"); }));
  ASSERT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  ASSERT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
  std::set<int> before = IdsFrom1To(250);
  before.insert(0);  // the new record: the entry buffers were still zero

  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_TRUE(script_.Questions().isEmpty()) << "a question about rows that name no records";
  EXPECT_EQ(IdsInTable(), before);
  EXPECT_EQ(frm_->Table().RecordCount(), 251);
  EXPECT_TRUE(script_.TakeMessages().value(0).contains("Select the record again"));
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_TRUE(frm_->Table().RowsAreCurrent());
  // Selected again, the rows the user points at are the ones deleted.
  ClickRow(0, Qt::NoModifier);
  ClickRow(1, Qt::ShiftModifier);
  script_.AnswerQuestion(true);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  before.erase(1);
  before.erase(2);
  EXPECT_EQ(IdsInTable(), before);
  EXPECT_EQ(frm_->Table().RecordCount(), 249);
}

}  // namespace
