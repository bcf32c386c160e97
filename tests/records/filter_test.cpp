// "Fil&ter..." and "C&lear filter": the list pages through the records that
// satisfy the conditions, and Find, Edit and Delete act on them; changing
// the order keeps the filter; Escape in the list clears it; a long scan
// shows progress and can be cancelled. Driven as a user would, on the real
// windows.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ComboChecks.h"
#include "RecordsFixture.h"
#include "uFilter.h"
#include "uFind.h"
#include "uIndex.h"
#include "uProgress.h"

namespace {

using namespace rectest;

// One row of the filter dialog, as the user sets it: the field's place in
// the list, the operator's place in the list, the value typed.
struct RowChoice {
  int field;
  int op;
  QString value;
};

class FilterTest : public RecordsTest {
 protected:
  QString OpenTable(int records) {
    const QString path =
        MakeTableFile(QStringLiteral("filter.vek"), kScoreFields, kScoreIndexes, ScoreRecords(records));
    Open(path);
    return path;
  }

  // "Fil&ter..." through Ctrl+Shift+F, with `act` driving the dialog.
  bool RunFilter(const std::function<void(TFrmFilter*)>& act) {
    ModalDriver<TFrmFilter> driver(Activated<TFrmFilter>(act));
    if (!ShowActive(frm_.get())) return false;
    QTest::keyClick(frm_.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    return WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); });
  }

  // Sets row `row` (from 0) of the dialog with the keyboard.
  static void SetRow(TFrmFilter* dialog, int row, const RowChoice& choice) {
    auto* field = Find<QComboBox>(dialog, qPrintable(QStringLiteral("Field%1").arg(row + 1)));
    auto* op = Find<QComboBox>(dialog, qPrintable(QStringLiteral("Op%1").arg(row + 1)));
    auto* value = Find<QLineEdit>(dialog, qPrintable(QStringLiteral("Value%1").arg(row + 1)));
    ASSERT_TRUE(field && op && value);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Home);
    for (int i = 0; i < choice.field; ++i) QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(op, Qt::Key_Home);
    for (int i = 0; i < choice.op; ++i) QTest::keyClick(op, Qt::Key_Down);
    ReplaceText(value, choice.value);
  }
};

