// "I&mport records..." with files as they come: what is no regular file is
// refused at once and the window goes on; a file that changed after its
// preview adds nothing; the encoding, the comment character and how short
// rows and empty numbers read, chosen in the preview as a user does; rows
// of varying length without a header, padded; OK waiting while the records
// shown cannot be imported; the preview reached and left by keyboard,
// named for a screen reader, and nothing in it cut off at the default font
// or a larger one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QScrollArea>
#include <atomic>
#include <thread>

#include "ImportExportFixture.h"

namespace {

using namespace iotest;

const std::vector<FieldSpec> kPairs = {{"Name", fkString}, {"Qty", fkLong}};

QComboBox* EncodingBox(TFrmImport* dialog) { return Find<QComboBox>(dialog, "ComboBox2"); }
QLabel* EncodingNote(TFrmImport* dialog) { return Find<QLabel>(dialog, "Label10"); }
QLineEdit* CommentBox(TFrmImport* dialog) { return Find<QLineEdit>(dialog, "Edit1"); }

// Presses Alt+key in the dialog and waits until the focus is on `widget`.
bool FocusByKey(TFrmImport* dialog, Qt::Key key, QWidget* widget) {
  if (!ShowActive(dialog)) return false;
  QTest::keyClick(dialog, key, Qt::AltModifier);
  return WaitFor([&] { return QApplication::focusWidget() == widget; }, 2000);
}

class PreviewTest : public ImportExportTest {
 protected:
  void SetUp() override {
    ImportExportTest::SetUp();
    table_ = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Keep", "1"}});
    Open(table_);
  }

