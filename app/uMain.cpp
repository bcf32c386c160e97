/*
 * Builds the main window, connects its widgets to their handlers and keeps the commands enabled or
 * disabled to match the table. Input arrives as signals, filtered keys and drops, and most of the
 * connected calls run inside RunGuarded or through ConnectHandler. Command states are worked out
 * from Table_, the list's selection and ClipboardHoldsText_: ShowWritable calls EnableRowCommands,
 * which calls EnablePaste, so a change at one level refreshes those below it. The menu builders
 * depend on each other's actions and must run in the constructor's order. The window's size and
 * place are read from the settings at the end of construction and written back by FormDestroy.
 */
#include "uMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

#include "Clipboard.h"
#include "DialogKit.h"
#include "Guard.h"
#include "RecordHeader.h"
#include "RecordList.h"
#include "uAbout.h"
#include "uMainTexts.h"

namespace {

// Size of the window with its frame and title bar.
constexpr int kOuterWidth = 544;
constexpr int kOuterHeight = 375;
constexpr int kPageBarHeight = 38;
// Up to the right edge of "&Last page" and a margin as wide as the left one.
constexpr int kPageBarWidth = 392 + 75 + 8;

// A page-bar button, disabled until a table is open.
QPushButton* MakePageButton(QWidget* parent, const char* name, const QString& caption, int x,
                            int width = 75) {
  return MakeButton(parent, name, caption, x, 6, false, width);
}

// Returns the action it was given, so that making, naming and storing an item fit in one
// expression.
QAction* NameAction(QAction* action, const char* name) {
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

// Builds from the menus inward, then the status bar, and restores the saved geometry last so that
// it overrides the default size set at the top. The widgets made here have Qt parents, which
// delete them with the window.
TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(kCaption);
  // This sets the client area to the outer size for now; event() takes the frame off once its size
  // is known.
  resize(Scaled(this, kOuterWidth), Scaled(this, kOuterHeight));

  // BuildMenu comes first because the next three builders add to Records1's menu, and the filter
  // items are placed by N2. BuildRowMenu comes last because it shares the actions the others made.
  BuildMenu();
  BuildFilterMenuItems();
  BuildCsvMenuItems();
  BuildClipboardMenuItems();
  BuildRowMenu();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ListView1 = new TRecordList(central);
  connect(ListView1, &QTableWidget::itemSelectionChanged, this,
          [this] { RunGuarded([this] { ListView1Click(); }); });
  // This path does not go through the action Editrecord1, so that action being disabled does not
  // hold it back, and Editrecord1Click cannot rely on it. The same goes for DeletePressed below.
  connect(ListView1, &TRecordList::RowActivated, this,
          [this] { RunGuarded([this] { Editrecord1Click(); }); });
  connect(ListView1->Header(), &QHeaderView::sectionClicked, this,
          [this](int column) { RunGuarded([this, column] { ListView1ColumnClick(column); }); });
  connect(ListView1, &TRecordList::PageKeyPressed, this,
          [this](TRecordList::TPageStep step) { RunGuarded([this, step] { TurnPage(step); }); });
  ConnectHandler(ListView1, &TRecordList::DeletePressed, this, &TFrmMain::DeleteKeyPressed);
  connect(ListView1, &TRecordList::CellMenuRequested, this, [this](int row, int column, QPoint at) {
    RunGuarded([this, row, column, at] { ShowCellMenu(row, column, at); });
  });
  // The stretch of 1 gives the list all the spare height; the page bar below keeps its fixed one.
  layout->addWidget(ListView1, 1);
  // Escape in the list turns a filter off (eventFilter).
  ListView1->installEventFilter(this);

  Panel1 = new QFrame(central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // An etched frame: a lowered outer and a raised inner bevel.
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel1->setFixedHeight(Scaled(this, kPageBarHeight));
  // However small the window was left, the page bar's controls stay whole.
  Panel1->setMinimumWidth(Scaled(this, kPageBarWidth));
  layout->addWidget(Panel1);
  BuildPageBar();

  setCentralWidget(central);
  setAcceptDrops(true);

  // Ticks once a second from construction on, whether or not a table is open, so
  // FollowOtherPrograms is called without a table too.
  auto* follow = new QTimer(this);
  follow->setObjectName(QStringLiteral("FollowTimer"));
  follow->setInterval(1000);
  connect(follow, &QTimer::timeout, this, [this] { FollowOtherPrograms(); });
  follow->start();

  // Shown only while the open table is read-only, so that the window is
  // otherwise laid out as always.
  ReadOnlyLabel_ = new QLabel(QStringLiteral("Read-only"), statusBar());
  ReadOnlyLabel_->setObjectName(QStringLiteral("ReadOnlyLabel"));
  ReadOnlyLabel_->setToolTip(kReadOnlyTable + QStringLiteral("records can be read, found and exported, "
                                                             "but not added, changed, deleted or imported."));
  ReadOnlyLabel_->setAccessibleDescription(ReadOnlyLabel_->toolTip());
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addPermanentWidget(ReadOnlyLabel_);
  // The first statusBar() call above created the bar. It starts hidden, and from here on
  // ShowStatusBar decides whether it is seen.
  statusBar()->hide();
  // A message of the window's ends when its time is up or another text
  // (a menu item's status tip) takes its place and goes.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
    // A text that is not empty means that something is still on show. An empty one ends the
    // message, and the bar then stays only if the table is read-only.
    if (!message.isEmpty()) return;
    StatusShown_ = false;
    ShowStatusBar();
  });

