// A file descriptor owned by one object: closed when the object goes, or
// when it is given another descriptor. Closing keeps errno, so that a
// failure's errno survives the clean-up after it; Close() reports the
// close itself where its failure matters (a write may fail only there).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vekposix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // The descriptor, -1 when there is none.
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

  // Closes the descriptor held (errno unchanged) and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the descriptor now: 0, or -1 with errno set when the close
  // failed. Holds none afterwards either way.
  int Close() {
    if (fd_ < 0) return 0;
    return ::close(Release());
  }

 private:
  int fd_ = -1;
};

}  // namespace vekposix
