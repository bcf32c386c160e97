// "&Copy records" and "&Paste records": the selected rows on the clipboard
// as tab-separated text, CSV and an HTML table, and the clipboard's text
// (ours, or a spreadsheet's) added through the import's preview, all
// records or none. The clipboard is Qt's own, in this process.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStandardItemModel>

#include "ImportExportFixture.h"
#include "ValueBytes.h"

namespace {

using namespace iotest;

const std::vector<FieldSpec> kParts = {{"Id", fkLong}, {"Name", fkString}, {"Price", fkDouble}};

// A field of every type.
const std::vector<FieldSpec> kEveryType = {{"S", fkString}, {"C", fkChar},      {"Sh", fkShort},
                                           {"L", fkLong},   {"I", fkInt64},     {"B", fkByte},
                                           {"W", fkWord},   {"LW", fkLongWord}, {"U", fkUInt64},
                                           {"F", fkSingle}, {"D", fkDouble},    {"Bo", fkBoolean}};

// Their edge values, as CSV text: the least and the greatest of each type,
// zero and minus zero, infinities and NAN, the smallest floats, strings
// and chars that need quotes, and text beyond ASCII.
const std::vector<RecordTexts> kEdgeValues = {
    {"", "", "-32768", "-2147483648", "-9223372036854775808", "0", "0", "0", "0", "-0", "-0", "false"},
    {"tab\there \"quoted\"\nnext line\r\nand a CRLF", "\xC3\xA9", "32767", "2147483647",
     "9223372036854775807", "255", "65535", "4294967295", "18446744073709551615", "3.4028235E38",
     "1.7976931348623157E308", "true"},
    {" blanks at both ends ", "\t", "1", "-1", "1", "1", "1", "1", "1", "NAN", "INF", "true"},
    {"\xE2\x82\xAC \xC3\xBC, <b>&amp;</b>", "\"", "0", "0", "0", "128", "0", "0", "0", "1.4E-45", "5E-324",
     "false"},
    {"Id", "\xC3\xBF", "-1", "0", "-1", "254", "1", "1", "1", "-INF", "-INF", "false"},
};

class ClipboardTest : public ImportExportTest {
 protected:
  void SetUp() override {
    ImportExportTest::SetUp();
    QGuiApplication::clipboard()->clear();
  }

  // A table file of these definitions whose records are read from CSV
  // texts, as an import reads them, and added through the engine.
  QString MakeCsvTable(const QString& name, const std::vector<FieldSpec>& fields,
                       const std::vector<RecordTexts>& records) {
    const QString path = MakeTableFile(name, fields, {}, {});
    TTableRec* table = VEKOpen(QFile::encodeName(path).constData());
    EXPECT_NE(table, nullptr);
    if (!table) return path;
    TValueBuffers values(*table->FieldDefs);
    for (const RecordTexts& record : records) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        std::string why;
        EXPECT_TRUE(ReadValueText(fields[f].kind, record[f], {TTextRule::Csv}, values.Data()[f], &why))
            << record[f] << ": " << why;
      }
      EXPECT_TRUE(VEKAdd(table, 0, values.Data()));
    }
    VEKClose(table);
    return path;
  }

  // Every record of the open table in the order of adding: each value's
  // bytes, as the engine holds them.
  std::vector<std::vector<std::string>> StoredRecords() {
    std::vector<std::vector<std::string>> records;
    TTableRec* table = frm_->Table().CurTable();
    const TFieldDefBlock& defs = *table->FieldDefs;
    for (int32_t position = 1; position <= table->RecordCount; ++position) {
      EXPECT_TRUE(VEKGet(table, 0, position, table->ReadBuffers, 0));
      std::vector<std::string> values;
      for (int f = 0; f < defs.Count; ++f)
        values.emplace_back(ValueBytes(defs.Fields[f].Kind, table->ReadBuffers[f]));
      records.push_back(values);
    }
    return records;
  }

  void ClickRowWith(int row, Qt::KeyboardModifiers modifiers) {
    QTableWidgetItem* item = List()->item(row, 0);
    ASSERT_NE(item, nullptr) << "row " << row;
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, List()->visualItemRect(item).center());
  }

  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : List()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Ctrl+C or Ctrl+V in the record list, as a user presses them.
  void PressInList(Qt::Key key) {
    ASSERT_TRUE(ShowActive(frm_.get()));
    List()->setFocus();
    QTest::keyClick(List(), key, Qt::ControlModifier);
  }

  // Ctrl+V in the record list with the preview driven by `preview`; false
  // when the preview did not show.
  bool RunPaste(const std::function<void(TFrmImport*)>& preview) {
    CommandDriver driver(preview, {});
    PressInList(Qt::Key_V);
    EXPECT_FALSE(driver.TimedOut());
    return driver.PreviewSeen();
  }

  static void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
  static QByteArray Clipboard(const char* format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QString::fromLatin1(format)) : QByteArray();
  }
  bool Enabled(const char* action) { return Find<QAction>(frm_.get(), action)->isEnabled(); }
};

