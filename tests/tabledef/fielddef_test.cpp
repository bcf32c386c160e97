// The field definition dialog, shown on its own over an owner window and
// driven as a user would: typing names, choosing types by keyboard, clicking
// rows and buttons, access keys.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "ComboChecks.h"
#include "Dialogs.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "TableDefDrive.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uFieldDef.h"

namespace {

using namespace guitest;
using namespace tabledeftest;

// Positions of the type list (type code minus 1).
constexpr int kString = fkString - 1;
constexpr int kChar = fkChar - 1;
constexpr int kShort = fkShort - 1;
constexpr int kLong = fkLong - 1;
constexpr int kDouble = fkDouble - 1;
constexpr int kBoolean = fkBoolean - 1;

using FieldList = std::vector<std::pair<QString, int>>;  // name, type code

class FieldDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<TFrmFieldDef>(&owner_);
    ASSERT_TRUE(ShowActive(dialog_.get()));
  }

  QListWidget* List() { return Find<QListWidget>(dialog_.get(), "ListBox1"); }
  QLineEdit* NameBox() { return Find<QLineEdit>(dialog_.get(), "Edit1"); }
  QComboBox* Types() { return Find<QComboBox>(dialog_.get(), "ComboBox1"); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(dialog_.get(), name); }
  QPushButton* Add() { return Button("Button1"); }
  QPushButton* Ok() { return Button("Button2"); }
  QPushButton* MoveUp() { return Button("Button4"); }
  QPushButton* MoveDown() { return Button("Button5"); }
  QPushButton* Delete() { return Button("Button6"); }

  // A new field as a user makes it: name, type, "&Add".
  void AddField(const QString& name, int typePosition) {
    TypeName(NameBox(), name);
    ChooseItem(Types(), typePosition);
    Click(Add());
  }

  FieldList Fields() {
    FieldList fields;
    for (int i = 0; i < dialog_->FieldCount(); ++i)
      fields.emplace_back(dialog_->FieldName(i), dialog_->FieldKind(i));
    return fields;
  }

  void ExpectButtons(bool add, bool up, bool down, bool del, bool ok) {
    EXPECT_EQ(Add()->isEnabled(), add) << "&Add";
    EXPECT_EQ(MoveUp()->isEnabled(), up) << "Move &up";
    EXPECT_EQ(MoveDown()->isEnabled(), down) << "Move &down";
    EXPECT_EQ(Delete()->isEnabled(), del) << "&Delete";
    EXPECT_EQ(Ok()->isEnabled(), ok) << "OK";
  }

  // The field at this row is selected and shown in the name box and type.
  void ExpectShown(int row) {
    ASSERT_EQ(Selected(List()), row);
    EXPECT_EQ(NameBox()->text(), dialog_->FieldName(row));
    EXPECT_EQ(Types()->currentIndex(), dialog_->FieldKind(row) - 1);
  }

  QWidget owner_;
  std::unique_ptr<TFrmFieldDef> dialog_;
};

TEST_F(FieldDefTest, LayoutCaptionsAndInitialState) {
  ExpectFrame(dialog_.get(), "Field definition", QSize(418, 335));
  ExpectPrompt(dialog_.get(),
               "Define fields. You may have noticed that you needn't specify field len here :-)");
  ExpectLayout(dialog_.get(), {
                                  {"Label1", "&Fields", 24, 56, 0, 0, true},
                                  {"ListBox1", nullptr, 24, 80, 281, 129, true},
                                  {"Label2", "Field &name", 24, 232, 0, 0, true},
                                  {"Edit1", nullptr, 24, 256, 121, 21, true},
                                  {"Label3", "Field &type", 160, 232, 0, 0, true},
                                  {"ComboBox1", nullptr, 160, 256, 145, 21, true},
                                  {"Button1", "&Add", 320, 256, 75, 25, false},
                                  {"Button4", "Move &up", 320, 88, 75, 25, false},
                                  {"Button5", "Move &down", 320, 128, 75, 25, false},
                                  {"Button6", "&Delete", 320, 168, 75, 25, false},
                                  {"Button2", "OK", 127, 296, 75, 25, false},
                                  {"Button3", "Cancel", 231, 296, 75, 25, true},
                              });
  EXPECT_TRUE(Ok()->isDefault());
  EXPECT_EQ(List()->count(), 0);
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(NameBox()->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), NameBox());

  // The twelve types in code order, nothing chosen, each text whole in the
  // closed drop-down list or elided with the whole text in its tooltip, and
  // whole in its list.
  ASSERT_EQ(Types()->count(), 12);
  EXPECT_EQ(Types()->currentIndex(), -1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Types()->itemText(i), FieldKindText(static_cast<TFieldKind>(i + 1)));
  ExpectEveryItemShown(Types());
  EXPECT_EQ(Types()->currentIndex(), -1);
  // A new table's fields are not renamed: there is no "&Rename".
  EXPECT_EQ(Button("Button7"), nullptr);

  // Access keys of the labels move the focus to what they name.
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_F, List());
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_T, Types());
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_N, NameBox());
}

