// The definition dialogs and "C&hange table..." over the one rule of
// names, driven as a user would: a typed name selects the field or index
// of the same name in any spelling, and a new index is keyed on the field
// whose name it was given, also in a table that holds two names that are
// the same now.
#include "Names.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChangeTable.h"
#include "FieldKinds.h"
#include "NamePairs.h"
#include "TableDef.h"
#include "TableDefDrive.h"
#include "uFieldDef.h"
#include "uIndexDef.h"

namespace {

using namespace guitest;
using namespace tabledeftest;
using nametest::NamePair;

QString Text(const std::string& name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

class NameDialogsTest : public ::testing::Test {
 protected:
  // Typed text only: a name box holds no bytes that are not UTF-8.
  const std::vector<NamePair> pairs_ = nametest::PairsOfNames(true);
  QWidget owner_;
};

TEST_F(NameDialogsTest, ATypedNameSelectsTheFieldOfTheSameName) {
  for (const NamePair& pair : pairs_) {
    SCOPED_TRACE(pair.label);
    TFrmFieldDef dialog(&owner_);
    ASSERT_TRUE(ShowActive(&dialog));
    auto* name = Find<QLineEdit>(&dialog, "Edit1");
    auto* list = Find<QListWidget>(&dialog, "ListBox1");
    auto* add = Find<QPushButton>(&dialog, "Button1");
    TypeName(name, Text(pair.a));
    ChooseItem(Find<QComboBox>(&dialog, "ComboBox1"), fkString - 1);
    Click(add);
    ASSERT_EQ(dialog.FieldCount(), 1);

    TypeName(name, Text(pair.b));
    EXPECT_EQ(Selected(list), pair.same ? 0 : -1);
    // The same name shows as the list holds it, and is no new field.
    EXPECT_EQ(name->text(), Text(pair.same ? pair.a : pair.b));
    EXPECT_EQ(add->isEnabled(), !pair.same);
  }
}

TEST_F(NameDialogsTest, ATypedNameSelectsTheIndexOfTheSameName) {
  for (const NamePair& pair : pairs_) {
    SCOPED_TRACE(pair.label);
    TFrmIndexDef dialog(&owner_);
    dialog.AddAvailableField(QStringLiteral("Key"));
    ASSERT_TRUE(ShowActive(&dialog));
    auto* name = Find<QLineEdit>(&dialog, "Edit1");
    auto* add = Find<QPushButton>(&dialog, "Button1");
    TypeName(name, Text(pair.a));
    ClickRowNamed(Find<QListWidget>(&dialog, "ListBox3"), QStringLiteral("Key"));
    Click(Find<QPushButton>(&dialog, "Button7"));
    Click(add);
    ASSERT_EQ(dialog.IndexCount(), 1);

    TypeName(name, Text(pair.b));
    EXPECT_EQ(Selected(Find<QListWidget>(&dialog, "ListBox1")), pair.same ? 0 : -1);
    EXPECT_EQ(name->text(), Text(pair.same ? pair.a : pair.b));
    EXPECT_EQ(add->isEnabled(), !pair.same);
  }
}

// A table made when TIẾNG and tiếng were two names: "C&hange table..."
// keys a new index on the field whose name was chosen, each by its own
// spelling, not on the first of the same name.
TEST_F(NameDialogsTest, ChangeTableKeysANewIndexOnTheFieldChosenInATableOfTwoSameNames) {
  const std::string upper = "TI\xE1\xBA\xBENG", lower = "ti\xE1\xBA\xBFng";
  ASSERT_TRUE(SameName(upper, lower));
  auto fields = std::make_unique<TFieldDefBlock>();
  fields->Count = 3;
  for (const auto& [slot, fieldName] :
       std::vector<std::pair<int, std::string>>{{0, "Id"}, {1, upper}, {2, lower}}) {
    WriteName(fields->Fields[slot].Name, fieldName);
    fields->Fields[slot].Kind = fkString;
  }
  const TIndexDefBlock indexes{};

  const auto addIndexOn = [](TFrmIndexDef* d, const QString& index, const QString& field) {
    TypeName(Find<QLineEdit>(d, "Edit1"), index);
    Click(Find<QPushButton>(d, "Button11"));
    ClickRowNamed(Find<QListWidget>(d, "ListBox3"), field);
    Click(Find<QPushButton>(d, "Button7"));
    Click(Find<QPushButton>(d, "Button1"));
  };
  std::optional<ModalDriver<TFrmIndexDef>> indexDriver;
  std::optional<ModalDriver<TFrmChangeTable>> summaryDriver;
  ModalDriver<TFrmFieldDef> fieldDriver([&](TFrmFieldDef* dialog) {
    indexDriver.emplace([&](TFrmIndexDef* indexDialog) {
      summaryDriver.emplace([](TFrmChangeTable* summary) { Click(Find<QPushButton>(summary, "Button2")); });
      addIndexOn(indexDialog, QStringLiteral("ByLower"), Text(lower));
      addIndexOn(indexDialog, QStringLiteral("ByUpper"), Text(upper));
      Click(Find<QPushButton>(indexDialog, "Button2"));
    });
    Click(Find<QPushButton>(dialog, "Button2"));
  });
  const std::optional<TTableChange> change = AskTableChange(&owner_, *fields, indexes, 0);
  ASSERT_TRUE(change.has_value());
  ASSERT_EQ(change->Indexes->Count, 2);
  EXPECT_STREQ(change->Indexes->Indexes[0].Name, "ByLower");
  EXPECT_EQ(IndexKeyList(change->Indexes->Indexes[0]), std::vector<int>{3});
  EXPECT_STREQ(change->Indexes->Indexes[1].Name, "ByUpper");
  EXPECT_EQ(IndexKeyList(change->Indexes->Indexes[1]), std::vector<int>{2});
}

}  // namespace