// A range chosen with Shift+click goes to the clipboard in list order, in
// each of its forms exactly: values quoted by the CSV writer's rules where
// the delimiter, a quote or a line break needs it, and escaped in HTML.
TEST_F(ClipboardTest, AShiftClickedRangeIsCopiedAsTextCsvAndHtml) {
  Open(MakeTableFile(QStringLiteral("parts.vek"), kParts, {},
                     {{"1", "plain", "1.5"},
                      {"2", "a\tb", "0.5"},
                      {"3", "say \"hi\"", "-0"},
                      {"4", "two\nlines", "1.25"},
                      {"5", "<b>&amp;</b>", "2"},
                      {"6", "last", "3"}}));
  ClickRowWith(1, Qt::NoModifier);
  ClickRowWith(4, Qt::ShiftModifier);
  ASSERT_EQ(SelectedRows(), (std::vector<int>{1, 2, 3, 4}));
  ASSERT_TRUE(Enabled("Copyrecords1"));
  PressInList(Qt::Key_C);

  EXPECT_EQ(Clipboard("text/plain"),
            "Id\tName\tPrice\n"
            "2\t\"a\tb\"\t0.5\n"
            "3\t\"say \"\"hi\"\"\"\t-0\n"
            "4\t\"two\nlines\"\t1.25\n"
            "5\t<b>&amp;</b>\t2\n");
  EXPECT_EQ(Clipboard("text/csv"),
            "Id,Name,Price\n"
            "2,a\tb,0.5\n"
            "3,\"say \"\"hi\"\"\",-0\n"
            "4,\"two\nlines\",1.25\n"
            "5,<b>&amp;</b>,2\n");
  const QString html = QGuiApplication::clipboard()->mimeData()->html();
  EXPECT_TRUE(html.contains("<tr><th>Id</th><th>Name</th><th>Price</th></tr>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<tr><td>2</td><td>a\tb</td><td>0.5</td></tr>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<tr><td>3</td><td>say &quot;hi&quot;</td><td>-0</td></tr>"))
      << html.toStdString();
  EXPECT_TRUE(html.contains("<tr><td>4</td><td>two<br>lines</td><td>1.25</td></tr>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<tr><td>5</td><td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td><td>2</td></tr>"))
      << html.toStdString();
  EXPECT_EQ(html.count("<tr>"), 5) << "the header and the four records";
  EXPECT_FALSE(html.contains("plain") || html.contains("last"));

  // Ctrl+C in the page box copies its text, not records.
  QLineEdit* box = PageBox();
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1");
  EXPECT_TRUE(script_.Messages().isEmpty());
}

