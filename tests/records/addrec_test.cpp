// The add-record dialog and "&Add record...": typed values go straight into
// the entry buffers, read by the field's type; the buffers outlive the
// dialog; OK hands them to the engine and shows the page in the page box; a
// record the engine refuses is reported and nothing else changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <cstring>

#include "Bytes.h"
#include "ComboChecks.h"
#include "FieldKinds.h"
#include "Locale.h"
#include "RecordsFixture.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

using namespace rectest;

// ------------------------------------------------------------ the dialog

// One field of every type, in type code order: field k (from 0) has type
// code k + 1.
const std::vector<FieldSpec> kAllTypes = {
    {"Str", fkString},    {"Chr", fkChar},      {"Short", fkShort},   {"Long", fkLong},
    {"Int64", fkInt64},   {"Byte", fkByte},     {"Word", fkWord},     {"LongWord", fkLongWord},
    {"UInt64", fkUInt64}, {"Single", fkSingle}, {"Double", fkDouble}, {"Bool", fkBoolean}};

enum Field { kStr, kChr, kShort, kLong, kInt64, kByte, kWord, kLongWord, kUInt64, kSingle, kDouble, kBool };

TFieldKind KindOfField(int field) { return kAllTypes[static_cast<std::size_t>(field)].kind; }

QComboBox* TypeBox(TFrmAddRec* dialog) { return Find<QComboBox>(dialog, "ComboBox1"); }
QComboBox* TrueFalse(TFrmAddRec* dialog) { return Find<QComboBox>(dialog, "ComboBox2"); }

// Clicks into the value box and selects its whole text, as a user does
// before typing over it.
void SelectValueText(TFrmAddRec* dialog) {
  QLineEdit* box = ValueBox(dialog);
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
}

// The entry buffer of a field as its display text.
std::string Stored(void* const* values, int field) {
  return FormatFieldValue(KindOfField(field), values[field], DecimalSeparator());
}

