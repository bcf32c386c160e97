#include "PowerLossVfs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ShimVfs.h"

namespace powerloss {

namespace {

constexpr sqlite3_int64 kSector = 512;

using FileKey = std::pair<dev_t, ino_t>;

FileKey KeyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A change held in memory: a write of `data` at `offset`, or a truncate to
// `offset`.
struct Change {
  bool truncate = false;
  sqlite3_int64 offset = 0;
  std::string data;
};

// A file of the folder with changes held since its last sync. The VFS keeps
// a descriptor of its own, so that the file can be written when its handles
// are closed and its name is gone.
struct Inode {
  int fd = -1;
  std::vector<Change> held;
};

// What the VFS knows of a file opened through it with a name.
struct Handle {
  std::string path;
  FileKey key{};
  bool known = false;  // key is valid
};

struct State {
  bool armed = false;
  bool lost = false;
  std::string folder;  // canonical, without a final '/'
  FileKey folderKey{};
  std::string scratch;  // beside the folder: links to files that may come back
  long lossAt = 0;
  long syncs = 0;
  Policy policy;
  std::mt19937_64 rng;
  std::map<FileKey, Inode> inodes;
  std::map<std::string, FileKey> durableNames;  // the folder's entries at its last sync
  std::map<FileKey, std::string> keptFiles;     // links in scratch, by the file they keep
  LossReport report;
  std::string trouble;
};

// Never destroyed: the C library functions below may run during exit.
State& S() {
  static State* state = new State;
  return *state;
}

// Nonzero while the VFS calls the real one: the C library calls made there
// are SQLite's own, already counted and modelled by the VFS methods.
thread_local int t_inVfs = 0;
// Set while the real xDelete runs with syncDir: its folder sync counts.
thread_local bool t_deleteSync = false;

struct InsideVfs {
  InsideVfs() { ++t_inVfs; }
  ~InsideVfs() { --t_inVfs; }
  InsideVfs(const InsideVfs&) = delete;
  InsideVfs& operator=(const InsideVfs&) = delete;
};

// POWERLOSS_TRACE=1 in the environment prints every held change, sync and
// loss on stderr, to follow a failing case.
bool Tracing() {
  static const bool on = std::getenv("POWERLOSS_TRACE") != nullptr;
  return on;
}

// ------------------------------------------------- the C library's own

template <typename F>
F Next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "powerloss: no %s in the C library\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

int RealFsync(int fd) {
  static const auto f = Next<int (*)(int)>("fsync");
  return f(fd);
}
int RealFdatasync(int fd) {
  static const auto f = Next<int (*)(int)>("fdatasync");
  return f(fd);
}
int RealRename(const char* from, const char* to) {
  static const auto f = Next<int (*)(const char*, const char*)>("rename");
  return f(from, to);
}
int RealUnlink(const char* path) {
  static const auto f = Next<int (*)(const char*)>("unlink");
  return f(path);
}

// --------------------------------------------------------------- paths

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool InFolder(const char* path) {
  const State& s = S();
  return s.armed && path != nullptr && ParentOf(path) == s.folder;
}

bool FdInFolder(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return InFolder(target);
}

void NoteTrouble(const std::string& what) {
  State& s = S();
  if (s.trouble.empty()) s.trouble = what + ": " + std::strerror(errno);
}

// The folder's entries now, by name.
std::map<std::string, FileKey> ListFolder() {
  const State& s = S();
  std::map<std::string, FileKey> names;
  DIR* dir = ::opendir(s.folder.c_str());
  if (!dir) {
    NoteTrouble("cannot list " + s.folder);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((s.folder + "/" + name).c_str(), &st) == 0) names[name] = KeyOf(st);
  }
  ::closedir(dir);
  return names;
}

// Before the entry `path` goes away or names another file: when it still
// names the file it named at the folder's last sync, keep that file by a
// link in scratch, so that a loss can bring it back.
void KeepForReturn(const std::string& path) {
  State& s = S();
  if (ParentOf(path) != s.folder) return;
  const auto durable = s.durableNames.find(NameOf(path));
  if (durable == s.durableNames.end() || s.keptFiles.count(durable->second)) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || KeyOf(st) != durable->second) return;
  const std::string link = s.scratch + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
  if (::link(path.c_str(), link.c_str()) != 0) {
    NoteTrouble("cannot keep " + path + " as " + link);
    return;
  }
  s.keptFiles[durable->second] = link;
}

