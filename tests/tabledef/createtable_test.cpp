// "&Create table..." from the main window's menu, end to end: the field
// dialog, the index dialog and the save dialog (answered through the dialog
// script), then the table file read back through the engine.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "MainWindowFixture.h"
#include "TableDefDrive.h"
#include "uFieldDef.h"
#include "uIndexDef.h"
#include "uMain.h"

namespace {

using namespace guitest;
using namespace tabledeftest;

// What a table file holds, as the engine reads it back.
struct TableDefs {
  std::vector<FieldSpec> fields;
  std::vector<IndexSpec> indexes;
  int32_t records = -1;
};

// Definitions as readable texts, "name:kind" and "name(key key ...)", so
// that a difference shows plainly.
std::vector<std::string> Describe(const std::vector<FieldSpec>& fields) {
  std::vector<std::string> texts;
  for (const FieldSpec& f : fields) texts.push_back(f.name + ":" + std::to_string(f.kind));
  return texts;
}

std::vector<std::string> Describe(const std::vector<IndexSpec>& indexes) {
  std::vector<std::string> texts;
  for (const IndexSpec& i : indexes) {
    std::string text = i.name + "(";
    for (uint8_t k : i.keys) text += " " + std::to_string(k);
    texts.push_back(text + " )");
  }
  return texts;
}

// Opens the file through the engine and copies out its definitions. Fails
// the test when the engine cannot open it.
TableDefs ReadBack(const QString& path) {
  TableDefs defs;
  TTableRec* table = VEKOpen(QFile::encodeName(path).constData());
  EXPECT_NE(table, nullptr) << path.toStdString();
  if (!table) return defs;
  const TFieldDefBlock& fields = *table->FieldDefs;
  for (int k = 0; k < fields.Count; ++k)
    defs.fields.push_back({fields.Fields[k].Name, fields.Fields[k].Kind});
  const TIndexDefBlock& indexes = *table->IndexDefs;
  for (int k = 0; k < indexes.Count; ++k) {
    IndexSpec index{indexes.Indexes[k].Name, {}};
    for (int n = 0; n < VEK_KEYS_SIZE && indexes.Indexes[k].Keys[n] != 0; ++n)
      index.keys.push_back(indexes.Indexes[k].Keys[n]);
    defs.indexes.push_back(index);
  }
  defs.records = table->RecordCount;
  VEKClose(table);
  return defs;
}

// The dialog is centred on the window, as far as the screen allows: a
// dialog taller than its window is kept on the screen.
void ExpectCentredOn(QWidget* dialog, QWidget* window) {
  const QRect frame = dialog->frameGeometry();
  QRect expected(QPoint(0, 0), frame.size());
  expected.moveCenter(window->frameGeometry().center());
  const QRect screen = dialog->screen()->availableGeometry();
  expected.moveLeft(std::clamp(expected.left(), screen.left(),
                               std::max(screen.left(), screen.right() - frame.width() + 1)));
  expected.moveTop(
      std::clamp(expected.top(), screen.top(), std::max(screen.top(), screen.bottom() - frame.height() + 1)));
  EXPECT_LE((frame.topLeft() - expected.topLeft()).manhattanLength(), 4)
      << "dialog at " << frame.x() << "," << frame.y() << ", expected " << expected.x() << ","
      << expected.y();
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Fills the open field dialog with these fields, typing each name, choosing
// its type by keyboard and pressing "&Add".
void EnterFields(TFrmFieldDef* dialog, const std::vector<FieldSpec>& fields) {
  auto* name = Find<QLineEdit>(dialog, "Edit1");
  auto* types = Find<QComboBox>(dialog, "ComboBox1");
  auto* add = Find<QPushButton>(dialog, "Button1");
  for (const FieldSpec& field : fields) {
    TypeName(name, Utf8(field.name));
    if (types->currentIndex() != field.kind - 1) ChooseItem(types, field.kind - 1);
    Click(add);
  }
}

// Fills the open index dialog: for each index, type its name, clear the
// scratch list, choose the key fields by clicking them in the available
// list and "&<", then "&Add".
void EnterIndexes(TFrmIndexDef* dialog, const std::vector<IndexSpec>& indexes) {
  auto* available = Find<QListWidget>(dialog, "ListBox3");
  for (const IndexSpec& index : indexes) {
    TypeName(Find<QLineEdit>(dialog, "Edit1"), Utf8(index.name));
    Click(Find<QPushButton>(dialog, "Button11"));
    for (uint8_t key : index.keys) {
      ClickRow(available, key - 1);
      Click(Find<QPushButton>(dialog, "Button7"));
    }
    Click(Find<QPushButton>(dialog, "Button1"));
  }
}

class CreateTableTest : public MainWindowFixture {
 protected:
  CreateTableTest() : MainWindowFixture(QDir::tempPath() + QStringLiteral("/vekdemo tabledef ä-XXXXXX")) {}

  QString PathOf(const char* name) { return dir_.filePath(QString::fromUtf8(name)); }

  // Runs "&Create table..." from the "&File" menu. fillFields acts on the
  // field dialog and fillIndexes on the index dialog; a dialog that an act
  // leaves open is closed with OK. fillIndexes empty: the index dialog must
  // not be shown. The save dialog's answer is queued by the caller.
  void CreateTable(const std::function<void(TFrmFieldDef*)>& fillFields,
                   const std::function<void(TFrmIndexDef*)>& fillIndexes) {
    std::optional<ModalDriver<TFrmIndexDef>> indexDriver;
    ModalDriver<TFrmFieldDef> fieldDriver([&](TFrmFieldDef* dialog) {
      fillFields(dialog);
      // Armed only now, so that its time-out does not run while the fields
      // are typed. When no index dialog is expected, one that comes anyway
      // is seen and rejected.
      indexDriver.emplace([&](TFrmIndexDef* indexDialog) {
        if (!fillIndexes) {
          indexDialog->reject();
          return;
        }
        fillIndexes(indexDialog);
        if (indexDialog->isVisible()) Click(Find<QPushButton>(indexDialog, "Button2"));
      });
      if (dialog->isVisible()) Click(Find<QPushButton>(dialog, "Button2"));
    });
    ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_C));
    EXPECT_TRUE(fieldDriver.Seen());
    ASSERT_TRUE(indexDriver.has_value());
    EXPECT_EQ(indexDriver->Seen(), static_cast<bool>(fillIndexes)) << "index dialog shown";
    // No dialog outlives the command.
    EXPECT_EQ(frm_->findChild<TFrmFieldDef*>(), nullptr);
    EXPECT_EQ(frm_->findChild<TFrmIndexDef*>(), nullptr);
  }

