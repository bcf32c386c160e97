// A SQLite VFS over the default one that makes the n-th write-like call
// fail: xWrite, xSync, xTruncate and xDelete. Installed as the default VFS,
// so every database the engine opens in this process goes through it.
#pragma once

namespace faultvfs {

// Registers the VFS as the default (once) and counts from zero again.
void Install();
// Fails the n-th write-like call from now on (1-based); 0 fails none.
void FailAt(long n);
// Write-like calls since the last FailAt, and whether one was failed.
long Calls();
bool Failed();

}  // namespace faultvfs
