// Every window the program shows, looked at as a screen reader and a user
// with a large font see it: each control has an accessible name, no text is
// clipped at the default font or at 16 points, the layout grows with the
// font and not at all at the default one, and a dialog larger than the
// screen keeps its buttons in sight.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "ChangeTable.h"
#include "CsvFile.h"
#include "DialogKit.h"
#include "GuiFixture.h"
#include "OpenTable.h"
#include "uAbout.h"
#include "uAddRec.h"
#include "uFieldDef.h"
#include "uFind.h"
#include "uImport.h"
#include "uIndex.h"
#include "uIndexDef.h"
#include "uMain.h"
#include "uProgress.h"

namespace {

using namespace guitest;

// The application's font at another point size while it lives.
class AppFont {
 public:
  explicit AppFont(double points) : saved_(QApplication::font()) {
    if (points <= 0) return;
    QFont font = saved_;
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~AppFont() { QApplication::setFont(saved_); }
  AppFont(const AppFont&) = delete;
  AppFont& operator=(const AppFont&) = delete;

 private:
  QFont saved_;
};

// A table with a field of several types, an index of two keys, and a CSV
// file to import: what every window needs to be shown with content.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QSettings().clear();  // no window geometry kept from another test
    path_ = dir_.filePath(QStringLiteral("windows.vek"));
    std::string why;
    ASSERT_TRUE(MakeTable(path_, {{"Name", fkString}, {"Age", fkByte}, {"Member", fkBoolean}},
                          {{"ByNameAge", {1, 2}}}, {{"Ann", "30", "true"}, {"Bob", "41", "false"}}, &why))
        << why;
    csv_ = dir_.filePath(QStringLiteral("people.csv"));
    QFile csv(csv_);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Name,Age,Member\nCy,7,true\n");
    csv.close();
    std::string refused;
    ASSERT_TRUE(csvFile_.Open(QFile::encodeName(csv_).toStdString(), refused)) << refused;
    copy_ = dir_.filePath(QStringLiteral("shown.vek"));
    ASSERT_TRUE(QFile::copy(path_, copy_));
    ASSERT_TRUE(table_.Open(QFile::encodeName(path_).toStdString()));
  }

  struct Window {
    const char* label;
    std::function<std::unique_ptr<QWidget>()> make;
  };

  // Fails with the findings.
  static void ExpectNone(const Window&, const QStringList& findings, const char* what) {
    if (findings.isEmpty()) return;
    ADD_FAILURE() << what << ":\n  " << findings.join(QStringLiteral("\n  ")).toStdString();
  }

