// Files and locks: which file a path names, descriptors, the lock that
// marks an open table, syncing, and what SQLite may leave beside a file.
#pragma once

#include <sys/types.h>

#include <string>

#include "UniqueFd.h"

namespace vek::detail {

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// Which file path names, and whether it is a regular file; false (errno
// set) when it cannot be told.
bool StatFile(const std::string& path, FileId& id, bool& regular);

// Opens path and takes a flock on it, the mark of a table in use; the lock
// lasts while the descriptor returned is open. Every program that has the
// table open holds a shared lock (`Lock::kShared`); what needs the table
// alone (replacing the file, changing its definitions, bringing it to this
// format) holds an exclusive one. Returns none (errno set, EWOULDBLOCK for
// the lock) when it cannot. A flock of this process on another descriptor
// conflicts too, but tables open here are found in the registry before any
// descriptor is opened: closing a second descriptor would drop SQLite's
// fcntl locks.
enum class Lock { kShared, kAlone };
vekposix::UniqueFd LockFile(const std::string& path, Lock lock = Lock::kAlone);
// Changes the flock held on fd without waiting; false (errno set) when
// another program holds a lock that conflicts.
bool Relock(int fd, Lock lock);

// Whether programs can share a table at path: false on a network file
// system, where the shared index of a write-ahead log cannot be kept in
// step between machines; there a table is used by one program at a time.
bool CanShare(const std::string& path);

// The reason for a LockFile that failed with errno `err`.
std::string LockReason(int err, const std::string& path);
// The reason why path, which is there but no regular file, is no table file.
std::string NotAFileReason(const std::string& path);

// Why a file SQLite keeps beside the table file `file` (its write-ahead log
// FILE-wal, the log's shared index FILE-shm) keeps the table from being
// used, naming it after `shown` (the name the caller gave the table file):
// it is a symbolic link, which the engine refuses for the files beside a
// table (SQLite opens them without following links), a folder, or another
// kind of file that is not a regular file. "" when each is a regular file
// or not there.
std::string BesideFileReason(const std::string& file, const std::string& shown);

// The reason for a change refused because the table file at path could
// only be opened for reading: its file system is read-only, or this
// program may not write it.
std::string ReadOnlyReason(const std::string& path);

// Removes the write-ahead log and its shared index beside a table file
// that no program has open, when the log holds nothing.
void RemoveEmptyLog(const std::string& path);

bool SyncPath(const std::string& path, int flags);

// fsyncs the folder; 0, or the errno of the open or the sync that failed.
int SyncFolder(const std::string& dir);
std::string DirectoryOf(const std::string& path);
bool Exists(const std::string& path);

// True when this process has a file size limit and the file at path has
// reached it.
bool AtFileSizeLimit(const std::string& path);

// Removes what SQLite may have left beside a table file after a crash,
// so that it is never applied to a new file at that path. An existing file
// is opened first, which rolls back its hot journal or folds its log into
// it the proper way. Returns whether there was anything to remove: the
// caller then syncs the folder before another file takes the name, since
// neither a journal nor a log says which file it belongs to.
bool ClearSidecars(const std::string& path);

}  // namespace vek::detail
