// The six exported operations: C linkage, no exception ever crosses them.
#include "Engine.h"
#include "uVek.h"

extern "C" {

uint8_t VEKCreate(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs) {
  try {
    return vek::Create(path, fieldDefs, indexDefs) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TTableRec* VEKOpen(const char* path) {
  try {
    return vek::Open(path);
  } catch (...) {
    return nullptr;
  }
}

uint8_t VEKGet(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved) {
  try {
    return vek::Get(table, index, position, buffers, reserved) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint8_t VEKAdd(TTableRec* table, int32_t index, void* const* values) {
  try {
    return vek::Add(table, index, values) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint8_t VEKDel(TTableRec* table, int32_t index, int32_t position) {
  try {
    return vek::Del(table, index, position) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void VEKClose(TTableRec* table) {
  try {
    vek::Close(table);
  } catch (...) {
  }
}

const char* VEKLastError(void) { return ""; }

}  // extern "C"
