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

}  // namespace

extern "C" {

uint8_t VEKCreate(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  try {
    return vek::Create(path, fieldDefs, indexDefs) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

TTableRec* VEKOpen(const char* path) {
  try {
    return vek::Open(path);
  } catch (...) {
    ExceptionReason();
    return nullptr;
  }
}

uint8_t VEKGet(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  try {
    return vek::Get(table, index, position, buffers, reserved) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKAdd(TTableRec* table, int32_t index, void* const* values) {
  try {
    return vek::Add(table, index, values) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKDel(TTableRec* table, int32_t index, int32_t position) {
  try {
    return vek::Del(table, index, position) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKPut(TTableRec* table, int32_t index, int32_t position, void* const* values) {
  try {
    return vek::Put(table, index, position, values) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKBeginBatch(TTableRec* table) {
  try {
    return vek::BeginBatch(table) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKEndBatch(TTableRec* table, uint8_t commit) {
  try {
    return vek::EndBatch(table, commit != 0) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKCheck(TTableRec* table) {
  try {
    return vek::Check(table) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKFind(TTableRec* table, int32_t index, void* const* values, int32_t* position) {
  try {
    return vek::Find(table, index, values, position) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

int32_t VEKFormatVersion(const TTableRec* table) {
  try {
    return vek::FormatVersion(table);
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKCanWrite(const TTableRec* table) {
  try {
    return vek::CanWrite(table) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

uint8_t VEKAlter(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
                 const int32_t* sources, VEKProgress progress, void* context) {
  try {
    return vek::Alter(path, fields, indexes, sources, progress, context) ? 1 : 0;
  } catch (...) {
    ExceptionReason();
    return 0;
  }
}

void VEKClose(TTableRec* table) {
  try {
    vek::Close(table);
  } catch (...) {
  }
}

const char* VEKLastError(void) { return vek::LastError(); }

}  // extern "C"
