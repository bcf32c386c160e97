// The index chooser and "&Index...": " " and the index names to choose
// from, the key fields of the one chosen, and on OK the record list in the
// new order on the same page.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <cstdio>

#include "RecordsFixture.h"

namespace {

using namespace rectest;

QComboBox* Choice(TFrmIndex* dialog) { return Find<QComboBox>(dialog, "ComboBox1"); }
QListWidget* KeyFields(TFrmIndex* dialog) { return Find<QListWidget>(dialog, "ListBox1"); }

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
  return items;
}

QStringList Items(QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
  return items;
}

// Chooses position k in the index list with the keyboard, as a user does:
// "&Index" focuses it, Home goes to the blank entry, Down moves on.
void ChooseIndex(TFrmIndex* dialog, int k) {
  QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
  ASSERT_TRUE(Choice(dialog)->hasFocus());
  QTest::keyClick(Choice(dialog), Qt::Key_Home);
  for (int i = 0; i < k; ++i) QTest::keyClick(Choice(dialog), Qt::Key_Down);
  ASSERT_EQ(Choice(dialog)->currentIndex(), k);
}

// Id (long), Name (string) and Score (double). Names fall as ids rise;
// scores repeat, so that ByScoreId needs its second key.
const std::vector<FieldSpec> kFields = {{"Id", fkLong}, {"Name", fkString}, {"Score", fkDouble}};
const std::vector<IndexSpec> kIndexes = {{"ByName", {2}}, {"ByScoreId", {3, 1}}, {"ById Name", {1, 2}}};

struct Row {
  int id;
  std::string name;
  int score;  // in quarters
};

Row RowOf(int id) {
  char name[16];
  std::snprintf(name, sizeof name, "n%04d", 1000 - id);
  return {id, name, (id * 37) % 11};
}

std::vector<RecordTexts> Records(int count) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= count; ++id) {
    const Row row = RowOf(id);
    records.push_back({std::to_string(row.id), row.name, std::to_string(row.score / 4.0)});
  }
  return records;
}

// The ids of the records in the order of index k.
QStringList IdsInOrder(int count, int k) {
  std::vector<Row> rows;
  for (int id = 1; id <= count; ++id) rows.push_back(RowOf(id));
  if (k == 1) std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  if (k == 2)
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return std::pair(a.score, a.id) < std::pair(b.score, b.id); });
  QStringList ids;
  for (const Row& row : rows) ids.append(QString::number(row.id));
  return ids;
}

class IndexChooserTest : public RecordsTest {
 protected:
  QString OpenTable(int records, const std::vector<IndexSpec>& indexes = kIndexes) {
    const QString path = MakeTableFile(QStringLiteral("scores.vek"), kFields, indexes, Records(records));
    Open(path);
    return path;
  }
};

TEST_F(IndexChooserTest, DialogLayout) {
  OpenTable(3);
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Index");
    EXPECT_EQ(dialog->parentWidget(), frm_.get());
    EXPECT_EQ(dialog->size(), QSize(207, 303));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    const ControlPlace controls[] = {
        {"Memo1", {24, 16, 161, 41}, "Choose an index here. The \nrecords will be sorted."},
        {"Label1", {24, 64, 0, 0}, "&Index"},
        {"ComboBox1", {24, 88, 161, 21}, ""},
        {"Label2", {24, 128, 0, 0}, "Index &Fields"},
        {"ListBox1", {24, 152, 161, 97}, ""},
        {"Button1", {24, 264, 75, 25}, "OK"},
        {"Button2", {112, 264, 75, 25}, "Cancel"},
    };
    ExpectControls(dialog, controls);
    ExpectPrompt(dialog, "Choose an index here. The \nrecords will be sorted.");
    // Each of the two lines fits on its own line.
    auto* memo = Find<QLabel>(dialog, "Memo1");
    const QFontMetrics metrics(memo->font());
    for (const QString& line : memo->text().split('\n'))
      EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), memo->width()) << line.toStdString();
    EXPECT_TRUE(Find<QPushButton>(dialog, "Button1")->isDefault());
    // "Index &Fields" focuses the key-field list.
    QTest::keyClick(dialog, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(KeyFields(dialog)->hasFocus());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
  }));
  EXPECT_EQ(frm_->findChild<TFrmIndex*>(), nullptr);  // destroyed with its command
}

