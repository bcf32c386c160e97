// "I&mport records...": the preview (delimiter, header, the column of each
// field), the import under the progress dialog, cancel, failures that leave
// the table as it was, and a CSV file dropped onto the window.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QProcess>

#include "ImportExportFixture.h"

namespace {

using namespace iotest;

const std::vector<FieldSpec> kItems = {
    {"Name", fkString}, {"Qty", fkLong}, {"Price", fkDouble}, {"Note", fkString}};
const std::vector<FieldSpec> kPairs = {{"Name", fkString}, {"Qty", fkLong}};

const QString kTableAsItWas = QStringLiteral("No record was imported: the table is as it was.");

QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class ImportTest : public ImportExportTest {};

// Fields are matched to the header's names without regard to case; those
// without a match wait for the user, who may also map a field to another
// column or leave it at zero on purpose. OK waits until every field is
// settled.
TEST_F(ImportTest, ThePreviewMatchesFieldsByNameAndTheUserSettlesTheRest) {
  const QString table =
      MakeTableFile(QStringLiteral("items.vek"), kItems, {{"ByName", {1}}}, {{"Anchor", "1", "2.5", "kept"}});
  const QString csv = WriteFile(QStringLiteral("items.csv"),
                                "Item,NAME,Price,Quantity\nBolt,bolt M4,0.25,100\nNut,nut M4,0.1,250\n");
  Open(table);

  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Import records");
    EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Comma (,)");
    EXPECT_EQ(DetectionNote(dialog)->text(), "Found in the file");
    EXPECT_EQ(PreviewHeaders(dialog), QStringList({"Item", "NAME", "Price", "Quantity"}));
    EXPECT_EQ(PreviewRows(dialog), (std::vector<QStringList>{{"Bolt", "bolt M4", "0.25", "100"},
                                                             {"Nut", "nut M4", "0.1", "250"}}));
    EXPECT_EQ(PreviewNote(dialog)->text(), "All 2 records of the file.");
    EXPECT_EQ(ColumnChoices(dialog),
              QStringList({"NAME (column 2)", "(choose a column)", "Price (column 3)", "(choose a column)"}));

    struct Step {
      const char* label;
      int field;  // from 1
      const char* choice;
      bool ok;
      const char* note;
    };
    const Step steps[] = {
        {"before any choice", 0, nullptr, false,
         "Choose a column for each field, or leave it at zero: Qty, Note"},
        {"Qty from its column", 2, "Quantity (column 4)", false,
         "Choose a column for each field, or leave it at zero: Note"},
        {"Note left at zero", 4, "(leave at zero)", true, ""},
        {"Name from another column than its match", 1, "Item (column 1)", true, ""},
        {"Note back to no choice", 4, "(choose a column)", false,
         "Choose a column for each field, or leave it at zero: Note"},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      if (step.field > 0) ChooseItem(ColumnBox(dialog, step.field), step.choice);
      EXPECT_EQ(OkButton(dialog)->isEnabled(), step.ok);
      EXPECT_EQ(MappingNote(dialog)->text(), step.note);
    }
    // Every field left at zero: nothing would come from the file, and OK
    // waits for a column.
    for (int f = 1; f <= 4; ++f) ChooseItem(ColumnBox(dialog, f), "(leave at zero)");
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    EXPECT_EQ(MappingNote(dialog)->text(), "At least one field must come from a column.");
    const char* const chosen[] = {"Item (column 1)", "Quantity (column 4)", "Price (column 3)"};
    for (int f = 1; f <= 3; ++f) ChooseItem(ColumnBox(dialog, f), chosen[f - 1]);
    EXPECT_TRUE(OkButton(dialog)->isEnabled());
    EXPECT_EQ(ColumnChoices(dialog),
              QStringList({"Item (column 1)", "Quantity (column 4)", "Price (column 3)", "(leave at zero)"}));
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~3 of 3").arg(table));
  EXPECT_EQ(Rows(),
            (std::vector<QStringList>{
                {"Anchor", "1", "2.5", "kept"}, {"Bolt", "100", "0.25", ""}, {"Nut", "250", "0.1", ""}}));
}

// The preview follows the delimiter chosen; without a header row the
// fields take the columns at their positions.
TEST_F(ImportTest, TheDelimiterAndTheHeaderRowChangeThePreviewAndTheColumns) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {});
  const QString csv = WriteFile(QStringLiteral("pairs.csv"), "Name;Qty\nBolt;1\nNut;2\n");
  Open(table);

  struct Step {
    const char* label;
    const char* delimiter;  // chosen, or null
    int header;             // -1: as it is; 0 or 1: the box cleared or checked with its access key
    QStringList headers;
    std::vector<QStringList> rows;
    QStringList choices;
    bool ok;
  };
  const std::vector<QStringList> byName = {{"Bolt", "1"}, {"Nut", "2"}};
  const Step steps[] = {
      {"as detected", nullptr, -1, {"Name", "Qty"}, byName, {"Name (column 1)", "Qty (column 2)"}, true},
      {"comma",
       "Comma (,)",
       -1,
       {"Name;Qty"},
       {{"Bolt;1"}, {"Nut;2"}},
       {"(choose a column)", "(choose a column)"},
       false},
      {"tab",
       "Tab",
       -1,
       {"Name;Qty"},
       {{"Bolt;1"}, {"Nut;2"}},
       {"(choose a column)", "(choose a column)"},
       false},
      {"semicolon again",
       "Semicolon (;)",
       -1,
       {"Name", "Qty"},
       byName,
       {"Name (column 1)", "Qty (column 2)"},
       true},
      // The names are data now, and "Qty" is no long: OK waits.
      {"no header row",
       nullptr,
       0,
       {"Column 1", "Column 2"},
       {{"Name", "Qty"}, {"Bolt", "1"}, {"Nut", "2"}},
       {"Column 1", "Column 2"},
       false},
      {"a header row again",
       nullptr,
       1,
       {"Name", "Qty"},
       byName,
       {"Name (column 1)", "Qty (column 2)"},
       true},
  };
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Semicolon (;)");
    auto* header = Find<QCheckBox>(dialog, "CheckBox1");
    ASSERT_NE(header, nullptr);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      if (step.delimiter) ChooseItem(DelimiterBox(dialog), step.delimiter);
      if (step.header >= 0) {
        ASSERT_TRUE(ShowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
        ASSERT_TRUE(WaitFor([&] { return header->isChecked() == (step.header == 1); }));
      }
      EXPECT_EQ(PreviewHeaders(dialog), step.headers);
      EXPECT_EQ(PreviewRows(dialog), step.rows);
      EXPECT_EQ(ColumnChoices(dialog), step.choices);
      EXPECT_EQ(OkButton(dialog)->isEnabled(), step.ok);
    }
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(Rows(), byName);

  // A file without a header row: nothing matches by name until the box is
  // cleared.
  const QString bare = WriteFile(QStringLiteral("bare.csv"), "Gear;3\nHinge;4\n");
  ASSERT_TRUE(RunImport(bare, [&](TFrmImport* dialog) {
    EXPECT_EQ(ColumnChoices(dialog), QStringList({"(choose a column)", "(choose a column)"}));
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !Find<QCheckBox>(dialog, "CheckBox1")->isChecked(); }));
    EXPECT_EQ(ColumnChoices(dialog), QStringList({"Column 1", "Column 2"}));
    EXPECT_EQ(PreviewNote(dialog)->text(), "All 2 records of the file.");
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~4 of 4").arg(table));
  EXPECT_EQ(Column(0), QStringList({"Bolt", "Nut", "Gear", "Hinge"}));
}