  // The size and place the window had when it was last closed.
  const QByteArray geometry = QSettings().value(QStringLiteral("MainWindow/Geometry")).toByteArray();
  // With nothing saved, or with data that restoreGeometry rejects, the default size stands and
  // event() still fits it to the frame. After a successful restore the flag keeps event() from
  // replacing the user's size with the default.
  if (!geometry.isEmpty() && restoreGeometry(geometry)) OuterSizeFitted_ = true;
}

// The work is done here while the child widgets still exist. It is guarded because an exception
// that left a destructor would end the program. In main the window is declared after the
// QApplication, so it is destroyed before it.
TFrmMain::~TFrmMain() {
  RunGuarded([this] { FormDestroy(); });
}

// Creates File, Records and Help in the state for no open table, then connects the items. The
// actions are stored in members because the other builders and the enabling methods work on them
// later.
void TFrmMain::BuildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  NameAction(file->menuAction(), "File1");
  Createtable1 = NameAction(file->addAction(QStringLiteral("&Create table...")), "Createtable1");
  Changetable1 = NameAction(file->addAction(QStringLiteral("C&hange table...")), "Changetable1");
  Changetable1->setEnabled(false);
  // A QMenu shows no tool tips by default; without this the reason that ShowWritable puts on
  // "C&hange table..." would not appear in the menu.
  file->setToolTipsVisible(true);
  Opentable1 = NameAction(file->addAction(QStringLiteral("&Open table...")), "Opentable1");
  RecentMenu_ = file->addMenu(QStringLiteral("Recen&t tables"));
  RecentMenu_->setObjectName(QStringLiteral("Recenttables1"));
  Recenttables1 = NameAction(RecentMenu_->menuAction(), "Recenttables1");
  // The list is filled again when the submenu itself opens, so one visit to File can run
  // FillRecentMenu twice.
  connect(RecentMenu_, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { FillRecentMenu(); }); });
  // Filled before the File menu shows, so that an empty list is disabled.
  connect(file, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { FillRecentMenu(); }); });
  Closetable1 = NameAction(file->addAction(QStringLiteral("C&lose table")), "Closetable1");
  N1 = NameAction(file->addSeparator(), "N1");
  Exit1 = NameAction(file->addAction(QStringLiteral("E&xit")), "Exit1");
  Closetable1->setEnabled(false);

  QMenu* records = menuBar()->addMenu(QStringLiteral("&Records"));
  records->setObjectName(QStringLiteral("Records1"));
  Records1 = NameAction(records->menuAction(), "Records1");
  Addrecord1 = NameAction(records->addAction(QStringLiteral("&Add record...")), "Addrecord1");
  Deleterecord1 = NameAction(records->addAction(QStringLiteral("&Delete record")), "Deleterecord1");
  Editrecord1 = NameAction(records->addAction(QStringLiteral("&Edit record...")), "Editrecord1");
  Editrecord1->setEnabled(false);
  Find1 = NameAction(records->addAction(QStringLiteral("&Find...")), "Find1");
  Find1->setShortcut(QKeySequence::Find);
  Gotothelastaddedrecord1 = NameAction(records->addAction(QStringLiteral("&Go to the last added record")),
                                       "Gotothelastaddedrecord1");
  Gotothelastaddedrecord1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  Gotothelastaddedrecord1->setEnabled(false);
  N2 = NameAction(records->addSeparator(), "N2");
  Index1 = NameAction(records->addAction(QStringLiteral("&Index...")), "Index1");
  // Disabling the menu's own action shuts off the whole menu, while the items inside keep their
  // own enabled states for when it is turned on again.
  Records1->setEnabled(false);
  records->setToolTipsVisible(true);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  NameAction(help->menuAction(), "Help1");
  About1 = NameAction(help->addAction(QStringLiteral("&About...")), "About1");

  ConnectHandler(Createtable1, &QAction::triggered, this, &TFrmMain::Createtable1Click);
  ConnectHandler(Changetable1, &QAction::triggered, this, &TFrmMain::Changetable1Click);
  ConnectHandler(Opentable1, &QAction::triggered, this, &TFrmMain::Opentable1Click);
  ConnectHandler(Closetable1, &QAction::triggered, this, &TFrmMain::Closetable1Click);
  ConnectHandler(Exit1, &QAction::triggered, this, &TFrmMain::Exit1Click);
  ConnectHandler(Addrecord1, &QAction::triggered, this, &TFrmMain::Addrecord1Click);
  ConnectHandler(Deleterecord1, &QAction::triggered, this, &TFrmMain::Deleterecord1Click);
  ConnectHandler(Index1, &QAction::triggered, this, &TFrmMain::Index1Click);
  ConnectHandler(Find1, &QAction::triggered, this, &TFrmMain::Find1Click);
  ConnectHandler(Editrecord1, &QAction::triggered, this, &TFrmMain::Editrecord1Click);
  ConnectHandler(Gotothelastaddedrecord1, &QAction::triggered, this, &TFrmMain::Gotothelastaddedrecord1Click);
  ConnectHandler(About1, &QAction::triggered, this, &TFrmMain::About1Click);
}

