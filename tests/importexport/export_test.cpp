// "E&xport records...": the file's text in the order the list is in, the
// CSV file dialogs, cancel leaving no file (and a file there before as it
// was), and a failure with its reason.
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QScopeGuard>

#include "CsvImport.h"
#include "ImportExportFixture.h"

namespace {

using namespace iotest;

const std::vector<FieldSpec> kItems = {
    {"Name", fkString}, {"Qty", fkLong}, {"Price", fkDouble}, {"Note", fkString}};

class ExportTest : public ImportExportTest {
 protected:
  // Clicks a column's header, as a user orders the list by it.
  void ClickHeader(int column) {
    QHeaderView* header = List()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }

  // The files and folders in the test's folder, hidden ones too.
  QStringList FolderEntries() {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
};

TEST_F(ExportTest, TheFileHoldsTheRecordsInTheOrderOfTheList) {
  const QString table = MakeTableFile(
      QStringLiteral("items.vek"), kItems, {{"ByName", {1}}},
      {{"Nut, small", "250", "0.1", "say \"hi\""}, {"Bolt", "100", "0.25", ""}, {"Anchor", "1", "2.5", "x"}});
  Open(table);
  QDir(dir_.path()).mkdir(QStringLiteral("out"));
  struct Case {
    const char* label;
    int header;  // the column header clicked first, -1 for none
    const char* file;
    QByteArray text;
  };
  const Case cases[] = {
      {"in the order of adding", -1, "out/added.csv",
       "Name,Qty,Price,Note\n\"Nut, small\",250,0.1,\"say \"\"hi\"\"\"\nBolt,100,0.25,\nAnchor,1,2.5,x\n"},
      {"by the index ByName", 0, "out/byname.csv",
       "Name,Qty,Price,Note\nAnchor,1,2.5,x\nBolt,100,0.25,\n\"Nut, small\",250,0.1,\"say \"\"hi\"\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.header >= 0) ClickHeader(c.header);
    const QString path = dir_.filePath(c.file);
    ASSERT_TRUE(RunExport(path));
    EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
    EXPECT_EQ(ReadFile(path), c.text);
  }
  EXPECT_EQ(QDir(dir_.filePath("out")).entryList(QDir::Files | QDir::Hidden),
            QStringList({"added.csv", "byname.csv"}));

  // The CSV dialogs now start in that folder; the table dialogs where they
  // started.
  EXPECT_EQ(MakeImportDialog(nullptr)->directory().absolutePath(), dir_.filePath("out"));
  EXPECT_EQ(MakeCsvSaveDialog(nullptr)->directory().absolutePath(), dir_.filePath("out"));
  EXPECT_EQ(MakeOpenDialog(nullptr)->directory().absolutePath(), dir_.path());

  // A folder that is not there: the reason under the message, no file.
  const QString nowhere = dir_.filePath("missing/items.csv");
  ASSERT_TRUE(RunExport(nowhere));
  EXPECT_EQ(script_.Messages(), QStringList{"Export records failed!"});
  ASSERT_EQ(script_.Details().size(), 1);
  EXPECT_TRUE(script_.Details().front().contains("No such file or directory"))
      << script_.Details().front().toStdString();
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST_F(ExportTest, TheCsvFileDialogsOfferCsvAndTextFiles) {
  const QStringList filters = {"CSV files (*.csv)", "Text files (*.txt)", "All files (*)"};
  const std::unique_ptr<QFileDialog> import = MakeImportDialog(nullptr);
  EXPECT_EQ(import->nameFilters(), filters);
  EXPECT_EQ(import->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(import->fileMode(), QFileDialog::ExistingFile);
  const std::unique_ptr<QFileDialog> save = MakeCsvSaveDialog(nullptr);
  EXPECT_EQ(save->nameFilters(), filters);
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(save->defaultSuffix(), "csv");
  EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite)) << "asks before overwriting";
}

// Cancel while the records are written: no file, and no hidden one; a file
// that was there before is as it was.
TEST_F(ExportTest, CancelLeavesNoFileAndAFileThereBeforeAsItWas) {
  const QString table = dir_.filePath("large.vek");
  {
    // Built through the engine's batch by the CSV import.
    std::string why;
    ASSERT_TRUE(MakeTable(table, {{"Name", fkString}, {"Qty", fkLong}}, {}, {}, &why)) << why;
    std::string text = "Name,Qty\n";
    // Enough records that the export is still writing when the progress
    // dialog has shown its first figures and Cancel is clicked.
    for (int i = 0; i < 600000; ++i) text += "Record " + std::to_string(i) + "," + std::to_string(i) + "\n";
    TTableRec* t = VEKOpen(QFile::encodeName(table).constData());
    ASSERT_NE(t, nullptr);
    const vekcsv::ImportResult result = vekcsv::ImportCsv(t, vekcsv::StringSource(text), {});
    VEKClose(t);
    ASSERT_TRUE(result.ok);
  }
  Open(table);
  // The work waits at 1,000 records until Cancel is clicked: it can never
  // be over before the click.
  g_holdProgressAt = 1000;
  const auto release = qScopeGuard([] { g_holdProgressAt = 0; });
  struct Case {
    const char* label;
    bool before;
  };
  const Case cases[] = {{"no file there before", false}, {"a file there before", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = dir_.filePath("large.csv");
    QFile::remove(path);
    if (c.before) WriteFile("large.csv", "old text\n");
    const QStringList entries = FolderEntries();
    bool cancelled = false;
    ASSERT_TRUE(RunExport(path, [&](TFrmProgress* progress) {
      EXPECT_EQ(progress->windowTitle(), "Export records");
      auto* bar = Find<QProgressBar>(progress, "ProgressBar1");
      ASSERT_TRUE(WaitFor([&] { return bar->value() > 0; }, 30000)) << "no progress shown";
      const QString figures = Find<QLabel>(progress, "Label2")->text();
      EXPECT_TRUE(figures.endsWith(QStringLiteral(" of %1 records written").arg(QLocale().toString(600000))))
          << figures.toStdString();
      QTest::mouseClick(Find<QPushButton>(progress, "Button2"), Qt::LeftButton);
      cancelled = true;
    }));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(script_.Details(), QStringList{"No file was written."});
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Export records cancelled"});
    EXPECT_EQ(FolderEntries(), entries);
    if (c.before) {
      EXPECT_EQ(ReadFile(path), "old text\n");
    }
  }
}

}  // namespace
