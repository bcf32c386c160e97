/*
 * Makes one chosen write, truncate, sync or delete fail, to see how callers cope. The four
 * replaced methods ask Trip first, and on a hit return a SQLite error without calling the real
 * VFS; otherwise they forward. They share one counter across all files, which FailAt restarts.
 */
#include "FaultVfs.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "ShimVfs.h"

namespace faultvfs {

namespace {

shimvfs::ShimVfs g_shim;
long g_calls = 0;
long g_failAt = 0;
Fault g_fault = Fault::kIoError;
bool g_failed = false;
// Points only at string literals, so nothing has to be freed.
const char* g_failedCall = "";

// True when this call is the one to fail.
bool Trip(const char* what = "") {
  ++g_calls;
  // Equality makes the failure happen once: after FailAt(3), calls 1 and 2 pass, 3 fails, and 4
  // passes again.
  if (g_failAt != 0 && g_calls == g_failAt) {
    if (getenv("FAULTVFS_DEBUG")) fprintf(stderr, "trip %ld %s\n", g_calls, what);
    g_failed = true;
    g_failedCall = what;
    return true;
  }
  return false;
}

int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  if (Trip("write")) return g_fault == Fault::kDiskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  return shimvfs::RealOf(f)->pMethods->xWrite(shimvfs::RealOf(f), p, n, off);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Trip("truncate")) return SQLITE_IOERR_TRUNCATE;
  return shimvfs::RealOf(f)->pMethods->xTruncate(shimvfs::RealOf(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (Trip("sync")) return SQLITE_IOERR_FSYNC;
  return shimvfs::RealOf(f)->pMethods->xSync(shimvfs::RealOf(f), flags);
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (Trip("delete")) return SQLITE_IOERR_DELETE;
  return g_shim.real->xDelete(g_shim.real, name, syncDir);
}

}  // namespace

void Install() {
  if (!g_shim.real) {
    sqlite3_io_methods methods = shimvfs::ForwardingMethods();
    methods.xWrite = Write;
    methods.xTruncate = Truncate;
    methods.xSync = Sync;
    shimvfs::Init(g_shim, "faultvfs", methods);
    // xDelete belongs to the VFS, not to an open file, so it is not in the methods table.
    g_shim.vfs.xDelete = Delete;
    shimvfs::Register(g_shim);
  }
  // Outside the if, so a repeated Install also cancels a failure still pending.
  FailAt(0);
}

void FailAt(long n, Fault fault) {
  g_calls = 0;
  g_failAt = n;
  g_fault = fault;
  g_failed = false;
  g_failedCall = "";
}

long Calls() { return g_calls; }
bool Failed() { return g_failed; }
std::string FailedCall() { return g_failedCall; }

}  // namespace faultvfs
