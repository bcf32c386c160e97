#include "uMain.h"

#include <unistd.h>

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
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "Bytes.h"
#include "ChangeTable.h"
#include "Clipboard.h"
#include "CreateTable.h"
#include "DialogKit.h"
#include "Dialogs.h"
#include "Guard.h"
#include "ImportExport.h"
#include "RecentTables.h"
#include "RecordHeader.h"
#include "RecordList.h"
#include "TableDef.h"
#include "Text.h"
#include "ValueCodec.h"
#include "uAbout.h"
#include "uAddRec.h"
#include "uFilter.h"
#include "uFind.h"
#include "uIndex.h"
#include "uProgress.h"
#include "uVek.h"

namespace {

const QString kCaption = QStringLiteral("VEKDemo");
// Said when a command on the selected row finds that the rows on screen no
// longer stand for the records at their positions.
const QString kRowsOutOfDate = QStringLiteral(
    "The list had changed since the row was selected and has been read again. "
    "Select the record again.");
// Size of the window with its frame and title bar.
constexpr int kOuterWidth = 544;
constexpr int kOuterHeight = 375;
constexpr int kPageBarHeight = 38;
// Up to the right edge of "&Last page" and a margin as wide as the left one.
constexpr int kPageBarWidth = 392 + 75 + 8;

// Why a command that would write to a table opened only for reading is off.
const QString kReadOnlyTable = QStringLiteral("The table file could only be opened for reading: ");
const QString kCannotAdd = kReadOnlyTable + QStringLiteral("no record can be added.");
const QString kCannotDelete = kReadOnlyTable + QStringLiteral("no record can be deleted.");
const QString kCannotEdit = kReadOnlyTable + QStringLiteral("no record can be changed.");
const QString kCannotImport = kReadOnlyTable + QStringLiteral("no record can be imported.");
const QString kCannotPaste = kReadOnlyTable + QStringLiteral("no record can be pasted.");
const QString kCannotChange = kReadOnlyTable + QStringLiteral("its fields and indexes cannot be changed.");

// A page-bar button, disabled until a table is open.
QPushButton* MakePageButton(QWidget* parent, const char* name, const QString& caption, int x,
                            int width = 75) {
  return MakeButton(parent, name, caption, x, 6, false, width);
}

QAction* NameAction(QAction* action, const char* name) {
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(kCaption);
  resize(Scaled(this, kOuterWidth), Scaled(this, kOuterHeight));

  BuildMenu();
  BuildFilterMenuItems();
  BuildCsvMenuItems();
  BuildClipboardMenuItems();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ListView1 = new TRecordList(central);
  connect(ListView1, &QTableWidget::itemSelectionChanged, this,
          [this] { RunGuarded([this] { ListView1Click(); }); });
  connect(ListView1, &TRecordList::RowActivated, this,
          [this] { RunGuarded([this] { Editrecord1Click(); }); });
  connect(ListView1->Header(), &QHeaderView::sectionClicked, this,
          [this](int column) { RunGuarded([this, column] { ListView1ColumnClick(column); }); });
  connect(ListView1, &TRecordList::PageKeyPressed, this,
          [this](TRecordList::TPageStep step) { RunGuarded([this, step] { TurnPage(step); }); });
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
  statusBar()->hide();

  // The size and place the window had when it was last closed.
  const QByteArray geometry = QSettings().value(QStringLiteral("MainWindow/Geometry")).toByteArray();
  if (!geometry.isEmpty() && restoreGeometry(geometry)) OuterSizeFitted_ = true;
}

TFrmMain::~TFrmMain() {
  RunGuarded([this] { FormDestroy(); });
}

void TFrmMain::BuildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  NameAction(file->menuAction(), "File1");
  Createtable1 = NameAction(file->addAction(QStringLiteral("&Create table...")), "Createtable1");
  Changetable1 = NameAction(file->addAction(QStringLiteral("C&hange table...")), "Changetable1");
  Changetable1->setEnabled(false);
  file->setToolTipsVisible(true);
  Opentable1 = NameAction(file->addAction(QStringLiteral("&Open table...")), "Opentable1");
  RecentMenu_ = file->addMenu(QStringLiteral("Recen&t tables"));
  RecentMenu_->setObjectName(QStringLiteral("Recenttables1"));
  Recenttables1 = NameAction(RecentMenu_->menuAction(), "Recenttables1");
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
  N2 = NameAction(records->addSeparator(), "N2");
  Index1 = NameAction(records->addAction(QStringLiteral("&Index...")), "Index1");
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
  ConnectHandler(About1, &QAction::triggered, this, &TFrmMain::About1Click);
}

