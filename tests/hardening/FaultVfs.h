// A SQLite VFS over the default one that makes the n-th write-like call
// fail: xWrite, xSync, xTruncate and xDelete. Installed as the default VFS,
// so every database the engine opens in this process goes through it.
#pragma once

#include <string>

namespace faultvfs {

// How the failing call fails: each with its I/O error, or a write as on a
// full disk (the other calls still with their I/O errors).
enum class Fault { kIoError, kDiskFull };

// Registers the VFS as the default (once) and counts from zero again.
void Install();
// Fails the n-th write-like call from now on (1-based) in the given way; 0
// fails none.
void FailAt(long n, Fault fault = Fault::kIoError);
// Write-like calls since the last FailAt, whether one was failed, and which
// ("write", "sync", "truncate" or "delete").
long Calls();
bool Failed();
std::string FailedCall();

}  // namespace faultvfs
