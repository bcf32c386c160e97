// The reason of the last failed operation, kept per thread, and the words
// for the failures of system calls.
#pragma once

#include <string>
#include <utility>

namespace vek {

// The reason why the last failed operation of this thread failed; "" while
// none has failed. Valid until the next operation of this thread.
const char* LastError();

namespace detail {

// Sets the reason of the operation under way on this thread; outside an
// operation it sets the reason outright.
void SetError(std::string text);

// Sets the reason and returns false, for `return Fail(...)`.
inline bool Fail(std::string text) {
  SetError(std::move(text));
  return false;
}

// Brackets one operation on this thread. A call that succeeds leaves the
// reason as it was before it, even when a step inside it failed and the
// call recovered; a call that fails without saying why gets a general
// reason. Operations do not nest.
class Call {
 public:
  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool Result(bool ok);
  template <typename T>
  T* Result(T* p) {
    Result(p != nullptr);
    return p;
  }

 private:
  bool done_ = false;
};

// What a system call was doing on a path when it failed.
enum class Access { kRead, kWrite, kFolder };

// The reason for errno `err` of a system call on `path`: a path that does
// not exist, no permission, a full disk, the file size limit, an I/O error,
// or the system's own words for anything else.
std::string SystemReason(int err, const std::string& path, Access access);

// The general reasons.
inline constexpr const char* kOutOfMemory = "out of memory";
inline constexpr const char* kUnexpected = "an unexpected error occurred";

}  // namespace detail
}  // namespace vek
