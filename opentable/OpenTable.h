// The open table behind the main window: the engine's table record, the
// entry buffers, the index that orders the list, the page last shown, the
// page arithmetic, and what the rows on screen are. It is the program's only
// caller of the engine's record operations, so it knows every change made to
// the table and can tell whether rows read earlier still stand for the
// records at their positions; beside other programs it finds the records
// the rows showed again by their values. It also makes the changes of a
// table file that need it closed (a change of its fields and indexes). No
// GUI here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Conditions.h"
#include "Pages.h"
#include "ValueBuffers.h"
#include "uVek.h"

// The engine operations the program calls on tables: those of the open
// table, of the imports run on it (ImportIntoTable), of the change of a
// table's fields and indexes and of the creation of a table. They are the
// engine's own; tests replace them to make the engine fail on purpose.
struct TRecordCalls {
  decltype(&VEKOpen) Open = &VEKOpen;
  decltype(&VEKGet) Get = &VEKGet;
  decltype(&VEKAdd) Add = &VEKAdd;
  decltype(&VEKDel) Del = &VEKDel;
  decltype(&VEKFind) Find = &VEKFind;
  decltype(&VEKPut) Put = &VEKPut;
  decltype(&VEKCanWrite) CanWrite = &VEKCanWrite;
  decltype(&VEKBeginBatch) BeginBatch = &VEKBeginBatch;
  decltype(&VEKEndBatch) EndBatch = &VEKEndBatch;
  decltype(&VEKClose) Close = &VEKClose;
  decltype(&VEKOpenView) OpenView = &VEKOpenView;
  decltype(&VEKViewCount) ViewCount = &VEKViewCount;
  decltype(&VEKCloseView) CloseView = &VEKCloseView;
  decltype(&VEKRefresh) Refresh = &VEKRefresh;
  decltype(&VEKAlter) Alter = &VEKAlter;
  decltype(&VEKCreate) Create = &VEKCreate;
};

// A record as a row on screen showed it: every value, bit for bit as it was
// read, and its position then in the list's order. What a command on the
// row acts on, wherever the record stands by then.
struct TShownRecord {
  TValueBuffers Values;
  int32_t Position = 0;
};

// What the rows on screen were read under.
struct TShownRows {
  int32_t Index = 0;          // the order or view
  int64_t RecordCount = 0;    // the record count then
  uint64_t Change = 0;        // the table's change number then
  int64_t FirstPosition = 1;  // the position of the first row
  int32_t Count = 0;          // how many rows
};

class TOpenTable {
 public:
  TOpenTable() = default;
  ~TOpenTable();
  TOpenTable(const TOpenTable&) = delete;
  TOpenTable& operator=(const TOpenTable&) = delete;

  // Opens the table file at path (its bytes are given to the engine as they
  // are): closes the table open now, then opens this one with zeroed entry
  // buffers, CurIndex 0 and CurPage 1. False, with no table open and
  // Reason() saying why, when the engine refuses the file.
  bool Open(const std::string& path);
  // Frees the entry buffers and closes the table; CurIndex 0, CurPage 1.
  // Does nothing when no table is open.
  void Close();
  bool IsOpen() const { return CurTable_ != nullptr; }
  // Whether the open table's file could only be opened for reading, so that
  // every change to it would be refused; asked of the engine once, when the
  // table opens. False while no table is open.
  bool IsReadOnly() const { return ReadOnly_; }

  // The state of the open table. CurTable is null and FieldValues empty
  // (Data() null) while none is open; FieldDefs and IndexDefs need an open
  // table. FieldValues are the entry buffers a new record is typed into.
  TTableRec* CurTable() const { return CurTable_; }
  TValueBuffers& FieldValues() { return FieldValues_; }
  const TValueBuffers& FieldValues() const { return FieldValues_; }
  int32_t CurIndex() const { return CurIndex_; }
  int32_t CurPage() const { return CurPage_; }
  const TFieldDefBlock& FieldDefs() const { return *CurTable_->FieldDefs; }
  const TIndexDefBlock& IndexDefs() const { return *CurTable_->IndexDefs; }
  // The records the list pages through: RecordCount of the open table, or
  // while a filter is on, the records of its view; 0 when none is open.
  int64_t RecordCount() const;
  // RecordCount of the open table, filtered or not.
  int64_t TableRecordCount() const;

  // Orders the list by index number `index` (0: the table's own order).
  // False, changing nothing, for a number outside 0..Count of IndexDefs,
  // and while a filter is on (its view is in an order of its own: open it
  // again with OpenFilter in the new order).
  bool SetCurIndex(int32_t index);