// Chooses "true" or "false" in the true/false list with the keyboard: the
// access key of "&Value" focuses it, then Up or Down moves the choice.
void ChooseBoolean(TFrmAddRec* dialog, bool value) {
  QComboBox* box = TrueFalse(dialog);
  QTest::keyClick(dialog, Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(box->hasFocus());
  QTest::keyClick(box, value ? Qt::Key_Up : Qt::Key_Down);
  ASSERT_EQ(box->currentText(), value ? "true" : "false");
}

enum class Act {
  kReplace,   // select the value box's text and type `text` over it
  kType,      // type `text` at the end of the value box
  kErase,     // select the text and delete it
  kPaste,     // select the text and paste `text` from the clipboard
  kReselect,  // select another field, then this one again: the box shows `text`
};

struct Step {
  Act act;
  QString text;
  std::string stored;  // the buffer afterwards, as FormatFieldValue renders it
};

struct TypingCase {
  const char* name;
  int field;
  std::vector<Step> steps;
};

void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

void Perform(TFrmAddRec* dialog, int field, const Step& step) {
  QLineEdit* box = ValueBox(dialog);
  switch (step.act) {
    case Act::kReplace:
      SelectValueText(dialog);
      if (step.text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
      else
        TypeText(box, step.text);
      break;
    case Act::kType:
      QTest::mouseClick(box, Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_End);
      TypeText(box, step.text);
      break;
    case Act::kErase:
      SelectValueText(dialog);
      QTest::keyClick(box, Qt::Key_Backspace);
      break;
    case Act::kPaste:
      QGuiApplication::clipboard()->setText(step.text);
      SelectValueText(dialog);
      QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
      break;
    case Act::kReselect:
      SelectField(dialog, field == 0 ? 1 : 0);
      SelectField(dialog, field);
      break;
  }
}

class AddRecordTest : public RecordsTest {
 protected:
  // Opens a new table with one field of each type and no records.
  void OpenAllTypes() { Open(MakeTableFile(QStringLiteral("all types.vek"), kAllTypes, {}, {})); }
};

class TypingTest : public AddRecordTest, public ::testing::WithParamInterface<TypingCase> {};

// Every accepted change is in the field's buffer the moment it is typed;
// text that cannot be read leaves the buffer as it was.
TEST_P(TypingTest, EachTypedValueIsStoredAsTheFieldReadsIt) {
  OpenAllTypes();
  const TypingCase& c = GetParam();
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    SelectField(dialog, c.field);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i + 1 << ": " << step.text.toStdString());
      Perform(dialog, c.field, step);
      if (step.act == Act::kReselect) {
        EXPECT_EQ(ValueBox(dialog)->text(), step.text);
      } else if (step.act != Act::kPaste) {
        EXPECT_TRUE(ValueBox(dialog)->text().endsWith(step.text));  // the box keeps what was typed
      }
      EXPECT_EQ(Stored(frm_->Table().FieldValues().Data(), c.field), step.stored);
    }
    ClickButton(dialog, "Button2");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, TypingTest,
    ::testing::Values(
        TypingCase{"ByteWrapsTo8Bits", kByte, {{Act::kReplace, "300", "44"}, {Act::kReplace, "-1", "255"}}},
        TypingCase{
            "ShortWrapsTo16Bits", kShort, {{Act::kReplace, "40000", "-25536"}, {Act::kReplace, " +5 ", "5"}}},
        TypingCase{
            "WordWrapsTo16Bits", kWord, {{Act::kReplace, "-1", "65535"}, {Act::kReplace, "70000", "4464"}}},
        TypingCase{"LongWordTakesTheSigned32BitPattern",
                   kLongWord,
                   {{Act::kReplace, "-1", "4294967295"},
                    {Act::kReplace, "7", "7"},
                    {Act::kPaste, "4294967295", "7"}}},
        TypingCase{"LongOutsideItsRangeCannotBeRead",
                   kLong,
                   {{Act::kReplace, "7", "7"},
                    {Act::kPaste, "2147483648", "7"},
                    {Act::kPaste, "-2147483649", "7"},
                    {Act::kPaste, "-2147483648", "-2147483648"}}},
        TypingCase{"LongKeepsTheValueAcceptedAfterTheSecondKey",
                   kLong,
                   {{Act::kErase, "", "0"},
                    {Act::kType, "1", "1"},
                    {Act::kType, "2", "12"},
                    {Act::kType, "a", "12"},
                    {Act::kReselect, "12", "12"}}},
        TypingCase{"EmptyingANumberBoxKeepsItsLastValue",
                   kInt64,
                   {{Act::kReplace, "57", "57"}, {Act::kErase, "", "57"}, {Act::kReselect, "57", "57"}}},
        TypingCase{"Int64TakesItsWholeRange",
                   kInt64,
                   {{Act::kPaste, "-9223372036854775808", "-9223372036854775808"},
                    {Act::kPaste, "9223372036854775808", "-9223372036854775808"}}},
        TypingCase{
            "UInt64TakesTheSigned64BitPattern", kUInt64, {{Act::kReplace, "-1", "18446744073709551615"}}},
        TypingCase{"CharIsTheFirstCharacterOfTheUntrimmedText",
                   kChr,
                   {{Act::kReplace, "  x", " "}, {Act::kReselect, " ", " "}}},
        // A new char holds the zero byte, which shows as an empty box.
        TypingCase{"CharTypedIntoANewField",
                   kChr,
                   {{Act::kReselect, "", std::string(1, '\0')}, {Act::kType, "x", "x"}}},
        TypingCase{"CharHoldsOneByteCharactersOnly",
                   kChr,
                   {{Act::kReplace, "é", "\xE9"},
                    {Act::kReselect, "é", "\xE9"},
                    {Act::kReplace, "€", "\xE9"},
                    {Act::kReplace, "𝄞", "\xE9"},
                    {Act::kErase, "", std::string(1, '\0')},
                    {Act::kReselect, "", std::string(1, '\0')}}},
        TypingCase{"StringIsTrimmedOfBlanks",
                   kStr,
                   {{Act::kReplace, "  abc  ", "abc"}, {Act::kReselect, "abc", "abc"}}},
        TypingCase{"StringIsStoredAsUtf8",
                   kStr,
                   {{Act::kReplace, "Zoë €", "Zo\xC3\xAB \xE2\x82\xAC"},
                    {Act::kReselect, "Zoë €", "Zo\xC3\xAB \xE2\x82\xAC"},
                    {Act::kErase, "", ""}}},
        TypingCase{"SingleNearestToOneTenthShowsAllItsDigits",
                   kSingle,
                   {{Act::kReplace, "0.1", "0.100000001490116"},
                    {Act::kReselect, "0.100000001490116", "0.100000001490116"}}},
        TypingCase{"SingleBeyondItsRangeCannotBeRead",
                   kSingle,
                   {{Act::kReplace, "1e39", "1000"}, {Act::kPaste, "-1e39", "1000"}}},
        TypingCase{"DoubleTakesAnExponent",
                   kDouble,
                   {{Act::kReplace, "1.5e-7", "1.5E-007"},
                    {Act::kReselect, "1.5E-007", "1.5E-007"},
                    {Act::kReplace, "-2.5E+20", "-2.5E020"},
                    {Act::kReplace, "1,5", "1"}}}),
    [](const ::testing::TestParamInfo<TypingCase>& param) { return std::string(param.param.name); });