void TFrmMain::BuildPageBar() {
  Button1 = MakePageButton(Panel1, "Button1", QStringLiteral("F&irst page"), 8);
  Button2 = MakePageButton(Panel1, "Button2", QStringLiteral("&Prior page"), 88);
  Edit1 = new QLineEdit(QStringLiteral("1"), Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Place(Edit1, 200, 8, 57, 21);
  Edit1->setEnabled(false);
  Edit1->installEventFilter(this);
  Edit1->setAccessibleName(QStringLiteral("Page number"));
  Edit1->setAccessibleDescription(
      QStringLiteral("The page to show: type its number and press Enter (Ctrl+G)"));
  // Ctrl+G takes the keyboard to the page box from anywhere in the window.
  auto* toPageBox = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  toPageBox->setObjectName(QStringLiteral("PageBoxKey"));
  connect(toPageBox, &QShortcut::activated, this, [this] {
    if (!Edit1->isEnabled()) return;
    Edit1->setFocus(Qt::ShortcutFocusReason);
    Edit1->selectAll();
  });
  Button5 = MakePageButton(Panel1, "Button5", QStringLiteral("&Go!"), 256, 33);
  Button3 = MakePageButton(Panel1, "Button3", QStringLiteral("&Next page"), 312);
  Button4 = MakePageButton(Panel1, "Button4", QStringLiteral("&Last page"), 392);

  ConnectHandler(Button1, &QPushButton::clicked, this, &TFrmMain::Button1Click);
  ConnectHandler(Button2, &QPushButton::clicked, this, &TFrmMain::Button2Click);
  ConnectHandler(Button3, &QPushButton::clicked, this, &TFrmMain::Button3Click);
  ConnectHandler(Button4, &QPushButton::clicked, this, &TFrmMain::Button4Click);
  ConnectHandler(Button5, &QPushButton::clicked, this, &TFrmMain::Button5Click);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (keyEvent->key() == Qt::Key_Escape && keyEvent->modifiers() == Qt::NoModifier && Table_.IsFiltered()) {
      RunGuarded([this] { Clearfilter1Click(); });
      return true;
    }
  }
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    char key = 0;
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
      key = 13;
    else if (keyEvent->text().size() == 1 && keyEvent->text().front().unicode() < 0x80)
      key = static_cast<char>(keyEvent->text().front().unicode());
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
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() > 0 || frame.height() > 0) {
      OuterSizeFitted_ = true;
      resize(Scaled(this, kOuterWidth) - frame.width(), Scaled(this, kOuterHeight) - frame.height());
    }
  }
  return result;
}

QString TFrmMain::RecordsCaption() const {
  const QString caption =
      QStringLiteral("VEKDemo - %1 - %2 records").arg(TableFileName_, QString::number(Table_.RecordCount()));
  if (!Table_.IsFiltered()) return caption;
  return caption + QStringLiteral(" (filtered from %1)").arg(Table_.TableRecordCount());
}

int TFrmMain::SelectedRow() const { return ListView1->SelectedRow(); }

bool TFrmMain::RowCommandDone(TOpenTable::TRowResult result, const QString& failed) {
  switch (result) {
    case TOpenTable::TRowResult::Done: return true;
    case TOpenTable::TRowResult::Stale:
      ShowCurrentPageAgain();
      ShowMessage(kRowsOutOfDate);
      return false;
    case TOpenTable::TRowResult::Failed:
      ShowMessage(failed, QString::fromUtf8(Table_.Reason()));
      return false;
  }
  return false;
}

bool TFrmMain::RowCommandDone(bool done, const QString& failed) {
  return RowCommandDone(done ? TOpenTable::TRowResult::Done : TOpenTable::TRowResult::Failed, failed);
}

void TFrmMain::SetPageBox(int64_t page) { Edit1->setText(QString::number(page)); }

void TFrmMain::Createtable1Click() { CreateTable(this); }

