/*
 * Adapts byte views, iostreams and POSIX descriptors to the ReadFn and WriteFn callables. A source
 * returns the number of bytes put in the buffer, 0 at the end of input or -1 on failure; a sink
 * returns whether it took the whole block. The closures hold views, references and bare
 * descriptors, so those must outlive them, and closing a descriptor stays with the caller.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

#include "CsvIo.h"

namespace vekcsv {

ReadFn StringSource(std::string_view bytes) {
  // The position lives in the closure, so a copy of this source reads on by itself from where it
  // was copied.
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
    if (in.eof()) return 0;
    in.read(buffer, static_cast<std::streamsize>(capacity));
    // A short last read sets failbit along with eofbit though it delivered bytes, so badbit alone
    // means failure here.
    if (in.bad()) return -1;
    return static_cast<std::ptrdiff_t>(in.gcount());
  };
}

ReadFn FdSource(int fd) {
  return [fd](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  };
}

ReadFn PrefixedSource(std::string head, ReadFn rest) {
  struct State {
    std::string head;
    std::size_t at = 0;
    ReadFn rest;
  };
  // Shared, so that copies of the source do not copy the head.
  auto state = std::make_shared<State>(State{std::move(head), 0, std::move(rest)});
  // One call does not mix the two: a 3-byte head and a 10-byte buffer give 3 first, then whatever
  // `rest` returns.
  return [state](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    if (state->at < state->head.size()) {
      const std::size_t n = std::min(capacity, state->head.size() - state->at);
      std::memcpy(buffer, state->head.data() + state->at, n);
      state->at += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    return state->rest ? state->rest(buffer, capacity) : 0;
  };
}

WriteFn StringSink(std::string& out) {
  return [&out](std::string_view bytes) {
    out.append(bytes);
    return true;
  };
}

WriteFn StreamSink(std::ostream& out) {
  return [&out](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return !out.fail();
  };
}

WriteFn FdSink(int fd) {
  return [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      // write may take part of the block, so the loop goes on with what is left.
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
}

}  // namespace vekcsv
