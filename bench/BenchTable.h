// The table the engine and page benchmarks build: a 10-letter string
// `name`, a long `n`, a double `d`; index 1 on `name`, index 2 on (`n`, `d`);
// values drawn from a seeded generator, so every run builds the same table.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "Engine.h"
#include "Schema.h"

// Creates a table file at path and adds `count` records to it in one batch,
// as a user's import does: record i is filled by fill(i, values) into the
// entry buffers (string buffers may be replaced through ParseFieldValue).
template <typename Fill>
bool BuildTableThroughBatch(const char* path, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                            int64_t count, Fill fill) {
  if (!vek::Create(path, &fields, &indexes)) return false;
  TTableRec* t = vek::Open(path);
  if (!t) return false;
  void** values = AllocFieldValues(fields);
  bool ok = vek::BeginBatch(t);
  for (int64_t i = 0; ok && i < count; ++i) {
    fill(i, values);
    ok = vek::Add(t, 0, values);
  }
  ok = vek::EndBatch(t, ok) && ok;
  FreeFieldValues(values, fields);
  vek::Close(t);
  return ok;
}

inline void MakeBenchDefs(TFieldDefBlock& fields, TIndexDefBlock& indexes) {
  std::memset(&fields, 0, sizeof fields);
  std::memset(&indexes, 0, sizeof indexes);
  fields.Count = 3;
  std::strcpy(fields.Fields[0].Name, "name");
  fields.Fields[0].Kind = fkString;
  std::strcpy(fields.Fields[1].Name, "n");
  fields.Fields[1].Kind = fkLong;
  std::strcpy(fields.Fields[2].Name, "d");
  fields.Fields[2].Kind = fkDouble;
  indexes.Count = 2;
  std::strcpy(indexes.Indexes[0].Name, "byname");
  indexes.Indexes[0].Keys[0] = 1;
  std::strcpy(indexes.Indexes[1].Name, "bynumber");
  indexes.Indexes[1].Keys[0] = 2;
  indexes.Indexes[1].Keys[1] = 3;
}

// Fills the entry buffers of one record of that table.
inline void FillBenchValues(std::mt19937_64& rng, void** values) {
  std::string name(10, 'a');
  for (char& c : name) c = static_cast<char>('a' + rng() % 26);
  ParseFieldValue(fkString, name, values[0]);
  const auto n = static_cast<int32_t>(rng() % 1000000);
  std::memcpy(values[1], &n, sizeof n);
  const double d = static_cast<double>(rng() % 1000000) / 7.0;
  std::memcpy(values[2], &d, sizeof d);
}