namespace {

// The engine's progress, told to the progress dialog; 0 (stop) once the
// user cancelled.
uint8_t ReportChangeProgress(void* context, int64_t done, int64_t total) {
  auto* progress = static_cast<TProgress*>(context);
  progress->Total = total;
  progress->Records = done;
  return progress->Cancel.load() ? 0 : 1;
}

// The index of `indexes` named `name` (1-based), or 0 for none.
int32_t IndexNamed(const TIndexDefBlock& indexes, const QString& name) {
  if (name.isEmpty()) return 0;
  for (int k = 0; k < indexes.Count; ++k)
    if (QString::compare(NameText(indexes.Indexes[k].Name), name, Qt::CaseInsensitive) == 0) return k + 1;
  return 0;
}

}  // namespace

// "C&hange table...": the definition dialogs over the open table's
// definitions, then the summary; on OK the table is closed and the engine
// changes its file on a worker thread under the progress dialog (the window
// keeps painting; Cancel stops it). The table then opens again: in the same
// order if its index is still there, else in the order of adding, at page
// 1, with the filter on when the fields of its conditions are still there
// with their types. A change that fails or is cancelled leaves the file as it was: the
// table opens again as it was shown, and "Change table failed!" says why.
void TFrmMain::Changetable1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::optional<TTableChange> change =
      AskTableChange(this, Table_.FieldDefs(), Table_.IndexDefs(), Table_.TableRecordCount());
  if (!change) return;

  const std::string path = TablePath_;
  const int32_t index = Table_.CurIndex();
  const QString order = index > 0 ? NameText(Table_.IndexDefs().Indexes[index - 1].Name) : QString();
  const int32_t page = Table_.CurPage();
  const int64_t records = Table_.TableRecordCount();
  const QString name = TableFileName_;
  // The filter as it reads over the new fields, and as it was.
  TConditions carried, filter;
  const bool filtered = Table_.IsFiltered();
  const bool carry =
      filtered && Table_.Filter().CarriedTo(Table_.FieldDefs(), *change->Fields, change->Sources, carried);
  if (filtered) filter = Table_.Filter().Clone(Table_.FieldDefs());
  Closetable1Click();

  bool changed = false;
  std::string reason;
  RunWithProgress(this, QStringLiteral("Change table"), QStringLiteral("Changing %1").arg(name),
                  TProgressKind::Change, records, [&](TProgress& progress) {
                    changed = VEKAlter(path.c_str(), change->Fields.get(), change->Indexes.get(),
                                       change->Sources.data(), &ReportChangeProgress, &progress) != 0;
                    // The engine's reason is kept per thread: read it on this one.
                    if (!changed) reason = VEKLastError();
                  });

  OpenTableFile(path);
  if (!Table_.IsOpen()) return;  // "Open table failed!" was said
  if (!changed) {
    Table_.SetCurIndex(index);
    if (filtered) ApplyFilter(std::move(filter), index);
    ShowOrder();
    SetPageBox(page);
    ShowPage(page);
    ShowMessage(QStringLiteral("Change table failed!"), QString::fromUtf8(reason));
    return;
  }
  Table_.SetCurIndex(IndexNamed(Table_.IndexDefs(), order));
  if (carry) ApplyFilter(std::move(carried), Table_.CurIndex());
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
}

void TFrmMain::Opentable1Click() {
  QString path;
  if (!ExecuteOpenDialog(this, path)) return;
  OpenTableFile(path);
}

void TFrmMain::OpenTableFile(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  OpenTableFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TFrmMain::OpenTableFile(const std::string& path) {
  if (Table_.IsOpen()) Closetable1Click();
  TableFileName_ = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  TablePath_ = path;

  if (!Table_.Open(path)) {
    ShowMessage(QStringLiteral("Open table failed!"), QString::fromUtf8(Table_.Reason()));
    return;
  }
  Edit1->setEnabled(true);
  Closetable1->setEnabled(true);
  Records1->setEnabled(true);
  Button5->setEnabled(true);
  ShowWritable();

  ListView1->ShowTable(&Table_.FieldDefs(), &Table_.IndexDefs());
  TRecentTables::Add(path);
  ShowOrder();
  RefreshPage();
  ListView1->FitColumns();
}

void TFrmMain::Closetable1Click() {
  setWindowTitle(kCaption);
  // The list lets go of the definitions as the engine frees them.
  ListView1->ShowTable(nullptr, nullptr);
  Table_.Close();
  SetPageBox(Table_.CurPage());
  ShowOrder();

  Edit1->setEnabled(false);
  Closetable1->setEnabled(false);
  Records1->setEnabled(false);
  for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5}) button->setEnabled(false);
  ShowWritable();
}