// Every type's edge values, copied from one table and pasted into an
// identical empty one, come back with the same bytes; the header of our
// copy is recognised, and the pasted records show selected.
TEST_F(ClipboardTest, EveryTypesEdgeValuesSurviveCopyAndPaste) {
  Open(MakeCsvTable(QStringLiteral("from.vek"), kEveryType, kEdgeValues));
  const std::vector<std::vector<std::string>> copied = StoredRecords();
  ASSERT_EQ(copied.size(), kEdgeValues.size());
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(SelectedRows().size(), kEdgeValues.size());
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_C));  // "&Copy records"
  ASSERT_FALSE(Clipboard("text/plain").isEmpty());

  Open(MakeCsvTable(QStringLiteral("to.vek"), kEveryType, {}));
  ASSERT_TRUE(Enabled("Pasterecords1"));
  CommandDriver driver(
      [](TFrmImport* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Paste records");
        EXPECT_TRUE(Find<QCheckBox>(dialog, "CheckBox1")->isChecked()) << "our header is a header";
        EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Tab");
        EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
        ClickButton(dialog, "Button1");
      },
      {});
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_R, Qt::Key_P));  // "&Paste records"
  ASSERT_TRUE(driver.PreviewSeen());
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  const std::vector<std::vector<std::string>> pasted = StoredRecords();
  ASSERT_EQ(pasted.size(), copied.size());
  for (std::size_t r = 0; r < copied.size(); ++r)
    for (std::size_t f = 0; f < kEveryType.size(); ++f)
      EXPECT_EQ(pasted[r][f], copied[r][f]) << "record " << r + 1 << ", field " << kEveryType[f].name;
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// A spreadsheet's cells: tab-separated lines ending in CRLF, with a header
// (matched by name, in any order) or without one (by position). The pasted
// records are selected on the page that shows the first of them, in an
// index order too.
TEST_F(ClipboardTest, ASpreadsheetsCellsArePastedWithAndWithoutAHeader) {
  const QString path = MakeTableFile(QStringLiteral("parts.vek"), kParts, {{"ByName", {2}}},
                                     {{"1", "m", "1"}, {"2", "b", "2"}});
  Open(path);
  struct Case {
    const char* label;
    const char* text;
    bool header;                    // as the preview finds it
    std::vector<QStringList> rows;  // the page afterwards, in the order of adding
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"with a header in another order",
       "Name\tPrice\tId\r\nz\t7.5\t7\r\na\t8\t8\r\n",
       true,
       {{"1", "m", "1"}, {"2", "b", "2"}, {"7", "z", "7.5"}, {"8", "a", "8"}},
       {2, 3}},
      {"without a header",
       "9\tnine\t9.5\r\n10\tten\t10\r\n",
       false,
       {{"1", "m", "1"},
        {"2", "b", "2"},
        {"7", "z", "7.5"},
        {"8", "a", "8"},
        {"9", "nine", "9.5"},
        {"10", "ten", "10"}},
       {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetClipboardText(QString::fromUtf8(c.text));
    ASSERT_TRUE(WaitFor([&] { return Enabled("Pasterecords1"); }));
    ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
      EXPECT_EQ(Find<QCheckBox>(dialog, "CheckBox1")->isChecked(), c.header);
      EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Tab");
      // The notes speak of the text being pasted, not of a file.
      EXPECT_EQ(DetectionNote(dialog)->text(), "Found in the text");
      EXPECT_EQ(PreviewNote(dialog)->text(), "All 2 records of the text.");
      ClickButton(dialog, "Button1");
    }));
    EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(SelectedRows(), c.selected);
  }

  // In the order of ByName the two pasted records are apart: both selected.
  ASSERT_TRUE(RunIndex([&](TFrmIndex* dialog) {
    QTest::keyClick(Find<QComboBox>(dialog, "ComboBox1"), Qt::Key_Down);
    ClickButton(dialog, "Button1");
  }));
  SetClipboardText(QStringLiteral("Id\tName\tPrice\n11\taa\t1\n12\tn\t2\n"));
  ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) { ClickButton(dialog, "Button1"); }));
  EXPECT_EQ(Column(1), (QStringList{"a", "aa", "b", "m", "n", "nine", "ten", "z"}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 4}));
  EXPECT_EQ(frm_->Table().RecordCount(), 8);
}