// The folder was synced: its entries as they stand are durable.
void FolderSynced() {
  State& s = S();
  s.durableNames = ListFolder();
  std::set<FileKey> named;
  for (const auto& [name, key] : s.durableNames) named.insert(key);
  for (auto it = s.keptFiles.begin(); it != s.keptFiles.end();) {
    if (named.count(it->first)) {
      ++it;
      continue;
    }
    RealUnlink(it->second.c_str());
    it = s.keptFiles.erase(it);
  }
}

// ---------------------------------------------------------- held changes

Inode* FindInode(const FileKey& key) {
  auto& inodes = S().inodes;
  const auto it = inodes.find(key);
  return it == inodes.end() ? nullptr : &it->second;
}

// The record of a handle's file, made on its first held change.
Inode* Track(const Handle& handle) {
  if (!handle.known) return nullptr;
  if (Inode* inode = FindInode(handle.key)) return inode;
  const int fd = ::open(handle.path.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || KeyOf(st) != handle.key) {
    NoteTrouble("cannot open " + handle.path + " again");
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  Inode& inode = S().inodes[handle.key];
  inode.fd = fd;
  return &inode;
}

bool WriteAll(int fd, const char* data, sqlite3_int64 size, sqlite3_int64 offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, static_cast<std::size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
    offset += n;
  }
  return true;
}

sqlite3_int64 DurableSize(const Inode& inode) {
  struct stat st {};
  if (::fstat(inode.fd, &st) != 0) {
    NoteTrouble("cannot stat a held file");
    return 0;
  }
  return st.st_size;
}

sqlite3_int64 ViewSize(const Inode& inode) {
  sqlite3_int64 size = DurableSize(inode);
  for (const Change& change : inode.held)
    size = change.truncate ? change.offset
                           : std::max(size, change.offset + static_cast<sqlite3_int64>(change.data.size()));
  return size;
}

