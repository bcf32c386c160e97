// Table files made through the engine for tests: definitions and records
// given as texts. Needs only Qt Core, so that tests without widgets use it
// too.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uVek.h"

namespace guitest {

// One field of a table to create: its name (UTF-8) and type code.
struct FieldSpec {
  std::string name;
  TFieldKind kind;
};

// One index: its name and its key fields (1-based field numbers).
struct IndexSpec {
  std::string name;
  std::vector<uint8_t> keys;
};

// Texts of one record, in field order, as ParseFieldValue reads them;
// booleans are "true" or "false".
using RecordTexts = std::vector<std::string>;

// Creates a table file through the engine (VEKCreate, VEKOpen, VEKAdd,
// VEKClose). Returns false, with the reason in *why, when the engine fails.
inline bool MakeTable(const QString& path, const std::vector<FieldSpec>& fields,
                      const std::vector<IndexSpec>& indexes, const std::vector<RecordTexts>& records,
                      std::string* why) {
  auto fieldBlock = std::make_unique<TFieldDefBlock>();
  auto indexBlock = std::make_unique<TIndexDefBlock>();
  fieldBlock->Count = static_cast<uint8_t>(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::snprintf(fieldBlock->Fields[i].Name, VEK_NAME_SIZE, "%s", fields[i].name.c_str());
    fieldBlock->Fields[i].Kind = fields[i].kind;
  }
  indexBlock->Count = static_cast<uint8_t>(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    std::snprintf(indexBlock->Indexes[i].Name, VEK_NAME_SIZE, "%s", indexes[i].name.c_str());
    std::copy(indexes[i].keys.begin(), indexes[i].keys.end(), indexBlock->Indexes[i].Keys);
    indexBlock->Indexes[i].Keys[indexes[i].keys.size()] = 0;
  }
  const QByteArray file = QFile::encodeName(path);
  if (!VEKCreate(file.constData(), fieldBlock.get(), indexBlock.get())) {
    *why = "VEKCreate failed for " + file.toStdString();
    return false;
  }
  TTableRec* table = VEKOpen(file.constData());
  if (!table) {
    *why = "VEKOpen failed for " + file.toStdString();
    return false;
  }
  bool ok = true;
  void** values = AllocFieldValues(*fieldBlock);
  for (const RecordTexts& record : records) {
    for (std::size_t f = 0; f < fields.size() && ok; ++f) {
      if (fields[f].kind == fkBoolean) {
        *static_cast<uint8_t*>(values[f]) = record[f] == "true" ? 1 : 0;
      } else if (!ParseFieldValue(fields[f].kind, record[f], values[f])) {
        *why = "cannot read '" + record[f] + "' for field " + fields[f].name;
        ok = false;
      }
    }
    if (ok && !VEKAdd(table, 0, values)) {
      *why = "VEKAdd failed";
      ok = false;
    }
    if (!ok) break;
  }
  FreeFieldValues(values, *fieldBlock);
  VEKClose(table);
  return ok;
}

}  // namespace guitest
