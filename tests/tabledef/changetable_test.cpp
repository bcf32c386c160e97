// The dialogs of "C&hange table...": the field and index definition dialogs
// filled with a table's definitions, driven as a user would, and the summary
// of what will change; what they give is the new definitions and, for each
// new field, the old field that feeds it.
#include "ChangeTable.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Conditions.h"
#include "DialogSequence.h"
#include "Dialogs.h"
#include "MainWindowFixture.h"
#include "TableDefDrive.h"
#include "uFieldDef.h"
#include "uIndexDef.h"
#include "uMain.h"
#include "uProgress.h"

namespace {

using namespace guitest;
using namespace tabledeftest;

// "name:kind" and "name(key key ...)" texts of definition blocks.
std::vector<std::string> FieldTexts(const TFieldDefBlock& block) {
  std::vector<std::string> texts;
  for (int k = 0; k < block.Count; ++k)
    texts.push_back(std::string(block.Fields[k].Name) + ":" + std::to_string(block.Fields[k].Kind));
  return texts;
}

std::vector<std::string> IndexTexts(const TIndexDefBlock& block) {
  std::vector<std::string> texts;
  for (int k = 0; k < block.Count; ++k) {
    std::string text = std::string(block.Indexes[k].Name) + "(";
    for (int n = 0; n < VEK_KEYS_SIZE && block.Indexes[k].Keys[n] != 0; ++n)
      text += " " + std::to_string(block.Indexes[k].Keys[n]);
    texts.push_back(text + " )");
  }
  return texts;
}

// What a user does in the field dialog: select a field by its row and
// rename it (type the name, "&Rename"), choose its type, or delete it
// (answering Yes when asked whether its values may go).
void RenameField(TFrmFieldDef* d, const QString& from, const QString& to) {
  ClickRowNamed(Find<QListWidget>(d, "ListBox1"), from);
  TypeName(Find<QLineEdit>(d, "Edit1"), to);
  Click(Find<QPushButton>(d, "Button7"));
}
void RetypeField(TFrmFieldDef* d, const QString& name, TFieldKind kind) {
  ClickRowNamed(Find<QListWidget>(d, "ListBox1"), name);
  ChooseItem(Find<QComboBox>(d, "ComboBox1"), kind - 1);
}
void RemoveField(TFrmFieldDef* d, const QString& name, DialogScript& script) {
  ClickRowNamed(Find<QListWidget>(d, "ListBox1"), name);
  script.AnswerQuestion(true);
  const qsizetype asked = script.Questions().size();
  Click(Find<QPushButton>(d, "Button6"));
  ASSERT_EQ(script.Questions().size(), asked + 1) << "removed without a question";
  EXPECT_TRUE(script.Questions().back().startsWith(QStringLiteral("Remove %1? Its ").arg(name)))
      << script.Questions().back().toStdString();
}

// And in the index dialog: a new index on one field, or delete one.
void AddIndexOn(TFrmIndexDef* d, const QString& name, const QString& field) {
  TypeName(Find<QLineEdit>(d, "Edit1"), name);
  Click(Find<QPushButton>(d, "Button11"));
  ClickRowNamed(Find<QListWidget>(d, "ListBox3"), field);
  Click(Find<QPushButton>(d, "Button7"));
  Click(Find<QPushButton>(d, "Button1"));
}
void RemoveIndex(TFrmIndexDef* d, const QString& name) {
  ClickRowNamed(Find<QListWidget>(d, "ListBox1"), name);
  Click(Find<QPushButton>(d, "Button6"));
}

// Another program that has a table file open: it holds the lock that every
// program with the table open holds, a shared flock of the file, until it
// ends.
class OtherProgram {
 public:
  OtherProgram() = default;
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() { End(); }