// A bad value adds nothing and says which line it is on: in the rows the
// preview shows, OK waits and its note names the line; further down, the
// paste fails whole with the line in the message.
TEST_F(ClipboardTest, ABadValueAddsNothingAndNamesItsLine) {
  const QString path = MakeTableFile(QStringLiteral("parts.vek"), kParts, {}, {{"1", "kept", "1"}});
  Open(path);
  const QByteArray hash = FileHash(path);

  SetClipboardText(QStringLiteral("Id\tName\tPrice\n2\tx\t1\n3\ty\tabc\n"));
  ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    EXPECT_TRUE(
        MappingNote(dialog)->text().startsWith("The text cannot be pasted: line 3, column 3 (Price): "
                                               "\"abc\" is not a double"))
        << MappingNote(dialog)->text().toStdString();
    ClickButton(dialog, "Button2");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty());
  EXPECT_EQ(frm_->Table().RecordCount(), 1);

  QString text = QStringLiteral("Id\tName\tPrice\n");
  for (int id = 2; id <= 40; ++id)
    text +=
        QStringLiteral("%1\tn%1\t%2\n").arg(id).arg(id == 35 ? QStringLiteral("1,5") : QStringLiteral("1.5"));
  SetClipboardText(text);
  ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
    ASSERT_TRUE(OkButton(dialog)->isEnabled());
    ClickButton(dialog, "Button1");
  }));
  ASSERT_EQ(script_.Messages(), QStringList{"Paste records failed!"});
  EXPECT_TRUE(script_.Details().front().contains("line 35, column 3 (Price): \"1,5\" is not a double"))
      << script_.Details().front().toStdString();
  EXPECT_TRUE(script_.Details().front().contains("No record was pasted: the table is as it was."));
  EXPECT_EQ(frm_->Table().RecordCount(), 1);
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"1", "kept", "1"}}));
  EXPECT_EQ(FileHash(path), hash);
}

