// "&Find...": the first record whose key, in the order the list is in, is
// the one typed or greater, shown on its page and selected; with no index,
// a record number. Driven as a user would, on the real windows.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "RecordsFixture.h"
#include "uFind.h"
#include "uIndex.h"

namespace {

using namespace rectest;

// Drives the Find dialog through the real window and checks the page, selection and caption it
// leaves behind. Each test writes and opens a fresh score table, picks an index order if it needs
// one, then sends Ctrl+F while a callback fills in the dialog and presses a button. The dialog is
// closed by the time the callback's run returns, so the checks on the main window come after it.
// The list shows 100 records a page, and expected pages follow from a record's position in the
// chosen order.
class FindTest : public RecordsTest {
 protected:
  // The table opens with no index in use, so a test that searches by key must call ChooseOrder
  // afterwards. The path is returned because the window caption contains it.
  QString OpenTable(int records) {
    const QString path =
        MakeTableFile(QStringLiteral("find.vek"), kScoreFields, kScoreIndexes, ScoreRecords(records));
    Open(path);
    return path;
  }

  // "&Find..." through Ctrl+F, with `act` driving the dialog.
  bool RunFind(const std::function<void(TFrmFind*)>& act) {
    // The driver has to exist before the key is sent: the dialog is modal, and its own event loop
    // may hold up keyClick until something closes it.
    ModalDriver<TFrmFind> driver(Activated<TFrmFind>(act));
    if (!ShowActive(frm_.get())) return false;
    QTest::keyClick(frm_.get(), Qt::Key_F, Qt::ControlModifier);
    // Waits for both: the driver must have met the dialog, and no modal window may remain, or the
    // caller would check the main window too early.
    return WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); });
  }

  // The Ids of the selected row, or -1.
  int SelectedId() {
    const QModelIndexList rows = List()->selectionModel()->selectedRows();
    // No selected row and several selected rows both give -1, so a match also proves that the
    // selection is a single row.
    if (rows.size() != 1) return -1;
    return List()->item(rows.front().row(), 0)->text().toInt();
  }

  static void TypeInto(QLineEdit* box, const QString& text) { ReplaceText(box, text); }
};

TEST_F(FindTest, AKeyShowsItsPageWithTheRecordSelected) {
  const QString path = OpenTable(250);
  ChooseOrder(1);  // ByName: Ids fall as names rise
  struct Case {
    const char* label;
    QString typed;
    int page;
    int selectedId;
  };
  // With 250 records and names falling as Ids rise, Id n stands at position 251 - n. Id 200 is at
  // 51, on page 1; Id 10 is at 241, on page 3.
  const Case cases[] = {
      {"the name of a record on page 1", QString::fromStdString(ScoreName(200)), 1, 200},
      {"a name between two: the greater", QStringLiteral("n0795x"), 1, 204},
      {"a deep page", QString::fromStdString(ScoreName(10)), 3, 10},
      {"before every name: the first record", QStringLiteral("a"), 1, 250},
      {"the last record", QString::fromStdString(ScoreName(1)), 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
      auto* box = Find<QLineEdit>(dialog, "Edit1");
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(Find<QLabel>(dialog, "Label1")->text().contains("Name (string)"));
      EXPECT_TRUE(Find<QLabel>(dialog, "Memo1")->text().contains("ByName"));
      TypeInto(box, c.typed);
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(frm_->Table().CurPage(), c.page);
    EXPECT_EQ(PageBox()->text(), QString::number(c.page));
    EXPECT_EQ(SelectedId(), c.selectedId);
    EXPECT_TRUE(Find<QAction>(frm_.get(), "Deleterecord1")->isEnabled());
    // Page 3 starts at 201, and its end is cut from 300 to the 250 records there are.
    const int first = (c.page - 1) * 100 + 1;
    EXPECT_EQ(
        frm_->windowTitle(),
        QStringLiteral("VEKDemo - %1 - %2~%3 of 250").arg(path).arg(first).arg(std::min(first + 99, 250)));
  }
  EXPECT_TRUE(script_.Messages().isEmpty());

  // The values typed are kept for the next find.
  ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
    EXPECT_EQ(Find<QLineEdit>(dialog, "Edit1")->text(), QString::fromStdString(ScoreName(1)));
    // Cancelling leaves the last case's record, Id 1, selected for the delete that follows.
    ClickButton(dialog, "Button2");
  }));

  // "&Delete record" deletes the record found.
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(frm_->Table().RecordCount(), 249);
  std::vector<int> ids;
  TTableRec* table = frm_->Table().CurTable();
  for (int32_t position = 1; position <= table->RecordCount; ++position) {
    // Index 0 reads in the order of adding, so each remaining record is visited once, whatever
    // order the list is in.
    ASSERT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
    // The next VEKGet reuses the same buffers, so the Id is copied out at once.
    ids.push_back(*static_cast<const int32_t*>(table->ReadBuffers[0]));
  }
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 0) << "the record found (Id 1) is gone";
  EXPECT_EQ(ids.size(), 249u);
}