  // A filter: the list shows only the records that satisfy every one of its
  // conditions, in the order of CurIndex, through a view of the engine kept
  // exact as records are added, changed and deleted. Pages, positions,
  // Find, reads, puts and deletes of rows are the view's.
  bool IsFiltered() const { return View_ != 0; }
  const TConditions& Filter() const { return Filter_; }
  // The number the engine's calls take for the list's order: the view's
  // while a filter is on, else CurIndex.
  int32_t Order() const { return View_ != 0 ? View_ : CurIndex_; }
  // Opens the filter of `conditions` in the order of index `index` (which
  // becomes CurIndex), in place of the filter on now. The engine reads the
  // table once when the conditions need it, calling progress as VEKOpenView
  // does (returning 0 cancels). It may run on another thread, under the
  // rule of ImportCsv. False, changing nothing, when the engine refuses or
  // it was cancelled (Reason() says why).
  bool OpenFilter(TConditions conditions, int32_t index, VEKProgress progress = nullptr,
                  void* context = nullptr);
  // Turns the filter off: the list pages through the whole table again, in
  // the same order.
  void ClearFilter();

  // The page's facts for the table as it is now.
  TPageFacts PageFacts(int32_t page) const { return PageFactsOf(RecordCount(), page); }

  // Reads the records of `page`, which must be a valid page, in the order of
  // CurIndex: `row` receives each record's read buffers in turn. CurPage
  // becomes page, and the rows read become the rows on screen. Stops at the
  // first record the engine cannot read and returns false (Reason() says
  // why); the rows before it are shown. rowsRead counts the rows given.
  using TRowSink = std::function<void(void* const* buffers)>;
  bool ReadPage(int32_t page, const TRowSink& row, int32_t& rowsRead);

  // Page 1 of a table without records: nothing on screen, CurPage 1.
  void ShowNoRows();

  // The rows on screen, and whether they still are the records at their
  // positions in the order of CurIndex: read under this order and record
  // count, with no change to the table since.
  const TShownRows& ShownRows() const { return Shown_; }
  bool RowsAreCurrent() const;
  // The position of row `row` (0-based) on screen, when the rows are current
  // and row is one of them.
  std::optional<int32_t> PositionOfRow(int row) const;

  // Other programs may change the table while it is open here: asks the
  // engine (cheaply: no record is read while nothing changed) whether the
  // table moved on, and if so takes its newest state. The rows on screen
  // then no longer count as current, as after a change of ours. A filter's
  // view does not follow other programs: the caller opens it again
  // (OpenFilter with Filter()) while ViewOutOfDate(), which may read the
  // whole table. 1 when the table moved on (also when one of the commands
  // below moved it and no page was read since, or the filter waits to be
  // opened again), 0 when nothing changed, -1 when the engine failed
  // (Reason() says why).
  int FollowOthers();
  // Whether the filter's view no longer stands for the table's state (the
  // table moved to a state that another program made): it must be opened
  // again before its records are read.
  bool ViewOutOfDate() const { return ViewOutOfDate_; }

  // Adds the record held in FieldValues. False (Reason() says why, Busy()
  // whether another program kept the table busy) when the engine refuses
  // it. The record becomes the last added one.
  bool AddRecord();

  // The record AddRecord added last while this table is open (none after
  // opening): whether there is one, and its position now in the list's
  // order (the filter's while one is on). Nothing when it is not there: it
  // was deleted or changed by another program, or the filter leaves it out;
  // an edit of its row through PutRow follows it. It is looked for by its
  // values, as PutRow looks for a record put: a record the same in every
  // value may stand for it. In an index order among the first
  // kEqualKeysLooked records of its key, in the order of adding among the
  // kEqualKeysLooked records before where it can be at most (records added
  // later come after it). Asked of the engine once per change of the table
  // or of the order, however often it is called.
  bool HasLastAdded() const { return !LastAdded_.Empty(); }
  std::optional<int32_t> PositionOfLastAdded();

  // How far past the first record of its key a record is looked for (and
  // in the order of adding, how far from where it can be).
  static constexpr int32_t kEqualKeysLooked = 1000;

  // What a command on records shown came to.
  enum class TRowResult {
    Done,       // done
    Stale,      // the rows on screen no longer stand for their positions: nothing done
    Failed,     // the engine refused: nothing done, Reason() says why
    Busy,       // another program kept the table busy: nothing done, Reason() has the engine's words
    Gone,       // a record was changed or deleted by another program: nothing done
    Cancelled,  // the caller's progress said stop before the command could be made: nothing done
  };

