// The exported operations and the reason of the last failure: C
// linkage, no exception ever crosses them.
#include <new>

#include "Engine.h"
#include "Errors.h"
#include "uVek.h"

namespace {

// The reason for an exception that reached an operation's edge. Setting it
// may itself run out of memory; then the reason stays as it was.
void ExceptionReason() {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      vek::detail::SetError(vek::detail::kOutOfMemory);
    } catch (...) {
      vek::detail::SetError(vek::detail::kUnexpected);
    }
  } catch (...) {
  }
}

// Runs an operation at the library's edge. An exception that reaches it
// becomes the operation's failure, `failure`, with its reason set.
template <typename Result, typename Operation>
Result AtEdge(Result failure, Operation operation) noexcept {
  try {
    return operation();
  } catch (...) {
    ExceptionReason();
    return failure;
  }
}

// The same for an operation that reports success as true: 1 for success,
// 0 for a failure or an exception.
template <typename Operation>
uint8_t Succeeded(Operation operation) noexcept {
  return AtEdge<uint8_t>(0, [&]() -> uint8_t { return operation() ? 1 : 0; });
}

// An operation that cannot fail: an exception that reaches the edge is
// dropped, and the reason stays as it was.
template <typename Operation>
void Quietly(Operation operation) noexcept {
  try {
    operation();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

uint8_t VEKCreate(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  return Succeeded([&] { return vek::Create(path, fieldDefs, indexDefs); });
}

TTableRec* VEKOpen(const char* path) {
  return AtEdge<TTableRec*>(nullptr, [&] { return vek::Open(path); });
}

uint8_t VEKGet(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  return Succeeded([&] { return vek::Get(table, index, position, buffers, reserved); });
}

uint8_t VEKAdd(TTableRec* table, int32_t index, void* const* values) {
  return Succeeded([&] { return vek::Add(table, index, values); });
}

uint8_t VEKDel(TTableRec* table, int32_t index, int32_t position) {
  return Succeeded([&] { return vek::Del(table, index, position); });
}

uint8_t VEKPut(TTableRec* table, int32_t index, int32_t position, void* const* values) {
  return Succeeded([&] { return vek::Put(table, index, position, values); });
}

uint8_t VEKBeginBatch(TTableRec* table) {
  return Succeeded([&] { return vek::BeginBatch(table); });
}

uint8_t VEKEndBatch(TTableRec* table, uint8_t commit) {
  return Succeeded([&] { return vek::EndBatch(table, commit != 0); });
}

uint8_t VEKCheck(TTableRec* table) {
  return Succeeded([&] { return vek::Check(table); });
}

uint8_t VEKFind(TTableRec* table, int32_t index, void* const* values, int32_t* position) {
  return Succeeded([&] { return vek::Find(table, index, values, position); });
}

int32_t VEKFormatVersion(const TTableRec* table) {
  return AtEdge<int32_t>(0, [&] { return vek::FormatVersion(table); });
}

uint8_t VEKCanWrite(const TTableRec* table) {
  return Succeeded([&] { return vek::CanWrite(table); });
}

uint8_t VEKAlter(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
                 const int32_t* sources, VEKProgress progress, void* context) {
  return Succeeded([&] { return vek::Alter(path, fields, indexes, sources, progress, context); });
}

int32_t VEKOpenView(TTableRec* table, int32_t index, const TViewCondition* conditions, int32_t count,
                    VEKProgress progress, void* context) {
  return AtEdge<int32_t>(0,
                         [&] { return vek::OpenView(table, index, conditions, count, progress, context); });
}

int32_t VEKViewCount(TTableRec* table, int32_t view) {
  return AtEdge<int32_t>(-1, [&] { return vek::ViewCount(table, view); });
}

uint8_t VEKCloseView(TTableRec* table, int32_t view) {
  return Succeeded([&] { return vek::CloseView(table, view); });
}

int32_t VEKRefresh(TTableRec* table) {
  return AtEdge<int32_t>(-1, [&] { return vek::Refresh(table); });
}

void VEKClose(TTableRec* table) {
  Quietly([&] { vek::Close(table); });
}

const char* VEKLastError(void) { return vek::LastError(); }

}  // extern "C"