void TFrmMain::BuildPageBar() {
  Button1 = MakePageButton(Panel1, "Button1", QStringLiteral("F&irst page"), 8);
  Button2 = MakePageButton(Panel1, "Button2", QStringLiteral("&Prior page"), 88);
  Edit1 = new QLineEdit(QStringLiteral("1"), Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Place(Edit1, 200, 8, 57, 21);
  Edit1->setEnabled(false);
  // Lets eventFilter see each key before the box does and pass it to Edit1KeyPress.
  Edit1->installEventFilter(this);
  Edit1->setAccessibleName(QStringLiteral("Page number"));
  Edit1->setAccessibleDescription(
      QStringLiteral("The page to show: type its number and press Enter (Ctrl+G)"));
  // Ctrl+G takes the keyboard to the page box from anywhere in the window.
  auto* toPageBox = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  toPageBox->setObjectName(QStringLiteral("PageBoxKey"));
  connect(toPageBox, &QShortcut::activated, this, [this] {
    // The shortcut works across the whole window, also while the box is disabled; then it does
    // nothing.
    if (!Edit1->isEnabled()) return;
    Edit1->setFocus(Qt::ShortcutFocusReason);
    Edit1->selectAll();
  });
  Button5 = MakePageButton(Panel1, "Button5", QStringLiteral("&Go!"), 256, 33);
  Button3 = MakePageButton(Panel1, "Button3", QStringLiteral("&Next page"), 312);
  // This is the rightmost control: 392 + 75 = 467, and the margin of 8 makes the 475 of
  // kPageBarWidth. Moving or widening it means changing that constant too, or a narrow window cuts
  // it off.
  Button4 = MakePageButton(Panel1, "Button4", QStringLiteral("&Last page"), 392);

  ConnectHandler(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);
  ConnectHandler(Button2, &QPushButton::clicked, this, &TFrmMain::Button2Click);
  ConnectHandler(Button3, &QPushButton::clicked, this, &TFrmMain::Button3Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TFrmMain::Button4Click);
  ConnectHandler(Button5, &QPushButton::clicked, this, &TFrmMain::Button5Click);
}

// Serves both the record list and the page box, told apart by watched. Returning true swallows the
// key; returning false lets the widget handle it as usual.
bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Escape is taken only when it has work to do: without a filter, or with a modifier held, it
    // goes on to the base class.
    if (keyEvent->key() == Qt::Key_Escape && keyEvent->modifiers() == Qt::NoModifier && Table_.IsFiltered()) {
      RunGuarded([this] { Clearfilter1Click(); });
      return true;
    }
  }
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Zero means there is nothing to report. Return and the keypad's Enter both become 13, and "7"
    // becomes 55. An arrow key has no text and "é" (0xE9) lies beyond ASCII, so both stay 0 and
    // Edit1KeyPress is not called.
    char key = 0;
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
      key = 13;
    else if (keyEvent->text().size() == 1 && keyEvent->text().front().unicode() < 0x80)
      key = static_cast<char>(keyEvent->text().front().unicode());
    // The handler runs before the box has taken the key, so the text it finds in Edit1 does not
    // yet include this character.
    if (key != 0) RunGuarded([&] { Edit1KeyPress(key); });
    return false;  // the key goes on to the page box unchanged
  }
  return QMainWindow::eventFilter(watched, event);
}