// Floating-point reading follows the user's decimal separator (here pinned
// to the separator of a German locale).
TEST_F(AddRecordTest, FloatsAreReadWithTheUsersDecimalSeparator) {
  SetDecimalSeparator(DecimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)));
  struct Restore {
    ~Restore() { SetDecimalSeparator('.'); }
  } restore;
  ASSERT_EQ(DecimalSeparator(), ',');
  OpenAllTypes();
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    const int single = kSingle, dbl = kDouble;
    struct {
      int field;
      Act act;
      QString text;
      std::string stored;
    } steps[] = {
        {dbl, Act::kReplace, "2,5", "2,5"},
        {dbl, Act::kReplace, "2.5", "2"},  // "2" is read, then "2." is not a number
        {dbl, Act::kReplace, "-1,25E-7", "-1,25E-007"},
        {dbl, Act::kReselect, "-1,25E-007", "-1,25E-007"},
        {single, Act::kReplace, "0,1", "0,100000001490116"},
        {single, Act::kReselect, "0,100000001490116", "0,100000001490116"},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.text.toStdString());
      if (Fields(dialog)->currentRow() != step.field) SelectField(dialog, step.field);
      Perform(dialog, step.field, {step.act, step.text, step.stored});
      if (step.act == Act::kReselect) {
        EXPECT_EQ(ValueBox(dialog)->text(), step.text);
      }
      EXPECT_EQ(Stored(frm_->Table().FieldValues().Data(), step.field), step.stored);
    }
    ClickButton(dialog, "Button2");
  }));
}

// Showing a value does not change it: a double typed with more digits than
// the 15 shown keeps every digit when its field is shown again.
TEST_F(AddRecordTest, ShowingADoubleKeepsTheDigitsBeyondThoseShown) {
  OpenAllTypes();
  const int dbl = kDouble;
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    SelectField(dialog, dbl);
    SelectValueText(dialog);
    TypeText(ValueBox(dialog), QStringLiteral("0.30000000000000004"));
    const double typed = 0.1 + 0.2;
    ASSERT_NE(typed, 0.3);
    EXPECT_EQ(std::memcmp(frm_->Table().FieldValues().Data()[dbl], &typed, sizeof typed), 0);
    SelectField(dialog, 0);
    SelectField(dialog, dbl);
    EXPECT_EQ(ValueBox(dialog)->text(), "0.3");
    EXPECT_EQ(std::memcmp(frm_->Table().FieldValues().Data()[dbl], &typed, sizeof typed), 0)
        << "showing the value changed it";
    // Typing the shown text stores exactly that.
    SelectValueText(dialog);
    TypeText(ValueBox(dialog), QStringLiteral("0.3"));
    const double shown = 0.3;
    EXPECT_EQ(std::memcmp(frm_->Table().FieldValues().Data()[dbl], &shown, sizeof shown), 0);
    ClickButton(dialog, "Button2");
  }));
}