TEST_F(FilterTest, FilterPagesFindsEditsDeletesKeepsTheOrderAndClears) {
  const QString path = OpenTable(250);
  // Score >= 2: field 3 (the third), the sixth operator of a number.
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Filter");
    SetRow(dialog, 0, {2, 5, QStringLiteral("2")});
    EXPECT_EQ(Find<QComboBox>(dialog, "Op1")->currentText(), QString::fromUtf8("\xE2\x89\xA5"));
    ClickButton(dialog, "Button1");
  }));
  int expected = 0;
  for (int id = 1; id <= 250; ++id) expected += id % 7 >= 2 ? 1 : 0;
  ASSERT_EQ(frm_->Table().RecordCount(), expected);
  EXPECT_EQ(frm_->windowTitle(),
            QStringLiteral("VEKDemo - %1 - 1~100 of %2 (filtered from 250)").arg(path).arg(expected));
  EXPECT_TRUE(Find<QAction>(frm_.get(), "Clearfilter1")->isEnabled());
  for (const QString& score : Column(2)) EXPECT_GE(score.toInt(), 2);
  EXPECT_EQ(Column(0).front(), "2");
  EXPECT_TRUE(List()->horizontalHeader()->toolTip().contains(QString::fromUtf8("Score \xE2\x89\xA5 2")));
  EXPECT_TRUE(List()->horizontalHeaderItem(0)->toolTip().contains(QString::fromUtf8("Score \xE2\x89\xA5 2")));

  // The page bar pages through the view.
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button4"), Qt::Key_L));
  EXPECT_EQ(frm_->windowTitle(),
            QStringLiteral("VEKDemo - %1 - 101~%2 of %2 (filtered from 250)").arg(path).arg(expected));
  EXPECT_EQ(Column(0).back(), "250");

  // Another order keeps the filter: by score, then id, at the page in the box.
  ChooseOrder(2);
  EXPECT_EQ(frm_->Table().CurIndex(), 2);
  ASSERT_TRUE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->Table().RecordCount(), expected);
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button1"), Qt::Key_I));
  EXPECT_EQ(Column(0).front(), "2");
  EXPECT_EQ(Column(2).front(), "2");

  // Find within the filter: the first record of score 4 is Id 4, after
  // every record of scores 2 and 3.
  int before = 0;
  for (int id = 1; id <= 250; ++id) before += id % 7 == 2 || id % 7 == 3 ? 1 : 0;
  ModalDriver<TFrmFind> find(Activated<TFrmFind>([&](TFrmFind* dialog) {
    ReplaceText(Find<QLineEdit>(dialog, "Edit1"), QStringLiteral("4"));
    ClickButton(dialog, "Button1");
  }));
  QTest::keyClick(frm_.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return find.Seen() && !QApplication::activeModalWidget(); }));
  const int page = before / 100 + 1;
  EXPECT_EQ(frm_->Table().CurPage(), page);
  ASSERT_EQ(SelectedRow(), before % 100);
  EXPECT_EQ(List()->item(SelectedRow(), 0)->text(), "4");

  // Delete it: it leaves the view and the table.
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
  EXPECT_EQ(frm_->Table().RecordCount(), expected - 1);
  EXPECT_EQ(frm_->Table().TableRecordCount(), 249);
  EXPECT_EQ(List()->item(before % 100, 0)->text(), "11") << "the next of score 4 took its place";

  // Edit the record now there to score 0: it leaves the view, not the table.
  ClickRow(before % 100);
  ModalDriver<TFrmAddRec> edit(Activated<TFrmAddRec>([&](TFrmAddRec* dialog) {
    auto* list = Find<QListWidget>(dialog, "ListBox1");
    QListWidgetItem* item = list->item(2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    ReplaceText(Find<QLineEdit>(dialog, "Edit1"), QStringLiteral("0"));
    ClickButton(dialog, "Button1");
  }));
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_E));
  ASSERT_TRUE(WaitFor([&] { return edit.Seen() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(frm_->Table().RecordCount(), expected - 2);
  EXPECT_EQ(frm_->Table().TableRecordCount(), 249);
  EXPECT_FALSE(Column(0).contains("11"));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Messages().join('\n').toStdString();

  // Escape in the list: the whole table, in the same order, at page 1.
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->Table().CurIndex(), 2);
  EXPECT_EQ(frm_->Table().CurPage(), 1);
  EXPECT_EQ(PageBox()->text(), "1");
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~100 of 249").arg(path));
  EXPECT_EQ(Column(2).front(), "0");
  EXPECT_FALSE(Find<QAction>(frm_.get(), "Clearfilter1")->isEnabled());
  EXPECT_FALSE(List()->horizontalHeader()->toolTip().contains("Filtered"));
}

TEST_F(FilterTest, TheDialogReadsValuesExactlyAndAddsAndRemovesRows) {
  const QString path = OpenTable(30);
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    auto* ok = Find<QPushButton>(dialog, "Button1");
    EXPECT_EQ(dialog->RowCount(), 1);
    EXPECT_FALSE(Find<QPushButton>(dialog, "Button4")->isEnabled()) << "one row stays";
    // A byte that is no byte, then one that is.
    SetRow(dialog, 0, {2, 0, QStringLiteral("300")});
    EXPECT_TRUE(Find<QLineEdit>(dialog, "Value1")->property("unreadable").toBool());
    EXPECT_FALSE(ok->isEnabled());
    SetRow(dialog, 0, {2, 4, QStringLiteral("3")});
    EXPECT_TRUE(ok->isEnabled());
    // A second row through its access key: the name starts with "n098".
    // An access key animates the click: the row comes a moment later.
    QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialog->RowCount() == 2; }));
    auto* op2 = Find<QComboBox>(dialog, "Op2");
    SetRow(dialog, 1, {1, 0, QString()});
    QStringList ops;
    for (int i = 0; i < op2->count(); ++i) ops.append(op2->itemText(i));
    EXPECT_EQ(
        ops, QStringList({"=", QString::fromUtf8("\xE2\x89\xA0"), "<", QString::fromUtf8("\xE2\x89\xA4"), ">",
                          QString::fromUtf8("\xE2\x89\xA5"), "contains", "starts with", "is empty"}));
    SetRow(dialog, 1, {1, 7, QStringLiteral("n098")});
    // A third row, removed again with its access key while it has the focus.
    QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialog->RowCount() == 3; }));
    EXPECT_TRUE(Find<QComboBox>(dialog, "Field3")->hasFocus());
    QTest::keyClick(dialog, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialog->RowCount() == 2; }));
    EXPECT_EQ(Find<QLineEdit>(dialog, "Value2")->text(), "n098") << "the row with the focus went";
    ClickButton(dialog, "Button1");
  }));
  // Score > 3 and Name starts with n098: Ids 11..20 with Id % 7 of 4..6.
  QStringList ids;
  for (int id = 11; id <= 20; ++id)
    if (id % 7 > 3) ids.append(QString::number(id));
  EXPECT_EQ(Column(0), ids);
  EXPECT_EQ(frm_->windowTitle(),
            QStringLiteral("VEKDemo - %1 - 1~%2 of %2 (filtered from 30)").arg(path).arg(ids.size()));

  // The dialog starts from the filter on; a filter that holds nothing.
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    EXPECT_EQ(dialog->RowCount(), 2);
    EXPECT_EQ(Find<QLineEdit>(dialog, "Value2")->text(), "n098");
    SetRow(dialog, 1, {1, 0, QStringLiteral("nothing")});
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().RecordCount(), 0);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 0 records (filtered from 30)").arg(path));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Messages().join('\n').toStdString();

  // "C&lear filter" from the menu.
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_L));
  EXPECT_FALSE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~30 of 30").arg(path));
}