// Reads as the operating system would: the durable bytes with the held
// changes over them.
int ReadView(const Inode& inode, void* buffer, int amount, sqlite3_int64 offset) {
  auto* out = static_cast<char*>(buffer);
  std::memset(out, 0, static_cast<std::size_t>(amount));
  sqlite3_int64 size = DurableSize(inode);
  for (sqlite3_int64 done = 0; done < amount && offset + done < size;) {
    const ssize_t n = ::pread(inode.fd, out + done, static_cast<std::size_t>(amount - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    done += n;
  }
  const sqlite3_int64 end = offset + amount;
  for (const Change& change : inode.held) {
    if (change.truncate) {
      size = change.offset;
      if (size < end) {
        const sqlite3_int64 from = std::max(size, offset);
        std::memset(out + (from - offset), 0, static_cast<std::size_t>(end - from));
      }
      continue;
    }
    const sqlite3_int64 changeEnd = change.offset + static_cast<sqlite3_int64>(change.data.size());
    size = std::max(size, changeEnd);
    const sqlite3_int64 from = std::max(change.offset, offset), to = std::min(changeEnd, end);
    if (from < to)
      std::memcpy(out + (from - offset), change.data.data() + (from - change.offset),
                  static_cast<std::size_t>(to - from));
  }
  if (end > size) {
    const sqlite3_int64 from = std::max(size, offset);
    std::memset(out + (from - offset), 0, static_cast<std::size_t>(end - from));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

// Makes every held change of the file durable (in the real file).
bool Flush(Inode& inode) {
  bool ok = true;
  for (const Change& change : inode.held) {
    if (change.truncate)
      ok = ok && ::ftruncate(inode.fd, change.offset) == 0;
    else
      ok = ok && WriteAll(inode.fd, change.data.data(), static_cast<sqlite3_int64>(change.data.size()),
                          change.offset);
  }
  inode.held.clear();
  if (!ok) NoteTrouble("cannot write a held change");
  return ok;
}

// ---------------------------------------------------------------- losses

enum class Outcome { kKept, kDropped, kTorn };

Outcome Choose(bool tearable) {
  State& s = S();
  switch (s.policy.fate) {
    case Fate::kKeepAll: return Outcome::kKept;
    case Fate::kDropAll: return Outcome::kDropped;
    case Fate::kRandom: break;
  }
  const auto pick = s.rng() % (tearable ? 3 : 2);
  return pick == 0 ? Outcome::kKept : (pick == 1 ? Outcome::kDropped : Outcome::kTorn);
}

// What of the file's held changes reaches the disk at the loss.
void Settle(Inode& inode) {
  State& s = S();
  LossReport& r = s.report;
  for (const Change& change : inode.held) {
    if (change.truncate) {
      if (Choose(false) == Outcome::kKept) {
        ++r.truncatesKept;
        if (::ftruncate(inode.fd, change.offset) != 0) NoteTrouble("cannot truncate at the loss");
      } else {
        ++r.truncatesDropped;
      }
      continue;
    }
    const auto size = static_cast<sqlite3_int64>(change.data.size());
    switch (Choose(true)) {
      case Outcome::kKept:
        ++r.writesKept;
        if (!WriteAll(inode.fd, change.data.data(), size, change.offset))
          NoteTrouble("cannot write at the loss");
        break;
      case Outcome::kDropped: ++r.writesDropped; break;
      case Outcome::kTorn:
        ++r.writesTorn;
        // Sector by sector (sectors of the file, not of the write).
        for (sqlite3_int64 at = change.offset; at < change.offset + size;) {
          const sqlite3_int64 next = std::min((at / kSector + 1) * kSector, change.offset + size);
          if (s.rng() % 2 == 0 &&
              !WriteAll(inode.fd, change.data.data() + (at - change.offset), next - at, at))
            NoteTrouble("cannot write at the loss");
          at = next;
        }
        break;
    }
  }
  inode.held.clear();
}

void Lose() {
  State& s = S();
  if (Tracing()) std::fprintf(stderr, "powerloss: power lost (%s)\n", s.policy.Name().c_str());
  s.lost = true;
  s.report = {};
  for (auto& [key, inode] : s.inodes) Settle(inode);

  // Each entry that changed since the folder's last sync keeps its new
  // state or gets its old one back.
  const std::map<std::string, FileKey> now = ListFolder();
  std::set<std::string> names;
  for (const auto& entry : now) names.insert(entry.first);
  for (const auto& entry : s.durableNames) names.insert(entry.first);
  std::vector<std::string> undone;
  for (const std::string& name : names) {
    const auto before = s.durableNames.find(name);
    const auto after = now.find(name);
    const bool same = before != s.durableNames.end() && after != now.end() && before->second == after->second;
    if (same) continue;
    if (Choose(false) == Outcome::kKept) {
      ++s.report.entriesKept;
    } else {
      ++s.report.entriesUndone;
      undone.push_back(name);
    }
  }
  for (const std::string& name : undone)
    if (now.count(name) && RealUnlink((s.folder + "/" + name).c_str()) != 0)
      NoteTrouble("cannot undo the entry " + name);
  for (const std::string& name : undone) {
    const auto before = s.durableNames.find(name);
    if (before == s.durableNames.end()) continue;
    const auto kept = s.keptFiles.find(before->second);
    if (kept == s.keptFiles.end()) {
      errno = ENOENT;
      NoteTrouble("nothing kept to bring back " + name);
    } else if (::link(kept->second.c_str(), (s.folder + "/" + name).c_str()) != 0) {
      NoteTrouble("cannot bring back " + name);
    }
  }
  for (const auto& [key, link] : s.keptFiles) RealUnlink(link.c_str());
  s.keptFiles.clear();
}

// Counts a sync; true when it loses power (then the loss has happened).
bool SyncLosesPower() {
  State& s = S();
  if (s.lost) return true;
  ++s.syncs;
  if (s.lossAt != 0 && s.syncs == s.lossAt) {
    Lose();
    return true;
  }
  return false;
}

// ----------------------------------------------------------------- files

shimvfs::ShimVfs g_shim;

// The VFS keeps a Handle in each file's data: null for a file without a name.
Handle* HandleOf(sqlite3_file* f) { return static_cast<Handle*>(shimvfs::Of(f)->data); }

// Whether the changes to this file are held (it is in the armed folder).
bool Held(sqlite3_file* f) {
  const Handle* handle = HandleOf(f);
  return handle != nullptr && InFolder(handle->path.c_str());
}
bool Dead(sqlite3_file* f) { return S().lost && Held(f); }

Inode* InodeOf(sqlite3_file* f) {
  const Handle* handle = HandleOf(f);
  return handle && handle->known ? FindInode(handle->key) : nullptr;
}

sqlite3_file* Real(sqlite3_file* f) { return shimvfs::RealOf(f); }

int Close(sqlite3_file* f) {
  delete HandleOf(f);
  shimvfs::Of(f)->data = nullptr;
  InsideVfs inside;
  sqlite3_file* real = Real(f);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  if (Dead(f)) return SQLITE_IOERR_READ;
  if (Held(f)) {
    const Inode* inode = InodeOf(f);
    if (inode && !inode->held.empty()) return ReadView(*inode, p, n, off);
  }
  InsideVfs inside;
  return Real(f)->pMethods->xRead(Real(f), p, n, off);
}

int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  if (Dead(f)) return SQLITE_IOERR_WRITE;
  if (Held(f)) {
    Inode* inode = Track(*HandleOf(f));
    if (!inode) return SQLITE_IOERR_WRITE;
    if (Tracing())
      std::fprintf(stderr, "powerloss: write %s %d at %lld\n", HandleOf(f)->path.c_str(), n, off);
    inode->held.push_back(
        {false, off, std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))});
    return SQLITE_OK;
  }
  InsideVfs inside;
  return Real(f)->pMethods->xWrite(Real(f), p, n, off);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Dead(f)) return SQLITE_IOERR_TRUNCATE;
  if (Held(f)) {
    Inode* inode = Track(*HandleOf(f));
    if (!inode) return SQLITE_IOERR_TRUNCATE;
    if (Tracing()) std::fprintf(stderr, "powerloss: truncate %s to %lld\n", HandleOf(f)->path.c_str(), size);
    inode->held.push_back({true, size, {}});
    return SQLITE_OK;
  }
  InsideVfs inside;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}