  // True once it holds the lock.
  bool Start(const QString& path) {
    // Without a fork, so that the lock goes when this process ends.
    process_.start(QStringLiteral("flock"),
                   {QStringLiteral("--shared"), QStringLiteral("--no-fork"), path, QStringLiteral("-c"),
                    QStringLiteral("echo open; exec sleep 60")});
    return process_.waitForStarted(5000) && process_.waitForReadyRead(5000) &&
           process_.readAll().startsWith("open");
  }
  void End() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

class ChangeTableDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("people.vek"));
    std::string why;
    ASSERT_TRUE(
        MakeTable(path, {{"Name", fkString}, {"Age", fkLong}, {"City", fkString}, {"Score", fkDouble}},
                  {{"ByName", {1}}, {"ByCityAge", {3, 2}}, {"ByScore", {4}}},
                  {{"Ann", "30", "Oslo", "1.5"}, {"Bob", "41", "Rome", "2"}, {"Cy", "7", "Bern", "0"}}, &why))
        << why;
    table_ = VEKOpen(QFile::encodeName(path).constData());
    ASSERT_NE(table_, nullptr);
    ASSERT_TRUE(ShowActive(&owner_));
  }
  void TearDown() override {
    VEKClose(table_);
    EXPECT_EQ(script_.UnexpectedFileDialogs(), 0);
  }

  // Runs the dialogs over the table: fillFields acts on the field dialog,
  // fillIndexes on the index dialog, and a dialog left open is closed with
  // OK; the summary is read and closed with OK or Cancel. A dialog that must
  // not come (nullptr act) is rejected if it comes anyway.
  std::optional<TTableChange> Ask(const std::function<void(TFrmFieldDef*)>& fillFields,
                                  const std::function<void(TFrmIndexDef*)>& fillIndexes,
                                  bool confirm = true) {
    std::optional<ModalDriver<TFrmIndexDef>> indexDriver;
    std::optional<ModalDriver<TFrmChangeTable>> summaryDriver;
    ModalDriver<TFrmFieldDef> fieldDriver([&](TFrmFieldDef* dialog) {
      fillFields(dialog);
      indexDriver.emplace([&](TFrmIndexDef* indexDialog) {
        summaryDriver.emplace([&](TFrmChangeTable* summary) {
          summary_ = Find<QPlainTextEdit>(summary, "Memo1")->toPlainText().split('\n');
          Click(Find<QPushButton>(summary, confirm ? "Button2" : "Button3"));
        });
        if (fillIndexes) fillIndexes(indexDialog);
        if (indexDialog->isVisible()) Click(Find<QPushButton>(indexDialog, "Button2"));
      });
      if (dialog->isVisible()) Click(Find<QPushButton>(dialog, "Button2"));
    });
    std::optional<TTableChange> change =
        AskTableChange(&owner_, *table_->FieldDefs, *table_->IndexDefs, table_->RecordCount);
    EXPECT_TRUE(fieldDriver.Seen());
    indexSeen_ = indexDriver && indexDriver->Seen();
    summarySeen_ = summaryDriver && summaryDriver->Seen();
    return change;
  }

  DialogScript script_;
  QTemporaryDir dir_;
  QWidget owner_;
  TTableRec* table_ = nullptr;
  QStringList summary_;
  bool indexSeen_ = false;
  bool summarySeen_ = false;
};

TEST_F(ChangeTableDialogsTest, FieldsFollowedThroughRenameRetypeMoveAndRemovalAndIndexesFollowTheirFields) {
  const std::optional<TTableChange> change = Ask(
      [this](TFrmFieldDef* d) {
        // The dialog shows the table's fields, ready for OK.
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox1")), (QStringList{"Name", "Age", "City", "Score"}));
        EXPECT_TRUE(Find<QPushButton>(d, "Button2")->isEnabled());
        // Age: renamed Years and made a 64-bit integer.
        RenameField(d, "Age", "Years");
        RetypeField(d, "Years", fkInt64);
        // Score: removed. City: moved up before Years. Note: new.
        RemoveField(d, "Score", script_);
        ClickRowNamed(Find<QListWidget>(d, "ListBox1"), "City");
        Click(Find<QPushButton>(d, "Button4"));
        TypeName(Find<QLineEdit>(d, "Edit1"), "Note");
        ChooseItem(Find<QComboBox>(d, "ComboBox1"), fkString - 1);
        Click(Find<QPushButton>(d, "Button1"));
      },
      [](TFrmIndexDef* d) {
        // The new fields are available; ByScore went with its only field,
        // ByCityAge follows its fields to their new names and places.
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox3")), (QStringList{"Name", "City", "Years", "Note"}));
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox1")), (QStringList{"ByName", "ByCityAge"}));
        ClickRowNamed(Find<QListWidget>(d, "ListBox1"), "ByCityAge");
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox2")), (QStringList{"City", "Years"}));
        AddIndexOn(d, "ByNote", "Note");
      });
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(FieldTexts(*change->Fields), (std::vector<std::string>{"Name:1", "City:1", "Years:5", "Note:1"}));
  EXPECT_EQ(change->Sources, (std::vector<int32_t>{1, 3, 2, 0}));
  EXPECT_EQ(IndexTexts(*change->Indexes),
            (std::vector<std::string>{"ByName( 1 )", "ByCityAge( 2 3 )", "ByNote( 4 )"}));
  EXPECT_EQ(summary_, (QStringList{
                          "Field renamed: Age to Years",
                          "Field retyped: Years from long(32-bit) integer to 64-bit integer",
                          "Field added: Note (string)",
                          "Field removed: Score",
                          "The fields are in a new order.",
                          "Index added: ByNote (Note)",
                          "Index removed: ByScore (its key fields are removed)",
                          "The table is rebuilt: 3 records are converted to the new fields.",
                      }));
}