TEST_F(FieldDefTest, OkAcceptsAndCancelOrEscapeRejects) {
  AddField("Id", kLong);
  Click(Ok());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);

  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    ASSERT_TRUE(ShowActive(dialog_.get()));
    if (escape)
      QTest::keyClick(NameBox(), Qt::Key_Escape);
    else
      Click(Button("Button3"));
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  }
}

TEST_F(FieldDefTest, AddStoresTheTrimmedNameAndTypeAndSelectsTheNewField) {
  AddField("  Price  ", kDouble);
  EXPECT_EQ(Fields(), (FieldList{{"Price", fkDouble}}));
  ExpectShown(0);
  EXPECT_EQ(NameBox()->text(), "Price");
  ExpectButtons(false, false, false, true, true);

  AddField("Id", kLong);
  EXPECT_EQ(Fields(), (FieldList{{"Price", fkDouble}, {"Id", fkLong}}));
  ExpectShown(1);
  ExpectButtons(false, true, false, true, true);
}

TEST_F(FieldDefTest, AddNeedsANameOtherThanBlanksAndAType) {
  // No type chosen yet.
  TypeName(NameBox(), "Qty");
  EXPECT_FALSE(Add()->isEnabled());
  ChooseItem(Types(), kShort);
  EXPECT_TRUE(Add()->isEnabled());

  const struct {
    const char* label;
    QString name;
    bool enabled;
  } cases[] = {
      {"empty", "", false},
      {"blanks", "   ", false},
      {"name", "Qty", true},
      {"name in blanks", "  Qty ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TypeName(NameBox(), c.name);
    EXPECT_EQ(NameBox()->text(), c.name);
    EXPECT_EQ(Add()->isEnabled(), c.enabled);
  }
  EXPECT_EQ(List()->count(), 0);
}

TEST_F(FieldDefTest, NameBoxSelectsAnExistingFieldRegardlessOfCaseAndShowsItsSpelling) {
  AddField("CustName", kString);
  AddField("Age", kLong);

  TypeName(NameBox(), "custNAME");
  ExpectShown(0);
  EXPECT_EQ(NameBox()->text(), "CustName");
  EXPECT_EQ(Types()->currentIndex(), kString);
  ExpectButtons(false, false, true, true, true);

  // Blanks around the name still find it.
  TypeName(NameBox(), "  AGE ");
  ExpectShown(1);
  EXPECT_EQ(NameBox()->text(), "Age");
  ExpectButtons(false, true, false, true, true);

  // A name that only begins like a field selects nothing; the type shown
  // stays chosen, so the new name can be added.
  TypeName(NameBox(), "Cust");
  EXPECT_EQ(Selected(List()), -1);
  EXPECT_EQ(Types()->currentIndex(), kLong);
  ExpectButtons(true, false, false, false, true);
  EXPECT_EQ(List()->count(), 2);

  // Clicking a field shows it.
  ClickRow(List(), 0);
  ExpectShown(0);
  ExpectButtons(false, false, true, true, true);
}

TEST_F(FieldDefTest, TheListFollowsTheKeyboardAndCtrlClickDeselects) {
  AddField("A", kString);
  AddField("B", kLong);
  AddField("C", kChar);
  TypeName(NameBox(), "New");

  // Moving the focus into the list selects nothing by itself.
  ExpectAccessKeyFocuses(dialog_.get(), Qt::Key_F, List());
  EXPECT_EQ(Selected(List()), -1);
  EXPECT_EQ(NameBox()->text(), "New");

  QTest::keyClick(List(), Qt::Key_Space);
  ExpectShown(0);
  QTest::keyClick(List(), Qt::Key_Down);
  ExpectShown(1);
  ExpectButtons(false, true, true, true, true);

  // Ctrl+click on the selected field leaves no field selected.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    List()->visualItemRect(List()->item(1)).center());
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(NameBox()->text(), "B");
  ExpectButtons(false, false, false, false, true);
  QTest::keyClick(List(), Qt::Key_Space);
  ExpectShown(1);
}

TEST_F(FieldDefTest, ChoosingATypeWhileAFieldIsSelectedChangesThatField) {
  AddField("A", kString);
  AddField("B", kLong);
  ClickRow(List(), 0);
  ExpectShown(0);

  ChooseItem(Types(), kBoolean);
  EXPECT_EQ(Fields(), (FieldList{{"A", fkBoolean}, {"B", fkLong}}));
  ExpectShown(0);
  ExpectButtons(false, false, true, true, true);

  // By name, too, and the other field keeps its type.
  TypeName(NameBox(), "b");
  ChooseItem(Types(), kChar);
  EXPECT_EQ(Fields(), (FieldList{{"A", fkBoolean}, {"B", fkChar}}));
  ClickRow(List(), 0);
  EXPECT_EQ(Types()->currentIndex(), kBoolean);
}

TEST_F(FieldDefTest, MoveUpAndDownKeepTheFieldSelectedUntilItReachesAnEnd) {
  AddField("A", kString);
  AddField("B", kChar);
  AddField("C", kShort);
  ClickRow(List(), 2);
  ExpectButtons(false, true, false, true, true);

  ASSERT_TRUE(PressButtonKey(dialog_.get(), MoveUp(), Qt::Key_U));
  EXPECT_EQ(Fields(), (FieldList{{"A", fkString}, {"C", fkShort}, {"B", fkChar}}));
  ExpectShown(1);
  ExpectButtons(false, true, true, true, true);

  Click(MoveUp());
  EXPECT_EQ(Fields(), (FieldList{{"C", fkShort}, {"A", fkString}, {"B", fkChar}}));
  ExpectShown(0);
  ExpectButtons(false, false, true, true, true);

  Click(MoveDown());
  Click(MoveDown());
  EXPECT_EQ(Fields(), (FieldList{{"A", fkString}, {"B", fkChar}, {"C", fkShort}}));
  ExpectShown(2);
  ExpectButtons(false, true, false, true, true);
}

TEST_F(FieldDefTest, DeletingTheLastFieldDisablesOk) {
  AddField("A", kString);
  AddField("B", kLong);
  Click(Delete());  // B, the selected field
  EXPECT_EQ(Fields(), (FieldList{{"A", fkString}}));
  // The name stays in the box, selects nothing and can be added again.
  EXPECT_EQ(NameBox()->text(), "B");
  EXPECT_EQ(Selected(List()), -1);
  ExpectButtons(true, false, false, false, true);

  ClickRow(List(), 0);
  Click(Delete());
  EXPECT_TRUE(Fields().empty());
  ExpectButtons(true, false, false, false, false);

  Click(Add());
  EXPECT_EQ(Fields(), (FieldList{{"A", fkString}}));
  EXPECT_TRUE(Ok()->isEnabled());
}

// For a change of a table, removing a field of the table that holds values
// asks first, with the record count as the program writes counts; a field
// added in this change, a table without records and a new table's fields
// go without a question.
TEST_F(FieldDefTest, RemovingAFieldThatHoldsValuesAsksFirst) {
  DialogScript script;
  const struct {
    const char* label;
    std::optional<int64_t> records;  // none: a new table
    int source;                      // of the field removed
    bool answer;
    QString question;  // empty: none asked
  } cases[] = {
      {"a field of 100,000 records, kept", 100000, 1, false,
       "Remove Price? Its 100,000 values will be lost."},
      {"a field of 100,000 records, removed", 100000, 1, true,
       "Remove Price? Its 100,000 values will be lost."},
      {"a field of one record", 1, 1, true, "Remove Price? Its value will be lost."},
      {"a table without records", 0, 1, true, ""},
      {"a field new in this change", 100000, 0, true, ""},
      {"a new table", std::nullopt, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dialog_ = c.records ? std::make_unique<TFrmFieldDef>(&owner_, *c.records)
                        : std::make_unique<TFrmFieldDef>(&owner_);
    ASSERT_TRUE(ShowActive(dialog_.get()));
    dialog_->AddField("Price", fkDouble, c.source);
    dialog_->AddField("Id", fkLong, c.source == 0 ? 0 : 2);
    ClickRow(List(), 0);
    const qsizetype asked = script.Questions().size();
    if (!c.question.isEmpty()) script.AnswerQuestion(c.answer);
    Click(Delete());
    if (c.question.isEmpty()) {
      EXPECT_EQ(script.Questions().size(), asked);
    } else {
      ASSERT_EQ(script.Questions().size(), asked + 1);
      EXPECT_EQ(script.Questions().back(), c.question);
    }
    const bool removed = c.question.isEmpty() || c.answer;
    const FieldList left =
        removed ? FieldList{{"Id", fkLong}} : FieldList{{"Price", fkDouble}, {"Id", fkLong}};
    EXPECT_EQ(Fields(), left);
    if (!removed) {
      ExpectShown(0);
    }
  }
  EXPECT_EQ(script.PendingQuestionAnswers(), 0u);
}

// Each field shows its type in its tooltip (its text stays its name), and
// the tooltip follows a change of type, for a new table and for a change.
TEST_F(FieldDefTest, EachFieldShowsItsTypeInItsTooltip) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a change" : "a new table");
    dialog_ = change ? std::make_unique<TFrmFieldDef>(&owner_, int64_t{0})
                     : std::make_unique<TFrmFieldDef>(&owner_);
    ASSERT_TRUE(ShowActive(dialog_.get()));
    if (change) dialog_->AddField("Id", fkInt64, 1);
    AddField("Price", kDouble);
    const int row = List()->count() - 1;
    QListWidgetItem* item = List()->item(row);
    EXPECT_EQ(item->text(), "Price");
    EXPECT_EQ(item->toolTip(), "double");
    EXPECT_EQ(item->data(Qt::AccessibleDescriptionRole).toString(), "double");
    if (change) {
      EXPECT_EQ(List()->item(0)->toolTip(), "64-bit integer");
    }
    ChooseItem(Types(), kBoolean);
    EXPECT_EQ(item->toolTip(), "boolean");
    EXPECT_EQ(item->text(), "Price");
    // Hovering over the field shows it.
    const QPoint at = List()->visualItemRect(item).center();
    QHelpEvent hover(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List()->viewport(), &hover);
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), "boolean");
    QToolTip::hideText();
  }
}