// Booleans are chosen in the true/false list, which takes the value box's
// place; the value box is hidden meanwhile.
TEST_F(AddRecordTest, BooleansAreChosenFromTrueAndFalse) {
  OpenAllTypes();
  const int flag = kBool;
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    SelectField(dialog, flag);
    EXPECT_FALSE(ValueBox(dialog)->isVisible());
    ASSERT_TRUE(TrueFalse(dialog)->isVisible());
    EXPECT_EQ(TrueFalse(dialog)->geometry(), ValueBox(dialog)->geometry());
    EXPECT_EQ(TrueFalse(dialog)->currentText(), "false");  // a new table starts with false

    ChooseBoolean(dialog, true);
    EXPECT_EQ(*static_cast<uint8_t*>(frm_->Table().FieldValues().Data()[flag]), 1);
    SelectField(dialog, 0);
    EXPECT_TRUE(ValueBox(dialog)->isVisible());
    EXPECT_FALSE(TrueFalse(dialog)->isVisible());
    SelectField(dialog, flag);
    EXPECT_EQ(TrueFalse(dialog)->currentText(), "true");

    // Through the opened list: move to "false" and press Return.
    QComboBox* box = TrueFalse(dialog);
    box->showPopup();
    ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }));
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), "false");
    EXPECT_EQ(*static_cast<uint8_t*>(frm_->Table().FieldValues().Data()[flag]), 0);
    ClickButton(dialog, "Button2");
  }));

  // Any byte but 0 is true.
  *static_cast<uint8_t*>(frm_->Table().FieldValues().Data()[flag]) = 2;
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    SelectField(dialog, flag);
    EXPECT_EQ(TrueFalse(dialog)->currentText(), "true");
    ClickButton(dialog, "Button2");
  }));
  EXPECT_EQ(*static_cast<uint8_t*>(frm_->Table().FieldValues().Data()[flag]), 2);
}

// The dialog as it opens over a table: its controls, the first field shown,
// and the type display following the selected field, by mouse or keyboard.
TEST_F(AddRecordTest, DialogShowsTheFieldsAndTheTypeOfTheSelectedOne) {
  OpenAllTypes();
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Add record");
    EXPECT_EQ(dialog->parentWidget(), frm_.get());
    // The size and places as designed, though the longest type texts need
    // more room than the type display has.
    EXPECT_EQ(dialog->size(), QSize(351, 223));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

    const ControlPlace controls[] = {
        {"Memo1", {24, 16, 305, 33}, "Remember to set value for every field :-)"},
        {"Label1", {24, 56, 0, 0}, "&Fields"},
        {"ListBox1", {24, 80, 145, 89}, ""},
        {"Label2", {184, 56, 0, 0}, "Field &type"},
        {"ComboBox1", {184, 80, 145, 21}, ""},
        {"Label3", {184, 120, 0, 0}, "&Value"},
        {"Edit1", {184, 144, 145, 21}, ""},
        {"ComboBox2", {184, 144, 145, 21}, ""},
        {"Button1", {86, 184, 75, 25}, "OK"},
        {"Button2", {190, 184, 75, 25}, "Cancel"},
    };
    ExpectControls(dialog, controls);
    // Every type text shows whole in the type display, or elided with the
    // whole text in its tooltip; its list shows them all whole.
    ExpectEveryItemShown(TypeBox(dialog));
    TypeBox(dialog)->setCurrentIndex(KindOfField(0) - 1);
    ExpectPrompt(dialog, "Remember to set value for every field :-)");
    // One line: the prompt is not wrapped.
    auto* memo = Find<QLabel>(dialog, "Memo1");
    EXPECT_LE(QFontMetrics(memo->font()).horizontalAdvance(memo->text()), memo->width());
    EXPECT_TRUE(Find<QPushButton>(dialog, "Button1")->isDefault());
    EXPECT_EQ(Find<QLabel>(dialog, "Label1")->buddy(), Fields(dialog));

    // The fields in table order, the first selected and shown.
    QStringList names;
    for (int i = 0; i < Fields(dialog)->count(); ++i) names.append(Fields(dialog)->item(i)->text());
    QStringList expected;
    for (const FieldSpec& f : kAllTypes) expected.append(QString::fromStdString(f.name));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Fields(dialog)->currentRow(), 0);
    EXPECT_TRUE(Fields(dialog)->item(0)->isSelected());
    EXPECT_TRUE(ValueBox(dialog)->isVisible());
    EXPECT_FALSE(TrueFalse(dialog)->isVisible());
    EXPECT_EQ(ValueBox(dialog)->text(), "");

    // The type display lists the twelve type texts, is disabled, and shows
    // the type of the field selected, by mouse or with the arrow keys.
    QComboBox* types = TypeBox(dialog);
    EXPECT_FALSE(types->isEnabled());
    ASSERT_EQ(types->count(), 12);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(types->itemText(k), FieldKindText(static_cast<TFieldKind>(k + 1)));
    EXPECT_EQ(types->currentText(), "string");
    const char* shownValue[] = {"", "", "0", "0", "0", "0", "0", "0", "0", "0", "0", ""};
    QTest::keyClick(dialog, Qt::Key_F, Qt::AltModifier);  // "&Fields"
    ASSERT_TRUE(Fields(dialog)->hasFocus());
    for (int field = 1; field < 12; ++field) {
      SCOPED_TRACE(field);
      QTest::keyClick(Fields(dialog), Qt::Key_Down);
      EXPECT_EQ(Fields(dialog)->currentRow(), field);
      EXPECT_EQ(types->currentText(), FieldKindText(KindOfField(field)));
      if (KindOfField(field) != fkBoolean) {
        EXPECT_EQ(ValueBox(dialog)->text(), shownValue[field]);
      }
    }
    SelectField(dialog, kLong);
    EXPECT_EQ(types->currentText(), "long(32-bit) integer");
    // "&Value" focuses the value box.
    QTest::keyClick(dialog, Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(ValueBox(dialog)->hasFocus());

    // Escape cancels.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
  }));
  EXPECT_EQ(frm_->findChild<TFrmAddRec*>(), nullptr);  // destroyed with its command
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 0);
}

