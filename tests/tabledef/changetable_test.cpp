// The dialogs of "C&hange table...": the field and index definition dialogs
// filled with a table's definitions, driven as a user would, and the summary
// of what will change; what they give is the new definitions and, for each
// new field, the old field that feeds it.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChangeTable.h"
#include "Dialogs.h"
#include "TableDefDrive.h"
#include "uFieldDef.h"
#include "uIndexDef.h"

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

class ChangeTableDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("people.vek"));
    std::string why;
    ASSERT_TRUE(MakeTable(path,
                          {{"Name", fkString}, {"Age", fkLong}, {"City", fkString}, {"Score", fkDouble}},
                          {{"ByName", {1}}, {"ByCityAge", {3, 2}}, {"ByScore", {4}}},
                          {{"Ann", "30", "Oslo", "1.5"}, {"Bob", "41", "Rome", "2"}, {"Cy", "7", "Bern", "0"}},
                          &why))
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
                                  const std::function<void(TFrmIndexDef*)>& fillIndexes, bool confirm = true) {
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
      [](TFrmFieldDef* d) {
        // The dialog shows the table's fields, ready for OK.
        EXPECT_EQ(Texts(Find<QListWidget>(d, "ListBox1")), (QStringList{"Name", "Age", "City", "Score"}));
        EXPECT_TRUE(Find<QPushButton>(d, "Button2")->isEnabled());
        auto* list = Find<QListWidget>(d, "ListBox1");
        // Age: renamed Years and made a 64-bit integer.
        ClickRowNamed(list, "Age");
        TypeName(Find<QLineEdit>(d, "Edit1"), "Years");
        Click(Find<QPushButton>(d, "Button7"));
        ChooseItem(Find<QComboBox>(d, "ComboBox1"), fkInt64 - 1);
        // Score: removed. City: moved up before Years. Note: new.
        ClickRowNamed(list, "Score");
        Click(Find<QPushButton>(d, "Button6"));
        ClickRowNamed(list, "City");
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
        // A new index on Note.
        TypeName(Find<QLineEdit>(d, "Edit1"), "ByNote");
        Click(Find<QPushButton>(d, "Button11"));
        ClickRowNamed(Find<QListWidget>(d, "ListBox3"), "Note");
        Click(Find<QPushButton>(d, "Button7"));
        Click(Find<QPushButton>(d, "Button1"));
      });
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(FieldTexts(*change->Fields),
            (std::vector<std::string>{"Name:1", "City:1", "Years:5", "Note:1"}));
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
  const std::optional<TTableChange> change = Ask([](TFrmFieldDef*) {},
                                                 [](TFrmIndexDef* d) {
                                                   TypeName(Find<QLineEdit>(d, "Edit1"), "ByAge");
                                                   Click(Find<QPushButton>(d, "Button11"));
                                                   ClickRowNamed(Find<QListWidget>(d, "ListBox3"), "Age");
                                                   Click(Find<QPushButton>(d, "Button7"));
                                                   Click(Find<QPushButton>(d, "Button1"));
                                                 });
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
  EXPECT_FALSE(Ask([](TFrmFieldDef* d) {
                 ClickRowNamed(Find<QListWidget>(d, "ListBox1"), "City");
                 Click(Find<QPushButton>(d, "Button6"));
               },
                   [](TFrmIndexDef*) {}, false)
                   .has_value());
  EXPECT_TRUE(summarySeen_);
  EXPECT_EQ(summary_, (QStringList{"Field removed: City", "Index changed: ByCityAge (Age)",
                                   "The table is rebuilt: 3 records are converted to the new fields."}));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

}  // namespace
