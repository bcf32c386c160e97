// A SQLite VFS over the default one that behaves like a disk with a volatile
// write cache, and can lose power. Installed as the default VFS, so every
// database the engine opens in this process goes through it.
//
// While armed on a folder, for the files in that folder:
// - Every write and truncate is held in memory, per file (per inode, so it
//   follows the file through a rename and outlives its handles, as the
//   operating system's cache does), until a sync of that file makes it
//   durable: xSync, or fsync/fdatasync on any descriptor of the file. Reads
//   and sizes show the held changes. The real file holds only what is
//   durable.
// - The folder's entries (files created, removed, renamed) are durable as
//   they stood at the last sync of the folder itself (at arming, at any
//   fsync of the folder: the engine's own, and the one SQLite's unix VFS
//   makes after creating a journal and in xDelete with syncDir). Until then a
//   new file may vanish, a removed one may come back with what it holds, and
//   a name that was replaced may name its former file again.
// - The lossAt-th sync loses power instead of syncing. Syncs are counted
//   over all files: every xSync, the folder sync of an xDelete with syncDir
//   (between its unlink and that sync), and every fsync/fdatasync that
//   others than SQLite make on the folder or its files. At the loss each
//   held write reaches its file whole, not at all, or torn (some of its
//   512-byte sectors only); each held truncate happens or not; each name
//   whose entry changed since the folder's last sync keeps its new state or
//   gets its old one back. The choices follow the policy.
//   From then on every call through the VFS, and every rename, unlink and
//   sync in the folder, fails with an I/O error, until Disarm.
//
// The VFS reports 512-byte sectors and no device characteristics, so SQLite
// assumes nothing about the atomicity or order of writes.
//
// The engine's own rename(2), unlink(2), fsync(2) and fdatasync(2) calls are
// seen through functions of those names defined in this file, which take the
// place of the C library's for the whole process and pass everything that
// is not about the armed folder through to the C library.
//
// Single-threaded: arm, run, lose and disarm from one thread.
#pragma once

#include <cstdint>
#include <string>

namespace powerloss {

// What a loss does with each change that is not durable.
enum class Fate {
  kRandom,   // each one by the seed: kept, dropped or (a write) torn
  kKeepAll,  // everything reaches the disk
  kDropAll,  // nothing does
};

struct Policy {
  Fate fate = Fate::kRandom;
  uint64_t seed = 0;

  std::string Name() const;  // "random 3", "keep all", "drop all"
};

// What the last loss did.
struct LossReport {
  long writesKept = 0, writesDropped = 0, writesTorn = 0;
  long truncatesKept = 0, truncatesDropped = 0;
  long entriesKept = 0, entriesUndone = 0;  // names whose entry changed since the folder's last sync
};

// Registers the VFS as the default (once). It passes everything through
// until Arm.
void Install();

// Starts holding changes to the files of `folder` (an existing folder) and
// counting syncs from zero: the lossAt-th sync (1-based) loses power with
// the policy; 0 loses none. Whatever the folder holds now is taken as
// durable. Changes the files made before are not held.
void Arm(const std::string& folder, long lossAt, Policy policy);

// Loses power now, unless it was lost already.
void LoseNow();

// Whether power was lost since Arm, and what the loss did.
bool Lost();
const LossReport& LastLoss();

// Syncs since Arm (the one that lost power included).
long Syncs();

// Stops holding changes; every call passes through again. Without a loss,
// everything still held is written to its file first, as when the power
// stays on. Close the tables first: descriptors the VFS kept are closed.
void Disarm();

// Empty while the model works as it should; otherwise what went wrong in
// the VFS itself (a backing file it could not make, say).
std::string Trouble();

}  // namespace powerloss
