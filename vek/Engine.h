// The table engine behind uVek.h, as C++. libvek.so wraps these in the
// exported C operations; benchmarks and white-box tests call them directly.
// Each operation that fails sets the reason LastError (Errors.h) gives, as
// VEKLastError describes.
#pragma once

#include <cstdint>

#include "VekTypes.h"

namespace vek {

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs);
TTableRec* Open(const char* path);
bool Get(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved);
bool Add(TTableRec* table, int32_t index, void* const* values);
bool Del(TTableRec* table, int32_t index, int32_t position);
bool Put(TTableRec* table, int32_t index, int32_t position, void* const* values);
bool BeginBatch(TTableRec* table);
bool EndBatch(TTableRec* table, bool commit);
bool Check(TTableRec* table);
bool Find(TTableRec* table, int32_t index, void* const* values, int32_t* position);
int32_t FormatVersion(const TTableRec* table);
bool CanWrite(const TTableRec* table);
int32_t Refresh(TTableRec* table);
void Close(TTableRec* table);
// In Views.cpp.
int32_t OpenView(TTableRec* table, int32_t index, const TViewCondition* conditions, int32_t count,
                 uint8_t (*progress)(void*, int64_t, int64_t), void* context);
int32_t ViewCount(TTableRec* table, int32_t view);
bool CloseView(TTableRec* table, int32_t view);
// In Alter.cpp.
bool Alter(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
           const int32_t* sources, uint8_t (*progress)(void*, int64_t, int64_t), void* context);

}  // namespace vek
