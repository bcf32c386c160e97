/*
 * Adapts strings, standard streams and file descriptors to the two function types that CSV text is
 * read and written through. A source returns the number of bytes it gave, 0 at the end or -1 on
 * failure; a sink returns whether it took all the bytes. Rewindable wraps a source that can be
 * read only once and keeps what was taken, so that its start can be read again.
 */
#include "CsvIo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

namespace vekcsv {

// Holds a view and not a copy, so the bytes must outlive the source. Ten bytes read with a
// capacity of 4 come as 4, 4 and 2, then 0.
ReadFn StringSource(std::string_view bytes) {
  return [bytes, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
    const std::size_t n = std::min(capacity, bytes.size() - at);
    if (n > 0) std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

ReadFn StreamSource(std::istream& in) {
  return [&in](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    if (in.bad()) return -1;
    // The read that meets the end may still return bytes; the call after it stops here.
    if (in.eof()) return 0;
    in.read(buffer, static_cast<std::streamsize>(capacity));
    if (in.bad()) return -1;
    return static_cast<std::ptrdiff_t>(in.gcount());
  };
}

// Reads from the descriptor's own position, which all its users share, and does not close it.
ReadFn FdSource(int fd) {
  return [fd](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  };
}

// Shared by the Rewindable and its readers, so a reader can outlive the Rewindable.
struct Rewindable::State {
  ReadFn source;
  std::string kept;
  bool keeping = true;
  bool ended = false;  // the source gave 0 or -1, which `end` holds, and is not called again
  std::ptrdiff_t end = 0;

  // Up to `capacity` bytes from the source; kept while keeping.
  std::ptrdiff_t Take(char* buffer, std::size_t capacity) {
    if (ended) return end;
    const std::ptrdiff_t n = source ? source(buffer, capacity) : 0;
    // A count above the capacity breaks the contract of a source and is treated as a failure,
    // before append could read past the buffer.
    if (n <= 0 || static_cast<std::size_t>(n) > capacity) {
      ended = true;
      end = n == 0 ? 0 : -1;
      return end;
    }
    if (keeping) kept.append(buffer, static_cast<std::size_t>(n));
    return n;
  }
};

Rewindable::Rewindable(ReadFn source) : state_(std::make_shared<State>()) {
  state_->source = std::move(source);
}

// Each reader has its own position in the kept bytes and asks the source only once it has passed
// them. What one reader takes is appended there, so the others find it too.
ReadFn Rewindable::Open() {
  return [state = state_, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
    if (at < state->kept.size()) {
      const std::size_t n = std::min(capacity, state->kept.size() - at);
      std::memcpy(buffer, state->kept.data() + at, n);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    const std::ptrdiff_t n = state->Take(buffer, capacity);
    if (n > 0) at += static_cast<std::size_t>(n);
    return n;
  };
}

// Gives the kept bytes first and then reads straight from the source, storing nothing more.
// Readers from Open should be finished by then: they would miss what this one takes from the
// source.
ReadFn Rewindable::Release() {
  state_->keeping = false;
  return [state = state_, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> std::ptrdiff_t {
    if (at < state->kept.size()) {
      const std::size_t n = std::min(capacity, state->kept.size() - at);
      std::memcpy(buffer, state->kept.data() + at, n);
      at += n;
      if (at == state->kept.size()) {  // all given back: no longer needed
        // Swapping with a temporary string frees the memory, which clear() need not do. With kept
        // empty and at 0, later calls go to the source.
        std::string().swap(state->kept);
        at = 0;
      }
      return static_cast<std::ptrdiff_t>(n);
    }
    return state->Take(buffer, capacity);
  };
}

WriteFn StringSink(std::string& out) {
  return [&out](std::string_view bytes) {
    out.append(bytes);
    return true;
  };
}

// True means the stream accepted the bytes; buffered ones can still fail when it is flushed.
WriteFn StreamSink(std::ostream& out) {
  return [&out](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return !out.fail();
  };
}

WriteFn FdSink(int fd) {
  return [fd](std::string_view bytes) {
    // write may take only a part: if it takes 6 of 10 bytes, the next round sends the other 4.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write that takes nothing counts as a failure, since repeating it could loop forever.
      if (n == 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
}

}  // namespace vekcsv
