// Placeholder until the engine lands: every operation fails.
#include "Engine.h"

namespace vek {
bool Create(const char*, const TFieldDefBlock*, const TIndexDefBlock*) { return false; }
TTableRec* Open(const char*) { return nullptr; }
bool Get(TTableRec*, int32_t, int32_t, void**, int32_t) { return false; }
bool Add(TTableRec*, int32_t, void* const*) { return false; }
bool Del(TTableRec*, int32_t, int32_t) { return false; }
void Close(TTableRec*) {}
bool BulkCreate(const char*, const TFieldDefBlock&, const TIndexDefBlock&, int64_t, const FillRecord&) { return false; }
}  // namespace vek
