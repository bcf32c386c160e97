// The part of a SQLite VFS over the default one that only passes calls
// through: a shim fills a ShimVfs with methods that forward everything,
// replaces the methods it changes, and registers it.
//
// Each file the shim opens is a ShimFile followed by the real VFS's own file;
// the shim keeps what it knows of the file in `data`.
#pragma once

#include <sqlite3.h>

namespace shimvfs {

struct ShimFile {
  sqlite3_file base;  // the shim's methods
  void* data;         // the shim's own record of the file, or null
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

inline ShimFile* Of(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }
inline sqlite3_file* RealOf(sqlite3_file* f) { return Of(f)->real(); }

struct ShimVfs {
  sqlite3_vfs* real = nullptr;   // the VFS under the shim
  sqlite3_vfs vfs{};             // the shim; its pAppData is this ShimVfs
  sqlite3_io_methods methods{};  // the methods of the files it opens
};

// Lives around each call a forwarding file method makes into the real file;
// a shim that must know when the real VFS runs gives a type of its own.
struct NoGuard {};

// File methods that pass every call to the real file, except that there are
// no memory-mapped reads: every page goes through xRead.
template <typename Guard = NoGuard>
sqlite3_io_methods ForwardingMethods() {
  sqlite3_io_methods m{};
  m.iVersion = 3;
  m.xClose = [](sqlite3_file* f) {
    [[maybe_unused]] const Guard guard;
    sqlite3_file* real = RealOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  };
  m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xRead(RealOf(f), p, n, off);
  };
  m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, off);
  };
  m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xTruncate(RealOf(f), size);
  };
  m.xSync = [](sqlite3_file* f, int flags) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xSync(RealOf(f), flags);
  };
  m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xFileSize(RealOf(f), size);
  };
  m.xLock = [](sqlite3_file* f, int level) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xLock(RealOf(f), level);
  };
  m.xUnlock = [](sqlite3_file* f, int level) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xUnlock(RealOf(f), level);
  };
  m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out);
  };
  m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
  };
  m.xSectorSize = [](sqlite3_file* f) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xSectorSize(RealOf(f));
  };
  m.xDeviceCharacteristics = [](sqlite3_file* f) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f));
  };
  m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xShmMap(RealOf(f), page, size, extend, out);
  };
  m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags);
  };
  m.xShmBarrier = [](sqlite3_file* f) {
    [[maybe_unused]] const Guard guard;
    RealOf(f)->pMethods->xShmBarrier(RealOf(f));
  };
  m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
    [[maybe_unused]] const Guard guard;
    return RealOf(f)->pMethods->xShmUnmap(RealOf(f), deleteFlag);
  };
  m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
  };
  m.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
  return m;
}

// Fills `shim` as a VFS named `name` over the default VFS of now, whose
// files have `methods` and whose own methods pass every call through.
void Init(ShimVfs& shim, const char* name, const sqlite3_io_methods& methods);

// Makes `shim` the default VFS.
void Register(ShimVfs& shim);

// The default xOpen: opens the real file under `f` and, when that worked,
// gives `f` the shim's methods; `data` starts null.
int OpenThrough(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags);

// The real VFS under a shim.
inline sqlite3_vfs* RealVfs(sqlite3_vfs* vfs) { return static_cast<ShimVfs*>(vfs->pAppData)->real; }

}  // namespace shimvfs
