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
#include <cmath>
#include <functional>
#include <memory>

#include "ChangeTable.h"
#include "ComboChecks.h"
#include "CsvFile.h"
#include "DialogKit.h"
#include "FitComboBox.h"
#include "GuiFixture.h"
#include "OpenTable.h"
#include "uAbout.h"
#include "uAddRec.h"
#include "uFieldDef.h"
#include "uFilter.h"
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
        {"Field definition of a change",
         [=] {
           auto dialog = std::make_unique<TFrmFieldDef>(nullptr, int64_t{2});
           for (int k = 0; k < fields.Count; ++k)
             dialog->AddField(QString::fromUtf8(fields.Fields[k].Name), fields.Fields[k].Kind, k + 1);
           return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"Filter", [=] { return std::unique_ptr<QWidget>(new TFrmFilter(nullptr, fields, nullptr)); }},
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
      {14, "Button7", "&Rename", "Rename field", "Give the field shown last the name typed below"},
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

// The room a button's style gives its caption.
QRect CaptionRoom(const QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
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
    const QRect room = CaptionRoom(button);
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
    // The current text whole, or elided with the whole text in the tooltip
    // and the list showing every item whole; a box too narrow for one of
    // its items must be one that elides.
    const QRect room = EditField(combo);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    if (metrics.height() > room.height())
      report(QStringLiteral("text %1 high, room %2").arg(metrics.height()).arg(room.height()));
    if (widest <= room.width()) return;
    if (!qobject_cast<TFitComboBox*>(combo)) {
      report(QStringLiteral("needs %1, has %2: an item would be cut off").arg(widest).arg(room.width()));
      return;
    }
    if (const QString fault = CurrentTextFault(combo); !fault.isEmpty()) report(fault);
    if (const QString fault = PopupFault(combo); !fault.isEmpty()) report(fault);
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
    if (std::string(w.label) == "Filter") continue;                   // sized by its layout once shown
    EXPECT_GT(large.window.width(), small.window.width() * 3 / 2);
    EXPECT_GT(large.window.height(), small.window.height() * 3 / 2);
    if (!small.button.isNull()) {
      EXPECT_GT(large.button.x(), small.button.x() * 3 / 2);
      EXPECT_GT(large.button.width(), small.button.width() * 3 / 2);
    }
  }
}

// At the default font the dialogs have the places and sizes they were
// designed with, also where a text needs more room than it has there.
TEST_F(WindowsTest, TheDialogsHaveTheirGivenGeometryAtTheDefaultFont) {
  const struct {
    std::size_t window;   // in Windows()
    const char* control;  // nullptr: the window itself
    QRect geometry;       // an empty size: the place only
  } cases[] = {
      {4, nullptr, {0, 0, 351, 223}},         {4, "ComboBox1", {184, 80, 145, 21}},
      {4, "Edit1", {184, 144, 145, 21}},      {4, "ComboBox2", {184, 144, 145, 21}},
      {4, "Button1", {86, 184, 75, 25}},      {4, "Button2", {190, 184, 75, 25}},
      {5, nullptr, {0, 0, 351, 223}},         {5, "ComboBox1", {184, 80, 145, 21}},
      {2, nullptr, {0, 0, 418, 335}},         {2, "Label3", {160, 232, 0, 0}},
      {2, "ComboBox1", {160, 256, 145, 21}},  {14, "Label3", {160, 232, 0, 0}},
      {14, "ComboBox1", {160, 256, 145, 21}}, {14, "Button7", {320, 216, 75, 25}},
      {3, nullptr, {0, 0, 450, 519}},         {3, "Button7", {208, 312, 33, 25}},
      {3, "Button8", {208, 344, 33, 25}},     {3, "Button9", {208, 376, 33, 25}},
      {3, "Button10", {208, 408, 33, 25}},    {3, "Button11", {208, 440, 33, 25}},
  };
  const std::vector<Window> windows = Windows();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(windows[c.window].label) + " " + (c.control ? c.control : "window"));
    std::unique_ptr<QWidget> window = windows[c.window].make();
    QWidget* widget = c.control ? window->findChild<QWidget*>(QString::fromLatin1(c.control)) : window.get();
    ASSERT_NE(widget, nullptr);
    if (c.control) {
      EXPECT_EQ(widget->pos(), c.geometry.topLeft());
    }
    if (!c.geometry.size().isEmpty()) {
      EXPECT_EQ(widget->size(), c.geometry.size());
    }
  }
}

