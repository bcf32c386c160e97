// Where the reader gets its bytes and where the writer puts them: plain
// callbacks, with adapters for a string, a stream and a file descriptor
// (standard input is FdSource(0)).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace vekcsv {

// A byte source. Each call places up to `capacity` (> 0) bytes at `buffer`
// and returns how many; 0 means the end of the input, -1 that reading failed.
// Callers stop calling after 0 or -1.
using ReadFn = std::function<std::ptrdiff_t(char* buffer, std::size_t capacity)>;

// The bytes of `bytes`, which must outlive the source.
ReadFn StringSource(std::string_view bytes);

// The bytes of `in` from where it stands; -1 when the stream goes bad. Open
// files in binary mode. `in` must outlive the source.
ReadFn StreamSource(std::istream& in);

// read(2) on `fd`, retried when interrupted. The caller keeps and closes the
// descriptor.
ReadFn FdSource(int fd);

// A source that can be read only once (standard input, a pipe), read from
// its start more than once: the bytes taken from it are kept, so that each
// source Open gives reads them again before it takes more.
class Rewindable {
 public:
  explicit Rewindable(ReadFn source);

  // A new source of the input from its first byte.
  ReadFn Open();

  // The last source: the bytes kept, then the rest of the input, which is no
  // longer kept. Open is not called after Release.
  ReadFn Release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A byte sink. Each call hands over bytes to be written in order; it returns
// false when they could not be written, and is not called again after that.
using WriteFn = std::function<bool(std::string_view bytes)>;

// Appends to `out`, which must outlive the sink.
WriteFn StringSink(std::string& out);

// Writes to `out`; false when the stream goes bad. `out` must outlive the
// sink.
WriteFn StreamSink(std::ostream& out);

// write(2) on `fd`, all bytes, retried when interrupted or short. The caller
// keeps and closes the descriptor.
WriteFn FdSink(int fd);

}  // namespace vekcsv