void TFrmMain::ShowWritable() {
  const bool readOnly = Table_.IsReadOnly();
  const std::pair<QAction*, const QString*> writers[] = {{Addrecord1, &kCannotAdd},
                                                         {Deleterecord1, &kCannotDelete},
                                                         {Editrecord1, &kCannotEdit},
                                                         {Importrecords1, &kCannotImport},
                                                         {Changetable1, &kCannotChange}};
  for (const auto& [action, why] : writers) {
    action->setToolTip(readOnly ? *why : QString());
    action->setStatusTip(readOnly ? *why : QString());
  }
  Addrecord1->setEnabled(!readOnly);
  Importrecords1->setEnabled(!readOnly);
  Pasterecords1->setToolTip(readOnly ? kCannotPaste : QString());
  Pasterecords1->setStatusTip(readOnly ? kCannotPaste : QString());
  Changetable1->setEnabled(Table_.IsOpen() && !readOnly);
  EnableRowCommands();
  statusBar()->setVisible(readOnly);
}

void TFrmMain::EnableRowCommands() {
  const bool selected = !ListView1->SelectedRows().empty();
  const bool writable = !Table_.IsReadOnly();
  Deleterecord1->setEnabled(selected && writable);
  Editrecord1->setEnabled(SelectedRow() >= 0 && writable);
  Copyrecords1->setEnabled(selected);
  EnablePaste();
}

void TFrmMain::Exit1Click() { close(); }

void TFrmMain::About1Click() {
  TFrmAbout about(this);
  about.exec();
}

void TFrmMain::FormDestroy() {
  if (Table_.IsOpen()) Closetable1Click();
  QSettings().setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
}

void TFrmMain::RefreshPage() {
  if (!Table_.IsOpen()) return;
  const std::string text(TrimBlanksAndControls(Edit1->text().toStdString()));
  int32_t page = 0;
  if (!ReadInt32(text, page)) throw NotAnIntegerError(text);
  ShowPage(page);
}

void TFrmMain::ShowPage(int32_t page) {
  if (!Table_.IsOpen()) return;
  const int64_t count = Table_.RecordCount();
  if (count == 0 && page == 1) {
    ShowEmptyTable();
    return;
  }
  const TPageFacts facts = Table_.PageFacts(page);
  if (!facts.Valid) {
    if (page != 1) ShowMessage(QStringLiteral("No such page"));
    if (windowTitle() == kCaption) setWindowTitle(RecordsCaption());
    EnableRowCommands();
    return;
  }

  Button1->setEnabled(facts.HasPrior);
  Button2->setEnabled(facts.HasPrior);
  Button3->setEnabled(facts.HasNext);
  Button4->setEnabled(facts.HasNext);

  // Rows are read until the first read that fails, so that no row ever
  // shows the values left over from another record.
  int32_t shown = 0;
  const bool readOk = ListView1->ShowRows(
      static_cast<int>(facts.Last - facts.First + 1),
      [&](const TRecordList::TRowSink& row) { return Table_.ReadPage(page, row, shown); });
  EnableRowCommands();
  if (shown > 0 && Table_.IsFiltered())
    setWindowTitle(QStringLiteral("VEKDemo - %1 - %2~%3 of %4 (filtered from %5)")
                       .arg(TableFileName_, QString::number(facts.First),
                            QString::number(facts.First + shown - 1), QString::number(count),
                            QString::number(Table_.TableRecordCount())));
  else if (shown > 0)
    setWindowTitle(QStringLiteral("VEKDemo - %1 - %2~%3 of %4")
                       .arg(TableFileName_, QString::number(facts.First),
                            QString::number(facts.First + shown - 1), QString::number(count)));
  else
    setWindowTitle(RecordsCaption());
  if (!readOk) ShowMessage(QStringLiteral("Read record failed!"), QString::fromUtf8(Table_.Reason()));
}

// Page 1 of a table without records: no rows, no page to move to.
void TFrmMain::ShowEmptyTable() {
  Table_.ShowNoRows();
  for (QPushButton* button : {Button1, Button2, Button3, Button4}) button->setEnabled(false);
  ListView1->ClearRows();
  EnableRowCommands();
  setWindowTitle(RecordsCaption());
}

