// Commands on the selected row act on exactly the record the user selected.
// A refresh that fails after a change of order or records leaves the old
// rows on screen; they no longer name positions, and nothing is deleted by
// guess: the page is read again and the user selects the record again.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <set>

#include "RecordsFixture.h"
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

class SelectedRowTest : public RecordsTest {
 protected:
  void TypePageAndEnter(const QString& text) {
    QTest::mouseClick(PageBox(), Qt::LeftButton);
    QTest::keyClick(PageBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(PageBox(), Qt::Key_Backspace);
    QTest::keyClicks(PageBox(), text);
    QTest::keyClick(PageBox(), Qt::Key_Return);
  }

  // The Ids of every record of the open table, read through the engine.
  std::multiset<int> IdsInTable() {
    std::multiset<int> ids;
    TTableRec* table = frm_->Table().CurTable();
    for (int32_t position = 1; position <= table->RecordCount; ++position) {
      EXPECT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
      ids.insert(*static_cast<const int32_t*>(table->ReadBuffers[0]));
    }
    return ids;
  }
};

TEST_F(SelectedRowTest, DeleteAfterAFailedRefreshNeverDeletesAnotherRecord) {
  struct Case {
    const char* label;
    bool chooseIndex;  // else "&Add record..."
    const char* pageBox;
    QString refreshMessage;
  };
  const Case cases[] = {
      {"after \"&Index...\", page box 9", true, "9", "No such page"},
      {"after \"&Index...\", page box abc", true, "abc", "'abc' is not a valid integer value"},
      {"after \"&Add record...\", page box 9", false, "9", "No such page"},
      {"after \"&Add record...\", page box abc", false, "abc", "'abc' is not a valid integer value"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Open(MakeTableFile(QStringLiteral("t%1.vek").arg(++made), kFields, kIndexes, Records(250)));
    std::multiset<int> before = IdsInTable();

    TypePageAndEnter(QString::fromLatin1(c.pageBox));
    EXPECT_EQ(script_.TakeMessages(), QStringList{c.refreshMessage});
    ClickRow(1);
    const int selected = List()->item(1, 0)->text().toInt();
    ASSERT_EQ(selected, 2);

    if (c.chooseIndex) {
      ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
        auto* choice = Find<QComboBox>(dialog, "ComboBox1");
        QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
        QTest::keyClick(choice, Qt::Key_Down);
        ASSERT_EQ(choice->currentIndex(), 1);
        ClickButton(dialog, "Button1");
      }));
      ASSERT_EQ(frm_->Table().CurIndex(), 1);
    } else {
      ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) { ClickButton(dialog, "Button1"); }));
      before.insert(0);  // the new record: the entry buffers were still zero
    }
    // The refresh failed again: the old rows are still up, one selected.
    EXPECT_EQ(script_.TakeMessages(), QStringList{c.refreshMessage});
    ASSERT_EQ(List()->item(1, 0)->text().toInt(), selected);
    ASSERT_TRUE(Find<QAction>(frm_.get(), "Deleterecord1")->isEnabled());

    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
    const std::multiset<int> after = IdsInTable();
    std::multiset<int> withoutSelected = before;
    withoutSelected.erase(withoutSelected.find(selected));
    EXPECT_TRUE(after == before || after == withoutSelected)
        << "the table lost a record the user did not select";
    // Nothing was deleted by guess: the page last shown is shown again, as
    // the table now is, with nothing selected, and the user is told why.
    EXPECT_EQ(after, before);
    EXPECT_EQ(script_.Messages().size(), 1);
    EXPECT_TRUE(script_.TakeMessages().value(0).contains("Select the record again"));
    EXPECT_EQ(PageBox()->text(), "1");
    EXPECT_EQ(frm_->Table().CurPage(), 1);
    EXPECT_TRUE(frm_->Table().RowsAreCurrent());
    EXPECT_TRUE(List()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(Find<QAction>(frm_.get(), "Deleterecord1")->isEnabled());
    // Selected again, the record the user points at is the one deleted.
    ClickRow(1);
    const int chosen = List()->item(1, 0)->text().toInt();
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
    std::multiset<int> expected = before;
    expected.erase(expected.find(chosen));
    EXPECT_EQ(IdsInTable(), expected);
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_L));  // "C&lose table"
  }
}

// The same guard holds for "&Edit record...": rows read under another order
// name no record, the page is read again and no dialog opens.
TEST_F(SelectedRowTest, EditAfterAFailedRefreshEditsNothing) {
  Open(MakeTableFile(QStringLiteral("edit.vek"), kFields, kIndexes, Records(250)));
  const std::multiset<int> before = IdsInTable();
  TypePageAndEnter(QStringLiteral("9"));
  ASSERT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  ClickRow(1);
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    auto* choice = Find<QComboBox>(dialog, "ComboBox1");
    QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
    QTest::keyClick(choice, Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(script_.TakeMessages(), QStringList{"No such page"});
  ModalDriver<TFrmAddRec> driver([](TFrmAddRec* dialog) { dialog->accept(); });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_E));
  QTest::qWait(100);
  EXPECT_FALSE(driver.Seen()) << "a dialog opened for a row that names no record";
  EXPECT_TRUE(script_.TakeMessages().value(0).contains("Select the record again"));
  EXPECT_EQ(IdsInTable(), before);
  EXPECT_TRUE(List()->selectionModel()->selectedIndexes().isEmpty());
}

}  // namespace
