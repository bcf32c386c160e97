// The table every benchmark uses: a 10-letter string `name`, a long `n`, a
// double `d`; index 1 on `name`, index 2 on (`n`, `d`); values drawn from a
// seeded generator, so every run makes the same records. Only the engine's
// public types: the benchmarks on libvek.so include it as well.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "VekTypes.h"

inline void MakeBenchDefs(TFieldDefBlock& fields, TIndexDefBlock& indexes) {
  TTableDef def;
  def.AddField("name", fkString);
  def.AddField("n", fkLong);
  def.AddField("d", fkDouble);
  def.AddIndex("byname", {1});
  def.AddIndex("bynumber", {2, 3});
  fields = *def.FieldBlock();
  indexes = *def.IndexBlock();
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

// The records of that table one after the other, in their value buffers:
// every BenchRows gives the same records in the same order.
class BenchRows {
 public:
  BenchRows() : fields_(Fields()), buffers_(fields_) {}
  // The next record's value buffers, valid until the next call.
  void** Next() {
    FillBenchValues(rng_, buffers_.Data());
    return buffers_.Data();
  }
  const TFieldDefBlock& FieldDefs() const { return fields_; }

 private:
  static TFieldDefBlock Fields() {
    TFieldDefBlock fields;
    TIndexDefBlock indexes;
    MakeBenchDefs(fields, indexes);
    return fields;
  }
  TFieldDefBlock fields_;
  TValueBuffers buffers_;
  std::mt19937_64 rng_{42};
};
