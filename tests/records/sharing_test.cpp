// The record commands beside other programs, real processes that change the
// table the window shows: an edit or a delete of a row read before another
// program's change acts on the record the row showed, where it stands now;
// one whose record another program changed or deleted is refused, the
// values typed kept; a write while another program holds the table waits
// off the window's thread (the window keeps painting), then says that the
// table is busy, the values typed kept.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "DialogSequence.h"
#include "RecordsFixture.h"
#include "uProgress.h"

namespace {

using namespace rectest;

// Counts the paints of a widget.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class SharingTest : public RecordsTest {
 protected:
  // The Score table of 150 records (RecordsFixture.h), open in the window.
  // The window does not look for other programs' changes by itself: each
  // command here meets them as they are when it runs.
  void OpenScores() {
    path_ = MakeTableFile(QStringLiteral("scores.vek"), kScoreFields, kScoreIndexes, ScoreRecords(150));
    Open(path_);
    auto* follow = frm_->findChild<QTimer*>(QStringLiteral("FollowTimer"));
    ASSERT_NE(follow, nullptr);
    follow->stop();
  }

  // vektool, another program, adds a record.
  void OtherAdds(int id, const QString& name, int score) {
    const QString csv = dir_.filePath(QStringLiteral("other.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("Id,Name,Score\n%1,%2,%3\n").arg(id).arg(name).arg(score).toUtf8());
    file.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral(VEKTOOL_EXE), {QStringLiteral("import"), path_, csv}), 0);
  }

  // Another program changes the table: vek_other_program with `args` after
  // the table's path.
  void Other(const QStringList& args) {
    ASSERT_EQ(QProcess::execute(QStringLiteral(VEK_OTHER_PROGRAM), QStringList{path_} + args), 0)
        << args.join(' ').toStdString();
  }

  // Another program holds the right to write the table for `seconds`, from
  // the time this returns.
  void Hold(QProcess& other, int seconds) {
    other.start(QStringLiteral(VEK_OTHER_PROGRAM), {path_, QStringLiteral("hold"), QString::number(seconds)});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(other.waitForReadyRead(5000));
    ASSERT_TRUE(other.readAll().startsWith("holding"));
  }

  // The record of the table with this Id, as its cells show it; empty when
  // there is none.
  QStringList RecordWithId(const QString& id) {
    for (const QStringList& record : RecordsAsAdded())
      if (record.value(0) == id) return record;
    return {};
  }

  QString IdOfRow(int row) { return List()->item(row, 0)->text(); }

  QString path_;
};

// An edit and a delete of rows read before another program added a record:
// each acts on the record its row showed, also where that record moved
// (the record added sorts first in ByName), and says nothing.
TEST_F(SharingTest, AnEditAndADeleteBesideAnotherProgramsAddActOnTheRecordsShown) {
  struct Case {
    const char* label;
    int order;  // 0: the order of adding; 1: ByName, where the records added come first
  };
  const Case cases[] = {{"in the order of adding", 0}, {"in ByName", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenScores();
    if (c.order != 0) ChooseOrder(c.order);
    ClickRow(5);
    const QString edited = IdOfRow(5);
    const QStringList before = RecordWithId(edited);
    OtherAdds(900, QStringLiteral("a900"), 1);
    ASSERT_TRUE(RunEdit([&](TFrmAddRec* dialog) {
      SelectField(dialog, 2);
      ReplaceValue(dialog, QStringLiteral("99"));
      ClickButton(dialog, "Button1");
    }));
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    EXPECT_EQ(RecordWithId(edited), (QStringList{before[0], before[1], "99"}));
    const std::vector<QStringList> records = RecordsAsAdded();
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](const QStringList& r) { return r[2] == "99"; }), 1)
        << "another record took the values";
    ASSERT_GE(SelectedRow(), 0) << "the record edited is shown selected";
    EXPECT_EQ(IdOfRow(SelectedRow()), edited);

    ClickRow(7);
    const QString deleted = IdOfRow(7);
    OtherAdds(901, QStringLiteral("a901"), 2);
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 151);
    EXPECT_TRUE(RecordWithId(deleted).isEmpty()) << deleted.toStdString();
    EXPECT_FALSE(RecordWithId(QStringLiteral("900")).isEmpty());
    EXPECT_FALSE(RecordWithId(QStringLiteral("901")).isEmpty());
    EXPECT_FALSE(RecordWithId(edited).isEmpty());
    frm_->Closetable1Click();
  }
}