// Only an index added: no field changes, so no record is converted.
TEST_F(ChangeTableDialogsTest, AnIndexAloneChangesNoRecord) {
  const std::optional<TTableChange> change =
      Ask([](TFrmFieldDef*) {}, [](TFrmIndexDef* d) { AddIndexOn(d, "ByAge", "Age"); });
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->Sources, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(FieldTexts(*change->Fields), FieldTexts(*table_->FieldDefs));
  EXPECT_EQ(summary_, (QStringList{"Index added: ByAge (Age)",
                                   "The 3 records stay as they are; only the indexes change."}));
  const TChangeSummary summary =
      DescribeTableChange(*table_->FieldDefs, *table_->IndexDefs, *change, table_->RecordCount);
  EXPECT_FALSE(summary.Rebuild);
  EXPECT_FALSE(summary.Empty);
}

// Cancel at any step, or OK without a change, gives nothing; only a change
// reaches the summary.
TEST_F(ChangeTableDialogsTest, CancelAnywhereOrNoChangeGivesNothing) {
  EXPECT_FALSE(Ask([](TFrmFieldDef* d) { Click(Find<QPushButton>(d, "Button3")); }, nullptr).has_value());
  EXPECT_FALSE(indexSeen_);

  EXPECT_FALSE(Ask([](TFrmFieldDef*) {}, [](TFrmIndexDef* d) { d->reject(); }).has_value());
  EXPECT_TRUE(indexSeen_);
  EXPECT_FALSE(summarySeen_);

  EXPECT_FALSE(Ask([](TFrmFieldDef*) {}, [](TFrmIndexDef*) {}).has_value());
  EXPECT_FALSE(summarySeen_);
  EXPECT_EQ(script_.TakeMessages(),
            QStringList{"The table's fields and indexes stay as they are: nothing to change."});

  // A removal is a change, and Cancel on its summary gives nothing.
  EXPECT_FALSE(Ask([this](TFrmFieldDef* d) { RemoveField(d, "City", script_); }, [](TFrmIndexDef*) {}, false)
                   .has_value());
  EXPECT_TRUE(summarySeen_);
  EXPECT_EQ(summary_, (QStringList{"Field removed: City", "Index changed: ByCityAge (Age)",
                                   "The table is rebuilt: 3 records are converted to the new fields."}));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// Names the user did not touch keep their bytes, also bytes that are not
// UTF-8 (shown with a replacement character, which would not read back as
// they were): no rename appears, and no record is converted for it.
TEST_F(ChangeTableDialogsTest, NamesLeftAsTheyWereKeepTheirBytes) {
  VEKClose(table_);
  table_ = nullptr;
  const QString path = dir_.filePath(QStringLiteral("bytes.vek"));
  const std::string field =
      "Gr\xF6\xDF"
      "e";  // Latin-1, not UTF-8
  std::string why;
  ASSERT_TRUE(
      MakeTable(path, {{field, fkLong}, {"Name", fkString}}, {{"By" + field, {1}}}, {{"1", "a"}}, &why))
      << why;
  table_ = VEKOpen(QFile::encodeName(path).constData());
  ASSERT_NE(table_, nullptr);

  const std::optional<TTableChange> change =
      Ask([](TFrmFieldDef*) {}, [](TFrmIndexDef* d) { AddIndexOn(d, "ByName", "Name"); });
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(std::string(change->Fields->Fields[0].Name), field);
  EXPECT_EQ(std::string(change->Indexes->Indexes[0].Name), "By" + field);
  EXPECT_EQ(summary_, (QStringList{"Index added: ByName (Name)",
                                   "The 1 records stay as they are; only the indexes change."}));
}

// "C&hange table..." from the main window's menu, end to end: the dialogs,
// the engine's change under the progress dialog, and the table shown again.
class ChangeTableCommandTest : public MainWindowFixture {
 protected:
  QTableWidget* List() { return Find<QTableWidget>(frm_.get(), "ListView1"); }

  QStringList Headers() {
    QStringList headers;
    for (int c = 0; c < List()->columnCount(); ++c) headers << List()->horizontalHeaderItem(c)->text();
    return headers;
  }

  std::vector<QStringList> Rows() {
    std::vector<QStringList> rows;
    for (int r = 0; r < List()->rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < List()->columnCount(); ++c) row << List()->item(r, c)->text();
      rows.push_back(row);
    }
    return rows;
  }

  QString OrderName() {
    const int32_t index = frm_->Table().CurIndex();
    return index == 0 ? QString() : QString::fromUtf8(frm_->Table().IndexDefs().Indexes[index - 1].Name);
  }

  static QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  }

  // The people table of the dialog tests, opened in the window.
  QString OpenPeople() {
    const QString path = dir_.filePath(QStringLiteral("people.vek"));
    std::string why;
    EXPECT_TRUE(
        MakeTable(path, {{"Name", fkString}, {"Age", fkLong}, {"City", fkString}, {"Score", fkDouble}},
                  {{"ByName", {1}}, {"ByCityAge", {3, 2}}, {"ByScore", {4}}},
                  {{"Ann", "30", "Oslo", "1.5"}, {"Bob", "41", "Rome", "2"}, {"Cy", "7", "Bern", "0"}}, &why))
        << why;
    frm_->OpenTableFile(path);
    return path;
  }

  // Clicks the header of the column: the first index starting with that
  // field orders the list.
  void ClickHeader(int column) {
    QHeaderView* header = List()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }

  // Runs "C&hange table..." by its access keys: fillFields acts on the field
  // dialog, fillIndexes on the index dialog (each then closed with OK), the
  // summary is accepted, and onProgress acts on the progress dialog, which
  // must come when it is given.
  void ChangeTable(const std::function<void(TFrmFieldDef*)>& fillFields,
                   const std::function<void(TFrmIndexDef*)>& fillIndexes,
                   const std::function<void(TFrmProgress*)>& onProgress = {}) {
    std::optional<ModalDriver<TFrmFieldDef>> fieldDriver;
    std::optional<ModalDriver<TFrmIndexDef>> indexDriver;
    std::optional<ModalDriver<TFrmChangeTable>> summaryDriver;
    std::optional<ModalDriver<TFrmProgress>> progressDriver;
    bool summarySeen = false;
    bool progressSeen = false;
    fieldDriver.emplace([&](TFrmFieldDef* dialog) {
      fillFields(dialog);
      indexDriver.emplace([&](TFrmIndexDef* indexDialog) {
        summaryDriver.emplace([&](TFrmChangeTable* summary) {
          summarySeen = true;
          if (onProgress)
            progressDriver.emplace([&](TFrmProgress* progress) {
              progressSeen = true;
              // The drivers of the dialogs before would take a long
              // progress for a dialog left open: they are done.
              fieldDriver.reset();
              indexDriver.reset();
              summaryDriver.reset();
              onProgress(progress);
            });
          Click(Find<QPushButton>(summary, "Button2"));
        });
        fillIndexes(indexDialog);
        if (indexDialog->isVisible()) Click(Find<QPushButton>(indexDialog, "Button2"));
      });
      if (dialog->isVisible()) Click(Find<QPushButton>(dialog, "Button2"));
    });
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_H));
    EXPECT_TRUE(summarySeen);
    EXPECT_EQ(progressSeen, static_cast<bool>(onProgress));
  }
};