// A filter opened again shows each value as it is, digits beyond those the
// list shows and -0 included: OK reads the same values back, and the
// filter keeps its records.
TEST_F(FilterTest, TheDialogShowsTheFiltersValuesExactly) {
  const QString path = MakeTableFile(QStringLiteral("exact.vek"), {{"Id", fkLong}, {"Price", fkDouble}}, {},
                                     {{"1", "0.30000000000000004"}, {"2", "0.3"}, {"3", "-0"}, {"4", "0"}});
  Open(path);
  const struct {
    const char* label;
    QString typed;
    QStringList ids;
  } cases[] = {
      {"more digits than the list shows", QStringLiteral("0.30000000000000004"), {"1"}},
      {"negative zero, which the list shows as 0", QStringLiteral("-0"), {"3", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
      SetRow(dialog, 0, {1, 0, c.typed});
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(Column(0), c.ids);
    ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
      EXPECT_EQ(Find<QLineEdit>(dialog, "Value1")->text(), c.typed);
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(Column(0), c.ids) << "the filter opened again and closed with OK is the same";
  }
}

// The operator box shows every operator's name whole whichever field is
// chosen (a string field's names after a number field's symbols), and a
// value that cannot be read says why: under the conditions, with the
// condition named once there are several, and in the box's tooltip.
TEST_F(FilterTest, TheOperatorsShowWholeAndAnUnreadableValueSaysWhy) {
  OpenTable(30);
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    auto* op = Find<QComboBox>(dialog, "Op1");
    auto* note = Find<QLabel>(dialog, "Label4");
    ASSERT_TRUE(op && note);
    const int width = op->width();
    SetRow(dialog, 0, {1, 7, QStringLiteral("n0")});  // Name starts with
    ASSERT_EQ(op->currentText(), "starts with");
    const int room = EditFieldWidth(op);
    for (int i = 0; i < op->count(); ++i)
      EXPECT_LE(op->fontMetrics().horizontalAdvance(op->itemText(i)), room) << op->itemText(i).toStdString();
    EXPECT_EQ(op->width(), width) << "the row changed its width with the field";
    EXPECT_FALSE(note->isVisible());

    SetRow(dialog, 0, {2, 0, QStringLiteral("300")});  // Score, a byte
    auto* value1 = Find<QLineEdit>(dialog, "Value1");
    EXPECT_TRUE(value1->property("unreadable").toBool());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Not a byte value");
    EXPECT_EQ(value1->toolTip(), "Not a byte value");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(value1)->text(QAccessible::Description),
              "Not a byte value");

    QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialog->RowCount() == 2; }));
    SetRow(dialog, 1, {0, 0, QStringLiteral("1.5")});  // Id, a long
    EXPECT_EQ(note->text(), "Condition 1: Not a byte value\nCondition 2: Not a long(32-bit) integer value");
    EXPECT_FALSE(Find<QPushButton>(dialog, "Button1")->isEnabled());

    SetRow(dialog, 0, {2, 0, QStringLiteral("30")});
    EXPECT_EQ(note->text(), "Condition 2: Not a long(32-bit) integer value");
    EXPECT_EQ(value1->toolTip(), QString());
    SetRow(dialog, 1, {0, 0, QStringLiteral("15")});
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(Find<QPushButton>(dialog, "Button1")->isEnabled());
    ClickButton(dialog, "Button2");
  }));
}

