/*
 * Wraps the system calls around a table file: telling which file a path names, locking and syncing
 * it, wording the reasons for failures, and dealing with the -wal, -shm and -journal files next to
 * it. LockFile and Relock report a failure through errno, which LockReason turns into words, so
 * nothing that may change errno should run between the two. ClearSidecars is the one function that
 * opens the table with SQLite; the others work on paths and descriptors alone.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "Errors.h"
#include "Sqlite.h"

namespace vek::detail {

bool StatFile(const std::string& path, FileId& id, bool& regular) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  regular = S_ISREG(st.st_mode);
  return true;
}

vekposix::UniqueFd LockFile(const std::string& path, Lock lock) {
  // On a local file system flock does not depend on the open mode, so a file that may only be read
  // can still be locked, even exclusively.
  vekposix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Valid() && !Relock(fd.Get(), lock)) fd.Reset();  // errno stays flock's
  return fd;
}

bool Relock(int fd, Lock lock) {
  // LOCK_NB makes a conflict fail at once with EWOULDBLOCK. Changing a held flock is not atomic:
  // the old lock goes first, so after a failure the caller must not count on still holding it.
  return flock(fd, (lock == Lock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

bool CanShare(const std::string& path) {
  struct statfs fs {};
  // A file system that cannot be asked counts as one that can share.
  if (statfs(path.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs and the like)
      return false;
    default: return true;
  }
}

std::string LockReason(int err, const std::string& path) {
  if (err == EWOULDBLOCK) return path + " is open in another program";
  return SystemReason(err, path, Access::kRead);
}

std::string NotAFileReason(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + " is a folder, not a table file";
  return path + " is not a table file (it is not a regular file)";
}

std::string BesideFileReason(const std::string& file, const std::string& shown) {
  static const struct {
    const char* suffix;
    const char* what;
  } kBeside[] = {{"-wal", "the table's write-ahead log"},
                 {"-shm", "the shared index of the table's write-ahead log"}};
  for (const auto& beside : kBeside) {
    struct stat st {};
    // lstat looks at the link itself; stat would report the file it points to, and the symbolic
    // link test below could not succeed.
    if (lstat((file + beside.suffix).c_str(), &st) != 0) continue;
    const std::string name = shown + beside.suffix;
    if (S_ISLNK(st.st_mode))
      return name + " is a symbolic link, which the engine refuses for the files beside a table";
    if (S_ISDIR(st.st_mode)) return name + " is a folder, where " + beside.what + " must be a file";
    if (!S_ISREG(st.st_mode)) return name + " is not a regular file, where " + beside.what + " must be one";
  }
  return "";
}

std::string ReadOnlyReason(const std::string& path) {
  // AT_EACCESS tests the effective user, the one an open for writing would use. EROFS separates a
  // read-only file system from a lack of permission.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS)
    return SystemReason(EROFS, path, Access::kWrite);
  return "no permission to write " + path + " (it could only be opened for reading)";
}

void RemoveEmptyLog(const std::string& path) {
  struct stat st {};
  const std::string log = path + "-wal";
  // A missing log goes on to the unlinks too, so that a -shm left alone is removed.
  if (stat(log.c_str(), &st) == 0 && st.st_size != 0) return;
  ::unlink(log.c_str());
  ::unlink((path + "-shm").c_str());
}

bool SyncPath(const std::string& path, int flags) {
  const vekposix::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  return fd.Valid() && fsync(fd.Get()) == 0;
}

int SyncFolder(const std::string& dir) {
  const vekposix::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  // The errno is copied into the result before fd's destructor closes the descriptor, which could
  // change it.
  return fsync(fd.Get()) == 0 ? 0 : errno;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "t.vek" gives ".", "/t.vek" gives "/", and "/a/t.vek" gives "/a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // With lstat a dangling symbolic link counts as existing, since the name is taken.
  return lstat(path.c_str(), &st) == 0;
}

bool AtFileSizeLimit(const std::string& path) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
}

bool ClearSidecars(const std::string& path) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  bool any = false;
  for (const char* suffix : kSuffixes) any = any || Exists(path + suffix);
  if (!any) return false;
  if (Exists(path)) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(PlainPath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
      // Opening alone reads nothing; this first read makes SQLite roll back a hot journal or
      // recover the log. Exclusive locking has to be set before it, so that the log is used
      // without a shared index.
      Exec(db, "SELECT count(*) FROM sqlite_schema");
    }
    // A failed open may still hand out a connection, which has to be closed as well.
    CloseDb(db);
  }
  for (const char* suffix : kSuffixes) ::unlink((path + suffix).c_str());
  return true;
}

}  // namespace vek::detail
