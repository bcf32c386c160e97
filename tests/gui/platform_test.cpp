// The thin layer over Qt: message box, file dialogs and their test seam,
// the handler guard, the update guard, the decimal separator and the text of
// names and values.
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "Dialogs.h"
#include "Guard.h"
#include "GuiFixture.h"
#include "Locale.h"
#include "Text.h"
#include "UpdateGuard.h"
#include "uMain.h"

namespace {

using namespace guitest;

TEST(MessageBoxTest, ShowsTheTextTitledVEKDemoWithOnlyAnOkButton) {
  QWidget owner;
  ASSERT_TRUE(ShowActive(&owner));
  ModalDriver<QMessageBox> driver([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "VEKDemo");
    EXPECT_EQ(box->text(), "No such page");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    // Wide enough for a title bar with the title and the close box, also
    // over a short message.
    EXPECT_GE(box->width(), 200);
    QTest::keyClick(box, Qt::Key_Return);
  });
  ShowMessage(QStringLiteral("No such page"));
  EXPECT_TRUE(driver.Seen());
}

// A question has Yes and No: Yes (also Enter) answers yes, No and Escape
// no; its text is plain, never markup.
TEST(MessageBoxTest, AQuestionIsAnsweredWithYesOrNo) {
  QWidget owner;
  ASSERT_TRUE(ShowActive(&owner));
  struct Case {
    const char* label;
    Qt::Key key;  // pressed in the box; Qt::Key_unknown: No clicked
    bool yes;
  };
  const Case cases[] = {
      {"Enter", Qt::Key_Return, true},
      {"Escape", Qt::Key_Escape, false},
      {"No clicked", Qt::Key_unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), "VEKDemo");
      EXPECT_EQ(box->text(), "Delete <b>3</b> records?");
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      ASSERT_EQ(box->buttons().size(), 2);
      ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
      ASSERT_NE(box->button(QMessageBox::No), nullptr);
      if (c.key == Qt::Key_unknown)
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
      else
        QTest::keyClick(box, c.key);
    });
    EXPECT_EQ(AskYesNo(QStringLiteral("Delete <b>3</b> records?")), c.yes);
    EXPECT_TRUE(driver.Seen());
  }
}