void TFrmMain::FollowOtherPrograms() {
  if (!Table_.IsOpen() || QApplication::activeModalWidget() != nullptr) return;
  if (Table_.FollowOthers() != 1) return;  // unchanged, or nothing to show for a failure each second
  // The selected records, by what their rows show.
  std::vector<QStringList> selected;
  for (const int row : ListView1->SelectedRows()) {
    QStringList texts;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
      const QTableWidgetItem* item = ListView1->item(row, column);
      texts << (item ? item->text() : QString());
    }
    selected.push_back(std::move(texts));
  }
  // The filter's records are read again, off this thread when that takes
  // a while; when that fails or is cancelled the whole table shows.
  if (Table_.IsFiltered() && !ApplyFilter(Table_.Filter().Clone(Table_.FieldDefs()), Table_.CurIndex())) {
    Table_.ClearFilter();
    ShowOrder();
  }
  ShowCurrentPageAgain();
  std::vector<int> rows;
  for (int row = 0; !selected.empty() && row < ListView1->rowCount(); ++row) {
    QStringList texts;
    for (int column = 0; column < ListView1->columnCount(); ++column) {
      const QTableWidgetItem* item = ListView1->item(row, column);
      texts << (item ? item->text() : QString());
    }
    const auto found = std::find(selected.begin(), selected.end(), texts);
    if (found == selected.end()) continue;
    rows.push_back(row);
    selected.erase(found);  // two rows alike: each selected one once
  }
  if (!rows.empty()) ListView1->SelectRows(rows);
}

void TFrmMain::ShowCurrentPageAgain() {
  const int64_t page =
      std::clamp<int64_t>(Table_.CurPage(), 1, std::max<int64_t>(LastPageOf(Table_.RecordCount()), 1));
  SetPageBox(page);
  ShowPage(static_cast<int32_t>(page));
}

void TFrmMain::Button1Click() {
  SetPageBox(1);
  RefreshPage();
}

void TFrmMain::Button2Click() {
  SetPageBox(int64_t{Table_.CurPage()} - 1);
  RefreshPage();
}

void TFrmMain::Button3Click() {
  SetPageBox(int64_t{Table_.CurPage()} + 1);
  RefreshPage();
}

void TFrmMain::Button4Click() {
  SetPageBox(LastPageOf(Table_.RecordCount()));
  RefreshPage();
}

void TFrmMain::Button5Click() { RefreshPage(); }

void TFrmMain::Edit1KeyPress(char& Key) {
  if (Key == 13) RefreshPage();
}

void TFrmMain::ListView1Click() { EnableRowCommands(); }

// "&Add record...": the dialog edits the entry buffers; on OK the record goes
// to the engine and the page named in the page box is shown again. A record
// the engine refuses is reported, and the typed values stay for another try.
void TFrmMain::Addrecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  if (!ExecuteAddRecord(this, Table_.FieldDefs(), Table_.FieldValues().Data())) return;
  if (!RowCommandDone(Table_.AddRecord(), QStringLiteral("Add record failed!"))) return;
  RefreshPage();
}

// "&Index...": on OK the chosen index orders the list, which shows the page
// named in the page box again, now in the new order.
void TFrmMain::Index1Click() {
  if (!Table_.IsOpen()) return;
  const std::optional<int32_t> chosen =
      ChooseIndex(this, Table_.FieldDefs(), Table_.IndexDefs(), Table_.CurIndex());
  if (!chosen) return;
  OrderBy(*chosen);
}

void TFrmMain::OrderBy(int32_t index) {
  if (Table_.IsFiltered()) {
    if (index == Table_.CurIndex() || !ApplyFilter(Table_.Filter().Clone(Table_.FieldDefs()), index)) return;
  } else {
    Table_.SetCurIndex(index);
  }
  ShowOrder();
  RefreshPage();
}

