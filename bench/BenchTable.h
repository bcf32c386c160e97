// Builds the table of BenchShape.h through the engine's operations.
#pragma once

#include <cstdint>

#include "BenchShape.h"
#include "Engine.h"
#include "ValueBuffers.h"

// Creates a table file at path and adds `count` records to it in one batch,
// as a user's import does: record i is filled by fill(i, values) into the
// entry buffers (string buffers may be replaced through ParseFieldValue).
template <typename Fill>
bool BuildTableThroughBatch(const char* path, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                            int64_t count, Fill fill) {
  if (!vek::Create(path, &fields, &indexes)) return false;
  TTableRec* t = vek::Open(path);
  if (!t) return false;
  TValueBuffers buffers(fields);
  void** values = buffers.Data();
  bool ok = vek::BeginBatch(t);
  for (int64_t i = 0; ok && i < count; ++i) {
    fill(i, values);
    ok = vek::Add(t, 0, values);
  }
  ok = vek::EndBatch(t, ok) && ok;
  vek::Close(t);
  return ok;
}