// What the preview finds in a file, and Cancel, which changes nothing.
TEST_F(ImportTest, ThePreviewSaysWhetherTheDelimiterWasFound) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Keep", "1"}});
  Open(table);
  QByteArray many = "Name,Qty\n";
  for (int i = 1; i <= 25; ++i) many += "n" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
  struct Case {
    const char* label;
    QByteArray text;
    const char* delimiter;
    const char* detection;
    const char* preview;
  };
  const Case cases[] = {
      {"tabs", "Name\tQty\nBolt\t1\n", "Tab", "Found in the file", "The only record of the file."},
      {"one column", "Name\nBolt\nNut\n", "Comma (,)", "Could not be found in the file: comma assumed",
       "All 2 records of the file."},
      {"more records than the preview shows", many, "Comma (,)", "Found in the file",
       "The first 20 records of the file."},
      {"a first line longer than 64 KiB", "Name;" + QByteArray(70000, 'q') + "\nBolt;1\n", "Semicolon (;)",
       "Found in the file", "The only record of the file."},
      {"a header only", "Name,Qty\n", "Comma (,)", "Found in the file",
       "The file holds no records after its first row."},
      {"an empty file", "", "Comma (,)", "Could not be found in the file: comma assumed",
       "The file holds no records."},
      {"a fault in the text", "Name,Qty\n\"Bolt,1\n", "Comma (,)",
       "Could not be found in the file: comma assumed",
       "The preview stops at a fault: line 2, column 1: a quoted field is not closed before the end of the "
       "input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString csv = WriteFile(QStringLiteral("case.csv"), c.text);
    ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
      EXPECT_EQ(DelimiterBox(dialog)->currentText(), c.delimiter);
      EXPECT_EQ(DetectionNote(dialog)->text(), c.detection);
      EXPECT_EQ(PreviewNote(dialog)->text(), c.preview);
      ClickButton(dialog, "Button2");
    }));
    EXPECT_TRUE(script_.Messages().isEmpty());
    EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Keep", "1"}}));
  }
}