  // Every window of the program, made anew (so that it takes the font of
  // the moment).
  std::vector<Window> Windows() {
    const TFieldDefBlock& fields = table_.FieldDefs();
    const TIndexDefBlock& indexes = table_.IndexDefs();
    void** values = table_.FieldValues().Data();
    return {
        {"main window", [] { return std::unique_ptr<QWidget>(new TFrmMain); }},
        {"main window with a table",
         [this] {
           auto main = std::make_unique<TFrmMain>();
           main->OpenTableFile(copy_);
           return std::unique_ptr<QWidget>(std::move(main));
         }},
        {"Field definition",
         [] {
           auto dialog = std::make_unique<TFrmFieldDef>(nullptr);
           return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"Index definition",
         [] {
           auto dialog = std::make_unique<TFrmIndexDef>(nullptr);
           dialog->AddAvailableField(QStringLiteral("Name"));
           return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"Add record", [=] { return std::unique_ptr<QWidget>(new TFrmAddRec(nullptr, fields, values)); }},
        {"Edit record",
         [=] {
           return std::unique_ptr<QWidget>(
               new TFrmAddRec(nullptr, fields, values, TValueRule::Exact, QStringLiteral("Edit record")));
         }},
        {"Find by key",
         [=, this] {
           return std::unique_ptr<QWidget>(
               new TFrmFind(nullptr, {fields, indexes, 1, 2, table_.FindValues(), table_.FindNumber()}));
         }},
        {"Find a record number",
         [=, this] {
           return std::unique_ptr<QWidget>(
               new TFrmFind(nullptr, {fields, indexes, 0, 2, table_.FindValues(), table_.FindNumber()}));
         }},
        {"Index", [=] { return std::unique_ptr<QWidget>(new TFrmIndex(nullptr, fields, indexes, 0)); }},
        {"About", [] { return std::unique_ptr<QWidget>(new TFrmAbout(nullptr)); }},
        {"progress",
         [this] {
           return std::unique_ptr<QWidget>(new TFrmProgress(nullptr, QStringLiteral("Import records"), csv_,
                                                            TProgressKind::Import, 100, progress_));
         }},
        {"import preview",
         [=, this] {
           return std::unique_ptr<QWidget>(
               new TFrmImport(nullptr, fields, csvFile_, csv_, vekcsv::EncodingGuess{}));
         }},
        {"Change table",
         [] {
           return std::unique_ptr<QWidget>(new TFrmChangeTable(
               nullptr,
               {QStringLiteral("Field renamed: Age to Years"),
                QStringLiteral("Field retyped: Years from long(32-bit) integer to 64-bit integer"),
                QStringLiteral("The table is rebuilt: 3 records are converted to the new fields.")}));
         }},
        {"change progress",
         [this] {
           return std::unique_ptr<QWidget>(new TFrmProgress(nullptr, QStringLiteral("Change table"), csv_,
                                                            TProgressKind::Change, 100, progress_));
         }},
    };
  }

  DialogScript script_;
  QTemporaryDir dir_;
  QString path_;
  QString copy_;  // the main window's own table
  QString csv_;
  vekcsv::InputFile csvFile_;
  TOpenTable table_;
  TProgress progress_;
};

// The controls a screen reader must be able to name: everything a user
// acts on or reads a value from.
bool NeedsName(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::SpinBox:
    case QAccessible::ProgressBar:
    case QAccessible::StaticText: return true;
    default: return false;
  }
}

// The controls under `node` (visible ones only) that need a name and have
// none, as "objectName (role)".
void Unnamed(QAccessibleInterface* node, QStringList& found, int depth = 0) {
  if (!node || depth > 20) return;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child) continue;
    auto* widget = qobject_cast<QWidget*>(child->object());
    if (!widget || !widget->isVisible()) continue;  // an item of a list, or hidden
    // A pane that scrolls (its role is only "client") is named too.
    const bool pane = qobject_cast<QScrollArea*>(widget) != nullptr;
    if ((NeedsName(child->role()) || pane) && child->text(QAccessible::Name).trimmed().isEmpty())
      found.append(QStringLiteral("%1 (role %2)").arg(widget->objectName()).arg(child->role()));
    Unnamed(child, found, depth + 1);
  }
}

TEST_F(WindowsTest, EveryControlOfEveryWindowHasAnAccessibleName) {
  for (const Window& w : Windows()) {
    SCOPED_TRACE(w.label);
    std::unique_ptr<QWidget> window = w.make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QStringList found;
    Unnamed(QAccessible::queryAccessibleInterface(window.get()), found);
    ExpectNone(w, found, "controls without a name");
  }
}