// Ordinary text pasted as a user does it: the preview finds that quotes
// inside tab-separated values are text, counts the values it cannot read
// and names the first ones with the choice that reads them; choosing it by
// its access key lets the records in, and the note says how many OK adds.
TEST_F(ClipboardTest, OrdinaryTextIsPastedThroughThePreview) {
  // Presses Alt+key in the preview and chooses `item` in the list it reaches.
  const auto choose = [](TFrmImport* dialog, Qt::Key key, const char* list, const QString& item) {
    auto* box = Find<QComboBox>(dialog, list);
    ASSERT_TRUE(ShowActive(dialog));
    QTest::keyClick(dialog, key, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == box; }, 2000));
    ChooseItem(box, item);
  };
  const auto tick = [](TFrmImport* dialog) {
    auto* header = Find<QCheckBox>(dialog, "CheckBox1");
    const bool was = header->isChecked();
    ASSERT_TRUE(ShowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return header->isChecked() != was; }));
  };
  QString manyBad;
  for (int i = 1; i <= 7; ++i) manyBad += QStringLiteral("%1\tn\tx%1\n").arg(i);
  QStringList manyReasons{
      QStringLiteral("The text cannot be pasted: 7 values could not be read; the first 5:")};
  for (int i = 1; i <= 5; ++i)
    manyReasons.append(QStringLiteral("line %1, column 3 (Price): \"x%1\" is not a double").arg(i));
  struct Case {
    const char* label;
    QString text;
    const char* quote;  // the quote character found
    QString before;     // the note beside OK at first
    std::function<void(TFrmImport*)> act;
    QString after;  // the note once the user acted; empty: Cancel
    std::vector<QStringList> rows;
  };
  const Case cases[] = {
      {"quotes inside values, read as text",
       "500001\tQuote \"x\" 1824\t1.5\n500002\tBy \"y\"\t2\n",
       "None",
       "2 records will be added.",
       nullptr,
       "2 records will be added.",
       {{"500001", "Quote \"x\" 1824", "1.5"}, {"500002", "By \"y\"", "2"}}},
      {"quotes chosen by hand: the choice that reads them named",
       "500001\tQuote \"x\" 1824\t1.5\n",
       "None",
       "1 record will be added.",
       [&](TFrmImport* dialog) {
         choose(dialog, Qt::Key_Q, "ComboBox3", QStringLiteral("Double quote (\")"));
       },
       {},
       {}},
      {"decimal commas counted, then read",
       "Id\tName\tPrice\n1\ta\t1,5\n2\tb\t2,25\n",
       "Double quote (\")",
       "The text cannot be pasted: 2 values could not be read:\n"
       "line 2, column 3 (Price): \"1,5\" is not a double\n"
       "line 3, column 3 (Price): \"2,25\" is not a double\n"
       "\"Decimal separator: Comma (,)\" reads numbers written with a decimal comma.",
       [&](TFrmImport* dialog) { choose(dialog, Qt::Key_I, "ComboBox4", QStringLiteral("Comma (,)")); },
       "2 records will be added.",
       {{"1", "a", "1.5"}, {"2", "b", "2.25"}}},
      {"a header one column wider than the fields",
       "Id\tName\tPrice\tNote\n1\ta\t1.5\tx\n",
       "Double quote (\")",
       "1 record will be added.",
       nullptr,
       "1 record will be added.",
       {{"1", "a", "1.5"}}},
      {"a header read as data, then as the header",
       "Id\tName\tPrice\n1\ta\t1.5\n",
       "Double quote (\")",
       "1 record will be added.",
       [&](TFrmImport* dialog) {
         tick(dialog);
         EXPECT_EQ(MappingNote(dialog)->text(),
                   "The text cannot be pasted: 2 values could not be read:\n"
                   "line 1, column 1 (Id): \"Id\" is not a long(32-bit) integer (long)\n"
                   "line 1, column 3 (Price): \"Price\" is not a double\n"
                   "The first row names fields of the table: \"First row holds field names\" reads it as the "
                   "header.");
         EXPECT_FALSE(OkButton(dialog)->isEnabled());
         tick(dialog);
       },
       "1 record will be added.",
       {{"1", "a", "1.5"}}},
      {"many faults: the first five", manyBad, "Double quote (\")", manyReasons.join('\n'), nullptr, {}, {}},
  };
  int tables = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Open(MakeTableFile(QStringLiteral("paste%1.vek").arg(++tables), kParts, {}, {}));
    SetClipboardText(c.text);
    ASSERT_TRUE(WaitFor([&] { return Enabled("Pasterecords1"); }));
    ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
      EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Tab");
      EXPECT_EQ(Find<QComboBox>(dialog, "ComboBox3")->currentText(), c.quote);
      EXPECT_EQ(Find<QLabel>(dialog, "Label13")->text(),
                std::string(c.quote) == "None" ? "Found in the text: its quotes are part of the values" : "");
      EXPECT_EQ(MappingNote(dialog)->text(), c.before);
      if (c.act) c.act(dialog);
      if (c.after.isEmpty()) {
        EXPECT_FALSE(OkButton(dialog)->isEnabled());
        if (c.act) {
          EXPECT_EQ(MappingNote(dialog)->text(),
                    "The text cannot be pasted: line 1, column 2: a quote inside an unquoted field (\"Quote "
                    "character: None\" reads quotes as part of the values)");
        }
        ClickButton(dialog, "Button2");
        return;
      }
      EXPECT_EQ(MappingNote(dialog)->text(), c.after);
      ASSERT_TRUE(OkButton(dialog)->isEnabled());
      ClickButton(dialog, "Button1");
    }));
    EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
    EXPECT_EQ(Rows(), c.rows);
  }
}

// Tab chosen by hand for text that no delimiter splits alike: its quotes,
// all inside values, are found to be text then too; a quote character
// chosen by hand stays, whatever delimiter follows.
TEST_F(ClipboardTest, TabChosenByHandFindsQuotesInsideValuesToBeText) {
  Open(MakeTableFile(QStringLiteral("parts.vek"), kParts, {}, {}));
  SetClipboardText(QStringLiteral("1\tQuote \"x\" 1824\t1.5\n2\n"));
  ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
    QComboBox* delimiter = DelimiterBox(dialog);
    auto* quote = Find<QComboBox>(dialog, "ComboBox3");
    EXPECT_EQ(delimiter->currentText(), "Comma (,)");
    EXPECT_EQ(quote->currentText(), "Double quote (\")");
    ASSERT_TRUE(ShowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == delimiter; }, 2000));
    ChooseItem(delimiter, QStringLiteral("Tab"));
    EXPECT_EQ(quote->currentText(), "None");
    EXPECT_EQ(PreviewRows(dialog),
              (std::vector<QStringList>{{"1", "Quote \"x\" 1824", "1.5"}, {"2", "", ""}}));
    QTest::keyClick(dialog, Qt::Key_Q, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == quote; }, 2000));
    ChooseItem(quote, QStringLiteral("Double quote (\")"));
    ChooseItem(delimiter, QStringLiteral("Semicolon (;)"));
    ChooseItem(delimiter, QStringLiteral("Tab"));
    EXPECT_EQ(quote->currentText(), "Double quote (\")");
    EXPECT_TRUE(MappingNote(dialog)->text().contains("a quote inside an unquoted field"))
        << MappingNote(dialog)->text().toStdString();
    ClickButton(dialog, "Button2");
  }));
}