  QString table_;
};

// A pipe, a folder or a missing file is refused with a message that says
// what it is, before anything reads it; the window then goes on with the
// next command. Should opening the pipe wait after all, a writer sets it
// free after a while, so that the test fails instead of hanging.
TEST_F(PreviewTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  const QString fifo = dir_.filePath(QStringLiteral("pipe.csv"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir_.filePath(QStringLiteral("folder.csv"));
  ASSERT_TRUE(QDir().mkdir(folder));
  std::atomic<bool> done{false}, rescued{false};
  std::thread rescuer([&] {
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    rescued = true;
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  struct Case {
    const char* label;
    QString path;
    QString detail;
  };
  const Case cases[] = {
      {"a named pipe", fifo,
       QStringLiteral("Cannot import %1: it is a named pipe, not a regular file.").arg(fifo)},
      {"a folder", folder,
       QStringLiteral("Cannot import %1: it is a folder, not a regular file.").arg(folder)},
      {"a missing file", dir_.filePath(QStringLiteral("gone.csv")),
       QStringLiteral("Cannot import %1: No such file or directory.")
           .arg(dir_.filePath(QStringLiteral("gone.csv")))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(RunImport(c.path, [](TFrmImport* dialog) { ClickButton(dialog, "Button2"); }))
        << "the preview was shown";
    EXPECT_EQ(script_.Details(), QStringList{c.detail});
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Import records failed!"});
  }
  // A pipe dropped onto the window, as from a file manager.
  ASSERT_TRUE(DropFile(frm_.get(), fifo));
  EXPECT_TRUE(WaitFor([&] { return !script_.Messages().isEmpty(); }));
  EXPECT_EQ(script_.Details(), QStringList{cases[0].detail});
  script_.TakeMessages();
  done = true;
  rescuer.join();
  EXPECT_FALSE(rescued) << "opening the pipe waited for a writer";

  // The window goes on: the next import works.
  const QString csv = WriteFile(QStringLiteral("next.csv"), "Name,Qty\nBolt,2\n");
  ASSERT_TRUE(RunImport(csv, [](TFrmImport* dialog) { ClickButton(dialog, "Button1"); }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(Column(0), QStringList({"Keep", "Bolt"}));
}

// What is imported is what was previewed: a file changed in any way between
// the preview and OK adds nothing, and says how it changed.
TEST_F(PreviewTest, AFileChangedAfterItsPreviewAddsNothing) {
  struct Case {
    const char* label;
    std::function<void(const QString& path)> change;
    const char* how;
  };
  const QByteArray text = "Name,Qty\nBolt,1\n";
  const Case cases[] = {
      {"a record added",
       [&](const QString& path) { WriteFile(QFileInfo(path).fileName(), text + "Nut,2\n"); },
       "its size changed"},
      {"rewritten with as many bytes",
       [&](const QString& path) {
         WriteFile(QFileInfo(path).fileName(), "Name,Qty\nBolt,9\n");
         const timespec later[2] = {{0, UTIME_OMIT}, {4102444800, 0}};
         ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0);
       },
       "it was changed"},
      {"replaced by another file",
       [&](const QString& path) {
         const QString other = WriteFile(QStringLiteral("other.csv"), text);
         ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData());
       },
       "it was replaced by another file"},
      {"removed", [](const QString& path) { QFile::remove(path); }, "it was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString csv = WriteFile(QStringLiteral("changing.csv"), text);
    bool progressShown = false;
    ASSERT_TRUE(RunImport(
        csv,
        [&](TFrmImport* dialog) {
          EXPECT_EQ(PreviewRows(dialog), (std::vector<QStringList>{{"Bolt", "1"}}));
          c.change(csv);
          ClickButton(dialog, "Button1");
        },
        [&](TFrmProgress*) { progressShown = true; }));
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(script_.Details(),
              QStringList{QStringLiteral("%1 changed since it was previewed (%2); nothing was imported.")
                              .arg(csv, QLatin1String(c.how))});
    EXPECT_EQ(script_.TakeMessages(), QStringList{"Import records failed!"});
    EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Keep", "1"}}));
  }
}

// Text that is not UTF-8 is said to be so, and read as Windows-1252 until
// the user chooses another encoding; the choice is what the import reads.
TEST_F(PreviewTest, TheEncodingIsGuessedAndChosen) {
  const QString csv =
      WriteFile(QStringLiteral("latin1.csv"), "Name,Qty\nJos\xE9,1\nM\xFCnchen,2\n\x80uro,3\n");
  struct Step {
    const char* label;
    const char* choice;  // null: as guessed
    QStringList names;
  };
  const Step steps[] = {
      {"as guessed", nullptr, {"Jos\u00E9", "M\u00FCnchen", "\u20ACuro"}},
      {"UTF-8", "UTF-8", {"Jos\uFFFD", "M\uFFFDnchen", "\uFFFDuro"}},
      {"Latin-1", "Latin-1 (ISO-8859-1)", {"Jos\u00E9", "M\u00FCnchen", "\u0080uro"}},
      {"Windows-1252 again", "Windows-1252", {"Jos\u00E9", "M\u00FCnchen", "\u20ACuro"}},
  };
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    EXPECT_EQ(EncodingBox(dialog)->currentText(), "Windows-1252");
    EXPECT_EQ(EncodingNote(dialog)->text(), "The file is not UTF-8 text: Windows-1252 assumed");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      if (step.choice) {
        ASSERT_TRUE(FocusByKey(dialog, Qt::Key_E, EncodingBox(dialog)));
        ChooseItem(EncodingBox(dialog), step.choice);
      }
      QStringList names;
      for (const QStringList& row : PreviewRows(dialog)) names.append(row.value(0));
      EXPECT_EQ(names, step.names);
      EXPECT_EQ(ColumnChoices(dialog), QStringList({"Name (column 1)", "Qty (column 2)"}));
      EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
    }
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(Column(0), QStringList({"Keep", "Jos\u00E9", "M\u00FCnchen", "\u20ACuro"}));

  // UTF-16 found from its byte-order mark.
  QByteArray utf16("\xFF\xFE", 2);
  for (const char c : QByteArray("Name,Qty\nZ\xFCrich,4\n")) utf16 += QByteArray(1, c) + QByteArray(1, '\0');
  ASSERT_TRUE(RunImport(WriteFile(QStringLiteral("utf16.csv"), utf16), [&](TFrmImport* dialog) {
    EXPECT_EQ(EncodingBox(dialog)->currentText(), "UTF-16");
    EXPECT_EQ(EncodingNote(dialog)->text(), "Found from the byte-order mark");
    EXPECT_EQ(PreviewRows(dialog), (std::vector<QStringList>{{"Z\u00FCrich", "4"}}));
    ClickButton(dialog, "Button1");
  }));
  EXPECT_EQ(Column(0).last(), "Z\u00FCrich");
}

// Comment lines hide the delimiter and the header until the comment
// character is typed; then both are found and the records import.
TEST_F(PreviewTest, CommentLinesAreSkippedOnceTheirCharacterIsTyped) {
  const QString csv = WriteFile(QStringLiteral("commented.csv"),
                                "# made by hand\n# Name; Qty\nName,Qty\n\nBolt,1\n# the end\n");
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    EXPECT_EQ(DetectionNote(dialog)->text(),
              "Could not be found in the file: comma assumed (the file also has semicolons)");
    EXPECT_EQ(PreviewHeaders(dialog).value(0), "# made by hand");
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    ASSERT_TRUE(FocusByKey(dialog, Qt::Key_C, CommentBox(dialog)));
    QTest::keyClicks(CommentBox(dialog), QStringLiteral("#"));
    EXPECT_EQ(DetectionNote(dialog)->text(), "Found in the file");
    EXPECT_EQ(PreviewHeaders(dialog), QStringList({"Name", "Qty"}));
    EXPECT_EQ(PreviewRows(dialog), (std::vector<QStringList>{{"Bolt", "1"}}));
    EXPECT_EQ(PreviewNote(dialog)->text(), "The only record of the file.");
    EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"Keep", "1"}, {"Bolt", "1"}}));
}

// Tab-separated rows of three and four columns under comment lines, with
// no header: tabs are found once the comment character is typed, the
// widest row's columns are offered, and padded short rows import.
TEST_F(PreviewTest, RowsOfVaryingLengthWithoutAHeaderImportPadded) {
  frm_->Closetable1Click();
  Open(MakeTableFile(
      QStringLiteral("zones.vek"),
      {{"Code", fkString}, {"Coordinates", fkString}, {"Zone", fkString}, {"Comments", fkString}}, {}, {}));
  const QString tab =
      WriteFile(QStringLiteral("zone.tab"),
                "# tz zone descriptions\n#code\tcoordinates\tTZ\tcomments\n"
                "AD\t+4230+00131\tEurope/Andorra\n"
                "AQ\t-7750+16636\tAntarctica/McMurdo\tNew Zealand time - McMurdo, South Pole\n");
  ASSERT_TRUE(RunImport(tab, [&](TFrmImport* dialog) {
    ASSERT_TRUE(FocusByKey(dialog, Qt::Key_C, CommentBox(dialog)));
    QTest::keyClicks(CommentBox(dialog), QStringLiteral("#"));
    EXPECT_EQ(DelimiterBox(dialog)->currentText(), "Tab");
    EXPECT_EQ(DetectionNote(dialog)->text(), "Found in the file");
    auto* header = Find<QCheckBox>(dialog, "CheckBox1");
    QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !header->isChecked(); }));
    EXPECT_EQ(ColumnChoices(dialog), QStringList({"Column 1", "Column 2", "Column 3", "Column 4"}));
    EXPECT_EQ(
        MappingNote(dialog)->text(),
        "The file cannot be imported: line 3: field \"Comments\" is to come from column 4, but the first "
        "record has 3 columns (\"Short rows: missing columns are empty\" reads the missing columns as "
        "empty)");
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    auto* pad = Find<QCheckBox>(dialog, "CheckBox2");
    QTest::keyClick(dialog, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return pad->isChecked(); }));
    EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
    ClickButton(dialog, "Button1");
  }));
  EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
  EXPECT_EQ(Rows(), (std::vector<QStringList>{{"AD", "+4230+00131", "Europe/Andorra", ""},
                                              {"AQ", "-7750+16636", "Antarctica/McMurdo",
                                               "New Zealand time - McMurdo, South Pole"}}));
}