// Rename a field, retype it, remove one and add an index: the table opens
// again with the new fields and the records converted, still in the order
// of the index that ordered it (now over the renamed field), at page 1.
TEST_F(ChangeTableCommandTest, RenameRetypeRemoveAndAddAnIndexThenTheTableShowsItsConvertedRecords) {
  const QString path = OpenPeople();
  ClickHeader(2);  // City: ByCityAge orders the list
  ASSERT_EQ(OrderName(), "ByCityAge");
  EXPECT_TRUE(Find<QAction>(frm_.get(), "Changetable1")->isEnabled());

  ChangeTable(
      [this](TFrmFieldDef* d) {
        RenameField(d, "Age", "Years");
        RetypeField(d, "Years", fkString);
        RemoveField(d, "Score", script_);
      },
      [](TFrmIndexDef* d) { AddIndexOn(d, "ByYears", "Years"); });
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(Headers(), (QStringList{"Name", "Years", "City"}));
  EXPECT_EQ(OrderName(), "ByCityAge");
  EXPECT_EQ(Rows(),
            (std::vector<QStringList>{{"Cy", "7", "Bern"}, {"Ann", "30", "Oslo"}, {"Bob", "41", "Rome"}}));
  EXPECT_EQ(frm_->Table().FieldDefs().Fields[1].Kind, fkString);
  EXPECT_EQ(Find<QLineEdit>(frm_.get(), "Edit1")->text(), "1");
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(path));
  // The new index orders the list by the converted values: as strings.
  const TIndexDefBlock& indexes = frm_->Table().IndexDefs();
  ASSERT_EQ(indexes.Count, 3);
  EXPECT_STREQ(indexes.Indexes[2].Name, "ByYears");

  // The index of the order removed: the order of adding.
  ChangeTable([this](TFrmFieldDef* d) { RemoveField(d, "City", script_); },
              [](TFrmIndexDef* d) { RemoveIndex(d, "ByCityAge"); });
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  EXPECT_EQ(Headers(), (QStringList{"Name", "Years"}));
  EXPECT_EQ(frm_->Table().CurIndex(), 0);
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Ann", "30"}, {"Bob", "41"}, {"Cy", "7"}}));
  EXPECT_EQ(frm_->Table().IndexDefs().Count, 2);
}