int Sync(sqlite3_file* f, int flags) {
  if (Dead(f)) return SQLITE_IOERR_FSYNC;
  if (Held(f)) {
    if (Tracing())
      std::fprintf(stderr, "powerloss: sync %ld: %s\n", S().syncs + 1, HandleOf(f)->path.c_str());
    if (SyncLosesPower()) return SQLITE_IOERR_FSYNC;
    if (Inode* inode = InodeOf(f); inode && !Flush(*inode)) return SQLITE_IOERR_FSYNC;
  }
  InsideVfs inside;
  return Real(f)->pMethods->xSync(Real(f), flags);
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  if (Dead(f)) return SQLITE_IOERR_FSTAT;
  if (Held(f)) {
    const Inode* inode = InodeOf(f);
    if (inode && !inode->held.empty()) {
      *size = ViewSize(*inode);
      return SQLITE_OK;
    }
  }
  InsideVfs inside;
  return Real(f)->pMethods->xFileSize(Real(f), size);
}

int Lock(sqlite3_file* f, int level) {
  if (Dead(f)) return SQLITE_IOERR_LOCK;
  InsideVfs inside;
  return Real(f)->pMethods->xLock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  if (Dead(f)) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  InsideVfs inside;
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  // Size hints would let the real VFS grow the real file itself; they are
  // only hints, and a held file grows with its held writes.
  if (Held(f) && (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE)) return SQLITE_OK;
  InsideVfs inside;
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file*) { return static_cast<int>(kSector); }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

// ------------------------------------------------------------------ vfs

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  shimvfs::ShimFile* file = shimvfs::Of(f);
  file->base.pMethods = nullptr;
  file->data = nullptr;
  if (S().lost && InFolder(name)) return SQLITE_IOERR;
  int rc;
  {
    InsideVfs inside;
    rc = shimvfs::OpenThrough(vfs, name, f, flags, outFlags);
  }
  if (rc != SQLITE_OK) return rc;
  if (Tracing() && InFolder(name)) std::fprintf(stderr, "powerloss: open %s\n", name);
  if (name) {
    auto* handle = new Handle{name, {}, false};
    file->data = handle;
    struct stat st {};
    if (::stat(name, &st) == 0) {
      handle->key = KeyOf(st);
      handle->known = true;
    }
  }
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (!InFolder(name)) {
    InsideVfs inside;
    return g_shim.real->xDelete(g_shim.real, name, syncDir);
  }
  if (S().lost) return SQLITE_IOERR_DELETE;
  if (Tracing())
    std::fprintf(stderr, "powerloss: delete %s%s\n", name, syncDir & 1 ? " and sync the folder" : "");
  KeepForReturn(name);
  InsideVfs inside;
  t_deleteSync = (syncDir & 1) != 0;
  const int rc = g_shim.real->xDelete(g_shim.real, name, syncDir);
  t_deleteSync = false;
  return rc;
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (S().lost && InFolder(name)) return SQLITE_IOERR_ACCESS;
  InsideVfs inside;
  return g_shim.real->xAccess(g_shim.real, name, flags, out);
}
// fsync and fdatasync: a sync of the folder or of one of its files.
int OnSync(int fd, int (*real)(int)) {
  State& s = S();
  if (!s.armed) return real(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return real(fd);
  const FileKey key = KeyOf(st);
  const bool isFolder = S_ISDIR(st.st_mode) && key == s.folderKey;
  Inode* inode = FindInode(key);
  if (!isFolder && !inode && !FdInFolder(fd)) return real(fd);
  if (s.lost) {
    errno = EIO;
    return -1;
  }
  // SQLite's own syncs of its files were counted by xSync; its folder sync
  // in xDelete is counted here, where it happens.
  const bool counts = t_inVfs == 0 || (isFolder && t_deleteSync);
  if (Tracing())
    std::fprintf(stderr, "powerloss: %s%s %s\n",
                 counts ? ("sync " + std::to_string(s.syncs + 1) + ": ").c_str() : "",
                 isFolder ? "folder" : "file", counts ? "" : "(inside SQLite's sync)");
  if (counts && SyncLosesPower()) {
    errno = EIO;
    return -1;
  }
  if (inode && !Flush(*inode)) {
    errno = EIO;
    return -1;
  }
  const int rc = real(fd);
  if (rc == 0 && isFolder) FolderSynced();
  return rc;
}

}  // namespace

