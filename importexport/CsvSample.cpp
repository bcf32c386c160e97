#include "CsvSample.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "CsvIo.h"

namespace {

// How much of a file the delimiter is detected from.
constexpr std::size_t kDetectionBytes = std::size_t{64} << 10;

// A file descriptor closed at the end of the scope.
class TFile {
 public:
  explicit TFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

std::string SystemReason(int error) { return std::generic_category().message(error); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

bool DetectFileDelimiter(const std::string& path, vekcsv::Detection& detection, std::string& why) {
  TFile file(path);
  if (file.Fd() < 0) {
    why = SystemReason(errno);
    return false;
  }
  std::string start(kDetectionBytes, '\0');
  std::size_t have = 0;
  bool whole = false;
  const vekcsv::ReadFn source = vekcsv::FdSource(file.Fd());
  while (have < start.size()) {
    const std::ptrdiff_t got = source(start.data() + have, start.size() - have);
    if (got < 0) {
      why = SystemReason(errno);
      return false;
    }
    if (got == 0) {
      whole = true;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  start.resize(have);
  detection = vekcsv::DetectDelimiter(start, whole);
  return true;
}

bool ReadCsvSample(const std::string& path, vekcsv::Delimiter delimiter, std::size_t count,
                   TCsvSample& sample, std::string& why) {
  sample = TCsvSample{};
  TFile file(path);
  if (file.Fd() < 0) {
    why = SystemReason(errno);
    return false;
  }
  vekcsv::Reader reader(vekcsv::FdSource(file.Fd()), delimiter);
  vekcsv::Record record;
  while (sample.Records.size() < count && reader.Next(record)) sample.Records.push_back(record);
  if (!reader.ok()) {
    sample.Fault = reader.error();
  } else if (sample.Records.size() < count) {
    sample.WholeFile = true;
  } else {
    sample.WholeFile = !reader.Next(record) && reader.ok();
  }
  return true;
}

std::vector<int32_t> DefaultColumns(const TFieldDefBlock& fields, const std::vector<std::string>& header,
                                    std::size_t columns, bool hasHeader) {
  std::vector<int32_t> chosen(fields.Count, 0);
  for (int f = 0; f < fields.Count; ++f) {
    const std::string_view name(fields.Fields[f].Name, strnlen(fields.Fields[f].Name, VEK_NAME_SIZE));
    if (!hasHeader) {
      if (static_cast<std::size_t>(f) < columns) chosen[f] = f + 1;
      continue;
    }
    for (const bool exact : {true, false}) {
      std::vector<std::size_t> matches;
      for (std::size_t c = 0; c < header.size() && c < columns; ++c) {
        const std::string_view column = TrimBlanks(header[c]);
        if (exact ? column == name : EqualsIgnoringCase(column, name)) matches.push_back(c);
      }
      if (matches.size() == 1) chosen[f] = static_cast<int32_t>(matches.front() + 1);
      if (!matches.empty()) break;
    }
  }
  return chosen;
}