// Cancel while the records are read: the window kept repainting and the
// table holds exactly its old records.
TEST_F(ImportTest, CancelDuringTheProgressLeavesTheTableAsItWas) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {{"ByName", {1}}},
                                      {{"Bolt", "1"}, {"Nut", "2"}, {"Gear", "3"}});
  QByteArray text = "Name,Qty\n";
  for (int i = 0; i < 300000; ++i)
    text += "Record " + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
  const QString csv = WriteFile(QStringLiteral("large.csv"), text);
  Open(table);
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  const QByteArray before = FileHash(table);

  // Paints of the record list while the import runs.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  List()->viewport()->installEventFilter(&counter);

  // The work waits at 1,000 records until Cancel is clicked: it can never
  // be over before the click.
  g_holdProgressAt = 1000;
  const auto release = qScopeGuard([] { g_holdProgressAt = 0; });
  bool cancelled = false;
  ASSERT_TRUE(RunImport(
      csv, [&](TFrmImport* dialog) { ClickButton(dialog, "Button1"); },
      [&](TFrmProgress* progress) {
        EXPECT_EQ(progress->windowTitle(), "Import records");
        EXPECT_EQ(Find<QLabel>(progress, "Label1")->text(), "Importing large.csv");
        auto* bar = Find<QProgressBar>(progress, "ProgressBar1");
        auto* figures = Find<QLabel>(progress, "Label2");
        ASSERT_TRUE(WaitFor([&] { return bar->value() > 0; }, 30000)) << "no progress shown";
        EXPECT_TRUE(figures->text().contains(QStringLiteral("records read, ")))
            << figures->text().toStdString();
        EXPECT_TRUE(figures->text().endsWith(QLocale().formattedDataSize(text.size())));
        const int paints = counter.paints;
        List()->viewport()->update();
        EXPECT_TRUE(WaitFor([&] { return counter.paints > paints; })) << "the window did not repaint";
        auto* cancel = Find<QPushButton>(progress, "Button2");
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_EQ(cancel->text(), "Cancelling...");
        cancelled = true;
      }));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(script_.Messages(), QStringList{"Import records cancelled"});
  EXPECT_EQ(script_.Details(), QStringList{kTableAsItWas});
  EXPECT_EQ(frm_->Table().RecordCount(), 3);
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(frm_->windowTitle(), caption);
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(table), before);
}

