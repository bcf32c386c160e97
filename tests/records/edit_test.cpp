// "&Edit record...": the selected record changed in place, read exactly,
// moving in index orders and keeping its place in the order of adding; the
// entry buffers of "&Add record..." untouched. Driven as a user would.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cstring>

#include "Bytes.h"
#include "FieldKinds.h"
#include "RecordsFixture.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"

namespace {

using namespace rectest;

// The bytes of every entry buffer, to see that they did not change.
std::vector<std::string> BufferBytes(const TFieldDefBlock& defs, void* const* values) {
  std::vector<std::string> bytes;
  for (int f = 0; f < defs.Count; ++f) {
    std::size_t size = FieldValueSize(defs.Fields[f].Kind);
    if (defs.Fields[f].Kind == fkString) {
      int32_t length = 0;
      std::memcpy(&length, values[f], 4);
      size += static_cast<std::size_t>(length);
    }
    bytes.emplace_back(static_cast<const char*>(values[f]), size);
  }
  return bytes;
}

class EditRecordTest : public RecordsTest {};

TEST_F(EditRecordTest, EachKindOfFieldIsChangedInPlace) {
  const std::vector<FieldSpec> fields = {{"Str", fkString},  {"Chr", fkChar},      {"Int", fkInt64},
                                         {"Byte", fkByte},   {"UInt64", fkUInt64}, {"Dbl", fkDouble},
                                         {"Flag", fkBoolean}};
  Open(MakeTableFile(
      QStringLiteral("kinds.vek"), fields, {},
      {{"first", "a", "1", "2", "3", "4.5", "true"}, {"second", "b", "5", "6", "7", "8.5", "false"}}));
  const std::vector<std::string> entry =
      BufferBytes(frm_->Table().FieldDefs(), frm_->Table().FieldValues().Data());
  ClickRow(0);
  ASSERT_TRUE(Find<QAction>(frm_.get(), "Editrecord1")->isEnabled());
  ASSERT_TRUE(RunEdit([&](TFrmAddRec* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Edit record");
    // The dialog shows the record's own values.
    EXPECT_EQ(ValueBox(dialog)->text(), "first");
    const struct {
      int field;
      QString text;
    } edits[] = {{0, "  changed  "}, {1, QString(QChar(0xE9))},   {2, "-9223372036854775808"},
                 {3, "255"},         {4, "18446744073709551615"}, {5, "-0.25"}};
    for (const auto& e : edits) {
      SelectField(dialog, e.field);
      ReplaceValue(dialog, e.text);
      EXPECT_FALSE(ValueBox(dialog)->property("unreadable").toBool()) << e.text.toStdString();
    }
    SelectField(dialog, 6);
    auto* flag = Find<QComboBox>(dialog, "ComboBox2");
    QTest::keyClick(dialog, Qt::Key_V, Qt::AltModifier);
    QTest::keyClick(flag, Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Messages().join('\n').toStdString();
  const std::vector<QStringList> records = RecordsAsAdded();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], QStringList({"changed", QString(QChar(0xE9)).toLatin1(), "-9223372036854775808",
                                     "255", "18446744073709551615", "-0.25", "false"}));
  EXPECT_EQ(records[1], QStringList({"second", "b", "5", "6", "7", "8.5", "false"}));
  // The row stays where it was, selected; the entry buffers are as they were.
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(BufferBytes(frm_->Table().FieldDefs(), frm_->Table().FieldValues().Data()), entry);
}

TEST_F(EditRecordTest, AValueThatCannotBeReadExactlyKeepsOkDisabled) {
  Open(MakeTableFile(QStringLiteral("byte.vek"), {{"Name", fkString}, {"Byte", fkByte}}, {}, {{"a", "1"}}));
  ClickRow(0);
  ASSERT_TRUE(RunEdit([&](TFrmAddRec* dialog) {
    auto* ok = Find<QPushButton>(dialog, "Button1");
    SelectField(dialog, 1);
    ReplaceValue(dialog, "300");
    EXPECT_TRUE(ValueBox(dialog)->property("unreadable").toBool());
    EXPECT_FALSE(ok->isEnabled()) << "a byte of 300 does not wrap";
    // Still unreadable after looking at another field and back.
    SelectField(dialog, 0);
    EXPECT_FALSE(ok->isEnabled());
    SelectField(dialog, 1);
    EXPECT_EQ(ValueBox(dialog)->text(), "300");
    ReplaceValue(dialog, "200");
    EXPECT_TRUE(ok->isEnabled());
    ClickButton(dialog, "Button2");  // Cancel changes nothing
  }));
  EXPECT_EQ(RecordsAsAdded(), (std::vector<QStringList>{{"a", "1"}}));
}

// A key field changed under an index: the record moves in that order, keeps
// its place in the order of adding, and the page where it is now shows with
// its row selected, also when that is another page.
TEST_F(EditRecordTest, AChangedKeyMovesTheRecordInItsOrder) {
  std::vector<RecordTexts> records;
  for (int id = 1; id <= 150; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "n%03d", id);
    records.push_back({std::to_string(id), name});
  }
  Open(MakeTableFile(QStringLiteral("keys.vek"), {{"Id", fkLong}, {"Name", fkString}}, {{"ByName", {2}}},
                     records));
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    auto* choice = Find<QComboBox>(dialog, "ComboBox1");
    QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
    QTest::keyClick(choice, Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  struct Case {
    const char* label;
    int row;       // on page 1
    QString name;  // empty: its own name again
    int page;      // the page shown afterwards, the page box and caption with it
    int selected;  // the row selected afterwards there
  };
  const Case cases[] = {
      {"moves further down the page", 2, "n050x", 1, 49},
      // n002, n004..n119 and n050x come before it, and it stands first of
      // the two n120: position 119.
      {"leaves the page", 0, "n120", 2, 18},
      {"put back with its own key, it does not move", 5, "", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (frm_->Table().CurPage() != 1) {
      ASSERT_TRUE(PressButtonKey(frm_.get(), Find<QPushButton>(frm_.get(), "Button1"), Qt::Key_I));
    }
    ClickRow(c.row);
    const QString id = List()->item(c.row, 0)->text();
    const QString name = c.name.isEmpty() ? List()->item(c.row, 1)->text() : c.name;
    ASSERT_TRUE(RunEdit([&](TFrmAddRec* dialog) {
      SelectField(dialog, 1);
      ReplaceValue(dialog, name);
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(frm_->Table().CurPage(), c.page);
    EXPECT_EQ(PageBox()->text(), QString::number(c.page));
    EXPECT_TRUE(frm_->windowTitle().endsWith(
        QStringLiteral(" - %1~%2 of 150").arg((c.page - 1) * 100 + 1).arg(std::min(c.page * 100, 150))))
        << frm_->windowTitle().toStdString();
    ASSERT_EQ(SelectedRow(), c.selected);
    EXPECT_EQ(List()->item(c.selected, 0)->text(), id);
    EXPECT_EQ(List()->item(c.selected, 1)->text(), name);
    EXPECT_TRUE(List()->viewport()->rect().contains(List()->visualItemRect(List()->item(c.selected, 0))))
        << "scrolled into view";
  }
  // The order of adding is the order of the Ids still.
  const std::vector<QStringList> all = RecordsAsAdded();
  ASSERT_EQ(all.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)].front(), QString::number(i + 1));
  EXPECT_TRUE(script_.Messages().isEmpty());
}

TEST_F(EditRecordTest, DoubleClickAndEnterOpenTheDialog) {
  Open(MakeTableFile(QStringLiteral("open.vek"), {{"Name", fkString}}, {}, {{"a"}, {"b"}}));
  for (const char* how : {"double click", "Enter"}) {
    SCOPED_TRACE(how);
    ModalDriver<TFrmAddRec> driver([](TFrmAddRec* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Edit record");
      EXPECT_EQ(ValueBox(dialog)->text(), "b");
      dialog->reject();
    });
    ClickRow(1);
    if (std::string(how) == "Enter") {
      QTest::keyClick(List(), Qt::Key_Return);
    } else {
      QTableWidgetItem* item = List()->item(1, 0);
      QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(item).center());
    }
    EXPECT_TRUE(WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); }));
  }
}

TEST_F(EditRecordTest, AFailedEditIsReportedAndChangesNothing) {
  const QString path = MakeTableFile(QStringLiteral("limit.vek"), {{"Name", fkString}}, {}, {{"a"}, {"b"}});
  Open(path);
  const QByteArray before = FileHash(path);
  ClickRow(1);
  FileSizeLimit limit;
  ASSERT_TRUE(RunEdit([&](TFrmAddRec* dialog) {
    ReplaceValue(dialog, "changed");
    ASSERT_TRUE(limit.Apply(1));
    ClickButton(dialog, "Button1");
  }));
  limit.Lift();
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_TRUE(script_.Details().front().contains("file size limit"))
      << script_.Details().front().toStdString();
  EXPECT_EQ(script_.TakeMessages(), QStringList{"Edit record failed!"});
  EXPECT_EQ(RecordsAsAdded(), (std::vector<QStringList>{{"a"}, {"b"}}));
  EXPECT_EQ(FileHash(path), before);
}

// A table file that could only be opened for reading says so as soon as it
// opens, and no command that would write can be started: nothing can be
// typed that would then be refused. Reading, finding and exporting go on;
// the captions are those of any table.
TEST_F(EditRecordTest, AReadOnlyTableSaysSoAndOffersNoCommandThatWrites) {
  const QString path = MakeTableFile(QStringLiteral("ro.vek"), {{"Name", fkString}}, {}, {{"a"}, {"b"}});
  std::string why = OpenReadOnly(path, dir_.path(), [&] { Open(path); });
  if (!why.empty()) GTEST_SKIP() << why;
  const QByteArray before = FileHash(path);
  auto* label = Find<QLabel>(frm_.get(), "ReadOnlyLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), "Read-only");
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~2 of 2").arg(path));

  ClickRow(1);
  struct Command {
    const char* name;
    bool enabled;
  };
  const Command commands[] = {{"Addrecord1", false},     {"Deleterecord1", false}, {"Editrecord1", false},
                              {"Importrecords1", false}, {"Find1", true},          {"Exportrecords1", true},
                              {"Index1", true},          {"Changetable1", false}};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    auto* action = Find<QAction>(frm_.get(), c.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isEnabled(), c.enabled);
    if (!c.enabled) {
      EXPECT_TRUE(action->toolTip().contains("could only be opened for reading"))
          << action->toolTip().toStdString();
      EXPECT_EQ(action->statusTip(), action->toolTip());
    }
  }
  // The menu's access keys and a double click or Enter on the row open no
  // dialog; the status bar says why.
  for (Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_E, Qt::Key_M})
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, key));
  const QPoint at = List()->visualItemRect(List()->item(1, 0)).center();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
  QTest::keyClick(List(), Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(frm_->statusBar()->currentMessage().contains("could only be opened for reading"));
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"a"}, {"b"}}));
  EXPECT_EQ(FileHash(path), before);

  // A writable table: everything is back.
  Open(MakeTableFile(QStringLiteral("rw.vek"), {{"Name", fkString}}, {}, {{"a"}}));
  EXPECT_FALSE(label->isVisible());
  ClickRow(0);
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    auto* action = Find<QAction>(frm_.get(), c.name);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->toolTip().isEmpty() || !action->toolTip().contains("reading"));
  }
}

}  // namespace