  // The record shown in row `row` as it was read; nothing when the rows are
  // not current or row is not one of them. ShownRecords: those of `rows`
  // (a row named twice counts once), top to bottom, or nothing when one of
  // them is not current.
  std::optional<TShownRecord> ShownRecord(int row) const;
  std::optional<std::vector<TShownRecord>> ShownRecords(const std::vector<int>& rows) const;

  // The commands on records shown act on each record where it stands now.
  // When the engine refuses because another program changed the table
  // since its state was taken, the table moves to the newest state (a
  // filter's view is opened again, calling progress as OpenFilter does), the
  // record is found again by its values (see PositionOfLastAdded: near where
  // it stood, among the records of its key or the neighbours of its place
  // in the order of adding), and the command is made there; Gone when it is
  // no longer there (another program changed or deleted it), Busy when
  // another program kept the table busy. Between tries progress is called
  // with (context, 0, 0); returning 0 stops them (Cancelled). Each may wait
  // for another program (the engine waits a few seconds at most, each try):
  // callers run them off the window's thread, under the rule of ImportCsv.

  // Deletes the records: one at once, several in one batch of the engine,
  // all of them or none (each found again; two records alike count as two).
  TRowResult DeleteRecords(const std::vector<TShownRecord>& records, VEKProgress progress = nullptr,
                           void* context = nullptr);
  // Replaces the record with `values`. On Done, newPosition is where the
  // record now is in the list's order (in the order of adding it keeps its
  // place), or nothing when it cannot be told.
  TRowResult PutRecord(const TShownRecord& record, void* const* values, std::optional<int32_t>& newPosition,
                       VEKProgress progress = nullptr, void* context = nullptr);
  // The records as they are in the newest state of the table, copied into
  // `copies` (one per record, in order); Gone when one of them is no longer
  // there, and `copies` is then left as it was.
  TRowResult ReadRecords(const std::vector<TShownRecord>& records, std::vector<TValueBuffers>& copies,
                         VEKProgress progress = nullptr, void* context = nullptr);

  // The same for rows on screen: Stale, with nothing done, when any of the
  // rows does not stand for its record (ShownRecord). DeleteRows: any order;
  // a row named twice counts once.
  TRowResult DeleteRow(int row);
  TRowResult DeleteRows(const std::vector<int>& rows);
  TRowResult PutRow(int row, void* const* values, std::optional<int32_t>& newPosition);

  // The record shown in row `row` as it was read, copied into value
  // buffers of the caller's own: the record an edit starts from.
  TRowResult ReadRow(int row, TValueBuffers& values);

  // After records were added to a table of `countBefore` records
  // (TableRecordCount; they are last in the order of adding): the position
  // in the list's order (the filter's while one is on) of the first of
  // them, or nothing when it cannot be told.
  std::optional<int32_t> PositionOfAdded(int64_t countBefore);
  // The rows on screen (when current) that show one of the records added
  // since the table had `countBefore`, top to bottom. In an index order a
  // row counts when its record is the same in every value as one added
  // (such records look the same on screen); only the first
  // kAddedRecordsCompared added records are compared there.
  static constexpr int64_t kAddedRecordsCompared = 10000;
  std::vector<int> ShownRowsAddedSince(int64_t countBefore);

  // What the user looks for with "&Find...": one value buffer per field
  // (only the key fields of CurIndex are used) and, in the table's own
  // order, a record number. Kept from one find to the next while the table
  // is open; zero values and number 1 when it opens.
  TValueBuffers& FindValues() { return FindValues_; }
  const TValueBuffers& FindValues() const { return FindValues_; }
  int32_t& FindNumber() { return FindNumber_; }
  int32_t FindNumber() const { return FindNumber_; }

  // The position (1..RecordCount + 1) of the first record, in the order of
  // CurIndex, whose key is not less than the one in FindValues; in the
  // table's own order, FindNumber. RecordCount + 1: every key is smaller.
  // False (Reason() says why) when the engine refuses.
  bool Find(int32_t& position);

  // Counts a change made to the table by work run on CurTable() outside
  // these calls (an import adding records): the rows on screen no longer
  // count as current.
  void NoteChange() { ++Change_; }
  // The same for work that moved the table to a state that another program
  // made (an import that began on the newest state): FollowOthers then
  // tells, and the filter's view is out of date.
  void NoteMovedByOthers();

