/*
 * Walks a subcommand's arguments with a single cursor, makes texts fit for one line, and draws the
 * progress line. Take moves the cursor past an option and notes any value attached with "="; Value
 * must follow it directly, as it returns that noted value or else the next argument. Progress
 * remembers whether a line is on screen, so that Finish erases it once and may be called again by
 * the destructor.
 */
#include "Cli.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>

namespace vektool {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string Args::Next(const char* what) {
  if (Done()) throw UsageError(Command_ + ": " + what + " is missing");
  return Args_[At_++];
}

bool Args::Take(const char* option) {
  if (Done()) return false;
  const std::string& arg = Args_[At_];
  const std::size_t length = std::strlen(option);
  if (arg == option) {
    ++At_;
    HasInline_ = false;
    return true;
  }
  // "--count=5" matches "--count" with length 7 and leaves "5" for Value. An empty value as in
  // "--count=" is not matched, since the size must exceed length + 1.
  if (arg.size() > length + 1 && arg.compare(0, length, option) == 0 && arg[length] == '=' &&
      option[0] == '-' && option[1] == '-') {
    Inline_ = arg.substr(length + 1);
    HasInline_ = true;
    ++At_;
    return true;
  }
  return false;
}

std::string Args::Value(const std::string& option) {
  if (HasInline_) {
    HasInline_ = false;
    return Inline_;
  }
  if (Done()) throw UsageError(Command_ + ": " + option + " needs a value");
  return Args_[At_++];
}

int64_t Args::Number(const std::string& option, const std::string& text, int64_t low, int64_t high) const {
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the pointer test is what refuses
  // "12x". Overflow and empty text show up in ec.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < low || value > high)
    throw UsageError(Command_ + ": " + option + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'");
  return value;
}

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are kept as they are and the shift below gives an
    // index of 0 to 15. Byte 0x1B becomes \x1b.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

Progress::Progress(std::string what) : What_(std::move(what)), Terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Finish(); }

void Progress::Show(int64_t done, int64_t total) {
  if (!Terminal_) return;
  const int64_t now = NowMs();
  // The first call and the one where done reaches total are drawn whatever the time.
  if (Shown_ && now - LastMs_ < 200 && done != total) return;
  LastMs_ = now;
  if (total > 0)
    std::fprintf(stderr, "\r%s: %lld of %lld (%d%%)\033[K", What_.c_str(), static_cast<long long>(done),
                 static_cast<long long>(total), static_cast<int>(done * 100 / total));
  else
    std::fprintf(stderr, "\r%s: %lld\033[K", What_.c_str(), static_cast<long long>(done));
  std::fflush(stderr);
  Shown_ = true;
}

void Progress::Finish() {
  if (!Shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  Shown_ = false;
}

}  // namespace vektool