// Another program changes the record being edited: OK changes nothing,
// says why, shows the page as the table is now, and the dialog opens again
// with the values typed (Cancel then leaves the other program's record).
TEST_F(SharingTest, AnEditOfARecordAnotherProgramChangedIsRefusedWithTheValuesKept) {
  OpenScores();
  ClickRow(4);  // Id 5, position 5 in the order of adding
  ASSERT_EQ(IdOfRow(4), "5");
  DialogSequence dialogs;
  dialogs
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        SelectField(dialog, 1);
        ReplaceValue(dialog, QStringLiteral("mine"));
        SelectField(dialog, 2);
        ReplaceValue(dialog, QStringLiteral("77"));
        Other({QStringLiteral("put"), QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("5"),
               QStringLiteral("theirs"), QStringLiteral("3")});
        ClickButton(dialog, "Button1");
      })
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Edit record");
        // Behind it, the page as the table is now.
        EXPECT_EQ(List()->item(4, 1)->text(), "theirs");
        ASSERT_TRUE(ShowActive(dialog));
        SelectField(dialog, 2);
        EXPECT_EQ(ValueBox(dialog)->text(), "77");
        SelectField(dialog, 1);
        EXPECT_EQ(ValueBox(dialog)->text(), "mine");
        ClickButton(dialog, "Button2");
      });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_E));
  ASSERT_TRUE(WaitFor([&] { return dialogs.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(
      script_.TakeMessages(),
      QStringList{"The record was changed or deleted by another program since it was shown. Your change "
                  "was not made. Your values are kept: the dialog opens again."});
  EXPECT_EQ(RecordWithId(QStringLiteral("5")), (QStringList{"5", "theirs", "3"}));
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 150);
}

// Rows whose records another program deleted delete nothing, one row or
// several (all or none): the reason is said and the page shows the table
// as it is now.
TEST_F(SharingTest, ADeleteOfARecordAnotherProgramDeletedDeletesNothing) {
  struct Case {
    const char* label;
    std::vector<int> rows;
    QString message;
  };
  const Case cases[] = {
      {"one row",
       {4},
       "The record was changed or deleted by another program since it was shown. Nothing was deleted."},
      {"three rows",
       {2, 4, 6},
       "A record was changed or deleted by another program since it was shown. Nothing was deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenScores();
    for (const int row : c.rows) ClickRow(row, row == c.rows.front() ? Qt::NoModifier : Qt::ControlModifier);
    // Row 4 shows Id 5, at position 5.
    Other({QStringLiteral("delete"), QStringLiteral("0"), QStringLiteral("5")});
    if (c.rows.size() > 1) script_.AnswerQuestion(true);
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_D));
    EXPECT_EQ(script_.TakeMessages(), QStringList{c.message});
    EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 149);
    for (const char* id : {"3", "7"}) EXPECT_FALSE(RecordWithId(QString::fromLatin1(id)).isEmpty()) << id;
    EXPECT_EQ(IdOfRow(4), "6") << "the page shows the table as it is now";
    frm_->Closetable1Click();
  }
}

// A copy reads the records shown in the table's newest state: beside
// another program's add it copies them; when another program deleted one
// of them it copies nothing, says why and shows the table as it is.
TEST_F(SharingTest, ACopyReadsTheRecordsShownInTheNewestState) {
  struct Case {
    const char* label;
    QStringList other;  // vek_other_program's command
    QString message;    // "" for none
    QString clipboard;  // its text afterwards
  };
  const Case cases[] = {
      {"beside a change of another record",
       {QStringLiteral("put"), QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("9"),
        QStringLiteral("other"), QStringLiteral("1")},
       QString(),
       "Id\tName\tScore\n3\t" + QString::fromStdString(ScoreName(3)) + "\t3\n5\t" +
           QString::fromStdString(ScoreName(5)) + "\t5\n"},
      {"of a record deleted",
       {QStringLiteral("delete"), QStringLiteral("0"), QStringLiteral("5")},
       "A record was changed or deleted by another program since it was shown. Nothing was copied.",
       "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenScores();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ClickRow(2);
    ClickRow(4, Qt::ControlModifier);
    Other(c.other);
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_C));
    EXPECT_EQ(script_.TakeMessages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
    frm_->Closetable1Click();
  }
}

