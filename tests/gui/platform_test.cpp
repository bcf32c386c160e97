// The thin layer over Qt: message box, file dialogs and their test seam,
// the handler guard, the update guard, the decimal separator and the text of
// names and values.
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <cstring>
#include <stdexcept>

#include "Dialogs.h"
#include "Guard.h"
#include "GuiFixture.h"
#include "Locale.h"
#include "Text.h"
#include "UpdateGuard.h"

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
    QTest::keyClick(box, Qt::Key_Return);
  });
  ShowMessage(QStringLiteral("No such page"));
  EXPECT_TRUE(driver.Seen());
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

}  // namespace