// A fault among the records shown stops any import: OK waits and the note
// beside it says why; where an option reads what is refused, the note names
// it, and checking it with its access key lets the records import.
TEST_F(PreviewTest, OkWaitsWhileTheRecordsShownCannotBeImported) {
  struct Case {
    const char* label;
    QByteArray text;
    QString note;
    Qt::Key option;  // the access key of the check box that reads it; 0 for none
    const char* box;
    QStringList names;  // the list's first column afterwards
  };
  const QString pad =
      QStringLiteral(" (\"Short rows: missing columns are empty\" reads the missing columns as empty)");
  const QString zero = QStringLiteral(" (\"Empty numbers and booleans read as zero\" reads it as 0)");
  const Case cases[] = {
      {"a quote inside an unquoted field",
       "Name,Qty\nBo\"lt,1\n",
       "The file cannot be imported: line 2, column 1: a quote inside an unquoted field",
       Qt::Key(0),
       nullptr,
       {"Keep"}},
      {"an unclosed quote",
       "Name,Qty\n\"Bolt,1\n",
       "The file cannot be imported: line 2, column 1: a quoted field is not closed before the end of the "
       "input",
       Qt::Key(0),
       nullptr,
       {"Keep"}},
      {"a value that is no number",
       "Name,Qty\nBolt,1\nNut,x\n",
       "The file cannot be imported: line 3, column 2 (Qty): \"x\" is not a long(32-bit) integer (long)",
       Qt::Key(0),
       nullptr,
       {"Keep"}},
      {"a row too long",
       "Name,Qty\nBolt,1\nNut,2,3\n",
       "The file cannot be imported: line 3: 3 fields, but the header has 2",
       Qt::Key(0),
       nullptr,
       {"Keep"}},
      {"a short row",
       "Name,Qty,Note\nBolt,1,a\nNut,2\n",
       "The file cannot be imported: line 3: 2 fields, but the header has 3" + pad,
       Qt::Key_S,
       "CheckBox2",
       {"Keep", "Bolt", "Nut"}},
      {"an empty number",
       "Name,Qty\nGear,\n",
       "The file cannot be imported: line 2, column 2 (Qty): an empty field is not a long(32-bit) integer "
       "(long)" +
           zero,
       Qt::Key_Z,
       "CheckBox3",
       {"Keep", "Gear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QString csv = WriteFile(QStringLiteral("faulty.csv"), c.text);
    ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
      EXPECT_FALSE(OkButton(dialog)->isEnabled());
      EXPECT_EQ(MappingNote(dialog)->text(), c.note);
      if (!c.box) {
        ClickButton(dialog, "Button2");
        return;
      }
      auto* box = Find<QCheckBox>(dialog, c.box);
      ASSERT_TRUE(ShowActive(dialog));
      QTest::keyClick(dialog, c.option, Qt::AltModifier);
      ASSERT_TRUE(WaitFor([&] { return box->isChecked(); }));
      EXPECT_TRUE(OkButton(dialog)->isEnabled()) << MappingNote(dialog)->text().toStdString();
      EXPECT_EQ(MappingNote(dialog)->text(), "");
      ClickButton(dialog, "Button1");
    }));
    EXPECT_TRUE(script_.Messages().isEmpty()) << script_.Details().join('\n').toStdString();
    EXPECT_EQ(Column(0), c.names);
    frm_->Closetable1Click();
    ASSERT_TRUE(QFile::remove(table_));
    table_ = MakeTableFile(QStringLiteral("pairs.vek"), kPairs, {}, {{"Keep", "1"}});
    Open(table_);
  }
}