// Controls whose caption is a glyph, a word without its object, a lone
// blank or a smiley tell a screen reader what they are; lists are named by
// their labels. The captions themselves stay as they are.
TEST_F(WindowsTest, ControlsAreNamedForWhatTheyActOn) {
  struct Case {
    std::size_t window;  // in Windows()
    const char* control;
    QString caption;  // shown, unchanged; empty: not a button
    QString name;
    QString description;  // empty: any
  };
  const Case cases[] = {
      {3, "Button7", "&<", "Add field to key", "Add the selected field to the key"},
      {3, "Button8", "&>", "Remove field from key", "Remove the selected key field from the key"},
      {3, "Button9", "u&p", "Move key field up", "Move the selected key field up"},
      {3, "Button10", "dow&n", "Move key field down", "Move the selected key field down"},
      {3, "Button11", "&clear", "Clear key", "Remove every field from the key"},
      {3, "Button5", "Move &down", "Move index down", "Move the selected index down"},
      {2, "Button4", "Move &up", "Move field up", "Move the selected field up"},
      {2, "Button7", "&Rename", "Rename field", "Give the field shown last the name typed below"},
      {3, "ListBox1", "", "Indexes", ""},
      {3, "ListBox2", "", "Index fields", ""},
      {3, "ListBox3", "", "Fields", ""},
      {2, "ListBox1", "", "Fields", ""},
      {2, "Memo1", "", "Define fields. You may have noticed that you needn't specify field len here", ""},
      {4, "Memo1", "", "Remember to set value for every field", ""},
      {4, "ListBox1", "", "Fields", ""},
      {8, "ListBox1", "", "Index Fields", ""},
      {8, "ComboBox1", "", "Index", "No index: the order the records were added"},
  };
  const std::vector<Window> windows = Windows();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(windows[c.window].label) + " " + c.control);
    std::unique_ptr<QWidget> window = windows[c.window].make();
    auto* control = window->findChild<QWidget*>(QString::fromLatin1(c.control));
    ASSERT_NE(control, nullptr);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      EXPECT_EQ(button->text(), c.caption);
    }
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), c.name);
    if (!c.description.isEmpty()) {
      EXPECT_EQ(read->text(QAccessible::Description), c.description);
    }
  }
  // The index chooser's blank entry is read as what it stands for, and the
  // entry shown stays a blank.
  std::unique_ptr<QWidget> chooser = windows[8].make();
  auto* choice = chooser->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
  ASSERT_EQ(choice->currentIndex(), 0);
  EXPECT_EQ(choice->currentText(), " ");
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(choice);
  EXPECT_EQ(read->text(QAccessible::Value), "No index: the order the records were added");
  EXPECT_EQ(read->role(), QAccessible::ComboBox);
}

// What a control's text needs, measured with the control's own font and
// style, against what it has.
void ExpectRoomForText(QWidget* widget, QStringList& clipped) {
  const QFontMetrics metrics(widget->font());
  const auto report = [&](const QString& what) {
    clipped.append(
        QStringLiteral("%1 %2: %3").arg(widget->metaObject()->className(), widget->objectName(), what));
  };
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text().isEmpty()) return;
    if (label->wordWrap()) {
      if (label->heightForWidth(label->width()) > label->height())
        report(QStringLiteral("needs %1 high, has %2")
                   .arg(label->heightForWidth(label->width()))
                   .arg(label->height()));
      return;
    }
    const QSize need = metrics.size(Qt::TextShowMnemonic, label->text());
    if (need.width() > label->contentsRect().width() || need.height() > label->contentsRect().height())
      report(QStringLiteral("needs %1x%2, has %3x%4")
                 .arg(need.width())
                 .arg(need.height())
                 .arg(label->contentsRect().width())
                 .arg(label->contentsRect().height()));
    return;
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QSize need = metrics.size(Qt::TextShowMnemonic, button->text());
    if (need.width() > room.width() || need.height() > room.height())
      report(QStringLiteral("needs %1x%2, has %3x%4")
                 .arg(need.width())
                 .arg(need.height())
                 .arg(room.width())
                 .arg(room.height()));
    return;
  }
  if (auto* box = qobject_cast<QLineEdit*>(widget)) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const QRect room = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    if (metrics.height() > room.height())
      report(QStringLiteral("text %1 high, room %2").arg(metrics.height()).arg(room.height()));
    return;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    if (widest > room.width() || metrics.height() > room.height())
      report(QStringLiteral("needs %1x%2, has %3x%4")
                 .arg(widest)
                 .arg(metrics.height())
                 .arg(room.width())
                 .arg(room.height()));
    return;
  }
}

