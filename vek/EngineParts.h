// What the files of the operations share: Open.cpp, Records.cpp,
// Batches.cpp and Check.cpp each do one part of what Engine.cpp offers.
#pragma once

#include <cstdint>

#include "Errors.h"
#include "Files.h"
#include "Table.h"
#include "VekTypes.h"

namespace vek::detail {

// SQLite's page cache of an open table, in KiB: for reading, and during a
// batch.
constexpr int kCacheKb = 16384;
constexpr int kBatchCacheKb = 32768;

// Whether changes to the table can be written; false with the reason.
inline bool Writable(const Table& t) { return !t.readOnly || Fail(ReadOnlyReason(t.path)); }

// Opens the table file at t.path into t.
bool OpenTable(Table& t);

bool GetRecord(TTableRec* rec, int32_t index, int32_t position, void** buffers, int32_t reserved);
bool AddRecord(TTableRec* rec, int32_t index, void* const* values);
bool DelRecord(TTableRec* rec, int32_t index, int32_t position);
bool PutRecord(TTableRec* rec, int32_t index, int32_t position, void* const* values);
bool FindKey(TTableRec* rec, int32_t index, void* const* values, int32_t* position);

// The reason for a change refused because an earlier failure rolled the
// batch back.
bool BrokenBatch(const Table& t);
// The checks every change makes first.
bool ChangeAllowed(Table& t);

bool BeginBatchOf(TTableRec* rec);
bool EndBatchOf(TTableRec* rec, bool commit);

bool CheckTable(TTableRec* rec);

}  // namespace vek::detail