// A filter stays on through a change that keeps the fields of its
// conditions (renamed, moved, other fields removed) and goes when one of
// them is retyped; a change that fails leaves it on.
TEST_F(ChangeTableCommandTest, AFilterFollowsItsFieldsThroughAChange) {
  const QString path = OpenPeople();
  TConditions adults;
  std::string why;
  ASSERT_TRUE(adults.Add(frm_->Table().FieldDefs(), 2, voGreaterOrEqual, "30", '.', &why)) << why;
  ASSERT_TRUE(frm_->Table().OpenFilter(std::move(adults), 0));

  ChangeTable(
      [this](TFrmFieldDef* d) {
        RenameField(d, "Age", "Years");
        RemoveField(d, "Name", script_);  // and its index with it
      },
      [](TFrmIndexDef*) {});
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  ASSERT_TRUE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~2 of 2 (filtered from 3)").arg(path));
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"30", "Oslo", "1.5"}, {"41", "Rome", "2"}}));

  const qsizetype asked = script_.Questions().size();
  ChangeTable([](TFrmFieldDef* d) { RetypeField(d, "City", fkLong); }, [](TFrmIndexDef*) {});
  ASSERT_EQ(script_.Questions().size(), asked + 1);
  EXPECT_TRUE(script_.Questions().back().startsWith("Change table failed!\n"));
  EXPECT_TRUE(frm_->Table().IsFiltered()) << "a failed change dropped the filter";
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~2 of 2 (filtered from 3)").arg(path));
  QStatusBar* bar = frm_->statusBar();
  EXPECT_FALSE(bar->isVisible()) << "a failed change turned no filter off";

  // The status bar says that the filter is off, without the read-only mark,
  // and goes with its note.
  ChangeTable([](TFrmFieldDef* d) { RetypeField(d, "Years", fkString); }, [](TFrmIndexDef*) {});
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  EXPECT_FALSE(frm_->Table().IsFiltered());
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(path));
  auto* readOnly = Find<QLabel>(frm_.get(), "ReadOnlyLabel");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->currentMessage(),
            "The filter is off: the change removed or retyped a field of its conditions.");
  EXPECT_FALSE(readOnly->isVisible());
  bar->clearMessage();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(readOnly->isHidden()) << "the read-only mark stays hidden for a read-only table";
}