TEST_F(FieldDefTest, AddStaysDisabledAtTheFieldLimit) {
  ChooseItem(Types(), kLong);
  for (int i = 1; i <= VEK_MAX_FIELDS; ++i) {
    TypeName(NameBox(), QStringLiteral("f%1").arg(i));
    ASSERT_TRUE(Add()->isEnabled()) << "field " << i;
    Click(Add());
  }
  ASSERT_EQ(dialog_->FieldCount(), VEK_MAX_FIELDS);

  TypeName(NameBox(), "one more");
  EXPECT_EQ(Selected(List()), -1);
  EXPECT_FALSE(Add()->isEnabled());
  ChooseItem(Types(), kString);
  EXPECT_FALSE(Add()->isEnabled());
  EXPECT_TRUE(Ok()->isEnabled());

  // Fields can still be selected, retyped, moved and deleted; a deletion
  // makes room again.
  TypeName(NameBox(), "F7");
  ExpectShown(6);
  EXPECT_EQ(NameBox()->text(), "f7");
  Click(Delete());
  EXPECT_TRUE(Add()->isEnabled());
  Click(Add());
  EXPECT_EQ(dialog_->FieldCount(), VEK_MAX_FIELDS);
  EXPECT_EQ(dialog_->FieldName(VEK_MAX_FIELDS - 1), "f7");
  TypeName(NameBox(), "one more");
  EXPECT_FALSE(Add()->isEnabled());
}