  // Changes of the table file at `path` that need it closed, here and in
  // every other program (VEKAlter), made while no table is open here; they
  // may run on another thread. False, with Reason() saying why, when the
  // engine refuses.
  // Whether the fields and indexes could be changed now, asked without
  // changing anything: the change of the table to its own definitions,
  // cancelled the moment it starts (it starts only once it has the table
  // alone, before it reads a record or writes anything).
  bool CouldChange(const std::string& path, const TFieldDefBlock& fields, const TIndexDefBlock& indexes);
  // Changes them to `fields` and `indexes` (sources as VEKAlter takes
  // them), all records converted or none, calling progress as VEKAlter
  // does.
  bool ChangeFile(const std::string& path, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                  const int32_t* sources, VEKProgress progress, void* context);

  // Why the last operation that failed failed, in plain words, and whether
  // it was another program keeping the table busy.
  const std::string& Reason() const { return Reason_; }
  bool Busy() const { return Busy_; }

  // The engine operations called; tests replace them (from now on).
  const TRecordCalls& RecordCalls() const { return Calls_; }
  void SetRecordCalls(const TRecordCalls& calls) { Calls_ = calls; }

 private:
  void Fail();  // keeps the engine's reason of the call that just failed
  // The position in the order of CurIndex (an index) of the first record
  // the same in every value as `values`, looked for among the first
  // kEqualKeysLooked records of its key; nothing when none is found there.
  std::optional<int32_t> PositionOfValues(void* const* values);

  // Where a record shown stands now in the list's order: Found at
  // Position, Missing when it is not found where it can be, Failed when a
  // read failed (Reason() says why). Positions in `taken` are not looked
  // at (records alike, found for others).
  struct TLocated {
    enum { Found, Missing, Failed } What = Missing;
    int32_t Position = 0;
  };
  TLocated Locate(const TShownRecord& record, const std::vector<int32_t>& taken);
  // Whether the record at `position` of the list's order is the one of
  // `values`; Failed when it cannot be read.
  TLocated Compare(int32_t position, void* const* values, const std::vector<int32_t>& taken);
  // One try of a command on records shown, and the tries: see DeleteRecords.
  enum class TTry { Done, Missing, Refused, Failed };
  TRowResult Retried(const std::function<TTry()>& attempt, VEKProgress progress, void* context);
  // Moves the table to its newest state and opens the filter's view again
  // when it is out of date; `moved` tells whether either happened. Done,
  // or Failed or Cancelled (the view could not be opened again).
  TRowResult TakeNewest(bool& moved, VEKProgress progress, void* context);
  // Where a record put at `position` of the list's order is now.
  std::optional<int32_t> PositionAfterPut(int32_t position, void* const* values);
  TTry DeleteOne(const TShownRecord& record);
  TTry DeleteInBatch(const std::vector<TShownRecord>& records);
  // Whether the record in ReadBuffers is the same in every value as
  // `values`.
  bool ReadBuffersHold(void* const* values) const;
  // Where the last added record is, read from the engine.
  std::optional<int32_t> FindLastAdded();
  // The bytes of every value of the record in ReadBuffers, one after another.
  std::string ReadRecordBytes() const;

  TTableRec* CurTable_ = nullptr;
  TValueBuffers FieldValues_;
  TValueBuffers FindValues_;
  int32_t FindNumber_ = 1;
  bool ReadOnly_ = false;
  int32_t View_ = 0;  // the filter's view, 0 while none is on
  TConditions Filter_;
  int32_t CurIndex_ = 0;
  int32_t CurPage_ = 1;
  uint64_t Change_ = 0;  // counts the changes made to the open table
  TShownRows Shown_;
  // The records of the rows on screen as they were read, one per row.
  std::vector<TValueBuffers> ShownValues_;
  // A command moved the table to a state that another program made, and no
  // page was read since.
  bool FollowPending_ = false;
  bool ViewOutOfDate_ = false;
  // The last added record: its values, and its position in the order of
  // adding when it was added, past which it never moves.
  TValueBuffers LastAdded_;
  int64_t LastAddedAt_ = 0;
  // Where it was found last, under which change and order.
  struct TFoundAdded {
    bool Known = false;
    uint64_t Change = 0;
    int32_t Order = 0;
    std::optional<int32_t> Position;
  };
  TFoundAdded FoundAdded_;
  std::string Reason_;
  bool Busy_ = false;
  TRecordCalls Calls_;
};