  // Creates a table with these definitions through the three dialogs.
  void CreateTable(const std::vector<FieldSpec>& fields, const std::vector<IndexSpec>& indexes) {
    CreateTable([&](TFrmFieldDef* d) { EnterFields(d, fields); },
                [&](TFrmIndexDef* d) { EnterIndexes(d, indexes); });
  }
};

TEST_F(CreateTableTest, CreatesTheTableDefinedInTheDialogs) {
  // One field of each type, chosen by its place in the type list, names in
  // UTF-8; indexes over several fields in the order chosen.
  std::vector<FieldSpec> fields;
  for (TFieldKind kind = fkString; kind <= fkBoolean; ++kind)
    fields.push_back({"Feld " + std::to_string(kind) + " Größe", kind});
  const std::vector<IndexSpec> indexes = {{"ByBoolAndName", {12, 1}}, {"Über", {3}}, {"Wide", {11, 2, 5, 4}}};
  const QString path = PathOf("neue Tabelle.vek");
  script_.AnswerFile(path);

  bool checked = false;
  CreateTable(
      [&](TFrmFieldDef* dialog) {
        // A modal dialog over the main window, centred on it, with the name
        // box focused.
        EXPECT_EQ(dialog->parentWidget(), frm_.get());
        EXPECT_TRUE(dialog->isModal());
        ExpectCentredOn(dialog, frm_.get());
        EXPECT_EQ(dialog->focusWidget(), Find<QLineEdit>(dialog, "Edit1"));
        EnterFields(dialog, fields);
      },
      [&](TFrmIndexDef* dialog) {
        EXPECT_EQ(dialog->parentWidget(), frm_.get());
        ExpectCentredOn(dialog, frm_.get());
        EXPECT_EQ(dialog->focusWidget(), Find<QLineEdit>(dialog, "Edit1"));
        // The available fields are the fields just defined, in their order.
        QStringList names;
        for (const FieldSpec& field : fields) names << Utf8(field.name);
        EXPECT_EQ(Texts(Find<QListWidget>(dialog, "ListBox3")), names);
        EnterIndexes(dialog, indexes);
        checked = true;
      });
  EXPECT_TRUE(checked);
  EXPECT_EQ(script_.Messages(), QStringList({"Create table successed!"}));

  const TableDefs made = ReadBack(path);
  EXPECT_EQ(Describe(made.fields), Describe(fields));
  EXPECT_EQ(Describe(made.indexes), Describe(indexes));
  EXPECT_EQ(made.records, 0);

  // The new table is not opened.
  EXPECT_EQ(frm_->Table().CurTable(), nullptr);
  EXPECT_EQ(frm_->windowTitle(), "VEKDemo");
}