// The preview is reached and left by keyboard, every control is named for
// a screen reader (a field's column after its field), and no two access
// keys clash.
TEST_F(PreviewTest, ThePreviewIsUsableByKeyboardAndScreenReader) {
  const QString csv = WriteFile(QStringLiteral("pairs.csv"), "Name,Qty\nBolt,1\n");
  ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
    QTableWidget* grid = PreviewGrid(dialog);
    ASSERT_TRUE(FocusByKey(dialog, Qt::Key_P, grid));
    // Tab and Shift+Tab leave the table, as for any other control.
    QTest::keyClick(grid, Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    EXPECT_NE(after, grid);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Find<QCheckBox>(dialog, "CheckBox3"));
    ASSERT_TRUE(FocusByKey(dialog, Qt::Key_F, ColumnBox(dialog, 1)));

    // Names a screen reader says.
    const auto name = [](QWidget* widget) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    struct Named {
      const char* control;
      const char* name;
    };
    const Named named[] = {
        {"Grid1", "Preview"},
        {"ScrollBox1", "Fields and the columns that feed them"},
        {"ComboBox2", "Encoding"},
        {"ComboBox1", "Delimiter"},
        {"ComboBox3", "Quote character"},
        {"ComboBox4", "Decimal separator"},
        {"Edit1", "Comment lines start with"},
        {"CheckBox2", "Short rows: missing columns are empty"},
        {"CheckBox3", "Empty numbers and booleans read as zero"},
        {"FieldColumn1", "Column for field Name (string)"},
        {"FieldColumn2", "Column for field Qty (long(32-bit) integer)"},
    };
    for (const Named& n : named) {
      SCOPED_TRACE(n.control);
      QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(n.control));
      ASSERT_NE(widget, nullptr);
      // A drop-down list's accessible name is its choice on this platform;
      // the name given stands as its property, and its label is its
      // accessible label.
      if (qobject_cast<QComboBox*>(widget))
        EXPECT_EQ(widget->accessibleName(), n.name);
      else
        EXPECT_EQ(name(widget), n.name);
    }
    for (int f = 1; f <= 2; ++f) {
      QComboBox* column = ColumnBox(dialog, f);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(column);
      EXPECT_EQ(accessible->text(QAccessible::Description), column->accessibleName());
      const auto labels = accessible->relations(QAccessible::Label);
      ASSERT_EQ(labels.size(), 1);
      EXPECT_EQ(labels.front().first->object()->objectName(), QStringLiteral("FieldLabel%1").arg(f));
    }
    for (int f = 1; f <= 2; ++f)
      EXPECT_EQ(Find<QLabel>(dialog, QStringLiteral("FieldLabel%1").arg(f).toLatin1().constData())->buddy(),
                ColumnBox(dialog, f));
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
      if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
      EXPECT_FALSE(name(widget).isEmpty())
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }

    // Every access key once.
    QStringList keys;
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->buddy()) keys.append(QKeySequence::mnemonic(label->text()).toString());
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
      keys.append(QKeySequence::mnemonic(button->text()).toString());
    keys.removeAll(QString());
    EXPECT_EQ(keys.size(), 10) << keys.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(' ').toStdString();
    ClickButton(dialog, "Button2");
  }));
}