// Another program holds the table for several seconds: the add waits off
// the window's thread (its progress dialog shows after a moment and the
// window goes on painting), then says that the table is busy; the dialog
// opens again with the values typed, and once the other program is done
// the same record goes in.
TEST_F(SharingTest, AnAddWhileAnotherProgramHoldsTheTableSaysBusyAndKeepsTheValues) {
  OpenScores();
  QProcess other;
  ASSERT_NO_FATAL_FAILURE(Hold(other, 8));
  PaintCounter counter;
  List()->viewport()->installEventFilter(&counter);
  QElapsedTimer waited;
  const auto type = [](TFrmAddRec* dialog) {
    ASSERT_TRUE(ShowActive(dialog));
    const char* texts[] = {"500", "typed", "4"};
    for (int field = 0; field < 3; ++field) {
      SelectField(dialog, field);
      ReplaceValue(dialog, QString::fromLatin1(texts[field]));
    }
  };
  DialogSequence dialogs(15000);
  dialogs
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        type(dialog);
        waited.start();
        ClickButton(dialog, "Button1");
      })
      .Then<TFrmProgress>([&](TFrmProgress* progress) {
        EXPECT_EQ(progress->windowTitle(), "Add record");
        EXPECT_EQ(Find<QLabel>(progress, "Label2")->text(), "Another program may be changing the table");
        for (int i = 0; i < 3; ++i) {
          const int paints = counter.paints;
          List()->viewport()->update();
          EXPECT_TRUE(WaitFor([&] { return counter.paints > paints; }, 1000)) << "the window did not repaint";
        }
      })
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        EXPECT_GE(waited.elapsed(), 4000) << "the engine waited for the other program";
        ASSERT_TRUE(ShowActive(dialog));
        for (int field = 0; field < 3; ++field) {
          SelectField(dialog, field);
          EXPECT_EQ(ValueBox(dialog)->text(), QString::fromLatin1(field == 0   ? "500"
                                                                  : field == 1 ? "typed"
                                                                               : "4"));
        }
        ASSERT_TRUE(WaitFor([&] { return other.state() == QProcess::NotRunning; }, 10000));
        ClickButton(dialog, "Button1");
      });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_A));
  ASSERT_TRUE(WaitFor([&] { return dialogs.Done() && !QApplication::activeModalWidget(); }, 20000));
  ASSERT_EQ(script_.Messages().size(), 1);
  EXPECT_EQ(script_.Messages()[0],
            "The table is busy: another program is changing it. The record was not added. Your values are "
            "kept: the dialog opens again.");
  EXPECT_TRUE(script_.Details()[0].contains("is being changed by another program"))
      << script_.Details()[0].toStdString();
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 151);
  EXPECT_EQ(RecordWithId(QStringLiteral("500")), (QStringList{"500", "typed", "4"}));
}

// The same for an edit: the dialog opens again with the values typed, and
// the record shown is changed once the other program is done.
TEST_F(SharingTest, AnEditWhileAnotherProgramHoldsTheTableSaysBusyAndKeepsTheValues) {
  OpenScores();
  ClickRow(2);  // Id 3
  QProcess other;
  ASSERT_NO_FATAL_FAILURE(Hold(other, 7));
  DialogSequence dialogs(15000);
  dialogs
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        SelectField(dialog, 2);
        ReplaceValue(dialog, QStringLiteral("55"));
        ClickButton(dialog, "Button1");
      })
      .Then<TFrmAddRec>([&](TFrmAddRec* dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        SelectField(dialog, 2);
        EXPECT_EQ(ValueBox(dialog)->text(), "55");
        ASSERT_TRUE(WaitFor([&] { return other.state() == QProcess::NotRunning; }, 10000));
        ClickButton(dialog, "Button1");
      });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_E));
  ASSERT_TRUE(WaitFor([&] { return dialogs.Done() && !QApplication::activeModalWidget(); }, 20000));
  EXPECT_EQ(script_.Messages(),
            QStringList{"The table is busy: another program is changing it. The record was not changed. Your "
                        "values are kept: the dialog opens again."});
  EXPECT_EQ(RecordWithId(QStringLiteral("3")),
            (QStringList{"3", QString::fromStdString(ScoreName(3)), "55"}));
}

}  // namespace