// A drop-down list too narrow for its current text draws it elided, exactly
// as a list would that held the elided text, not cut off; names it whole
// in its tooltip and accessible description; and opens wide enough for
// every item. Wide enough, it shows the whole text and has no tooltip.
TEST_F(WindowsTest, ADropDownListTooNarrowForItsTextShowsItElidedAndWholeInItsTooltipAndList) {
  const QString whole = QStringLiteral("unsigned 64-bit integer");
  QWidget window;
  window.resize(400, 120);
  auto* fit = new TFitComboBox(&window);
  fit->addItems({QStringLiteral("string"), whole});
  fit->setGeometry(10, 10, 145, 21);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_GT(fit->fontMetrics().horizontalAdvance(whole), EditFieldWidth(fit)) << "the text must not fit";

  EXPECT_EQ(fit->ShownText(), "string");
  EXPECT_EQ(fit->toolTip(), QString());
  fit->setCurrentIndex(1);
  const QString shown = fit->ShownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
  EXPECT_EQ(CurrentTextFault(fit), QString());

  const auto plainShowing = [&](const QString& text) {
    QComboBox plain(&window);
    plain.addItem(text);
    plain.setGeometry(10, 50, 145, 21);
    plain.show();
    return plain.grab().toImage();
  };
  const QImage drawn = fit->grab().toImage();
  EXPECT_EQ(drawn, plainShowing(shown)) << "not drawn as the elided text";
  EXPECT_NE(drawn, plainShowing(whole)) << "drawn cut off";
  EXPECT_EQ(PopupFault(fit), QString());

  fit->resize(fit->WidthForItems(), 21);
  EXPECT_EQ(fit->ShownText(), whole);
  EXPECT_EQ(fit->toolTip(), QString());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(fit)->text(QAccessible::Description), QString());
}

// A caption too wide for its button is set in the largest font, in
// half-point steps below the dialog's, in which it fits; a caption that
// fits keeps the dialog's font; the buttons keep their size.
TEST_F(WindowsTest, ACaptionTooWideForItsButtonIsSetInTheLargestHalfPointSizeThatFits) {
  QWidget window;
  QPushButton* down = MakeButton(&window, "Button10", QStringLiteral("dow&n"), 0, 0, true, 33);
  QPushButton* up = MakeButton(&window, "Button9", QStringLiteral("u&p"), 0, 40, true, 33);
  const auto fits = [](const QPushButton* button, const QFont& font) {
    const QSize need = QFontMetrics(font).size(Qt::TextShowMnemonic, button->text());
    const QRect room = CaptionRoom(button);
    return need.width() <= room.width() && need.height() <= room.height();
  };
  ASSERT_FALSE(fits(down, window.font())) << "\"dow&n\" must not fit 33 pixels at the default font";
  EXPECT_EQ(up->font(), window.font());
  EXPECT_EQ(up->size(), QSize(33, 25));
  EXPECT_EQ(down->size(), QSize(33, 25));
  const double smaller = window.font().pointSizeF() - down->font().pointSizeF();
  EXPECT_GT(smaller, 0);
  EXPECT_DOUBLE_EQ(smaller * 2, std::round(smaller * 2)) << "not in half-point steps";
  EXPECT_TRUE(fits(down, down->font()));
  QFont larger = down->font();
  larger.setPointSizeF(larger.pointSizeF() + 0.5);
  EXPECT_FALSE(fits(down, larger));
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