// From the default font up to 16 points no label, button or box is smaller
// than its text needs, and every control lies inside its window.
TEST_F(WindowsTest, NoTextIsClippedFromTheDefaultFontUpTo16Points) {
  for (double points : {0.0, 12.0, 16.0}) {
    SCOPED_TRACE(points);
    AppFont font(points);
    for (const Window& w : Windows()) {
      SCOPED_TRACE(w.label);
      std::unique_ptr<QWidget> window = w.make();
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
      QStringList clipped;
      for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != window.get()) continue;
        ExpectRoomForText(widget, clipped);
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget) ||
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
          const QRect inWindow(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
          const QWidget* clip = widget->parentWidget();
          // Inside a pane that scrolls, the pane's content is the limit.
          const auto inPane = [](const QWidget* control) {
            return control->parentWidget() &&
                   qobject_cast<QScrollArea*>(control->parentWidget()->parentWidget());
          };
          while (clip && clip != window.get() && !inPane(clip)) clip = clip->parentWidget();
          const QRect limit = clip && clip != window.get()
                                  ? QRect(clip->mapTo(window.get(), QPoint(0, 0)), clip->size())
                                  : window->rect();
          if (!limit.contains(inWindow))
            clipped.append(QStringLiteral("%1 lies outside its window").arg(widget->objectName()));
        }
      }
      ExpectNone(w, clipped, "clipped controls");
    }
  }
}

// The layout grows with the font, all of it together, and not at all at the
// default font: a window's size and every control's place scale alike.
TEST_F(WindowsTest, LayoutsGrowWithTheFontAndKeepTheirSizeAtTheDefaultFont) {
  struct Sizes {
    QSize window;
    QRect button;
  };
  const auto measure = [&](const Window& w) {
    std::unique_ptr<QWidget> window = w.make();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("Button2"));
    return Sizes{window->size(), button ? button->geometry() : QRect()};
  };
  std::vector<Sizes> normal;
  for (const Window& w : Windows()) normal.push_back(measure(w));
  EXPECT_EQ(normal[2].window, QSize(418, 335)) << "Field definition";
  EXPECT_EQ(normal[3].window, QSize(450, 519)) << "Index definition";
  EXPECT_EQ(normal[9].window, QSize(343, 259)) << "About";

  AppFont font(16);
  std::size_t i = 0;
  for (const Window& w : Windows()) {
    SCOPED_TRACE(w.label);
    const Sizes large = measure(w);
    const Sizes& small = normal[i++];
    if (std::string(w.label).rfind("main window", 0) == 0) continue;  // sized by the window system too
    EXPECT_GT(large.window.width(), small.window.width() * 3 / 2);
    EXPECT_GT(large.window.height(), small.window.height() * 3 / 2);
    if (!small.button.isNull()) {
      EXPECT_GT(large.button.x(), small.button.x() * 3 / 2);
      EXPECT_GT(large.button.width(), small.button.width() * 3 / 2);
    }
  }
}

// A dialog larger than the screen (the index definition at 16 points on an
// 800-pixel screen) is fitted to it: its OK and Cancel buttons stay in
// sight and can be pressed, the rest scrolls.
TEST_F(WindowsTest, ADialogLargerThanTheScreenKeepsItsButtonsInSight) {
  AppFont font(16);
  TFrmIndexDef dialog(nullptr);
  dialog.AddAvailableField(QStringLiteral("Name"));
  const QSize designed = dialog.size();
  const QRect screen = dialog.screen()->availableGeometry();
  ASSERT_TRUE(designed.height() > screen.height() || designed.width() > screen.width())
      << "the dialog must be larger than the screen for this test";
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_LE(dialog.width(), screen.width());
  EXPECT_LE(dialog.height(), screen.height());
  for (const char* name : {"Button2", "Button3"}) {
    SCOPED_TRACE(name);
    auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->window(), &dialog);
    EXPECT_TRUE(dialog.rect().contains(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size())));
    EXPECT_TRUE(button->isVisible());
  }
  auto* pane = dialog.findChild<QScrollArea*>();
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->accessibleName().isEmpty());
  // The field list at the bottom is reached by scrolling, and the controls
  // keep their tab order and labels.
  auto* fields = dialog.findChild<QListWidget*>(QStringLiteral("ListBox3"));
  ASSERT_NE(fields, nullptr);
  pane->ensureWidgetVisible(fields);
  EXPECT_TRUE(pane->viewport()->rect().intersects(
      QRect(fields->mapTo(pane->viewport(), QPoint(0, 0)), fields->size())));
  QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
  // Cancel by its key closes it as always.
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
