// uMain: the main window, the one open table and its record pages. The
// window owns the open table (TOpenTable) and runs every command of its menu
// and page bar; the dialogs get what they need as arguments.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "OpenTable.h"
#include "RecordList.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
struct TProgress;

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  // The open table: CurTable, FieldValues, CurIndex, CurPage and the rows on
  // screen.
  TOpenTable& Table() { return Table_; }
  const TOpenTable& Table() const { return Table_; }

  // Shows the page named in the page box, in the order of CurIndex. Throws
  // ConversionError when the page box does not hold an integer (the handler
  // guard shows its message).
  void RefreshPage();

  // Opens the table file at path as "&Open table..." does once the user has
  // chosen it: closes the open table, opens this one and shows its first
  // page; "Open table failed!" and no table open when the engine refuses it.
  // The captions name the path as given.
  void OpenTableFile(const QString& path);
  // The same for a path given as bytes (the command line's): the engine gets
  // them unchanged, the captions show them as well as they can be shown.
  void OpenTableFile(const std::string& path);

 public slots:
  void Createtable1Click();
  // "C&hange table...": the open table's fields and indexes changed in
  // place, its records converted, all or none.
  void Changetable1Click();
  void Opentable1Click();
  void Closetable1Click();
  void Exit1Click();
  void Addrecord1Click();
  void Deleterecord1Click();
  void Index1Click();
  // "&Find...": the first record whose key in the current order is the one
  // typed, or greater, shown and selected.
  void Find1Click();
  void Editrecord1Click();
  // What "&Find..." does once its dialog closed with OK: finds the key in
  // the open table's FindValues (or FindNumber) and shows its page with
  // the record selected, or the last page when every key is smaller.
  void ShowFound();
  // "Fil&ter...": the list shows only the records that satisfy the
  // conditions chosen, in the same order, from page 1; "C&lear filter" (or
  // Escape in the list) shows the whole table again.
  void Filter1Click();
  void Clearfilter1Click();
  // "&Go to the last added record" (Ctrl+J): the page of the record added
  // last by "&Add record..." while this table is open, with its row
  // selected; enabled while that record is in the list.
  void Gotothelastaddedrecord1Click();
  // The record list's menu of a cell (a right-click, the menu key or
  // Shift+F10): the row commands of "&Records" and "&Filter by this
  // value", which adds the condition "the cell's field = the record's
  // value" to the filter, read exactly through the engine.
  void Filterbythisvalue1Click();
  void About1Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void ListView1Click();
  // A column header was clicked: the first index whose first key field is
  // that column orders the list, as if chosen in "&Index...".
  void ListView1ColumnClick(int column);

 public:
  // A key typed into the page box; Key is the character (13 for Enter).
  void Edit1KeyPress(char& Key);
  // Runs when the window is destroyed: closes a table that is still open.
  void FormDestroy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  // A table file dropped onto the window opens as "&Open table..." would.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // CSV files: "I&mport records..." and "E&xport records...", and a .csv
  // file dropped onto the window while a table is open.
 public:
  void Importrecords1Click();
  void Exportrecords1Click();
  // Other programs may change the open table: once a second (and when
  // called) the window asks the engine whether anything changed, and only
  // then shows the same page again (within the table's pages), the counts
  // in the caption and the selected record still selected where it is on
  // the page. Nothing while a dialog, a menu or a long command has the
  // table.
  void FollowOtherPrograms();
  // Imports the CSV file at path into the open table as "I&mport
  // records..." does once the user has chosen it: the preview, the import,
  // and then the page named in the page box.
  void ImportCsvFile(const QString& path);

  // Records on the clipboard: "&Copy records" (Ctrl+C) puts the selected
  // rows' records there, top to bottom; "&Paste records" (Ctrl+V) adds the
  // clipboard's text through the import's preview, all records or none,
  // and shows them selected.
  void Copyrecords1Click();
  void Pasterecords1Click();

 private:
  void BuildClipboardMenuItems();
  // Paste is enabled while a writable table is open and the clipboard
  // holds text. Whether it does is asked of the clipboard only when its
  // contents change (on a desktop that asks the program that owns them).
  void EnablePaste();
  void ClipboardChanged();
  bool ClipboardHoldsText_ = false;
  QAction* N4 = nullptr;
  QAction* Copyrecords1 = nullptr;
  QAction* Pasterecords1 = nullptr;

 private:
  void BuildCsvMenuItems();
  QAction* N3 = nullptr;
  QAction* Importrecords1 = nullptr;
  QAction* Exportrecords1 = nullptr;

 private:
  void BuildMenu();
  void BuildFilterMenuItems();
  void BuildRowMenu();
  // Shows the menu of the cell at row and column (0-based) at `at`.
  void ShowCellMenu(int row, int column, QPoint at);
  // The Delete key in the record list: "&Delete record", or on a read-only
  // table the status bar saying why nothing is deleted.
  void DeleteKeyPressed();
  // Turns the filter of `conditions` on in the current order and shows its
  // page 1 ("Fil&ter..." once its dialog closed with OK).
  void ShowFiltered(TConditions conditions);
  // What "&Add record..." says of the record it added, when the list had
  // `listedBefore` records: its position in the list's order and its page.
  QString AddedText(int64_t listedBefore);
  // The status bar is shown while the table is read-only ("Read-only") and
  // while it has a message of the window's (ShowStatus, for a while),
  // hidden otherwise, so that the window keeps its layout.
  void ShowStatus(const QString& message);
  void ShowStatusBar();
  bool StatusShown_ = false;
  // Opens the filter of `conditions` in the order of index `index` on a
  // worker thread, with progress and Cancel once it takes more than a
  // moment. False, with the list as it was, when it was cancelled or
  // failed (then "Filter failed!" says why).
  bool ApplyFilter(TConditions conditions, int32_t index);
  // Orders the list by index `index`, keeping the filter on, and shows the
  // page named in the page box.
  void OrderBy(int32_t index);
  // The filter's conditions as the header's tooltip names them.
  QString FilterText() const;
  void BuildPageBar();
  // Shows page `page`, as RefreshPage does once it has read the page box.
  void ShowPage(int32_t page);
  void ShowEmptyTable();
  // Shows the page last shown again, in the order and with the records the
  // table has now, with nothing selected: for a command on a row that was
  // read before a change of order or records.
  void ShowCurrentPageAgain();
  void SetPageBox(int64_t page);
  // Shows which order the list is in: in the record list (its header's
  // sort indicators and tooltips) and in the status tip of "&Index...".
  void ShowOrder();
  // Ctrl+Page Down/Up and Ctrl+Home/End in the record list turn pages as the
  // page-bar buttons do.
  void TurnPage(TRecordList::TPageStep step);
  // Shows the page holding `position` in the order of CurIndex, with the
  // page box following, and selects the record's row, scrolled into view.
  // False when that page could not be shown.
  bool ShowPosition(int64_t position);
  // What a record command says of its results other than Done.
  struct TRowTexts {
    QString Failed;  // the engine refused: "Edit record failed!"
    QString Busy;    // the sentence after kTableBusy: what was not done
    QString Gone;    // kRecordGone or kRecordsGone, and what was not done
  };
  // Reports what a record command came to: Done goes on (true); Stale (the
  // rows on screen no longer stand for their records) shows the page again
  // and says so; Gone shows the page as the table is now and says so;
  // Failed shows texts.Failed with the engine's reason, Busy that the table
  // is busy (with the reason); Cancelled says so in the status bar. A
  // command that cannot be stale gives whether it worked.
  bool RowCommandDone(TOpenTable::TRowResult result, const TRowTexts& texts);
  bool RowCommandDone(TOpenTable::TRowResult result, const QString& failed);
  bool RowCommandDone(bool done, const QString& failed);
  // Runs `work` on the open table (a change, or a read of its newest
  // state) on a worker thread: the window goes on painting, and when it
  // takes more than a moment (another program may keep the table busy for
  // a few seconds) the progress dialog shows with Cancel. The timer that
  // follows other programs leaves the table alone meanwhile.
  void RunOnTable(const QString& caption, const QString& what, const std::function<void(TProgress&)>& work);
  // The commands that act on the selected rows: "&Delete record" while
  // rows are selected and the table can be written, "&Edit record..." the
  // same with exactly one row, "&Copy records" while rows are selected.
  void EnableRowCommands();
  // Shows whether the open table can be written: the commands that would
  // write are disabled and say why, and the status bar says "Read-only".
  void ShowWritable();
  // "Recen&t tables": the list as the settings hold it now.
  void FillRecentMenu();
  void OpenRecent(const std::string& path);
  QString RecordsCaption() const;
  int SelectedRow() const;

  QAction* Createtable1 = nullptr;
  QAction* Changetable1 = nullptr;
  QAction* Opentable1 = nullptr;
  QAction* Recenttables1 = nullptr;
  QMenu* RecentMenu_ = nullptr;
  QAction* Closetable1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Records1 = nullptr;
  QAction* Addrecord1 = nullptr;
  QAction* Deleterecord1 = nullptr;
  QAction* Editrecord1 = nullptr;
  QAction* Find1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Index1 = nullptr;
  QAction* Filter1 = nullptr;
  QAction* Clearfilter1 = nullptr;
  QAction* Gotothelastaddedrecord1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N5 = nullptr;
  QAction* Filterbythisvalue1 = nullptr;
  // The cell PopupMenu1 was shown for.
  int MenuRow_ = -1;
  int MenuColumn_ = -1;
  QAction* About1 = nullptr;

  TRecordList* ListView1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;

  QLabel* ReadOnlyLabel_ = nullptr;

  TOpenTable Table_;
  // The name of the open table's file, as the captions show it, and as the
  // bytes the engine was given.
  QString TableFileName_;
  std::string TablePath_;
  bool OuterSizeFitted_ = false;
};
