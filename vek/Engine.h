// The table engine behind uVek.h, as C++. libvek.so wraps these in the six
// exported C operations; benchmarks and white-box tests call them directly.
// Each operation that fails sets the reason LastError (Errors.h) gives, as
// VEKLastError describes.
#pragma once

#include <cstdint>
#include <functional>

#include "VekTypes.h"

namespace vek {

bool Create(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs);
TTableRec* Open(const char* path);
bool Get(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved);
bool Add(TTableRec* table, int32_t index, void* const* values);
bool Del(TTableRec* table, int32_t index, int32_t position);
void Close(TTableRec* table);

// The fast bulk path: creates the table file at path like Create, then adds
// `count` records in one transaction, each filled by fill(i, values) into
// freshly zeroed entry buffers (string buffers may be replaced through
// ParseFieldValue or realloc). Not durable record by record; the file is
// complete and synced when it returns true.
using FillRecord = std::function<void(int64_t i, void** values)>;
bool BulkCreate(const char* path, const TFieldDefBlock& fieldDefs, const TIndexDefBlock& indexDefs,
                int64_t count, const FillRecord& fill);

}  // namespace vek