// A value that does not fit its new type stops the change: the file is as
// it was, and the table shows again as it was shown, in its order.
TEST_F(ChangeTableCommandTest, ARefusedConversionLeavesTheTableAsItWas) {
  const QString path = OpenPeople();
  ClickHeader(0);  // ByName
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  const QByteArray before = FileHash(path);

  ChangeTable([](TFrmFieldDef* d) { RetypeField(d, "City", fkLong); }, [](TFrmIndexDef*) {});
  EXPECT_TRUE(script_.Messages().isEmpty());
  // Said with the reason, which names the value that does not fit, and the
  // offer to change the fields again from there (not taken).
  ASSERT_EQ(script_.Questions().size(), 1);
  const QString question = script_.Questions()[0];
  EXPECT_TRUE(question.startsWith("Change table failed!\n")) << question.toStdString();
  EXPECT_TRUE(question.contains("Oslo")) << question.toStdString();
  EXPECT_TRUE(question.endsWith("\n\nChange the fields and indexes again, starting from your changes?"))
      << question.toStdString();
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(Headers(), (QStringList{"Name", "Age", "City", "Score"}));
  EXPECT_EQ(OrderName(), "ByName");
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(frm_->windowTitle(), caption);
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(path), before);
}

// Cancel in the progress dialog while the records are converted: the window
// kept painting, the table is as it was, at the page it showed, and the
// status bar says the change was cancelled.
TEST_F(ChangeTableCommandTest, CancelDuringTheProgressLeavesTheTableAsItWas) {
  const QString path = dir_.filePath(QStringLiteral("large.vek"));
  {
    auto fields = std::make_unique<TFieldDefBlock>();
    auto indexes = std::make_unique<TIndexDefBlock>();
    fields->Count = 2;
    std::snprintf(fields->Fields[0].Name, VEK_NAME_SIZE, "Name");
    fields->Fields[0].Kind = fkString;
    std::snprintf(fields->Fields[1].Name, VEK_NAME_SIZE, "Number");
    fields->Fields[1].Kind = fkLong;
    const QByteArray file = QFile::encodeName(path);
    ASSERT_TRUE(VEKCreate(file.constData(), fields.get(), indexes.get()));
    TTableRec* table = VEKOpen(file.constData());
    ASSERT_NE(table, nullptr);
    void** values = AllocFieldValues(*fields);
    ASSERT_TRUE(VEKBeginBatch(table));
    for (int i = 0; i < 200000; ++i) {
      ASSERT_TRUE(ParseFieldValue(fkString, "Record " + std::to_string(i), values[0]));
      *static_cast<int32_t*>(values[1]) = i;
      ASSERT_TRUE(VEKAdd(table, 0, values));
    }
    ASSERT_TRUE(VEKEndBatch(table, 1));
    FreeFieldValues(values, *fields);
    VEKClose(table);
  }
  frm_->OpenTableFile(path);
  Click(Find<QPushButton>(frm_.get(), "Button3"));  // page 2
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  const QByteArray before = FileHash(path);

  bool cancelled = false;
  ChangeTable([](TFrmFieldDef* d) { RetypeField(d, "Number", fkInt64); }, [](TFrmIndexDef*) {},
              [&](TFrmProgress* progress) {
                EXPECT_EQ(progress->windowTitle(), "Change table");
                auto* bar = Find<QProgressBar>(progress, "ProgressBar1");
                ASSERT_TRUE(WaitFor([&] { return bar->value() > 0; }, 30000)) << "no progress shown";
                EXPECT_TRUE(Find<QLabel>(progress, "Label2")->text().endsWith("% done"))
                    << Find<QLabel>(progress, "Label2")->text().toStdString();
                QTest::mouseClick(Find<QPushButton>(progress, "Button2"), Qt::LeftButton);
                cancelled = true;
              });
  ASSERT_TRUE(cancelled);
  // Cancelled, not failed: the status bar says so, and nothing asks.
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Messages().join('|').toStdString();
  EXPECT_TRUE(script_.Questions().isEmpty()) << script_.Questions().join('|').toStdString();
  EXPECT_TRUE(frm_->statusBar()->isVisible());
  EXPECT_EQ(frm_->statusBar()->currentMessage(), "Change table cancelled: the table is as it was.");
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(frm_->Table().RecordCount(), 200000);
  EXPECT_EQ(frm_->Table().FieldDefs().Fields[1].Kind, fkLong);
  EXPECT_EQ(Find<QLineEdit>(frm_.get(), "Edit1")->text(), "2");
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(frm_->windowTitle(), caption);
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(path), before);
}