// ------------------------------------------------ the command and the list

// Name, age and membership of a person.
const std::vector<FieldSpec> kPeople = {{"Name", fkString}, {"Age", fkByte}, {"Member", fkBoolean}};

// Types a person into the open dialog, field by field.
void TypePerson(TFrmAddRec* dialog, const QString& name, const QString& age, bool member) {
  SelectField(dialog, 0);
  SelectValueText(dialog);
  TypeText(ValueBox(dialog), name);
  SelectField(dialog, 1);
  SelectValueText(dialog);
  TypeText(ValueBox(dialog), age);
  SelectField(dialog, 2);
  ChooseBoolean(dialog, member);
}

// What the dialog shows for each field of a person, selecting them in turn.
QStringList ShownPerson(TFrmAddRec* dialog) {
  QStringList shown;
  for (int field = 0; field < 3; ++field) {
    SelectField(dialog, field);
    shown.append(field == 2 ? TrueFalse(dialog)->currentText() : ValueBox(dialog)->text());
  }
  return shown;
}

TEST_F(AddRecordTest, CancelKeepsTheTypedValuesForTheNextRecord) {
  const QString path = MakeTableFile(QStringLiteral("people.vek"), kPeople, {}, {});
  Open(path);
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 0 records").arg(path));

  // Typed, then cancelled: nothing is added, the values stay.
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    TypePerson(dialog, QStringLiteral("Ann"), QStringLiteral("30"), true);
    ClickButton(dialog, "Button2");
  }));
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 0);
  EXPECT_EQ(List()->rowCount(), 0);
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 0 records").arg(path));

  // The next dialog starts from them; OK adds them as they are.
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    EXPECT_EQ(ValueBox(dialog)->text(), "Ann");  // the first field, shown at once
    EXPECT_EQ(ShownPerson(dialog), QStringList({"Ann", "30", "true"}));
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 1);
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Ann", "30", "true"}}));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~1 of 1").arg(path));

  // A record after an added one carries its values too: only the name changes.
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    EXPECT_EQ(ShownPerson(dialog), QStringList({"Ann", "30", "true"}));
    SelectField(dialog, 0);
    SelectValueText(dialog);
    TypeText(ValueBox(dialog), QStringLiteral("Bob"));
    QTest::keyClick(ValueBox(dialog), Qt::Key_Return);  // Enter presses OK
  }));
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Ann", "30", "true"}, {"Bob", "30", "true"}}));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~2 of 2").arg(path));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// The record goes to its place in the order shown; the list then shows the
// page named in the page box, whatever that page now holds.
TEST_F(AddRecordTest, TheListShowsThePageInThePageBoxAfterAnAdd) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= 150; ++id)
    records.push_back({std::to_string(id), QStringLiteral("n%1").arg(id, 3, 10, QChar('0')).toStdString()});
  const QString path = MakeTableFile(QStringLiteral("sorted.vek"), {{"Id", fkLong}, {"Name", fkString}},
                                     {{"ByName", {2}}}, records);
  Open(path);
  ASSERT_TRUE(RunIndex([](TFrmIndex* dialog) {
    auto* box = Find<QComboBox>(dialog, "ComboBox1");
    QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(frm_->Table().CurIndex(), 1);
  ASSERT_TRUE(
      PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button3"), Qt::Key_N));  // "&Next page"
  ASSERT_EQ(PageBox()->text(), "2");
  ASSERT_EQ(Column(0).first(), "101");

  // "a" sorts before every name: each record of page 2 moves down one place.
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    SelectValueText(dialog);
    TypeText(ValueBox(dialog), QStringLiteral("999"));
    SelectField(dialog, 1);
    SelectValueText(dialog);
    TypeText(ValueBox(dialog), QStringLiteral("a"));
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 151);
  EXPECT_EQ(PageBox()->text(), "2");
  EXPECT_EQ(frm_->Table().CurPage(), 2);
  QStringList ids;
  for (int id = 100; id <= 150; ++id) ids.append(QString::number(id));
  EXPECT_EQ(Column(0), ids);
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 101~151 of 151").arg(path));

  // The new record is first on page 1.
  ASSERT_TRUE(
      PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button1"), Qt::Key_I));  // "F&irst page"
  EXPECT_EQ(Rows().front(), QStringList({"999", "a"}));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// The columns of a table that opened empty were fitted to the field names
// alone: the first records added widen them to their values.
TEST_F(AddRecordTest, RecordsAddedToAnEmptyTableWidenItsColumns) {
  Open(MakeTableFile(QStringLiteral("empty people.vek"), kPeople, {}, {}));
  const QString name = QStringLiteral("Bartholomew Montgomery");
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    TypePerson(dialog, name, QStringLiteral("255"), false);
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(Rows(), (std::vector<QStringList>{{name, "255", "false"}}));
  const QFontMetrics cells(List()->font());
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_GE(List()->columnWidth(column), cells.horizontalAdvance(List()->item(0, column)->text()));
  }
}

// ------------------------------------------------------------ failed adds

// A record that the engine refuses (a write beyond the file size limit) is
// reported; the list, the caption and the table stay as they were, and the
// typed values stay for another try. (A table that could only be opened
// for reading offers no "&Add record..." at all: see the read-only test of
// the edit tests.)
TEST_F(AddRecordTest, AFailedAddIsReportedAndKeepsTheTypedValues) {
  const QString path = MakeTableFile(QStringLiteral("people.vek"), kPeople, {},
                                     {{"Ann", "30", "true"}, {"Bob", "41", "false"}});
  FileSizeLimit limit;
  Open(path);
  ASSERT_NE(frm_->Table().CurTable(), nullptr);
  const QByteArray before = FileHash(path);
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(caption, QStringLiteral("VEKDemo - %1 - 1~2 of 2").arg(path));

  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    TypePerson(dialog, QStringLiteral("Cy"), QStringLiteral("7"), true);
    ASSERT_TRUE(limit.Apply(1));
    ClickButton(dialog, "Button1");
  }));
  limit.Lift();
  // The engine's reason stands under the message.
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_TRUE(script_.Details().front().contains("file size limit"))
      << script_.Details().front().toStdString();
  EXPECT_EQ(script_.TakeMessages(), QStringList({"Add record failed!"}));
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 2);
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(frm_->windowTitle(), caption);
  EXPECT_EQ(FileHash(path), before);

  // The values typed are still there; writable again, the same record now
  // goes in.
  ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
    EXPECT_EQ(ShownPerson(dialog), QStringList({"Cy", "7", "true"}));
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 3);
  EXPECT_EQ(Rows().back(), QStringList({"Cy", "7", "true"}));
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(path));
}