// "&Edit record...": the selected record in a dialog of its own buffers
// (the entry buffers of "&Add record..." stay as they are), read exactly;
// OK writes it and shows the page where the record now is, with its row
// selected. On a read-only table (a double click or Enter on a row) the
// status bar says why nothing opens, before anything could be typed.
void TFrmMain::Editrecord1Click() {
  if (!Table_.IsOpen()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  if (Table_.IsReadOnly()) {
    statusBar()->showMessage(kCannotEdit);
    return;
  }
  TValueBuffers values;
  if (!RowCommandDone(Table_.ReadRow(row, values), QStringLiteral("Read record failed!"))) return;
  if (!ExecuteEditRecord(this, Table_.FieldDefs(), values.Data())) return;
  std::optional<int32_t> position;
  if (!RowCommandDone(Table_.PutRow(row, values.Data(), position), QStringLiteral("Edit record failed!")))
    return;
  if (!position || !ShowPosition(*position)) ShowCurrentPageAgain();
}

bool TFrmMain::ShowPosition(int64_t position) {
  if (position < 1 || position > Table_.RecordCount()) return false;
  const auto [page, row] = PlaceOfPosition(position);
  SetPageBox(page);
  ShowPage(page);
  // False also when the page could not be read.
  return Table_.CurPage() == page && ListView1->SelectShownRow(row);
}

void TFrmMain::Find1Click() {
  if (!Table_.IsOpen()) return;
  if (Table_.RecordCount() == 0) {
    // No key or record number could be answered.
    ShowMessage(QStringLiteral("The table has no records to find."));
    return;
  }
  if (!ExecuteFind(this, {Table_.FieldDefs(), Table_.IndexDefs(), Table_.CurIndex(), Table_.RecordCount(),
                          Table_.FindValues(), Table_.FindNumber()}))
    return;
  ShowFound();
}

void TFrmMain::ShowFound() {
  if (!Table_.IsOpen()) return;
  int32_t position = 0;
  if (!RowCommandDone(Table_.Find(position), QStringLiteral("Find record failed!"))) return;
  const int64_t count = Table_.RecordCount();
  if (position > count) {
    // Every key is smaller: the last page, nothing selected.
    const int64_t last = std::max<int64_t>(LastPageOf(count), 1);
    SetPageBox(last);
    ShowPage(static_cast<int32_t>(last));
    ShowMessage(QStringLiteral("No record has this key or a greater one."));
    return;
  }
  if (ShowPosition(position)) ListView1->setFocus();
}

void TFrmMain::ListView1ColumnClick(int column) {
  if (!Table_.IsOpen()) return;
  const int32_t index = ListView1->IndexStartingWith(column);
  if (index == 0) return;
  OrderBy(index);
}

void TFrmMain::ShowOrder() {
  const QString order = ListView1->ShowOrder(Table_.IsOpen() ? Table_.CurIndex() : 0);
  Index1->setStatusTip(order);
  Index1->setToolTip(order);
  // While a filter is on, the header names its conditions too.
  const bool filtered = Table_.IsOpen() && Table_.IsFiltered();
  Clearfilter1->setEnabled(filtered);
  if (!filtered) {
    Clearfilter1->setStatusTip(QString());
    return;
  }
  const QString filter = FilterText();
  Clearfilter1->setStatusTip(filter);
  QHeaderView* header = ListView1->horizontalHeader();
  header->setToolTip(header->toolTip() + QStringLiteral("\n") + filter);
  for (int column = 0; column < ListView1->columnCount(); ++column)
    if (QTableWidgetItem* caption = ListView1->horizontalHeaderItem(column))
      caption->setToolTip(caption->toolTip() + QStringLiteral("\n") + filter);
}

QString TFrmMain::FilterText() const {
  QStringList parts;
  const TConditions& filter = Table_.Filter();
  const TFieldDefBlock& fields = Table_.FieldDefs();
  for (int32_t i = 0; i < filter.Count(); ++i) {
    const TViewCondition& c = filter.Data()[i];
    const TFieldKind kind = fields.Fields[c.Field - 1].Kind;
    QString part =
        NameText(fields.Fields[c.Field - 1].Name) + QLatin1Char(' ') + QString::fromUtf8(ViewOpText(c.Op));
    if (c.Value) {
      const QString value = ValueText(kind, c.Value);
      part += kind == fkString || kind == fkChar ? QStringLiteral(" \"%1\"").arg(value)
                                                 : QLatin1Char(' ') + value;
    }
    parts.append(part);
  }
  return QStringLiteral("Filtered: only the records where %1.").arg(parts.join(QStringLiteral(" and ")));
}

void TFrmMain::BuildFilterMenuItems() {
  QMenu* records = Records1->menu();
  Filter1 = NameAction(new QAction(QStringLiteral("Fil&ter..."), records), "Filter1");
  Filter1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  Clearfilter1 = NameAction(new QAction(QStringLiteral("C&lear filter"), records), "Clearfilter1");
  Clearfilter1->setEnabled(false);
  // After "&Find...", before the index chooser.
  records->insertAction(N2, Filter1);
  records->insertAction(N2, Clearfilter1);
  ConnectHandler(Filter1, &QAction::triggered, this, &TFrmMain::Filter1Click);
  ConnectHandler(Clearfilter1, &QAction::triggered, this, &TFrmMain::Clearfilter1Click);
}

void TFrmMain::Filter1Click() {
  if (!Table_.IsOpen()) return;
  std::optional<TConditions> conditions =
      ExecuteFilter(this, Table_.FieldDefs(), Table_.IsFiltered() ? &Table_.Filter() : nullptr);
  if (!conditions || !ApplyFilter(std::move(*conditions), Table_.CurIndex())) return;
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
}

void TFrmMain::Clearfilter1Click() {
  if (!Table_.IsOpen() || !Table_.IsFiltered()) return;
  Table_.ClearFilter();
  ShowOrder();
  SetPageBox(1);
  ShowPage(1);
}

bool TFrmMain::ApplyFilter(TConditions conditions, int32_t index) {
  // Shown only when the table must be read and that takes a while.
  constexpr int kShowProgressAfterMs = 300;
  bool opened = false, cancelled = false;
  RunWithProgress(
      this, QStringLiteral("Filter"), QStringLiteral("Filtering %1").arg(TableFileName_),
      TProgressKind::Change, Table_.TableRecordCount(),
      [&](TProgress& progress) {
        opened = Table_.OpenFilter(std::move(conditions), index, &ReportChangeProgress, &progress);
        cancelled = progress.Cancel.load();
      },
      kShowProgressAfterMs);
  if (!opened && !cancelled)
    ShowMessage(QStringLiteral("Filter failed!"), QString::fromUtf8(Table_.Reason()));
  return opened;
}

void TFrmMain::TurnPage(TRecordList::TPageStep step) {
  QPushButton* button = nullptr;
  switch (step) {
    case TRecordList::TPageStep::First: button = Button1; break;
    case TRecordList::TPageStep::Prior: button = Button2; break;
    case TRecordList::TPageStep::Next: button = Button3; break;
    case TRecordList::TPageStep::Last: button = Button4; break;
  }
  if (button && button->isEnabled()) button->click();
}

void TFrmMain::FillRecentMenu() {
  RecentMenu_->clear();
  const std::vector<std::string> paths = TRecentTables::List();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string path = paths[i];
    const QString name = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    // "&&": a path's own ampersands are not access keys.
    QAction* item = RecentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
        QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"))));
    item->setObjectName(QStringLiteral("Recenttable%1").arg(i + 1));
    connect(item, &QAction::triggered, this,
            [this, path] { RunGuarded([this, path] { OpenRecent(path); }); });
  }
  Recenttables1->setEnabled(!paths.empty());
}

