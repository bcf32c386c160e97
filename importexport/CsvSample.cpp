#include "CsvSample.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "CsvImport.h"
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
  const std::vector<std::string_view> names(header.begin(), header.begin() + std::min(header.size(), columns));
  for (int f = 0; f < fields.Count; ++f) {
    const std::string_view name(fields.Fields[f].Name, strnlen(fields.Fields[f].Name, VEK_NAME_SIZE));
    if (!hasHeader) {
      if (static_cast<std::size_t>(f) < columns) chosen[f] = f + 1;
      continue;
    }
    const std::vector<std::size_t> matches = vekcsv::ColumnsNaming(names, name);
    if (matches.size() == 1) chosen[f] = static_cast<int32_t>(matches.front() + 1);
  }
  return chosen;
}