// A string field takes a value of any length: a pasted value is stored
// whole, however long (a text box would cut it at 32,767 characters).
TEST_F(AddRecordTest, ALongPastedStringIsStoredWhole) {
  OpenAllTypes();
  const struct {
    const char* label;
    QString pasted;
  } cases[] = {
      {"40,000 one-byte characters", QString(QLatin1Char('a')).repeated(40000)},
      {"40,000 two-byte characters", QString(QChar(0xE9)).repeated(40000)},
  };
  int32_t records = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
      SelectField(dialog, kStr);
      Perform(dialog, kStr, {Act::kPaste, c.pasted, ""});
      EXPECT_EQ(ValueBox(dialog)->text().size(), c.pasted.size());
      ClickButton(dialog, "Button1");
    }));
    ASSERT_TRUE(script_.Messages().isEmpty()) << script_.Messages().join('\n').toStdString();
    TTableRec* table = frm_->Table().CurTable();
    ASSERT_EQ(table->RecordCount, ++records);
    ASSERT_TRUE(VEKGet(table, 0, records, table->ReadBuffers, 0));
    const QByteArray expected = c.pasted.toUtf8();
    const void* stored = table->ReadBuffers[kStr];
    int32_t length = 0;
    std::memcpy(&length, stored, 4);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(QByteArray(static_cast<const char*>(stored) + 4, length), expected);
  }
}