TEST_F(FindTest, KeysOfSeveralFieldsAfterChangingTheOrder) {
  OpenTable(250);
  ChooseOrder(2);  // ByScoreId: (Score, Id)
  ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
    EXPECT_TRUE(Find<QLabel>(dialog, "Label1")->text().contains("Score (byte)"));
    EXPECT_TRUE(Find<QLabel>(dialog, "Label2")->text().contains("Id (long(32-bit) integer)"));
    // The boxes follow the fields of the key, not the columns of the table: Score comes first here
    // although Id is column 0.
    TypeInto(Find<QLineEdit>(dialog, "Edit1"), "3");
    TypeInto(Find<QLineEdit>(dialog, "Edit2"), "100");
    ClickButton(dialog, "Button1");
  }));
  // Scores 0, 1, 2 hold 35 + 36 + 36 records; then score 3: Ids 3, 10, ...,
  // the first from 100 on is 101, the 15th of its score: position 122.
  EXPECT_EQ(frm_->Table().CurPage(), 2);
  EXPECT_EQ(SelectedId(), 101);
}

TEST_F(FindTest, AValueThatCannotBeReadIsMarkedAndOkStaysDisabled) {
  OpenTable(20);
  ChooseOrder(2);
  ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
    auto* score = Find<QLineEdit>(dialog, "Edit1");
    auto* ok = Find<QPushButton>(dialog, "Button1");
    const struct {
      const char* label;
      QString typed;
      bool readable;
    } cases[] = {
        {"a byte of 300 does not wrap", "300", false},
        {"255", "255", true},
        {"a letter", "x", false},
        {"empty", "", false},
        {"-1", "-1", false},
        {"0", "0", true},
    };
    // All cases run in one open dialog, with the Id box left alone, so OK must follow the Score
    // box both ways, off at 300 and on again at 255.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      TypeInto(score, c.typed);
      EXPECT_EQ(score->property("unreadable").toBool(), !c.readable);
      EXPECT_EQ(ok->isEnabled(), c.readable);
      // The reason is also given to assistive technology, and it must go away once the value can
      // be read.
      EXPECT_EQ(QAccessible::queryAccessibleInterface(score)->text(QAccessible::Description),
                c.readable ? QString() : QStringLiteral("Not a byte value"));
    }
    ClickButton(dialog, "Button2");
  }));
}

TEST_F(FindTest, EveryKeySmallerShowsTheLastPageWithNothingSelected) {
  OpenTable(250);
  ChooseOrder(1);
  ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
    // Sorts after every name, since those begin with "n".
    TypeInto(Find<QLineEdit>(dialog, "Edit1"), "zzz");
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(script_.TakeMessages(), QStringList{"No record has this key or a greater one."});
  EXPECT_EQ(frm_->Table().CurPage(), 3);
  EXPECT_EQ(SelectedId(), -1);
  EXPECT_FALSE(Find<QAction>(frm_.get(), "Deleterecord1")->isEnabled());
}

TEST_F(FindTest, WithoutAnIndexARecordNumber) {
  OpenTable(250);
  ASSERT_TRUE(RunFind([&](TFrmFind* dialog) {
    auto* number = Find<QLineEdit>(dialog, "Edit1");
    auto* ok = Find<QPushButton>(dialog, "Button1");
    EXPECT_TRUE(Find<QLabel>(dialog, "Label1")->text().contains("1 to 250"));
    // 0 and 251 lie just outside the valid range on either side.
    for (const char* outside : {"0", "251", "x"}) {
      TypeInto(number, QString::fromLatin1(outside));
      EXPECT_FALSE(ok->isEnabled()) << outside;
    }
    TypeInto(number, "150");
    EXPECT_TRUE(ok->isEnabled());
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().CurPage(), 2);
  // Without an index the record number is the place in the order of adding, which in this new
  // table equals the Id. Number 150 is therefore Id 150, on page 2.
  EXPECT_EQ(SelectedId(), 150);
}

// A table without records has no key and no record number to go to: Find
// says so instead of a dialog that could not be answered, in either order.
TEST_F(FindTest, OnAnEmptyTableSaysSoAndOpensNoDialog) {
  OpenTable(0);
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    if (order > 0) ChooseOrder(order);
    bool dialogShown = false;
    QTimer watch;
    // A dialog opened by mistake would block the test, so the timer, which still fires inside a
    // modal event loop, notes it and closes it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialogShown = true;
        dialog->reject();
      }
    });
    watch.start(10);
    ASSERT_TRUE(ShowActive(frm_.get()));
    QTest::keyClick(frm_.get(), Qt::Key_F, Qt::ControlModifier);
    // Leaves time for several ticks of the 10 ms timer, so that a dialog opening late is noticed
    // too.
    QTest::qWait(100);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(script_.TakeMessages(), QStringList{"The table has no records to find."});
    EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 0 records").arg(dir_.filePath("find.vek")));
  }
}

}  // namespace
