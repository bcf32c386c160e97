// uMain: the main window, the one open table and its record pages.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>

#include "uVek.h"

class QAction;
class QEvent;
class QFrame;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Program-wide state of the open table. There is one main window per
// process; it owns this state, and the dialogs of the "&Records" menu read it
// directly.
extern TTableRec* CurTable;  // the open table (owned by the engine); null while none is open
extern void** FieldValues;   // the entry buffers, one per field of CurTable; null while none is open
extern int32_t CurIndex;     // index number that orders the record list; 0 = the table's own order
extern int32_t CurPage;      // number of the page last shown, from 1

// Records per page of the record list.
constexpr int32_t PageSize = 100;

// The engine operations that read and delete records. They are the engine's
// own; tests replace them to make the engine fail on purpose.
struct TEngineCalls {
  decltype(&VEKGet) Get = &VEKGet;
  decltype(&VEKDel) Del = &VEKDel;
};
extern TEngineCalls EngineCalls;

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  // Shows the page named in the page box, in the order of CurIndex. Throws
  // ConversionError when the page box does not hold an integer (the handler
  // guard shows its message).
  void RefreshPage();

  // Opens the table file at path as "&Open table..." does once the user has
  // chosen it: closes the open table, opens this one and shows its first
  // page; "Open table failed!" and no table open when the engine refuses it.
  // The captions name the path as given.
  void OpenTableFile(const QString& path);

  // The full path last chosen in the open dialog; the captions name it.
  const QString& TableFileName() const { return TableFileName_; }

 public slots:
  void Createtable1Click();
  void Opentable1Click();
  void Closetable1Click();
  void Exit1Click();
  void Addrecord1Click();
  void Deleterecord1Click();
  void Index1Click();
  void About1Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void ListView1Click();

 public:
  // A key typed into the page box; Key is the character (13 for Enter).
  void Edit1KeyPress(char& Key);
  // Runs when the window is destroyed: closes a table that is still open.
  void FormDestroy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildMenu();
  void BuildPageBar();
  void ShowEmptyTable();
  QString RecordsCaption() const;
  int SelectedRow() const;

  QAction* Createtable1 = nullptr;
  QAction* Opentable1 = nullptr;
  QAction* Closetable1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Records1 = nullptr;
  QAction* Addrecord1 = nullptr;
  QAction* Deleterecord1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Index1 = nullptr;
  QAction* About1 = nullptr;

  QTableWidget* ListView1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;

  QString TableFileName_;
  bool OuterSizeFitted_ = false;
};