// Typing keeps the last value that could be read; while the box holds a
// text that cannot be, the box is marked and the note under it shows the
// value the field keeps.
TEST_F(AddRecordTest, AnUnreadableValueIsMarkedWithTheValueKept) {
  OpenAllTypes();
  const struct {
    const char* label;
    int field;
    QString typed;
    char separator;
    QString note;
    std::string stored;
  } cases[] = {
      {"64-bit integer one digit too long", kInt64, "9223372036854775808", '.', "Keeps 922337203685477580",
       "922337203685477580"},
      {"single beyond its range", kSingle, "1e39", '.', "Keeps 1000", "1000"},
      {"point under a comma locale", kDouble, "2.5", ',', "Keeps 2", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetDecimalSeparator(c.separator);
    ASSERT_TRUE(RunAddRecord([&](TFrmAddRec* dialog) {
      SelectField(dialog, c.field);
      auto* note = Find<QLabel>(dialog, "Label4");
      ASSERT_NE(note, nullptr);
      EXPECT_FALSE(note->isVisible());
      Perform(dialog, c.field, {Act::kReplace, c.typed, ""});
      EXPECT_EQ(ValueBox(dialog)->text(), c.typed);
      EXPECT_EQ(Stored(frm_->Table().FieldValues().Data(), c.field), c.stored);
      EXPECT_TRUE(ValueBox(dialog)->property("unreadable").toBool());
      EXPECT_NE(ValueBox(dialog)->palette().color(QPalette::Base),
                Find<QLineEdit>(frm_.get(), "Edit1")->palette().color(QPalette::Base));
      EXPECT_TRUE(note->isVisible());
      // The note shows whole, or elided to its width with the whole note in
      // its tooltip.
      EXPECT_EQ(note->toolTip(), c.note);
      EXPECT_LE(note->fontMetrics().horizontalAdvance(note->text()), note->width());
      if (note->text() != c.note) {
        EXPECT_TRUE(note->text().endsWith(QChar(0x2026))) << note->text().toStdString();
        EXPECT_TRUE(c.note.startsWith(note->text().chopped(1))) << note->text().toStdString();
      }
      // A screen reader hears what the colour shows: the box describes
      // itself with the note.
      QAccessibleInterface* box = QAccessible::queryAccessibleInterface(ValueBox(dialog));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(QAccessible::Description), c.note);
      // The note fits between the value box and the buttons.
      EXPECT_LE(note->geometry().bottom(), Find<QPushButton>(dialog, "Button1")->geometry().top());
      EXPECT_GE(note->geometry().top(), ValueBox(dialog)->geometry().bottom());
      // A readable text takes the mark away.
      Perform(dialog, c.field, {Act::kReplace, "7", ""});
      EXPECT_FALSE(ValueBox(dialog)->property("unreadable").toBool());
      EXPECT_FALSE(note->isVisible());
      EXPECT_EQ(box->text(QAccessible::Description), QString());
      ClickButton(dialog, "Button2");
    }));
    SetDecimalSeparator('.');
  }
}

}  // namespace