// The comma is the delimiter or the decimal separator, never both: each
// list greys it out while the other has it, and says why.
TEST_F(ClipboardTest, TheCommaIsOfferedAsDelimiterOrDecimalSeparator) {
  Open(MakeTableFile(QStringLiteral("parts.vek"), kParts, {}, {}));
  const auto offered = [](QComboBox* box, int item) {
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model && model->item(item)->isEnabled();
  };
  SetClipboardText(QStringLiteral("1,a,1.5\n2,b,2\n"));
  ASSERT_TRUE(RunPaste([&](TFrmImport* dialog) {
    QComboBox* delimiter = DelimiterBox(dialog);
    auto* decimal = Find<QComboBox>(dialog, "ComboBox4");
    EXPECT_EQ(delimiter->currentText(), "Comma (,)");
    EXPECT_FALSE(offered(decimal, 1));
    EXPECT_EQ(decimal->itemData(1, Qt::ToolTipRole).toString(), "The comma is the delimiter");
    QTest::keyClick(delimiter, Qt::Key_Down);  // to the semicolon, as a user steps through the list
    ASSERT_EQ(delimiter->currentText(), "Semicolon (;)");
    EXPECT_TRUE(offered(decimal, 1));
    QTest::keyClick(decimal, Qt::Key_Down);
    ASSERT_EQ(decimal->currentText(), "Comma (,)");
    EXPECT_FALSE(offered(delimiter, 0));
    // The comma is passed over on the way back up.
    QTest::keyClick(delimiter, Qt::Key_Up);
    EXPECT_EQ(delimiter->currentText(), "Semicolon (;)");
    ClickButton(dialog, "Button2");
  }));
}

// Paste is on only while a table that can be written is open and the
// clipboard holds text; copy only while rows are selected, also of a table
// opened only for reading.
TEST_F(ClipboardTest, PasteIsOnlyOfferedForTextIntoAWritableTable) {
  SetClipboardText(QStringLiteral("1\tx\t2\n"));
  EXPECT_FALSE(Enabled("Pasterecords1")) << "no table is open";
  const QString path = MakeTableFile(QStringLiteral("parts.vek"), kParts, {}, {{"1", "a", "1"}});
  Open(path);
  EXPECT_TRUE(Enabled("Pasterecords1"));
  EXPECT_FALSE(Enabled("Copyrecords1"));
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(Enabled("Pasterecords1"));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(image);
  EXPECT_FALSE(Enabled("Pasterecords1")) << "a picture is no text";
  SetClipboardText(QStringLiteral("1\tx\t2\n"));
  EXPECT_TRUE(Enabled("Pasterecords1"));
  ASSERT_TRUE(ChooseMenuItem(frm_.get(), Qt::Key_F, Qt::Key_L));  // "C&lose table"
  EXPECT_FALSE(Enabled("Pasterecords1"));

  const std::string why = OpenReadOnly(path, dir_.path(), [&] { Open(path); });
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_FALSE(Enabled("Pasterecords1"));
  EXPECT_TRUE(Find<QAction>(frm_.get(), "Pasterecords1")->toolTip().contains("no record can be pasted"));
  // Ctrl+V does nothing there.
  ModalDriver<TFrmImport> driver([](TFrmImport* dialog) { dialog->reject(); });
  PressInList(Qt::Key_V);
  QTest::qWait(50);
  EXPECT_FALSE(driver.Seen());
  ClickRowWith(0, Qt::NoModifier);
  EXPECT_TRUE(Enabled("Copyrecords1"));
  PressInList(Qt::Key_C);
  EXPECT_EQ(Clipboard("text/plain"), "Id\tName\tPrice\n1\ta\t1\n");
}

}  // namespace