TEST_F(CreateTableTest, OkAtOnceInTheIndexDialogCreatesATableWithoutIndexes) {
  const std::vector<FieldSpec> fields = {{"Id", fkLong}, {"Name", fkString}};
  const QString path = PathOf("plain.vek");
  script_.AnswerFile(path);
  CreateTable(fields, {});
  EXPECT_EQ(script_.Messages(), QStringList({"Create table successed!"}));
  const TableDefs made = ReadBack(path);
  EXPECT_EQ(Describe(made.fields), Describe(fields));
  EXPECT_TRUE(made.indexes.empty());
}

TEST_F(CreateTableTest, CancellingAnyDialogEndsWithoutMessageOrFile) {
  const QString path = PathOf("never.vek");
  auto cancel = [](QDialog* dialog) { Click(Find<QPushButton>(dialog, "Button3")); };
  auto escape = [](QDialog* dialog) { QTest::keyClick(Find<QLineEdit>(dialog, "Edit1"), Qt::Key_Escape); };
  auto fill = [](TFrmFieldDef* dialog) { EnterFields(dialog, {{"Id", fkLong}}); };
  const struct {
    const char* label;
    std::function<void(TFrmFieldDef*)> fields;
    std::function<void(TFrmIndexDef*)> indexes;  // empty: not shown
    bool saveAsked;
  } cases[] = {
      {"Cancel in the field dialog",
       [&](TFrmFieldDef* d) {
         fill(d);
         cancel(d);
       },
       {},
       false},
      {"Escape in the field dialog",
       [&](TFrmFieldDef* d) {
         fill(d);
         escape(d);
       },
       {},
       false},
      {"Cancel in the index dialog", fill, [&](TFrmIndexDef* d) { cancel(d); }, false},
      {"Escape in the index dialog", fill,
       [&](TFrmIndexDef* d) {
         EnterIndexes(d, {{"ById", {1}}});
         escape(d);
       },
       false},
      {"cancelled save dialog", fill, [](TFrmIndexDef*) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.saveAsked) script_.CancelFile();
    CreateTable(c.fields, c.indexes);
    EXPECT_TRUE(script_.TakeMessages().isEmpty());
    EXPECT_EQ(script_.PendingFileAnswers(), 0u);
    EXPECT_EQ(script_.UnexpectedFileDialogs(), 0) << "the save dialog was asked";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
  }
}

TEST_F(CreateTableTest, ReplacesATableFileThatIsNotOpen) {
  const QString path = PathOf("old.vek");
  std::string why;
  ASSERT_TRUE(MakeTable(path, {{"Old", fkString}}, {{"ByOld", {1}}}, {{"x"}, {"y"}}, &why)) << why;
  script_.AnswerFile(path);
  const std::vector<FieldSpec> fields = {{"New", fkDouble}, {"Flag", fkBoolean}};
  const std::vector<IndexSpec> indexes = {{"ByFlag", {2, 1}}};
  CreateTable(fields, indexes);
  EXPECT_EQ(script_.Messages(), QStringList({"Create table successed!"}));
  const TableDefs made = ReadBack(path);
  EXPECT_EQ(Describe(made.fields), Describe(fields));
  EXPECT_EQ(Describe(made.indexes), Describe(indexes));
  EXPECT_EQ(made.records, 0);
}