// A fault anywhere in the file, beyond the records the preview shows,
// imports nothing; the message counts the faults and lists the first with
// their lines, as the CSV library words them.
TEST_F(ImportTest, AFailedImportAddsNothingAndSaysWhere) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Bolt", "1"}, {"Nut", "2"}});
  Open(table);
  const std::vector<QStringList> rows = Rows();
  const QString caption = frm_->windowTitle();
  // 25 good records: more than the preview shows.
  QByteArray good = "Name,Qty\n";
  for (int i = 1; i <= 25; ++i) good += "n" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
  QByteArray manyBad = good;
  QStringList manyReasons{QStringLiteral("12 values could not be read; the first 10:")};
  for (int i = 1; i <= 12; ++i) {
    manyBad += "n,x" + QByteArray::number(i) + "\n";
    if (i <= 10)
      manyReasons.append(
          QStringLiteral("line %1, column 2 (Qty): \"x%2\" is not a long(32-bit) integer (long)")
              .arg(i + 26)
              .arg(i));
  }
  struct Case {
    const char* label;
    QByteArray text;
    QString errors;  // the lines of the detail before the last one
  };
  const Case cases[] = {
      {"a bad value in the last row", good + "D,x\n",
       "line 27, column 2 (Qty): \"x\" is not a long(32-bit) integer (long)"},
      {"a row with a field too many", good + "B,2,3\nC,3\n", "line 27: 3 fields, but the header has 2"},
      {"a short row, and the option that reads it", good + "B\n",
       "line 27: 1 field, but the header has 2\n\"Short rows: missing columns are empty\" reads the missing "
       "columns of a short row as empty."},
      {"an empty number, and the option that reads it", good + "B,\n",
       "line 27, column 2 (Qty): an empty field is not a long(32-bit) integer (long)\n\"Empty numbers and "
       "booleans read as zero\" reads an empty number as 0."},
      {"an unclosed quote", good + "\"B,2\n",
       "line 27, column 1: a quoted field is not closed before the end of the input"},
      {"more faults than are listed", manyBad, manyReasons.join('\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString csv = WriteFile(QStringLiteral("bad.csv"), c.text);
    ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
      EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
      ClickButton(dialog, "Button1");
    }));
    EXPECT_EQ(script_.Details(), QStringList{c.errors + "\n\n" + kTableAsItWas});
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Import records failed!"});
    EXPECT_EQ(frm_->Table().RecordCount(), 2);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(frm_->windowTitle(), caption);
  }
}

// The import's engine calls go through the open table's, which tests
// replace: each failing one refuses the import with its reason, and the
// table is as it was. A failing call gets its reason from the engine, as a
// refused argument.
uint8_t BeginBatchFails(TTableRec*) { return VEKBeginBatch(nullptr); }
uint8_t AddFailsAtTheSecond(TTableRec* table, int32_t index, void* const* values) {
  static int adds = 0;
  return ++adds % 2 == 0 ? VEKAdd(nullptr, index, values) : VEKAdd(table, index, values);
}
uint8_t CommitFails(TTableRec* table, uint8_t commit) {
  if (commit == 0) return VEKEndBatch(table, 0);
  VEKEndBatch(table, 0);
  return VEKBeginBatch(nullptr);
}

TEST_F(ImportTest, EachEngineCallOfTheImportCanFailThroughTheSeam) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Bolt", "1"}});
  const QString csv = WriteFile(QStringLiteral("two.csv"), "Name,Qty\nNut,2\nGear,3\n");
  Open(table);
  const std::vector<QStringList> rows = Rows();
  const QByteArray before = FileHash(table);
  struct Case {
    const char* label;
    TRecordCalls calls;
    QString error;  // how the detail starts
  };
  Case cases[] = {{"the batch refused", {}, "the engine cannot start adding records: "},
                  {"a record refused", {}, "line 3: the engine refused the record: "},
                  {"the commit refused", {}, "the engine cannot keep the records: "}};
  cases[0].calls.BeginBatch = &BeginBatchFails;
  cases[1].calls.Add = &AddFailsAtTheSecond;
  cases[2].calls.EndBatch = &CommitFails;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    frm_->Table().SetRecordCalls(c.calls);
    ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) { ClickButton(dialog, "Button1"); }));
    ASSERT_EQ(script_.Details().size(), 1);
    EXPECT_TRUE(script_.Details()[0].startsWith(c.error)) << script_.Details()[0].toStdString();
    EXPECT_TRUE(script_.Details()[0].endsWith("\n\n" + kTableAsItWas)) << script_.Details()[0].toStdString();
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Import records failed!"});
    EXPECT_EQ(frm_->Table().RecordCount(), 1);
    EXPECT_EQ(Rows(), rows);
  }
  frm_->Table().SetRecordCalls(TRecordCalls{});
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(table), before);
}

