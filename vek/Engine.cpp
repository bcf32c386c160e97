// The table engine: one SQLite database per table file.
//
// A record is stored as one row: its bytes exactly as the value buffers held
// them, plus a sort-key column for every field used by an index, and one
// SQLite index per table index on those columns. Row ids grow with every
// add, so "order of adding" is row id order and ties in an index are broken
// by row id. Positions are found through the counted ranges of each order
// (Orders.h), which every change keeps in the same transaction.
//
// Every change goes through one change scope (Change.h): it is planned,
// written, applied to memory and committed, or on any other way out rolled
// back with memory as it was. A change outside a batch is one transaction,
// durable when it returns. In a batch every change runs inside the batch's
// transaction: a change that fails is undone alone and the batch goes on,
// unless SQLite rolled the whole transaction back (an I/O error, a full
// disk, memory that ran out inside some statements), and then the batch is
// rolled back whole and its end reports that. The counts of the ranges are
// written once, when the batch ends. The files of the operations: Open.cpp,
// Records.cpp, Batches.cpp, Check.cpp; below them the open table
// (Table.h), its snapshot, its orders (Orders.h) and its views (Views.h).
//
// Every operation that fails says why (Errors.h): each refusal and each
// failing step sets the reason where it happens.
#include "Engine.h"

#include <memory>
#include <string>

#include "Build.h"
#include "Change.h"
#include "EngineParts.h"
#include "Errors.h"
#include "Table.h"
#include "TableDef.h"

namespace vek {

using namespace detail;

// ------------------------------------------------------------- operations

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  Call call;
  if (!path) return call.Result(Fail("no path was given"));
  if (!*path) return call.Result(Fail("the path is empty"));
  if (!fieldDefs) return call.Result(Fail("no field definitions were given"));
  if (!indexDefs) return call.Result(Fail("no index definitions were given"));
  // A new table takes no two fields, and no two indexes, of one name; files
  // that already hold such names still open.
  std::string why;
  if (ValidFieldDefs(*fieldDefs) && ValidIndexDefs(*indexDefs, fieldDefs->Count) &&
      !DistinctNames(*fieldDefs, *indexDefs, &why))
    return call.Result(Fail(why));
  return call.Result(BuildFile(path, *fieldDefs, *indexDefs));
}

TTableRec* Open(const char* path) {
  Call call;
  if (!path || !*path) {
    Fail(path ? "the path is empty" : "no path was given");
    return call.Result<TTableRec>(nullptr);
  }
  auto t = std::make_unique<Table>();
  t->path = path;
  if (!OpenTable(*t)) return call.Result<TTableRec>(nullptr);
  if (!Register(t.get())) {
    Fail(t->path + " is already open in this program");
    return call.Result<TTableRec>(nullptr);
  }
  return call.Result(&t.release()->rec);
}

bool Get(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  Call call;
  return call.Result(BatchStands(table, GetRecord(table, index, position, buffers, reserved)));
}

bool Add(TTableRec* table, int32_t index, void* const* values) {
  Call call;
  return call.Result(BatchStands(table, AddRecord(table, index, values)));
}

bool Del(TTableRec* table, int32_t index, int32_t position) {
  Call call;
  return call.Result(BatchStands(table, DelRecord(table, index, position)));
}

bool BeginBatch(TTableRec* table) {
  Call call;
  return call.Result(BeginBatchOf(table));
}

bool EndBatch(TTableRec* table, bool commit) {
  Call call;
  return call.Result(EndBatchOf(table, commit));
}

bool Check(TTableRec* table) {
  Call call;
  return call.Result(CheckTable(table));
}

bool Put(TTableRec* table, int32_t index, int32_t position, void* const* values) {
  Call call;
  return call.Result(BatchStands(table, PutRecord(table, index, position, values)));
}

bool Find(TTableRec* table, int32_t index, void* const* values, int32_t* position) {
  Call call;
  return call.Result(BatchStands(table, FindKey(table, index, values, position)));
}

int32_t FormatVersion(const TTableRec* table) {
  Call call;
  const Table* t = OpenTableOf(table);
  return call.Result(t != nullptr) ? t->version : 0;
}

bool CanWrite(const TTableRec* table) {
  Call call;
  const Table* t = OpenTableOf(table);
  return call.Result(t != nullptr && Writable(*t));
}

int32_t Refresh(TTableRec* table) {
  Call call;
  Table* t = OpenTableOf(table);
  bool changed = false;
  if (!call.Result(t != nullptr && MoveToNewest(*t, changed))) return -1;
  return changed ? 1 : 0;
}

void Close(TTableRec* table) { delete Unregister(table); }

}  // namespace vek