// A line break would show the field as two rows in every list and as a
// two-line column header: control characters pasted into the name box
// become blanks, and the name is trimmed when it is taken.
TEST_F(FieldDefTest, ControlCharactersInAPastedNameBecomeBlanks) {
  for (const PastedName& c : PastedNames()) {
    SCOPED_TRACE(c.label);
    PasteName(NameBox(), c.pasted);
    EXPECT_EQ(NameBox()->text(), c.shown);
    ChooseItem(Types(), kString);
    Click(Add());
    EXPECT_EQ(dialog_->FieldName(dialog_->FieldCount() - 1), c.stored);
  }
}

TEST_F(FieldDefTest, NameBoxTakesAtMost255BytesOfUtf8) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, two UTF-16 units
  const struct {
    const char* label;
    QString typed;
    QString shown;
  } cases[] = {
      {"one-byte letters", QString("a").repeated(256), QString("a").repeated(255)},
      {"two-byte letters and one more byte", QString::fromUtf8("é").repeated(128) + "x",
       QString::fromUtf8("é").repeated(127) + "x"},
      {"three-byte letters", QString::fromUtf8("€").repeated(86), QString::fromUtf8("€").repeated(85)},
      {"four-byte letters are never split", emoji.repeated(64) + QString::fromUtf8("é") + "ab",
       emoji.repeated(63) + QString::fromUtf8("é") + "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TypeName(NameBox(), c.typed);
    EXPECT_EQ(NameBox()->text(), c.shown);
    EXPECT_LE(NameBox()->text().toUtf8().size(), 255);
  }

  // Such a name is stored whole.
  ChooseItem(Types(), kString);
  Click(Add());
  ASSERT_EQ(dialog_->FieldCount(), 1);
  EXPECT_EQ(dialog_->FieldName(0), cases[3].shown);
  EXPECT_EQ(dialog_->FieldName(0).toUtf8().size(), 255);

  // Pasting keeps what was there and takes as much of the pasted text as
  // fits, wherever the cursor is.
  QGuiApplication::clipboard()->setText(QString("x").repeated(300));
  TypeName(NameBox(), QString::fromUtf8("€€"));
  QTest::keyClick(NameBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(NameBox()->text(), QString::fromUtf8("€€") + QString("x").repeated(249));

  TypeName(NameBox(), "ab");
  QTest::keyClick(NameBox(), Qt::Key_Left);
  QTest::keyClick(NameBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(NameBox()->text(), "a" + QString("x").repeated(253) + "b");

  // A NUL would end the name inside its slot: text holding one is refused.
  QGuiApplication::clipboard()->setText(QString("x") + QChar(0) + "y");
  TypeName(NameBox(), "ab");
  QTest::keyClick(NameBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(NameBox()->text(), "ab");
}

}  // namespace

namespace {

// A field keeps the field it stands for through a rename, a type change and
// a move; "&Rename" is offered only while the name box names no field and a
// field was shown before, and not after a deletion.
TEST_F(FieldDefTest, RenameGivesTheFieldShownLastTheTypedNameAndKeepsItsSource) {
  // The dialog of a change of a table without records.
  dialog_ = std::make_unique<TFrmFieldDef>(&owner_, int64_t{0});
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QPushButton* rename = Button("Button7");
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->text(), "&Rename");
  EXPECT_EQ(rename->pos(), QPoint(320, 216));
  dialog_->AddField("Old", fkLong, 3);
  AddField("Other", kString);
  EXPECT_FALSE(rename->isEnabled());  // the new field is shown and named

  ClickRow(List(), 0);
  EXPECT_FALSE(rename->isEnabled());
  TypeName(NameBox(), "New");
  EXPECT_EQ(Selected(List()), -1);
  EXPECT_TRUE(rename->isEnabled());
  EXPECT_TRUE(Add()->isEnabled());  // or a new field of that name
  ASSERT_TRUE(PressButtonKey(dialog_.get(), rename, Qt::Key_R));
  EXPECT_EQ(Fields(), (FieldList{{"New", fkLong}, {"Other", fkString}}));
  ExpectShown(0);
  EXPECT_FALSE(rename->isEnabled());

  ChooseItem(Types(), kDouble);
  Click(MoveDown());
  EXPECT_EQ(Fields(), (FieldList{{"Other", fkString}, {"New", fkDouble}}));
  EXPECT_EQ(dialog_->FieldSource(0), 0);
  EXPECT_EQ(dialog_->FieldSource(1), 3);

  // A name that is taken selects that field instead: nothing to rename.
  TypeName(NameBox(), "other");
  EXPECT_EQ(Selected(List()), 0);
  EXPECT_FALSE(rename->isEnabled());
  // After a deletion no field was shown last.
  Click(Delete());
  TypeName(NameBox(), "Third");
  EXPECT_FALSE(rename->isEnabled());
  EXPECT_EQ(Fields(), (FieldList{{"New", fkDouble}}));
  EXPECT_EQ(dialog_->FieldSource(0), 3);
}

}  // namespace
