// Changing a table's fields and indexes (VEKAlter): what its two ways
// share, the progress they report, and the change made in place.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VekTypes.h"

namespace vek::detail {

struct Table;

// The reason of a change that its caller cancelled.
constexpr const char* kAlterCancelled = "the change was cancelled";

// Progress as VEKAlter reports it, and the cancel it may bring.
class AlterProgress {
 public:
  using Fn = uint8_t (*)(void*, int64_t, int64_t);
  AlterProgress(Fn fn, void* context) : fn_(fn), context_(context) {}

  void SetTotal(int64_t total) { total_ = std::max<int64_t>(total, 1); }
  // Reports `done` when 1% has passed since the last report, or 100 ms, or
  // when forced; false once the caller has cancelled.
  bool Report(int64_t done, bool force = false) {
    done_ = done;
    if (!fn_ || cancelled_) return !cancelled_;
    const auto now = std::chrono::steady_clock::now();
    if (force || done - reported_ >= total_ / 100 || now - last_ >= std::chrono::milliseconds(100)) {
      last_ = now;
      reported_ = done;
      if (fn_(context_, std::min(done, total_), total_) == 0) cancelled_ = true;
    }
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }
  // For sqlite3_progress_handler: nonzero interrupts the statement.
  static int Handler(void* p) {
    auto* self = static_cast<AlterProgress*>(p);
    return self->Report(self->done_) ? 0 : 1;
  }

 private:
  Fn fn_;
  void* context_;
  int64_t total_ = 1, done_ = 0, reported_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  bool cancelled_ = false;
};

// The byte offset of each field's value in a record that CheckRecord passed.
void Offsets(const TFieldDefBlock& fields, const std::vector<int32_t>& lengths, std::vector<std::size_t>& at);

// How a change in place ended: done, failed (with the reason; the file is
// as it was), or not possible in place (nothing was changed: the table
// must be built anew).
enum class InPlace { kDone, kFailed, kCannot };

// Changes the indexes of the open table, held alone, to `indexes` in one
// transaction of its own, the fields staying as they are (their names may
// change); see Alter.cpp.
InPlace ChangeInPlace(Table& t, const TFieldDefBlock& fields, const TIndexDefBlock& indexes,
                      AlterProgress& progress);

}  // namespace vek::detail