// Another program that has the table open is found before anything is
// typed: no dialog comes, the reason is said, and the table shows as it did.
// Once that program has ended, the change goes through.
TEST_F(ChangeTableCommandTest, ATableOpenInAnotherProgramIsSaidBeforeTheDialogs) {
  const QString path = OpenPeople();
  ClickHeader(0);  // ByName
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  const QByteArray before = FileHash(path);
  OtherProgram other;
  ASSERT_TRUE(other.Start(path));

  {
    DialogSequence none;
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_H));
  }
  EXPECT_EQ(script_.Messages(), QStringList{"The table's fields and indexes cannot be changed now."});
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_EQ(script_.Details()[0], path + " is open in another program");
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(OrderName(), "ByName");
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(frm_->windowTitle(), caption);
  script_.TakeMessages();

  other.End();
  ChangeTable([](TFrmFieldDef* d) { RenameField(d, "Age", "Years"); }, [](TFrmIndexDef*) {});
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  EXPECT_EQ(Headers(), (QStringList{"Name", "Years", "City", "Score"}));
  frm_->Closetable1Click();
  EXPECT_NE(FileHash(path), before);
}

// Another program opens the table while the dialogs are up: the change
// fails, the table shows as it did, and the user is asked whether to go on
// from the changes made; going on, the table is looked at again first.
TEST_F(ChangeTableCommandTest, ATableOpenedElsewhereDuringTheDialogsFailsAndOffersToGoOn) {
  const QString path = OpenPeople();
  const std::vector<QStringList> rows = Rows();
  const QByteArray before = FileHash(path);
  OtherProgram other;
  script_.AnswerQuestion(true);   // go on from the changes
  script_.AnswerQuestion(false);  // the table is still open elsewhere: stop
  DialogSequence dialogs;
  dialogs
      .Then<TFrmFieldDef>([](TFrmFieldDef* d) {
        RenameField(d, "Age", "Years");
        Click(Find<QPushButton>(d, "Button2"));
      })
      .Then<TFrmIndexDef>([](TFrmIndexDef* d) { Click(Find<QPushButton>(d, "Button2")); })
      .Then<TFrmChangeTable>([&](TFrmChangeTable* summary) {
        ASSERT_TRUE(other.Start(path));
        Click(Find<QPushButton>(summary, "Button2"));
      });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_H));
  EXPECT_TRUE(dialogs.Done());
  const QString again = "\n\nChange the fields and indexes again, starting from your changes?";
  EXPECT_EQ(script_.Questions(),
            (QStringList{"Change table failed!\n" + path + " is open in another program" + again,
                         "The table's fields and indexes cannot be changed now.\n" + path +
                             " is open in another program" + again}));
  EXPECT_TRUE(script_.Messages().isEmpty());
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(Headers(), (QStringList{"Name", "Age", "City", "Score"}));
  EXPECT_EQ(Rows(), rows);
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(path), before);
}

// The look before the dialogs and the change itself are the open table's
// engine calls, which tests replace: a look the engine refuses says so
// before any dialog; a change it refuses offers to go on (not taken). The
// table shows and is as it was.
int g_alters = 0;
uint8_t AlterRefusedAt(int call, const char* path, const TFieldDefBlock* fields,
                       const TIndexDefBlock* indexes, const int32_t* sources, VEKProgress progress,
                       void* context) {
  if (++g_alters != call) return VEKAlter(path, fields, indexes, sources, progress, context);
  return VEKAlter(nullptr, fields, indexes, sources, progress, context);  // refused, with its reason
}
uint8_t LookRefused(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
                    const int32_t* sources, VEKProgress progress, void* context) {
  return AlterRefusedAt(1, path, fields, indexes, sources, progress, context);
}
uint8_t ChangeRefused(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
                      const int32_t* sources, VEKProgress progress, void* context) {
  return AlterRefusedAt(2, path, fields, indexes, sources, progress, context);
}