// Opens as "&Open table..." does after its dialog. A file that is gone is
// dropped from the list once the failure has been shown.
void TFrmMain::OpenRecent(const std::string& path) {
  OpenTableFile(path);
  if (!Table_.IsOpen() && ::access(path.c_str(), F_OK) != 0) TRecentTables::Remove(path);
}

namespace {

// The local table file a drag carries, as bytes; empty when it carries
// something else.
std::string DroppedTable(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return std::string();
  const QUrl url = data->urls().front();
  if (!url.isLocalFile() || !url.toLocalFile().endsWith(QStringLiteral(".vek"), Qt::CaseInsensitive))
    return std::string();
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

void TFrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (QApplication::activeModalWidget()) return;
  if (!DroppedTable(event->mimeData()).empty() ||
      (Table_.IsOpen() && !Table_.IsReadOnly() && !DroppedCsv(event->mimeData()).isEmpty()))
    event->acceptProposedAction();
}

void TFrmMain::dropEvent(QDropEvent* event) {
  if (const QString csv = DroppedCsv(event->mimeData()); !csv.isEmpty()) {
    if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, csv] { RunGuarded([this, csv] { ImportCsvFile(csv); }); });
    return;
  }
  const std::string path = DroppedTable(event->mimeData());
  if (path.empty()) return;
  event->acceptProposedAction();
  // From the event loop: the drag source waits for the drop to end.
  QTimer::singleShot(0, this, [this, path] { RunGuarded([this, path] { OpenTableFile(path); }); });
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