// Every message is plain text: what the user typed (a page box of
// "<b>7") and what the engine says are shown as they are, never as markup.
// The box is wide enough for its title to show whole.
TEST(MessageBoxTest, TextAndReasonShowAsTypedNeverAsMarkup) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.vek"));
  std::string why;
  ASSERT_TRUE(MakeTable(path, {{"Name", fkString}}, {}, {{"a"}}, &why)) << why;
  TFrmMain frm;
  ASSERT_TRUE(ShowActive(&frm));
  frm.OpenTableFile(path);
  auto* box = Find<QLineEdit>(&frm, "Edit1");
  box->selectAll();
  QTest::keyClicks(box, QStringLiteral("<b>7"));
  QString shown;
  int width = 0;
  Qt::TextFormat format = Qt::RichText;
  ModalDriver<QMessageBox> driver([&](QMessageBox* message) {
    auto* label = message->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    shown = label->text();
    format = label->textFormat();
    width = message->width();
    QTest::keyClick(message, Qt::Key_Return);
  });
  ASSERT_TRUE(PressButtonKey(&frm, Find<QPushButton>(&frm, "Button5"), Qt::Key_G));  // "&Go!"
  EXPECT_TRUE(WaitFor([&] { return driver.Seen() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(shown, "'<b>7' is not a valid integer value");
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_GE(width, QFontMetrics(frm.font()).horizontalAdvance(QStringLiteral("VEKDemo")) * 2);

  // A reason under the message is plain text too.
  ModalDriver<QMessageBox> second([&](QMessageBox* message) {
    EXPECT_EQ(message->text(), "Open table failed!");
    EXPECT_EQ(message->informativeText(), "<i>x</i> & y");
    auto* label = message->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QTest::keyClick(message, Qt::Key_Return);
  });
  ShowMessage(QStringLiteral("Open table failed!"), QStringLiteral("<i>x</i> & y"));
  EXPECT_TRUE(second.Seen());
}

// The save dialog takes a file only in a folder that exists: a path typed
// into a missing folder is refused with a message and the dialog stays.
TEST(FileDialogTest, SaveDialogTakesOnlyAFileInAFolderThatExists) {
  DialogScript script;
  QTemporaryDir dir;
  std::unique_ptr<QFileDialog> dialog = MakeSaveDialog(nullptr);
  dialog->setDirectory(dir.path());
  bool stayedOpen = false;
  QTimer::singleShot(0, dialog.get(), [&] {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(dir.filePath(QStringLiteral("missing/t.vek")));
    QTest::keyClick(name, Qt::Key_Return);
    stayedOpen = dialog->isVisible();
    name->setText(dir.filePath(QStringLiteral("t.vek")));
    QTest::keyClick(name, Qt::Key_Return);
  });
  QTimer::singleShot(5000, dialog.get(), [&] { dialog->reject(); });
  ASSERT_EQ(dialog->exec(), QDialog::Accepted);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(script.Messages(), QStringList{"The folder does not exist:"});
  EXPECT_EQ(script.Details(), QStringList{dir.filePath(QStringLiteral("missing"))});
  EXPECT_EQ(dialog->selectedFiles(), QStringList{dir.filePath(QStringLiteral("t.vek"))});
}

TEST(FileDialogTest, OpenAndSaveDialogsOfferTableFiles) {
  struct Case {
    const char* label;
    std::unique_ptr<QFileDialog> dialog;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
  };
  Case cases[] = {{"open", MakeOpenDialog(nullptr), QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
                  {"save", MakeSaveDialog(nullptr), QFileDialog::AcceptSave, QFileDialog::AnyFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.dialog->nameFilters(), QStringList{"VEK table file(*.vek)"});
    EXPECT_EQ(c.dialog->defaultSuffix(), "vek");
    EXPECT_EQ(c.dialog->acceptMode(), c.accept);
    EXPECT_EQ(c.dialog->fileMode(), c.mode);
    EXPECT_FALSE(c.dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(c.dialog->testOption(QFileDialog::ReadOnly));
  }
}

TEST(DialogScriptTest, AnswersFileDialogsInOrderAndRecordsMessages) {
  DialogScript script;
  script.AnswerFile(QStringLiteral("/tmp/a.vek"));
  script.CancelFile();
  QString path;
  EXPECT_TRUE(ExecuteOpenDialog(nullptr, path));
  EXPECT_EQ(path, "/tmp/a.vek");
  EXPECT_FALSE(ExecuteSaveDialog(nullptr, path));
  EXPECT_EQ(script.UnexpectedFileDialogs(), 0);
  // With no answer queued a dialog counts as cancelled, and is noted.
  EXPECT_FALSE(ExecuteOpenDialog(nullptr, path));
  EXPECT_EQ(script.UnexpectedFileDialogs(), 1);
  ShowMessage(QStringLiteral("one"));
  ShowMessage(QStringLiteral("two"));
  EXPECT_EQ(script.TakeMessages(), (QStringList{"one", "two"}));
  EXPECT_TRUE(script.Messages().isEmpty());
}

// A window with one handler that fails in a given way.
class Failing : public QWidget {
 public:
  enum class How { Conversion, OutOfMemory, Other, Nothing };
  How how = How::Nothing;
  bool ranToEnd = false;
  void Button1Click() {
    ranToEnd = false;
    switch (how) {
      case How::Conversion: throw NotAnIntegerError("abc");
      case How::OutOfMemory: throw std::bad_alloc();
      case How::Other: throw std::runtime_error("engine gone");
      case How::Nothing: break;
    }
    ranToEnd = true;
  }
};

TEST(HandlerGuardTest, AFailingHandlerShowsItsMessageAndTheProgramGoesOn) {
  struct Case {
    const char* label;
    Failing::How how;
    const char* message;
  };
  const Case cases[] = {{"conversion", Failing::How::Conversion, "'abc' is not a valid integer value"},
                        {"out of memory", Failing::How::OutOfMemory, "Out of memory"},
                        {"other", Failing::How::Other, "engine gone"},
                        {"no failure", Failing::How::Nothing, nullptr}};
  DialogScript script;
  Failing window;
  auto* button = new QPushButton(QStringLiteral("&Go"), &window);
  ConnectHandler(button, &QPushButton::clicked, &window, &Failing::Button1Click);
  ASSERT_TRUE(ShowActive(&window));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    window.how = c.how;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(script.TakeMessages(), c.message ? QStringList{c.message} : QStringList{});
    EXPECT_EQ(window.ranToEnd, c.message == nullptr);
  }
}

TEST(UpdateGuardTest, RestoresRepaintingAlsoWhenAStepThrows) {
  QWidget widget;
  try {
    UpdateGuard guard(&widget);
    EXPECT_FALSE(widget.updatesEnabled());
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(widget.updatesEnabled());
  // Nested brackets: the outer one stays in force until it ends.
  {
    UpdateGuard outer(&widget);
    { UpdateGuard inner(&widget); }
    EXPECT_FALSE(widget.updatesEnabled());
  }
  EXPECT_TRUE(widget.updatesEnabled());
}

TEST(DecimalSeparatorTest, TakesTheLocaleSeparatorWhenItIsOneByte) {
  struct Case {
    const char* label;
    QLocale locale;
    char separator;
  };
  const Case cases[] = {{"C", QLocale::c(), '.'},
                        {"German", QLocale(QLocale::German, QLocale::Germany), ','},
                        {"English", QLocale(QLocale::English, QLocale::UnitedStates), '.'},
                        {"Arabic, a two-byte separator", QLocale(QLocale::Arabic, QLocale::Egypt), '.'}};
  for (const Case& c : cases) EXPECT_EQ(DecimalSeparatorOf(c.locale), c.separator) << c.label;
  EXPECT_GT(QLocale(QLocale::Arabic, QLocale::Egypt).decimalPoint().toUtf8().size(), 1)
      << "the Arabic case must use a separator of more than one byte";
}

TEST(TextTest, NamesAndStringsAreUtf8AndACharIsItsByteCode) {
  // Names: NUL-terminated, read at most to the end of their slot.
  char name[VEK_NAME_SIZE];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(NameText(name).size(), VEK_NAME_SIZE);
  std::strcpy(name, "N\xC3\xA4me");
  EXPECT_EQ(NameText(name), QStringLiteral("Näme"));

  struct Case {
    const char* label;
    TFieldKind kind;
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"UTF-8 string", fkString, QByteArray("\x03\x00\x00\x00Z\xC3\xB6", 7), QStringLiteral("Zö")},
      {"invalid UTF-8", fkString,
       QByteArray("\x02\x00\x00\x00\xFF"
                  "a",
                  6),
       QString(QChar(0xFFFD)) + "a"},
      {"char above 127", fkChar, QByteArray("\xE9", 1), QString(QChar(0xE9))},
      {"zero char shows as empty", fkChar, QByteArray("\x00", 1), QString()},
      {"number", fkLong, QByteArray("\xFF\xFF\xFF\xFF", 4), "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.kind, c.bytes.constData()), c.text) << c.label;
}

// What a value box holds, as the bytes the value rules read: UTF-8, but a
// char is the one byte of its character, and only a character that fits in
// a byte.
TEST(TextTest, TypedTextBecomesTheBytesTheValueRulesRead) {
  const struct {
    const char* label;
    TFieldKind kind;
    QString text;
    bool wholeText;
    std::optional<std::string> bytes;
  } cases[] = {
      {"char e acute", fkChar, QStringLiteral("\u00E9"), true, std::string("\xE9")},
      {"char, first of two typed", fkChar, QStringLiteral("\u00E9a"), false, std::string("\xE9")},
      {"char, two where one is wanted", fkChar, QStringLiteral("\u00E9a"), true, std::nullopt},
      {"char beyond a byte", fkChar, QStringLiteral("\u20AC"), false, std::nullopt},
      {"char none", fkChar, QString(), true, std::string()},
      {"string in UTF-8", fkString, QStringLiteral("\u00E9\u20AC"), true,
       std::string("\xC3\xA9\xE2\x82\xAC")},
      {"double as typed", fkDouble, QStringLiteral(" 2,5 "), true, std::string(" 2,5 ")},
  };
  for (const auto& c : cases) EXPECT_EQ(TypedBytes(c.kind, c.text, c.wholeText), c.bytes) << c.label;
}

}  // namespace