// Every label, box and button shows all of its text, at the default font
// and at 16 points; the file's path, cut in the middle where it must be,
// is whole in its tool tip.
TEST_F(PreviewTest, NothingIsCutOffAtTheDefaultFontOrALargerOne) {
  const QString csv = WriteFile(QStringLiteral("a-file-with-a-rather-long-name-to-show-in-the-preview.csv"),
                                "Only one column\nvalue\n");
  const QFont before = QApplication::font();
  for (const int points : {0, 16}) {
    SCOPED_TRACE(points == 0 ? "the default font" : "16 points");
    if (points > 0) {
      QFont large = before;
      large.setPointSize(points);
      QApplication::setFont(large);
    }
    ASSERT_TRUE(RunImport(csv, [&](TFrmImport* dialog) {
      ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
      EXPECT_EQ(DetectionNote(dialog)->text(), "Could not be found in the file: comma assumed");
      for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->objectName() == "Label2") continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && label->wordWrap()) {
          EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        } else if (label || qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)) {
          EXPECT_GE(widget->width(), widget->sizeHint().width());
          EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
        }
      }
      auto* path = Find<QLabel>(dialog, "Label2");
      EXPECT_EQ(path->toolTip(), csv);
      EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->width());
      EXPECT_TRUE(path->text() == csv || path->text().contains(QChar(0x2026))) << path->text().toStdString();
      ClickButton(dialog, "Button2");
    }));
  }
  QApplication::setFont(before);
}

}  // namespace