// Another program holds the table longer than the engine waits: the user
// is told that the table is busy and asked whether to try again with the
// choices of the preview; the second try, once the other program is done,
// imports the records.
TEST_F(ImportTest, ABusyTableOffersAnotherTryWithTheSameChoices) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Bolt", "1"}});
  const QString csv = WriteFile(QStringLiteral("semi.csv"), "Qty;Name\n2;Nut\n3;Gear\n");
  Open(table);
  QProcess other;
  other.start(QStringLiteral(VEK_OTHER_PROGRAM), {table, QStringLiteral("hold"), QStringLiteral("7")});
  ASSERT_TRUE(other.waitForStarted(5000));
  ASSERT_TRUE(other.waitForReadyRead(5000));
  ASSERT_TRUE(other.readAll().startsWith("holding"));
  script_.AnswerQuestion(true);
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) { ClickButton(dialog, "Button1"); }));
  ASSERT_EQ(script_.Questions().size(), 1);
  const QString question = script_.Questions()[0];
  EXPECT_TRUE(
      question.startsWith("The table is busy: another program is changing it. " + kTableAsItWas + "\n"))
      << question.toStdString();
  EXPECT_TRUE(question.contains("is being changed by another program")) << question.toStdString();
  EXPECT_TRUE(question.endsWith("\n\nTry again?")) << question.toStdString();
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Bolt", "1"}, {"Nut", "2"}, {"Gear", "3"}}));
  other.waitForFinished(10000);
}

// The engine cannot write (a full disk, here a file size limit): the same
// message, with the engine's reason, and the table as it was.
TEST_F(ImportTest, AnImportTheEngineCannotWriteIsReported) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Bolt", "1"}});
  Open(table);
  const QByteArray before = FileHash(table);
  QByteArray text = "Name,Qty\n";
  for (int i = 0; i < 2000; ++i)
    text += "Record " + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
  const QString csv = WriteFile(QStringLiteral("more.csv"), text);
  FileSizeLimit limit;
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    ASSERT_TRUE(limit.Apply(QFileInfo(table).size()));
    ClickButton(dialog, "Button1");
  }));
  limit.Lift();
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_TRUE(script_.Details().front().contains("file size limit"))
      << script_.Details().front().toStdString();
  EXPECT_TRUE(script_.Details().front().endsWith(kTableAsItWas));
  EXPECT_EQ(script_.TakeMessages(), QStringList{"Import records failed!"});
  EXPECT_EQ(frm_->Table().RecordCount(), 1);
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Bolt", "1"}}));
  frm_->Closetable1Click();
  EXPECT_EQ(FileHash(table), before);
}

// A .csv file dropped onto the window is imported, from the preview on,
// while a table is open; without one the window does not take it.
TEST_F(ImportTest, ACsvFileDroppedOntoTheWindowIsImported) {
  const QString table = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {});
  const QString csv = WriteFile(QStringLiteral("dropped.CSV"), "Name,Qty\nBolt,1\n");
  const QString text = WriteFile(QStringLiteral("dropped.txt"), "Name,Qty\nBolt,1\n");
  auto drop = [&](const QString& file) { return DropFile(frm_.get(), file); };
  EXPECT_FALSE(drop(csv)) << "no table is open";
  Open(table);
  EXPECT_FALSE(drop(text)) << "only .csv files are imported";

  CommandDriver driver([](TFrmImport* dialog) { ClickButton(dialog, "Button1"); }, {});
  ASSERT_TRUE(drop(csv));
  // The import runs from the event loop once the drop has ended.
  ASSERT_TRUE(WaitFor([&] {
    return driver.PreviewSeen() && driver.ProgressSeen() && QApplication::activeModalWidget() == nullptr;
  }));
  EXPECT_EQ(frm_->Table().RecordCount(), 1);
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(frm_->windowTitle(), QStringLiteral("VEKDemo - %1 - 1~1 of 1").arg(table));
}

// Once the whole file is read, the records are being kept and no longer
// stop: the dialog says so and Cancel is off, rather than a Cancel that
// would not be heeded.
TEST(ProgressDialogTest, TheLastStepCannotBeCancelled) {
  TProgress progress;
  QWidget owner;
  TFrmProgress dialog(&owner, QStringLiteral("Import records"), QStringLiteral("Importing t.csv"),
                      TProgressKind::Import, 100, progress);
  auto* cancel = Find<QPushButton>(&dialog, "Button2");
  ASSERT_NE(cancel, nullptr);
  dialog.Update();
  EXPECT_TRUE(cancel->isEnabled());
  progress.Bytes = 100;
  progress.Final = true;
  dialog.Update();
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(Find<QLabel>(&dialog, "Label1")->text(), "Keeping the records...");
  dialog.reject();  // Escape or the close box
  EXPECT_FALSE(progress.Cancel.load());
}

}  // namespace
