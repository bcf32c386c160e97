/*
 * Opens a regular file by path, notes which file it was and how it looked at that moment, and
 * hands out readers of its bytes. Open comes first: it fills the descriptor, path, identity, size
 * and time that the other methods rely on. Source reads through that one descriptor, and Changed
 * compares the noted state with the path and the descriptor as they are now.
 */
#include "CsvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vekcsv {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool InputFile::Open(const std::string& path, std::string& why) {
  fd_.Reset();
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    why = SystemReason(errno);
    return false;
  }
  if (!S_ISREG(before.st_mode)) {
    why = std::string("it is ") + FileKindName(before.st_mode) + ", not a regular file";
    return false;
  }
  // O_NONBLOCK: should the path have become a pipe since, opening it does
  // not wait for a writer. It changes nothing for a regular file.
  vekposix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) {
    why = SystemReason(errno);
    return false;
  }
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0) {
    why = SystemReason(errno);
    return false;
  }
  // The path was looked up twice, by stat and by open, and may have led to different files. Device
  // and inode together identify a file, so equal pairs mean the file checked is the file opened.
  if (!S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    why = S_ISREG(opened.st_mode)
              ? "it was replaced by another file while it was opened"
              : std::string("it is ") + FileKindName(opened.st_mode) + ", not a regular file";
    return false;
  }
  // Members are set only after all checks, so a failed Open leaves fd_ invalid and Changed answers
  // "it is not open".
  fd_ = std::move(fd);
  path_ = path;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  size_ = static_cast<uint64_t>(opened.st_size);
  modified_ = opened.st_mtim;
  return true;
}

ReadFn InputFile::Source() const {
  // pread takes its own offset and leaves the descriptor's alone, so several sources can be read
  // in turns. The lambda holds just the descriptor's number: opening the InputFile again
  // invalidates it.
  return [fd = fd_.Get(), offset = off_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
    if (fd < 0) return -1;
    for (;;) {
      const ssize_t n = ::pread(fd, buffer, capacity, offset);
      if (n >= 0) {
        offset += n;
        return n;
      }
      if (errno != EINTR) return -1;
    }
  };
}

std::string InputFile::Changed() const {
  if (!fd_.Valid()) return "it is not open";
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0) return errno == ENOENT ? "it was removed" : SystemReason(errno);
  // Asking by path finds a new file renamed over the old one, which the descriptor would not show;
  // the fstat below finds edits made in place.
  if (now.st_dev != device_ || now.st_ino != inode_) return "it was replaced by another file";
  struct stat opened {};
  if (::fstat(fd_.Get(), &opened) != 0) return SystemReason(errno);
  if (static_cast<uint64_t>(opened.st_size) != size_) return "its size changed";
  if (!SameTime(opened.st_mtim, modified_)) return "it was changed";
  return std::string();
}

}  // namespace vekcsv
