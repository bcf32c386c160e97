// The changes of a table file that need it closed: the change of its fields
// and indexes, and the look whether it could be made now.
#include <numeric>
#include <vector>

#include "OpenTable.h"

namespace {

uint8_t CancelAtStart(void* context, int64_t /*done*/, int64_t /*total*/) {
  *static_cast<bool*>(context) = true;
  return 0;
}

}  // namespace

bool TOpenTable::CouldChange(const std::string& path, const TFieldDefBlock& fields,
                             const TIndexDefBlock& indexes) {
  std::vector<int32_t> sources(static_cast<std::size_t>(fields.Count));
  std::iota(sources.begin(), sources.end(), 1);
  bool started = false;
  if (Calls_.Alter(path.c_str(), &fields, &indexes, sources.data(), &CancelAtStart, &started) != 0 || started)
    return true;
  // It did not start: another program has the table open, say.
  Fail();
  return false;
}

bool TOpenTable::ChangeFile(const std::string& path, const TFieldDefBlock& fields,
                            const TIndexDefBlock& indexes, const int32_t* sources, VEKProgress progress,
                            void* context) {
  if (Calls_.Alter(path.c_str(), &fields, &indexes, sources, progress, context) != 0) return true;
  // The engine's reason is kept per thread: read on the thread that called.
  Fail();
  return false;
}
