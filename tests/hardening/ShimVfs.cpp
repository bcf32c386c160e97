/*
 * Passes the VFS-level calls of SQLite on to the VFS that was the default when Init ran. Each
 * forwarder finds that VFS through pAppData and hands it its own pointer, not the shim's. Init
 * must come before Register, and a shim replaces methods in between; opened files then take their
 * methods from the ShimVfs, so it must stay at its address while in use.
 */
#include "ShimVfs.h"

namespace shimvfs {

namespace {

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return RealVfs(vfs)->xDelete(RealVfs(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return RealVfs(vfs)->xAccess(RealVfs(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return RealVfs(vfs)->xFullPathname(RealVfs(vfs), name, n, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return RealVfs(vfs)->xDlOpen(RealVfs(vfs), name); }
void DlError(sqlite3_vfs* vfs, int n, char* out) { RealVfs(vfs)->xDlError(RealVfs(vfs), n, out); }
void (*DlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void) {
  return RealVfs(vfs)->xDlSym(RealVfs(vfs), h, sym);
}
void DlClose(sqlite3_vfs* vfs, void* h) { RealVfs(vfs)->xDlClose(RealVfs(vfs), h); }
int Randomness(sqlite3_vfs* vfs, int n, char* out) { return RealVfs(vfs)->xRandomness(RealVfs(vfs), n, out); }
int Sleep(sqlite3_vfs* vfs, int us) { return RealVfs(vfs)->xSleep(RealVfs(vfs), us); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return RealVfs(vfs)->xCurrentTime(RealVfs(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int n, char* out) {
  return RealVfs(vfs)->xGetLastError(RealVfs(vfs), n, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return RealVfs(vfs)->xCurrentTimeInt64(RealVfs(vfs), out);
}

}  // namespace

void Init(ShimVfs& shim, const char* name, const sqlite3_io_methods& methods) {
  // Looked up before the shim is registered; afterwards the lookup would return the shim itself
  // and each call would forward to itself without end.
  shim.real = sqlite3_vfs_find(nullptr);
  shim.methods = methods;
  shim.vfs = sqlite3_vfs{};
  // Version 2 covers xCurrentTimeInt64; the system call methods of version 3 stay null, and SQLite
  // does not look for them.
  shim.vfs.iVersion = 2;
  // SQLite allocates this many bytes per open file, so the real file fits right behind the
  // ShimFile, where real() finds it.
  shim.vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + shim.real->szOsFile;
  shim.vfs.mxPathname = shim.real->mxPathname;
  shim.vfs.zName = name;
  shim.vfs.pAppData = &shim;
  shim.vfs.xOpen = OpenThrough;
  shim.vfs.xDelete = Delete;
  shim.vfs.xAccess = Access;
  shim.vfs.xFullPathname = FullPathname;
  shim.vfs.xDlOpen = DlOpen;
  shim.vfs.xDlError = DlError;
  shim.vfs.xDlSym = DlSym;
  shim.vfs.xDlClose = DlClose;
  shim.vfs.xRandomness = Randomness;
  shim.vfs.xSleep = Sleep;
  shim.vfs.xCurrentTime = CurrentTime;
  shim.vfs.xGetLastError = GetLastError;
  shim.vfs.xCurrentTimeInt64 = CurrentTimeInt64;
}

void Register(ShimVfs& shim) { sqlite3_vfs_register(&shim.vfs, 1); }

int OpenThrough(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  ShimFile* file = Of(f);
  // After a failed xOpen SQLite still calls xClose if pMethods is set, so it stays null until the
  // real open succeeds.
  file->base.pMethods = nullptr;
  file->data = nullptr;
  sqlite3_vfs* real = RealVfs(vfs);
  const int rc = real->xOpen(real, name, file->real(), flags, outFlags);
  if (rc == SQLITE_OK) file->base.pMethods = &static_cast<ShimVfs*>(vfs->pAppData)->methods;
  return rc;
}

}  // namespace shimvfs
