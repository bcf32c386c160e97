// A table file opened through the engine for one subcommand, and finding
// its fields and indexes by what the command line calls them.
#pragma once

#include <memory>
#include <string>

#include "Cli.h"
#include "uVek.h"

namespace vektool {

struct TableCloser {
  void operator()(TTableRec* table) const { VEKClose(table); }
};
using Table = std::unique_ptr<TTableRec, TableCloser>;

// Opens the table file; Failure with the engine's reason when it cannot.
Table OpenTable(const std::string& path);

// The engine's reason of the call that just failed, naming the file when
// the reason does not.
std::string EngineReason(const std::string& path);

// What a change refused because another program keeps the table busy
// says: that the table is busy, nothing was `done` ("imported"), and to try
// again once the other program has finished, then the engine's reason.
std::string BusyMessage(const std::string& path, const std::string& done, const std::string& reason);

// The number (1-based) of the field named `text` without regard to case, or
// given by its number; 0 for none.
int FieldNumber(const TFieldDefBlock& fields, const std::string& text);

// The index number named by `text`: 0..Count, or an index name without
// regard to case. UsageError for anything else.
int32_t IndexNumber(const Args& args, const TTableRec& table, const std::string& text);

}  // namespace vektool