// The open table's path is refused by the engine: the command reports the
// failure, and the open table, its rows and the caption stay as they were,
// as does the file.
TEST_F(CreateTableTest, TheOpenTablesPathIsRefusedAndTheOpenTableStays) {
  const QString path = PathOf("open table.vek");
  const std::vector<FieldSpec> oldFields = {{"Id", fkLong}, {"Name", fkString}};
  const std::vector<IndexSpec> oldIndexes = {{"ByName", {2}}};
  std::string why;
  ASSERT_TRUE(MakeTable(path, oldFields, oldIndexes, {{"1", "eins"}, {"2", "zwei"}, {"3", "drei"}}, &why))
      << why;
  script_.AnswerFile(path);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
  ASSERT_NE(frm_->Table().CurTable(), nullptr);
  TTableRec* const table = frm_->Table().CurTable();
  void** const values = frm_->Table().FieldValues().Data();
  const QString caption = frm_->windowTitle();
  auto* list = Find<QTableWidget>(frm_.get(), "ListView1");
  auto rows = [&] {
    QStringList cells;
    for (int r = 0; r < list->rowCount(); ++r)
      for (int c = 0; c < list->columnCount(); ++c)
        cells << (list->item(r, c) ? list->item(r, c)->text() : "-");
    return cells;
  };
  const QStringList shown = rows();
  ASSERT_EQ(shown, QStringList({"1", "eins", "2", "zwei", "3", "drei"}));

  script_.AnswerFile(path);
  CreateTable({{"Other", fkByte}}, {{"ByOther", {1}}});
  EXPECT_EQ(script_.Details(), QStringList({path + " is open in this program"}));
  EXPECT_EQ(script_.TakeMessages(), QStringList({"Create table failed!"}));

  EXPECT_EQ(frm_->Table().CurTable(), table);
  EXPECT_EQ(frm_->Table().FieldValues().Data(), values);
  EXPECT_EQ(frm_->Table().CurTable()->RecordCount, 3);
  EXPECT_EQ(frm_->windowTitle(), caption);
  EXPECT_EQ(list->columnCount(), 2);
  EXPECT_EQ(rows(), shown);
  // The table still reads from its file.
  Click(Find<QPushButton>(frm_.get(), "Button5"));  // "&Go!"
  EXPECT_EQ(rows(), shown);
  EXPECT_TRUE(script_.TakeMessages().isEmpty());

  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_L));  // "C&lose table"
  ASSERT_EQ(frm_->Table().CurTable(), nullptr);
  const TableDefs kept = ReadBack(path);
  EXPECT_EQ(Describe(kept.fields), Describe(oldFields));
  EXPECT_EQ(Describe(kept.indexes), Describe(oldIndexes));
  EXPECT_EQ(kept.records, 3);
}

// The command's create is the open table's engine call, which tests
// replace: a create the engine refuses says so with the engine's reason
// and writes nothing, neither a new file nor over a table file.
uint8_t CreateRefused(const char*, const TFieldDefBlock* fields, const TIndexDefBlock* indexes) {
  return VEKCreate(nullptr, fields, indexes);  // the engine's refusal, with its reason
}