// A scan the engine is slow with: it reports progress until it is told to
// stop, then refuses as the engine does on a cancel.
std::atomic<int> g_scanSteps{0};
int32_t SlowOpenView(TTableRec*, int32_t, const TViewCondition*, int32_t, VEKProgress progress,
                     void* context) {
  for (int64_t done = 0;; ++done) {
    ++g_scanSteps;
    if (progress && progress(context, done, 1000) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done > 3000) return 0;  // never hang a test
  }
}

TEST_F(FilterTest, ALongScanShowsProgressAndCancelLeavesTheListAsItWas) {
  const QString path = OpenTable(150);
  ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button3"), Qt::Key_N));
  const QString title = frm_->windowTitle();
  TRecordCalls calls;
  calls.OpenView = &SlowOpenView;
  frm_->Table().SetRecordCalls(calls);
  g_scanSteps = 0;
  ModalDriver<TFrmProgress> progress([&](TFrmProgress* dialog) {
    EXPECT_GE(g_scanSteps.load(), 20) << "shown only after a moment";
    EXPECT_NE(Find<QProgressBar>(dialog, "ProgressBar1"), nullptr);
    ClickButton(dialog, "Button2");
  });
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    SetRow(dialog, 0, {1, 6, QStringLiteral("n")});
    ClickButton(dialog, "Button1");
  }));
  ASSERT_TRUE(WaitFor([&] { return progress.Seen() && !QApplication::activeModalWidget(); }));
  EXPECT_FALSE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->Table().CurPage(), 2);
  EXPECT_EQ(frm_->windowTitle(), title);
  EXPECT_EQ(List()->rowCount(), 50);
  EXPECT_TRUE(script_.Messages().isEmpty()) << "a cancel is no failure";
  frm_->Table().SetRecordCalls(TRecordCalls{});
}

// Another program adds records while a filter is on: once the window looks
// (its timer does every second) the view holds the new record that passes
// and not the one that fails, the caption counts both, and the selected
// rows stay selected.
TEST_F(FilterTest, AnotherProgramsAddShowsInTheFilterWithTheSelectedRowsKept) {
  const QString path = OpenTable(20);
  ASSERT_TRUE(RunFilter([&](TFrmFilter* dialog) {
    SetRow(dialog, 0, {2, 5, QStringLiteral("2")});  // Score >= 2
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~15 of 15 (filtered from 20)").arg(path));
  ClickRow(0);
  QTableWidgetItem* third = List()->item(2, 0);
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    List()->visualItemRect(third).center());
  ASSERT_EQ(List()->selectionModel()->selectedRows().size(), 2);

  // Id 21 has score 0, Id 23 score 2.
  const QString csv = dir_.filePath(QStringLiteral("more.csv"));
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("Id,Name,Score\n21,%1,0\n23,%2,2\n")
                 .arg(QString::fromStdString(ScoreName(21)), QString::fromStdString(ScoreName(23)))
                 .toUtf8());
  file.close();
  ASSERT_EQ(QProcess::execute(QStringLiteral(VEKTOOL_EXE), {QStringLiteral("import"), path, csv}), 0);

  frm_->FollowOtherPrograms();
  ASSERT_TRUE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~16 of 16 (filtered from 22)").arg(path));
  EXPECT_EQ(Column(0).back(), "23");
  EXPECT_FALSE(Column(0).contains("21"));
  std::vector<int> rows;
  for (const QModelIndex& index : List()->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 2}));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
