/*
 * Writes the records of an open table as CSV text, in a given order or view. ExportTable reads one
 * record at a time into the table's own ReadBuffers, overwriting what they held, and sends each
 * field through a Writer to the sink. ExportTableToFile runs it on a temporary file and renames
 * that over the target only after everything has succeeded, so a failed or cancelled export leaves
 * the earlier file in place. RecordsText formats records already in memory in the same way.
 */
#include "CsvExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Bytes.h"
#include "CsvText.h"
#include "CsvWriter.h"
#include "Names.h"
#include "UniqueFd.h"
#include "ValueCodec.h"

namespace vekcsv {

namespace {

Error MakeError(ErrorCode code, std::string message) {
  Error error;
  error.code = code;
  error.message = std::move(message);
  return error;
}

// Empty when the table can be exported in order `index` with the options,
// else why not.
std::string BadArgument(const TTableRec* table, int32_t index, const ExportOptions& options) {
  if (table == nullptr || table->FieldDefs == nullptr || table->IndexDefs == nullptr ||
      table->ReadBuffers == nullptr)
    return "no open table";
  // Numbers from VEK_FIRST_VIEW up are views, accepted while their count is not negative. Below
  // that, 0 and the index count itself are both valid: a table with two indexes accepts 0, 1 and
  // 2.
  if (index >= VEK_FIRST_VIEW ? VEKViewCount(const_cast<TTableRec*>(table), index) < 0
                              : index < 0 || index > table->IndexDefs->Count)
    return "the table has no order " + std::to_string(index);
  const char delimiter = static_cast<char>(options.delimiter);
  if (delimiter != ',' && delimiter != ';' && delimiter != '\t')
    return "the delimiter must be a comma, a semicolon or a tab";
  return std::string();
}

// Call this directly after the engine call that failed, before another one can change the last
// error.
std::string EngineReason() {
  const char* reason = VEKLastError();
  return reason != nullptr && *reason != '\0' ? reason : "the engine refused";
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// The process's umask, read without changing it (Linux reports it in
// /proc/self/status); 022 when it cannot be read.
mode_t CurrentUmask() {
  // The umask call can report the mask only by setting a new one, which other threads creating
  // files would feel in the meantime.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    std::size_t at = 6;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    unsigned mask = 0;
    // The mask is written in octal, so it is parsed in base 8: "0022" gives 022. A line that does
    // not parse is passed over, and the default below applies.
    const auto result = std::from_chars(line.data() + at, line.data() + line.size(), mask, 8);
    if (result.ec == std::errc()) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

}  // namespace

// On failure, result.records tells how many records were passed on before it, and the sink keeps
// what it was given; discarding partial output is up to the caller.
ExportResult ExportTable(TTableRec* table, int32_t index, const WriteFn& sink, const ExportOptions& options,
                         const ExportProgress& progress, const std::atomic<bool>* cancel) {
  ExportResult result;
  if (const std::string bad = BadArgument(table, index, options); !bad.empty()) {
    result.error = MakeError(ErrorCode::kBadArgument, bad);
    return result;
  }
  if (!sink) {
    result.error = MakeError(ErrorCode::kBadArgument, "no output");
    return result;
  }
  const TFieldDefBlock& defs = *table->FieldDefs;
  // The total is taken once, before the first read, and bounds both the loop and the progress
  // reports.
  const int64_t total = index >= VEK_FIRST_VIEW ? VEKViewCount(table, index) : table->RecordCount;
  // Relaxed order is enough, since the flag guards no other data.
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
  const auto writeFailed = [&result] {
    result.error = MakeError(ErrorCode::kWriteFailed, "cannot write the output");
    return result;
  };

  if (progress) progress(0, total);
  // Checked before the writer exists, so an export cancelled from the start writes nothing, not
  // even the header.
  if (cancelled()) {
    result.error = MakeError(ErrorCode::kCancelled, "cancelled");
    return result;
  }
  Writer writer(sink, WriterOptions{options.delimiter, options.lineEnd});
  if (options.header) {
    for (int f = 0; f < defs.Count; ++f) writer.WriteField(NameOf(defs.Fields[f].Name));
    writer.EndRecord();
  }
  std::string text;
  // Positions start at 1. With no records the loop is skipped and the output is the header alone,
  // or empty without one.
  for (int64_t position = 1; position <= total; ++position) {
    if (VEKGet(table, index, static_cast<int32_t>(position), table->ReadBuffers, 0) == 0) {
      result.error =
          MakeError(ErrorCode::kEngine, "cannot read record " + std::to_string(position) + " of order " +
                                            std::to_string(index) + ": " + EngineReason());
      return result;
    }
    // VEKGet may replace string buffers: take every pointer afresh.
    for (int f = 0; f < defs.Count; ++f) {
      text.clear();
      AppendValueText(defs.Fields[f].Kind, table->ReadBuffers[f], TTextStyle::RoundTrip, text);
      writer.WriteField(text);
    }
    writer.EndRecord();
    // Asked after each record, so a full disk ends the export early instead of after the whole
    // table has been read.
    if (!writer.Ok()) return writeFailed();
    result.records = position;
    // The last position is left out because the final report follows the flush; a total that is a
    // multiple of the step is thus reported once, and only when written.
    if (position % kProgressStep == 0 && position < total) {
      if (progress) progress(position, total);
      if (cancelled()) {
        result.error = MakeError(ErrorCode::kCancelled, "cancelled");
        return result;
      }
    }
  }
  // A failed flush fails the export, even though every record has been counted by then.
  if (!writer.Flush()) return writeFailed();
  // An empty table was already reported as 0 of 0 at the start.
  if (progress && total > 0) progress(total, total);
  result.ok = true;
  return result;
}

ExportResult ExportTableToFile(TTableRec* table, int32_t index, const std::string& path,
                               const ExportOptions& options, const ExportProgress& progress,
                               const std::atomic<bool>* cancel) {
  ExportResult result;
  // ExportTable checks this too, but checking here keeps a bad call from creating a temporary
  // file.
  if (const std::string bad = BadArgument(table, index, options); !bad.empty()) {
    result.error = MakeError(ErrorCode::kBadArgument, bad);
    return result;
  }
  const std::size_t slash = path.rfind('/');
  // "out.csv" gives the folder ".", "/out.csv" gives "/" and "a/out.csv" gives "a". A path ending
  // in a slash leaves an empty name, which is refused below.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    result.error = MakeError(ErrorCode::kBadArgument, "no file name in " + QuotedBytes(path));
    return result;
  }
  const std::string shownPath = ShownBytes(path, 200);

  // The hidden file beside the target, in the same folder so that the
  // rename cannot cross file systems; a long name is cut to leave room for
  // the dot and the suffix.
  std::string temporary =
      (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + name.substr(0, 200) + ".XXXXXX";
  // mkostemp writes the chosen name over the X's in place, so the rename and unlink below use the
  // real name.
  vekposix::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  const int fd = file.Get();
  if (fd < 0) {
    result.error = MakeError(ErrorCode::kWriteFailed, "cannot create a file in " + ShownBytes(folder, 200) +
                                                          ": " + SystemReason(errno));
    return result;
  }
  struct stat existing;
  // Replacing a regular file keeps its permissions. Otherwise the mode is what a newly created
  // file would get: with umask 022, 0666 becomes 0644.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? existing.st_mode & 07777
                          : static_cast<mode_t>(0666 & ~CurrentUmask());
  ::fchmod(fd, mode);  // a file with the narrower mode of mkostemp is still a good file

  // Kept at the moment a write fails, since later calls may change errno before the message is
  // made.
  int writeErrno = 0;
  const WriteFn fileSink = [fd, &writeErrno](std::string_view bytes) {
    if (FdSink(fd)(bytes)) return true;
    writeErrno = errno;
    return false;
  };
  result = ExportTable(table, index, fileSink, options, progress, cancel);
  // Only a write failure with a known errno gets the path and system reason; engine errors and
  // cancellation keep their own message.
  if (!result.ok && result.error.code == ErrorCode::kWriteFailed && writeErrno != 0)
    result.error.message = "cannot write " + shownPath + ": " + SystemReason(writeErrno);
  const auto fail = [&result, &shownPath](const std::string& what, int error) {
    result.ok = false;
    result.error = MakeError(ErrorCode::kWriteFailed, what + " " + shownPath + ": " + SystemReason(error));
  };
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (result.ok && ::fsync(fd) != 0) fail("cannot write", errno);
  // The file is closed whatever happened before, but a close error is reported only when there is
  // no earlier one to hide.
  if (file.Close() != 0 && result.ok) fail("cannot write", errno);
  // Within one file system the rename swaps the files in one step, so a reader opening the path
  // finds either the old file or the complete new one.
  if (result.ok && ::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace", errno);
  if (!result.ok) {
    ::unlink(temporary.c_str());
    return result;
  }
  // The rename lasts once the folder is synced; the file is complete either way.
  if (const vekposix::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folderFd.Valid())
    ::fsync(folderFd.Get());
  return result;
}

// Each entry must point to one value pointer per field, in the order of defs. With no records the
// result is the header line, or an empty string without a header.
std::string RecordsText(const TFieldDefBlock& defs, const std::vector<void* const*>& records,
                        const ExportOptions& options) {
  std::string out;
  Writer writer(StringSink(out), WriterOptions{options.delimiter, options.lineEnd});
  if (options.header) {
    for (int f = 0; f < defs.Count; ++f) writer.WriteField(NameOf(defs.Fields[f].Name));
    writer.EndRecord();
  }
  std::string text;
  for (void* const* values : records) {
    for (int f = 0; f < defs.Count; ++f) {
      text.clear();
      AppendValueText(defs.Fields[f].Kind, values[f], TTextStyle::RoundTrip, text);
      writer.WriteField(text);
    }
    writer.EndRecord();
  }
  writer.Flush();  // a string takes every byte
  return out;
}

}  // namespace vekcsv