TEST_F(CreateTableTest, ACreateTheEngineRefusesWritesNothing) {
  TRecordCalls calls;
  calls.Create = &CreateRefused;
  frm_->Table().SetRecordCalls(calls);
  struct Case {
    const char* label;
    const char* name;
    bool existing;
  };
  const Case cases[] = {{"a new file", "new.vek", false}, {"over a table file", "old.vek", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = PathOf(c.name);
    std::string why;
    if (c.existing) {
      ASSERT_TRUE(MakeTable(path, {{"Old", fkString}}, {}, {{"x"}}, &why)) << why;
    }
    script_.AnswerFile(path);
    CreateTable({{"New", fkByte}}, {});
    ASSERT_EQ(script_.Details().size(), 1);
    EXPECT_FALSE(script_.Details()[0].isEmpty());
    EXPECT_EQ(script_.TakeMessages(), QStringList({"Create table failed!"}));
    EXPECT_EQ(QFile::exists(path), c.existing);
    if (c.existing) {
      const TableDefs kept = ReadBack(path);
      EXPECT_EQ(Describe(kept.fields), Describe(std::vector<FieldSpec>{{"Old", fkString}}));
      EXPECT_EQ(kept.records, 1);
    }
  }
  frm_->Table().SetRecordCalls(TRecordCalls{});
}

TEST_F(CreateTableTest, CreatingAnotherTableLeavesTheOpenTableAlone) {
  const QString openPath = PathOf("open.vek");
  std::string why;
  ASSERT_TRUE(MakeTable(openPath, {{"Id", fkLong}}, {}, {{"7"}}, &why)) << why;
  script_.AnswerFile(openPath);
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_O));
  ASSERT_NE(frm_->Table().CurTable(), nullptr);
  TTableRec* const table = frm_->Table().CurTable();
  const QString caption = frm_->windowTitle();

  const QString path = PathOf("second.vek");
  script_.AnswerFile(path);
  CreateTable({{"Name", fkString}}, {});
  EXPECT_EQ(script_.Messages(), QStringList({"Create table successed!"}));
  EXPECT_EQ(frm_->Table().CurTable(), table);
  EXPECT_EQ(frm_->windowTitle(), caption);
  EXPECT_EQ(Find<QTableWidget>(frm_.get(), "ListView1")->item(0, 0)->text(), "7");
  EXPECT_EQ(Describe(ReadBack(path).fields), std::vector<std::string>({"Name:1"}));
}

// The limits of the memory formats, end to end: 255 fields, 255 indexes, a
// key list of 255 fields, names of 255 bytes of UTF-8.
TEST_F(CreateTableTest, CreatesATableAtEveryLimit) {
  std::vector<FieldSpec> fields;
  fields.push_back({QString::fromUtf8("€").repeated(85).toStdString(), fkString});
  for (int i = 2; i <= VEK_MAX_FIELDS; ++i) fields.push_back({"f" + std::to_string(i), fkLong});
  std::vector<IndexSpec> indexes;
  IndexSpec all{QString::fromUtf8("é").repeated(127).toStdString() + "x", {}};
  for (int k = VEK_MAX_FIELDS; k >= 1; --k) all.keys.push_back(static_cast<uint8_t>(k));
  indexes.push_back(all);
  for (int i = 2; i <= VEK_MAX_INDEXES; ++i) indexes.push_back({"i" + std::to_string(i), {1}});

  const QString path = PathOf("widest.vek");
  script_.AnswerFile(path);
  CreateTable(
      [&](TFrmFieldDef* dialog) {
        EnterFields(dialog, fields);
        ASSERT_EQ(dialog->FieldCount(), VEK_MAX_FIELDS);
        TypeName(Find<QLineEdit>(dialog, "Edit1"), "f256");
        EXPECT_FALSE(Find<QPushButton>(dialog, "Button1")->isEnabled());
      },
      [&](TFrmIndexDef* dialog) {
        EnterIndexes(dialog, {indexes[0], indexes[1]});
        // The rest keep the key field of the index shown last.
        for (std::size_t i = 2; i < indexes.size(); ++i) {
          TypeName(Find<QLineEdit>(dialog, "Edit1"), Utf8(indexes[i].name));
          Click(Find<QPushButton>(dialog, "Button1"));
        }
        ASSERT_EQ(dialog->IndexCount(), VEK_MAX_INDEXES);
        TypeName(Find<QLineEdit>(dialog, "Edit1"), "i256");
        EXPECT_FALSE(Find<QPushButton>(dialog, "Button1")->isEnabled());
      });
  EXPECT_EQ(script_.Messages(), QStringList({"Create table successed!"}));

  const TableDefs made = ReadBack(path);
  EXPECT_EQ(Describe(made.fields), Describe(fields));
  EXPECT_EQ(Describe(made.indexes), Describe(indexes));
}

}  // namespace