// The size given is the outer size, frame and title bar included. The frame
// is known only once a window manager has framed the window; the client area
// then shrinks by it, once.
bool TFrmMain::event(QEvent* event) {
  const bool result = QMainWindow::event(event);
  if (!OuterSizeFitted_ && isVisible() &&
      (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // Until the window is framed both sizes are equal and the difference is zero; the flag then
    // stays unset and the next show, move or resize tries again.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() > 0 || frame.height() > 0) {
      // Set before the resize, because resizing sends another Resize event through this method,
      // which would otherwise fit the window again.
      OuterSizeFitted_ = true;
      // For example, with sizes unscaled, a frame adding 2 to the width and 30 to the height gives
      // a client area of 544 - 2 = 542 by 375 - 30 = 345.
      resize(Scaled(this, kOuterWidth) - frame.width(), Scaled(this, kOuterHeight) - frame.height());
    }
  }
  return result;
}

// Needs Records1 and N2 from BuildMenu. The menu given to each new QAction is only its owner; the
// item appears in it through insertAction.
void TFrmMain::BuildFilterMenuItems() {
  QMenu* records = Records1->menu();
  Filter1 = NameAction(new QAction(QStringLiteral("Fil&ter..."), records), "Filter1");
  Filter1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  Clearfilter1 = NameAction(new QAction(QStringLiteral("C&lear filter"), records), "Clearfilter1");
  Clearfilter1->setEnabled(false);
  // After "&Find...", before the index chooser.
  records->insertAction(N2, Filter1);
  // Each insertion lands directly before N2, so the item inserted second stands below the first.
  records->insertAction(N2, Clearfilter1);
  ConnectHandler(Filter1, &QAction::triggered, this, &TFrmMain::Filter1Click);
  ConnectHandler(Clearfilter1, &QAction::triggered, this, &TFrmMain::Clearfilter1Click);
}

// "I&mport records..." and "E&xport records..." after a separator at the end
// of "&Records", enabled with it.
void TFrmMain::BuildCsvMenuItems() {
  QMenu* records = Records1->menu();
  N3 = NameAction(records->addSeparator(), "N3");
  Importrecords1 = NameAction(records->addAction(QStringLiteral("I&mport records...")), "Importrecords1");
  Exportrecords1 = NameAction(records->addAction(QStringLiteral("E&xport records...")), "Exportrecords1");
  ConnectHandler(Importrecords1, &QAction::triggered, this, &TFrmMain::Importrecords1Click);
  ConnectHandler(Exportrecords1, &QAction::triggered, this, &TFrmMain::Exportrecords1Click);
}