TEST_F(ChangeTableCommandTest, TheLookAndTheChangeTheEngineRefusesChangeNothing) {
  const QString path = OpenPeople();
  const std::vector<QStringList> rows = Rows();
  const QByteArray before = FileHash(path);
  TRecordCalls calls;
  calls.Alter = &LookRefused;
  frm_->Table().SetRecordCalls(calls);
  g_alters = 0;
  {
    DialogSequence none;
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_H));
  }
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_FALSE(script_.Details()[0].isEmpty());
  EXPECT_EQ(script_.TakeMessages(), QStringList{"The table's fields and indexes cannot be changed now."});
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(Rows(), rows);

  calls.Alter = &ChangeRefused;
  frm_->Table().SetRecordCalls(calls);
  g_alters = 0;
  ChangeTable([](TFrmFieldDef* d) { RenameField(d, "Age", "Years"); }, [](TFrmIndexDef*) {});
  EXPECT_EQ(g_alters, 2);
  EXPECT_TRUE(script_.Messages().isEmpty());
  ASSERT_EQ(script_.Questions().size(), 1);
  EXPECT_TRUE(script_.Questions()[0].startsWith("Change table failed!\n"))
      << script_.Questions()[0].toStdString();
  ASSERT_TRUE(frm_->Table().IsOpen());
  EXPECT_EQ(Headers(), (QStringList{"Name", "Age", "City", "Score"}));
  EXPECT_EQ(Rows(), rows);
  frm_->Table().SetRecordCalls(TRecordCalls{});
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(path), before);
}

// A change the engine refuses keeps what the user typed: going on, the
// dialogs come again with the fields and indexes as the user left them,
// and once the fault is put right the change goes through with all of it.
TEST_F(ChangeTableCommandTest, AChangeThatFailsComesBackWithTheUsersChanges) {
  OpenPeople();
  script_.AnswerQuestion(true);
  const auto ok = [](QDialog* d) { Click(Find<QPushButton>(d, "Button2")); };
  DialogSequence dialogs;
  dialogs
      .Then<TFrmFieldDef>([&](TFrmFieldDef* d) {
        RenameField(d, "Age", "Years");
        RetypeField(d, "City", fkLong);  // "Oslo" is no number
        TypeName(Find<QLineEdit>(d, "Edit1"), "Note");
        ChooseItem(Find<QComboBox>(d, "ComboBox1"), fkString - 1);
        Click(Find<QPushButton>(d, "Button1"));
        ok(d);
      })
      .Then<TFrmIndexDef>([&](TFrmIndexDef* d) {
        AddIndexOn(d, "ByNote", "Note");
        ok(d);
      })
      .Then<TFrmChangeTable>([&](TFrmChangeTable* d) { ok(d); })
      .Then<TFrmFieldDef>([&](TFrmFieldDef* d) {
        // As the user left them: renamed, retyped, added.
        EXPECT_EQ(d->FieldCount(), 5);
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox1")),
                  (QStringList{"Name", "Years", "City", "Score", "Note"}));
        EXPECT_EQ(d->FieldKind(2), fkLong);
        EXPECT_EQ(d->FieldSource(1), 2);
        EXPECT_EQ(d->FieldSource(4), 0);
        RetypeField(d, "City", fkString);
        ok(d);
      })
      .Then<TFrmIndexDef>([&](TFrmIndexDef* d) {
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox1")),
                  (QStringList{"ByName", "ByCityAge", "ByScore", "ByNote"}));
        ClickRowNamed(Find<QListWidget>(d, "ListBox1"), "ByNote");
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox2")), QStringList{"Note"});
        ClickRowNamed(Find<QListWidget>(d, "ListBox1"), "ByCityAge");
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox2")), (QStringList{"City", "Years"}));
        ok(d);
      })
      .Then<TFrmChangeTable>([&](TFrmChangeTable* d) { ok(d); });
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_H));
  EXPECT_TRUE(dialogs.Done());
  ASSERT_EQ(script_.Questions().size(), 1);
  EXPECT_TRUE(script_.Questions()[0].contains("Oslo")) << script_.Questions()[0].toStdString();
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('|').toStdString();
  EXPECT_EQ(Headers(), (QStringList{"Name", "Years", "City", "Score", "Note"}));
  const TIndexDefBlock& indexes = frm_->Table().IndexDefs();
  ASSERT_EQ(indexes.Count, 4);
  EXPECT_STREQ(indexes.Indexes[3].Name, "ByNote");
  EXPECT_EQ(Rows()[0], (QStringList{"Ann", "30", "Oslo", "1.5", ""}));
}

}  // namespace
