// Table files as another program may have made them: definitions this
// engine would not create (two fields of one name but for case), written
// into a file it made with other names.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "VekTestSupport.h"

namespace vektest {

// Creates a table of `def` at path even where VEKCreate would refuse its
// names: the table is made with names of its own, then its stored
// definition blocks are replaced by those of `def` (same types and keys).
inline void CreateForeignTable(const std::string& path, const TableDef& def) {
  TableDef placeholder = def;
  for (std::size_t f = 0; f < placeholder.fields.size(); ++f)
    placeholder.fields[f].name = "f" + std::to_string(f);
  for (std::size_t k = 0; k < placeholder.indexes.size(); ++k)
    placeholder.indexes[k].name = "i" + std::to_string(k);
  if (!CreateTable(path, placeholder)) throw std::runtime_error("cannot create " + path);
  const auto fields = MakeFieldBlock(def.fields);
  const auto indexes = MakeIndexBlock(def.indexes);
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "UPDATE vek_meta SET field_defs = ?1, index_defs = ?2", -1, &stmt,
                               nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_blob(stmt, 1, fields.get(), static_cast<int>(1 + fields->Count * sizeof(TFieldDefRec)),
                      SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 2, indexes.get(), static_cast<int>(1 + indexes->Count * sizeof(TIndexDefRec)),
                      SQLITE_STATIC);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (!ok) throw std::runtime_error("cannot rewrite the definitions of " + path);
}

}  // namespace vektest