void TFrmMain::Importrecords1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  QString path;
  if (!ExecuteImportDialog(this, path)) return;
  ImportCsvFile(path);
}

// On success the list shows the page named in the page box, and the caption
// the new record count; a failed or cancelled import changed nothing.
void TFrmMain::ImportCsvFile(const QString& path) {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  if (ImportRecords(this, Table_, path)) RefreshPage();
}

void TFrmMain::Exportrecords1Click() {
  if (!Table_.IsOpen()) return;
  QString path;
  if (!ExecuteCsvSaveDialog(this, path)) return;
  ExportRecords(this, Table_, path);
}

// Deletes the records of the selected rows, then shows the page named in
// the page box. One row is deleted at once; several only once the user
// said yes to "Delete N records?", in one batch of the engine: all of them
// or none. When the deletion emptied the page shown (its last records
// gone), that page no longer exists: the new last page is shown instead
// (page 1 of an empty table). Rows read under another order or record count
// than the table has now name no position: the page is read again first,
// and nothing is deleted until the user selects the records again.
void TFrmMain::Deleterecord1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  if (rows.size() == 1) {
    if (!RowCommandDone(Table_.DeleteRow(rows.front()), QStringLiteral("Delete record failed!"))) return;
  } else {
    // Rows that no longer stand for their records are read again before
    // any question is asked about them.
    for (int row : rows)
      if (!Table_.PositionOfRow(row)) {
        RowCommandDone(TOpenTable::TRowResult::Stale, QString());
        return;
      }
    if (!AskYesNo(QStringLiteral("Delete %1 records?").arg(rows.size()))) return;
    if (!RowCommandDone(Table_.DeleteRows(rows), QStringLiteral("Delete records failed!"))) return;
  }
  if (!Table_.PageFacts(Table_.CurPage()).Valid) {
    ShowCurrentPageAgain();
    return;
  }
  RefreshPage();
}

// "&Copy records" and "&Paste records" after a separator at the end of
// "&Records", enabled with it; Ctrl+C and Ctrl+V while the window has the
// focus (a text box keeps them for its own text).
void TFrmMain::BuildClipboardMenuItems() {
  QMenu* records = Records1->menu();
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
  ClipboardChanged();
}

void TFrmMain::ClipboardChanged() {
  ClipboardHoldsText_ = HoldsText(QGuiApplication::clipboard()->mimeData());
  EnablePaste();
}

void TFrmMain::EnablePaste() {
  Pasterecords1->setEnabled(Table_.IsOpen() && !Table_.IsReadOnly() && ClipboardHoldsText_);
}

// The records are read again through the engine, exactly, under the same
// guard as a delete: rows that no longer stand for their records copy
// nothing.
void TFrmMain::Copyrecords1Click() {
  if (!Table_.IsOpen()) return;
  const std::vector<int> rows = ListView1->SelectedRows();
  if (rows.empty()) return;
  std::vector<TValueBuffers> records(rows.size());
  std::vector<void* const*> values;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!RowCommandDone(Table_.ReadRow(rows[i], records[i]), QStringLiteral("Copy records failed!"))) return;
    values.push_back(records[i].Data());
  }
  QGuiApplication::clipboard()->setMimeData(RecordsMimeData(Table_.FieldDefs(), values).release());
}

// After a paste, the page with the first record pasted is shown, with the
// pasted records on it selected; a failed or cancelled paste changed
// nothing.
void TFrmMain::Pasterecords1Click() {
  if (!Table_.IsOpen() || Table_.IsReadOnly()) return;
  const std::string text = ClipboardText(QGuiApplication::clipboard()->mimeData());
  if (text.empty()) return;
  // Records pasted come last in the order of adding, after every record of
  // the table, filtered or not.
  const int64_t before = Table_.TableRecordCount();
  const std::optional<int64_t> pasted = PasteRecords(this, Table_, text);
  if (!pasted) return;
  const std::optional<int32_t> first = *pasted > 0 ? Table_.PositionOfAdded(before) : std::nullopt;
  if (!first || !ShowPosition(*first)) {
    RefreshPage();
    return;
  }
  const std::vector<int> rows = Table_.ShownRowsAddedSince(before);
  if (!rows.empty()) ListView1->SelectRows(rows);
  EnableRowCommands();
}
