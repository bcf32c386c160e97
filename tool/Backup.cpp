// vektool backup: a copy of a table, consistent even while other programs
// change it. The table is checked first, in the committed state it is
// read in: a damaged table is not copied (no copy would say what of it
// could be trusted), and COPY stays as it was. The records of that state
// are written, in the order of adding, into a new table beside the copy's
// name under a hidden temporary name, which is checked too; once it is
// complete and synced it takes the copy's name, and the folder is synced.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Table.h"
#include "UniqueFd.h"
#include "uVek.h"

namespace vektool {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SystemFailure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Removes the temporary file unless it was kept.
class Temporary {
 public:
  explicit Temporary(std::string path) : Path_(std::move(path)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!Kept_) ::unlink(Path_.c_str());
  }
  const std::string& Path() const { return Path_; }
  void Keep() { Kept_ = true; }

 private:
  std::string Path_;
  bool Kept_ = false;
};

}  // namespace

int Backup(Args& args, std::FILE* out) {
  const std::string path = args.Next("the table FILE");
  const std::string copy = args.Next("the COPY to write");
  bool force = false;
  while (!args.Done()) {
    if (args.Take("--force"))
      force = true;
    else
      throw UsageError("backup: unexpected argument '" + args.Next("") + "'");
  }
  struct stat source {
  }, target{};
  const bool copyExists = ::stat(copy.c_str(), &target) == 0;
  if (::stat(path.c_str(), &source) == 0 && copyExists && source.st_dev == target.st_dev &&
      source.st_ino == target.st_ino)
    throw Failure(copy + " is the table itself");
  if (copyExists && !force) throw Failure(copy + " exists already (--force replaces it)");
  if (copyExists && !S_ISREG(target.st_mode)) throw Failure(copy + " is not a regular file");

  const Table table = OpenTable(path);
  if (!VEKCheck(table.get())) throw Failure(EngineReason(path) + "; nothing was copied to " + copy);
  const std::string folder = FolderOf(copy);
  const std::string base = copy.substr(copy.rfind('/') == std::string::npos ? 0 : copy.rfind('/') + 1);
  std::string name = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
  {
    const vekposix::UniqueFd reserved(::mkostemp(name.data(), O_CLOEXEC));
    if (!reserved.Valid()) throw Failure(SystemFailure("no file can be made in the folder " + folder, errno));
  }
  Temporary temporary(name);
  if (!VEKCreate(name.c_str(), table->FieldDefs, table->IndexDefs))
    throw Failure(copy + ": " + VEKLastError());
  {
    const Table made = OpenTable(name);
    Progress progress("backup");
    const int32_t count = table->RecordCount;
    bool ok = VEKBeginBatch(made.get()) != 0;
    for (int32_t position = 1; ok && position <= count; ++position) {
      if (!VEKGet(table.get(), 0, position, table->ReadBuffers, 0)) throw Failure(EngineReason(path));
      ok = VEKAdd(made.get(), 0, table->ReadBuffers) != 0;
      if (position % 1024 == 0) progress.Show(position, count);
    }
    ok = ok && VEKEndBatch(made.get(), 1) != 0;
    if (!ok) throw Failure(copy + ": " + VEKLastError());
    progress.Finish();
    if (!VEKCheck(made.get()))
      throw Failure(copy + ": the copy does not pass the check (" + VEKLastError() + "); nothing was copied");
  }
  if (::rename(name.c_str(), copy.c_str()) != 0) throw Failure(SystemFailure(copy, errno));
  temporary.Keep();
  const vekposix::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
    const int err = errno;
    if (err != EINVAL && err != EROFS) throw Failure(SystemFailure("syncing the folder " + folder, err));
  }
  std::fprintf(out, "%s: %d record(s) copied to %s\n", path.c_str(), table->RecordCount, copy.c_str());
  return kOk;
}

}  // namespace vektool