TEST_F(IndexChooserTest, ATableWithoutIndexesOffersOnlyTheBlankEntry) {
  OpenTable(5, {});
  const std::vector<QStringList> rows = Rows();
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    EXPECT_EQ(Items(Choice(dialog)), QStringList({" "}));
    EXPECT_EQ(Choice(dialog)->currentIndex(), 0);
    EXPECT_EQ(KeyFields(dialog)->count(), 0);
    ChooseIndex(dialog, 0);
    // Choosing it through the opened list shows no key fields either.
    QComboBox* box = Choice(dialog);
    box->showPopup();
    ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }));
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(KeyFields(dialog)->count(), 0);
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().CurIndex(), 0);
  EXPECT_EQ(Rows(), rows);
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// Each index shows its key fields in key order; OK sorts the list by it,
// and the next showing of the dialog starts from it.
TEST_F(IndexChooserTest, ChoosingAnIndexShowsItsKeyFieldsAndOkSortsByIt) {
  const QString path = OpenTable(20);
  ASSERT_EQ(Column(0), IdsInOrder(20, 0));
  const QStringList keyFields[] = {{}, {"Name"}, {"Score", "Id"}, {"Id", "Name"}};
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    EXPECT_EQ(Items(Choice(dialog)), QStringList({" ", "ByName", "ByScoreId", "ById Name"}));
    EXPECT_EQ(Choice(dialog)->currentIndex(), 0);
    EXPECT_EQ(Items(KeyFields(dialog)), QStringList());
    for (int k : {3, 1, 2, 0, 2}) {
      SCOPED_TRACE(k);
      ChooseIndex(dialog, k);
      EXPECT_EQ(Items(KeyFields(dialog)), keyFields[k]);
    }
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().CurIndex(), 2);
  EXPECT_EQ(Column(0), IdsInOrder(20, 2));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~20 of 20").arg(path));

  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    EXPECT_EQ(Choice(dialog)->currentText(), "ByScoreId");
    EXPECT_EQ(Items(KeyFields(dialog)), keyFields[2]);
    ChooseIndex(dialog, 1);
    QTest::keyClick(Choice(dialog), Qt::Key_Return);  // Enter presses OK
  }));
  EXPECT_EQ(frm_->Table().CurIndex(), 1);
  EXPECT_EQ(Column(0), IdsInOrder(20, 1));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(IndexChooserTest, CancelKeepsTheOrder) {
  const QString path = OpenTable(20);
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    ChooseIndex(dialog, 1);
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(frm_->Table().CurIndex(), 1);
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();

  for (const char* how : {"Cancel", "Escape"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
      ChooseIndex(dialog, 2);
      EXPECT_EQ(Items(KeyFields(dialog)), QStringList({"Score", "Id"}));
      if (std::string(how) == "Cancel")
        ClickButton(dialog, "Button2");
      else
        QTest::keyClick(dialog, Qt::Key_Escape);
    }));
    EXPECT_EQ(frm_->Table().CurIndex(), 1);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(frm_->windowTitle(), caption);
  }
}

// The page is not reset: the page shown before is shown again, in the new
// order.
TEST_F(IndexChooserTest, ANewOrderKeepsThePage) {
  const QString path = OpenTable(250);
  ASSERT_TRUE(
      PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button3"), Qt::Key_N));  // "&Next page"
  ASSERT_EQ(frm_->Table().CurPage(), 2);
  ASSERT_EQ(Column(0), IdsInOrder(250, 0).mid(100, 100));

  for (int k : {1, 2, 0}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
      ChooseIndex(dialog, k);
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(frm_->Table().CurIndex(), k);
    EXPECT_EQ(frm_->Table().CurPage(), 2);
    EXPECT_EQ(PageBox()->text(), "2");
    EXPECT_EQ(Column(0), IdsInOrder(250, k).mid(100, 100));
    EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 101~200 of 250").arg(path));
  }
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