// "&Copy records" and "&Paste records" after a separator at the end of
// "&Records", enabled with it; Ctrl+C and Ctrl+V while the window has the
// focus (a text box keeps them for its own text).
void TFrmMain::BuildClipboardMenuItems() {
  QMenu* records = Records1->menu();
  // Separators and items are appended, so the order of the builder calls in the constructor is the
  // order in the menu: these stand below import and export.
  N4 = NameAction(records->addSeparator(), "N4");
  Copyrecords1 = NameAction(records->addAction(QStringLiteral("&Copy records")), "Copyrecords1");
  Copyrecords1->setShortcut(QKeySequence::Copy);
  Copyrecords1->setEnabled(false);
  Pasterecords1 = NameAction(records->addAction(QStringLiteral("&Paste records")), "Pasterecords1");
  Pasterecords1->setShortcut(QKeySequence::Paste);
  Pasterecords1->setEnabled(false);
  ConnectHandler(Copyrecords1, &QAction::triggered, this, &TFrmMain::Copyrecords1Click);
  ConnectHandler(Pasterecords1, &QAction::triggered, this, &TFrmMain::Pasterecords1Click);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { RunGuarded([this] { ClipboardChanged(); }); });
  // dataChanged reports only later changes, so text already on the clipboard is looked for once
  // here. Pasterecords1 must exist by now, as EnablePaste sets its state.
  ClipboardChanged();
}

// The menu of a cell of the record list: the row commands of "&Records"
// themselves (so each is enabled exactly when it is there), then
// "&Filter by this value".
void TFrmMain::BuildRowMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->setToolTipsVisible(true);
  PopupMenu1->setAccessibleName(QStringLiteral("Record commands"));
  // A QMenu does not take ownership of an existing action: these four still belong to the Records
  // menu, and one setEnabled call changes both places.
  PopupMenu1->addAction(Editrecord1);
  PopupMenu1->addAction(Deleterecord1);
  PopupMenu1->addAction(Copyrecords1);
  PopupMenu1->addAction(Pasterecords1);
  N5 = NameAction(PopupMenu1->addSeparator(), "N5");
  Filterbythisvalue1 =
      NameAction(PopupMenu1->addAction(QStringLiteral("&Filter by this value")), "Filterbythisvalue1");
  Filterbythisvalue1->setStatusTip(QStringLiteral("Shows only the records with this value in this field"));
  ConnectHandler(Filterbythisvalue1, &QAction::triggered, this, &TFrmMain::Filterbythisvalue1Click);
}

// Shows a message for 15 seconds. When it runs out, the bar sends an empty messageChanged, and the
// constructor's handler clears StatusShown_ and hides the bar again unless the table is read-only.
void TFrmMain::ShowStatus(const QString& message) {
  // Must be set before ShowStatusBar, which reads it; otherwise the bar could stay hidden with the
  // message in it.
  StatusShown_ = true;
  ShowStatusBar();
  constexpr int kStatusShownMs = 15000;
  statusBar()->showMessage(message, kStatusShownMs);
}

// The bar has two independent reasons to be visible, and it goes only when neither holds.
void TFrmMain::ShowStatusBar() { statusBar()->setVisible(StatusShown_ || Table_.IsReadOnly()); }

// The answer is kept in a member, so that EnablePaste can run at each change of the row commands
// without asking the clipboard again.
void TFrmMain::ClipboardChanged() {
  ClipboardHoldsText_ = HoldsText(QGuiApplication::clipboard()->mimeData());
  EnablePaste();
}

void TFrmMain::EnablePaste() {
  // All three conditions change at different times, so whatever changes one of them has to lead
  // back here.
  Pasterecords1->setEnabled(Table_.IsOpen() && !Table_.IsReadOnly() && ClipboardHoldsText_);
}

// Brings the commands that write, their explanations and the status bar in line with the present
// table. It has to run after Table_ has changed, since it reads the new state from there.
void TFrmMain::ShowWritable() {
  const bool readOnly = Table_.IsReadOnly();
  const std::pair<QAction*, const QString*> writers[] = {{Addrecord1, &kCannotAdd},
                                                         {Deleterecord1, &kCannotDelete},
                                                         {Editrecord1, &kCannotEdit},
                                                         {Importrecords1, &kCannotImport},
                                                         {Changetable1, &kCannotChange}};
  for (const auto& [action, why] : writers) {
    // An empty text removes the explanation; QAction then falls back to the item's own caption as
    // its tool tip.
    action->setToolTip(readOnly ? *why : QString());
    action->setStatusTip(readOnly ? *why : QString());
  }
  // No test for an open table is needed for these two: they sit in the Records menu, which is
  // disabled as a whole through Records1.
  Addrecord1->setEnabled(!readOnly);
  Importrecords1->setEnabled(!readOnly);
  Pasterecords1->setToolTip(readOnly ? kCannotPaste : QString());
  Pasterecords1->setStatusTip(readOnly ? kCannotPaste : QString());
  // This item is in the File menu, which stays enabled without a table, so it has to test for one
  // itself.
  Changetable1->setEnabled(Table_.IsOpen() && !readOnly);
  EnableRowCommands();
  // Another table, or none: what was said of the last one goes.
  statusBar()->clearMessage();
  // clearMessage sends messageChanged only if a message was showing, so the flag is reset here as
  // well. ShowStatusBar must run in either case, because the new table may differ in being
  // read-only.
  StatusShown_ = false;
  ShowStatusBar();
}

