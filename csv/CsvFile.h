// A CSV file on disk, opened once and read as often as needed: to guess
// its encoding and delimiter, to preview it and to import it, each time
// from the same bytes, with proof that they are still the file's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "CsvIo.h"
#include "UniqueFd.h"

namespace vekcsv {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the regular file at `path` (its bytes as the system takes them).
  // Anything else (a named pipe, a device, a socket, a folder) is refused
  // before it is opened, and the opening itself never waits, so a path
  // that is swapped for a pipe meanwhile is refused too. False, with the
  // reason in `why` ("it is a named pipe, not a regular file", or the
  // system's reason).
  bool Open(const std::string& path, std::string& why);

  // A new source of the file's bytes from the first. Sources read on their
  // own (each at its own offset); the InputFile must outlive them.
  ReadFn Source() const;

  // The file's size when it was opened.
  uint64_t Size() const { return size_; }

  // Empty while the file at the path is still the one opened and unchanged
  // since: the same device and inode, size and modification time (to the
  // nanosecond). Otherwise what happened to it, for people: "its size
  // changed", "it was changed", "it was replaced by another file", "it was
  // removed".
  std::string Changed() const;

 private:
  vekposix::UniqueFd fd_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;
  timespec modified_{};
};

// What a file of this mode is, for people: "a named pipe", "a folder", "a
// character device", "a block device", "a socket", "a regular file".
const char* FileKindName(mode_t mode);

}  // namespace vekcsv