std::string Policy::Name() const {
  switch (fate) {
    case Fate::kKeepAll: return "keep all";
    case Fate::kDropAll: return "drop all";
    case Fate::kRandom: break;
  }
  return "random " + std::to_string(seed);
}

void Install() {
  if (g_shim.real) return;
  // The forwarding methods make no memory-mapped reads: every page goes
  // through xRead, and so sees the held changes.
  sqlite3_io_methods methods = shimvfs::ForwardingMethods<InsideVfs>();
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSize;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  shimvfs::Init(g_shim, "powerloss", methods);
  g_shim.vfs.xOpen = Open;
  g_shim.vfs.xDelete = Delete;
  g_shim.vfs.xAccess = Access;
  shimvfs::Register(g_shim);
}

void Arm(const std::string& folder, long lossAt, Policy policy) {
  State& s = S();
  if (s.armed) Disarm();
  s.trouble.clear();
  char* canonical = ::realpath(folder.c_str(), nullptr);
  struct stat st {};
  if (!canonical || ::stat(canonical, &st) != 0 || !S_ISDIR(st.st_mode)) {
    NoteTrouble("cannot arm on " + folder);
    std::free(canonical);
    return;
  }
  s.folder = canonical;
  std::free(canonical);
  s.folderKey = KeyOf(st);
  std::string scratch = ParentOf(s.folder) + "/.powerloss-XXXXXX";
  if (!::mkdtemp(scratch.data())) {
    NoteTrouble("cannot make a folder beside " + s.folder);
    return;
  }
  s.scratch = scratch;
  s.lossAt = lossAt;
  s.syncs = 0;
  s.policy = policy;
  std::seed_seq seq{static_cast<uint32_t>(policy.seed), static_cast<uint32_t>(policy.seed >> 32),
                    static_cast<uint32_t>(lossAt)};
  s.rng.seed(seq);
  s.lost = false;
  s.report = {};
  s.armed = true;
  s.durableNames = ListFolder();
}

void LoseNow() {
  State& s = S();
  if (s.armed && !s.lost) Lose();
}

bool Lost() { return S().lost; }
const LossReport& LastLoss() { return S().report; }
long Syncs() { return S().syncs; }

void Disarm() {
  State& s = S();
  if (!s.armed) return;
  for (auto& [key, inode] : s.inodes) {
    if (!s.lost) Flush(inode);
    ::close(inode.fd);
  }
  s.inodes.clear();
  for (const auto& [key, link] : s.keptFiles) RealUnlink(link.c_str());
  s.keptFiles.clear();
  s.durableNames.clear();
  ::rmdir(s.scratch.c_str());
  s.armed = false;
}

std::string Trouble() { return S().trouble; }

}  // namespace powerloss

// The C library's functions of these names, for the whole process: calls
// about the armed folder go through the model, everything else straight
// to the C library.

extern "C" int fsync(int fd) { return powerloss::OnSync(fd, powerloss::RealFsync); }

extern "C" int fdatasync(int fd) { return powerloss::OnSync(fd, powerloss::RealFdatasync); }

extern "C" int rename(const char* from, const char* to) noexcept {
  using namespace powerloss;
  if (!InFolder(from) && !InFolder(to)) return RealRename(from, to);
  if (S().lost) {
    errno = EIO;
    return -1;
  }
  if (Tracing()) std::fprintf(stderr, "powerloss: rename %s to %s\n", from, to);
  KeepForReturn(from);
  KeepForReturn(to);
  return RealRename(from, to);
}

extern "C" int unlink(const char* path) noexcept {
  using namespace powerloss;
  if (!InFolder(path)) return RealUnlink(path);
  if (S().lost) {
    errno = EIO;
    return -1;
  }
  if (Tracing()) std::fprintf(stderr, "powerloss: unlink %s\n", path);
  KeepForReturn(path);
  return RealUnlink(path);
}