// Copying needs only a selection, deleting also a writable table. Editing goes by SelectedRow()
// instead, as it works on one row while the others take several.
void TFrmMain::EnableRowCommands() {
  const bool selected = !ListView1->SelectedRows().empty();
  const bool writable = !Table_.IsReadOnly();
  Deleterecord1->setEnabled(selected && writable);
  Editrecord1->setEnabled(SelectedRow() >= 0 && writable);
  Copyrecords1->setEnabled(selected);
  EnablePaste();
  // IsOpen is tested first, so a closed table is never asked for its last added record.
  Gotothelastaddedrecord1->setEnabled(Table_.IsOpen() && Table_.PositionOfLastAdded().has_value());
}

// Closes only the window. When the last window has closed, Qt ends the event loop, main returns,
// and the window's destructor closes the table and saves the geometry.
void TFrmMain::Exit1Click() { close(); }

void TFrmMain::About1Click() {
  TFrmAbout about(this);
  // exec runs an event loop of its own until the box closes, so timers go on firing meanwhile.
  // Opening the command line's file and accepting new drags wait on activeModalWidget for that
  // reason.
  about.exec();
}

void TFrmMain::FormDestroy() {
  if (Table_.IsOpen()) Closetable1Click();
  // QSettings() finds its file by the organisation and application names, so SetUpApplication must
  // run before the window is made, as it does in main. The constructor reads the same key.
  QSettings().setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
}

namespace {

// The local table file a drag carries, as bytes; empty when it carries
// something else.
std::string DroppedTable(const QMimeData* data) {
  // Exactly one URL counts: two table files dragged together give an empty result, and the drag is
  // not taken.
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::string();
  const QUrl url = data->urls().front();
  // The ending is compared without regard to case, so "A.VEK" passes; a web address fails even if
  // it ends in .vek.
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".vek"), Qt::CaseInsensitive))
    return std::string();
  // The engine takes paths as bytes, so the name is turned back into the file system's encoding.
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

// The local CSV file a drag carries; empty when it carries something else.
QString DroppedCsv(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return QString();
  const QUrl url = data->urls().front();
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    return QString();
  return url.toLocalFile();
}

}  // namespace

// Qt delivers a drop only if the drag was accepted, so this decides what the window takes at all.
void TFrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (QApplication::activeModalWidget()) return;
  // A table file is welcome at any time, as it can be opened whatever is open now; a CSV file
  // needs an open, writable table to go into.
  if (!DroppedTable(event->mimeData()).empty() ||
      (Table_.IsOpen() && !Table_.IsReadOnly() && !DroppedCsv(event->mimeData()).isEmpty()))
    event->acceptProposedAction();
}

void TFrmMain::dropEvent(QDropEvent* event) {
  if (const QString csv = DroppedCsv(event->mimeData()); !csv.isEmpty()) {
    // Tested again because the drag was accepted earlier, and the table may have been closed or
    // changed before the drop.
    if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
    event->acceptProposedAction();
    // The path is captured by value because csv is gone by the time the import runs. With this
    // window as the timer's context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, csv] { RunGuarded([this, csv] { ImportCsvFile(csv); }); });
    return;
  }
  const std::string path = DroppedTable(event->mimeData());
  if (path.empty()) return;
  event->acceptProposedAction();
  // From the event loop: the drag source waits for the drop to end.
  QTimer::singleShot(0, this, [this, path] { RunGuarded([this, path] { OpenTableFile(path); }); });
}
