// Durability under power loss, on a simulated disk cache (PowerLossVfs).
//
// The first group checks the model itself, with SQLite alone: a harness
// that kept too much would hide every fault.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PowerLossVfs.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;
using powerloss::Fate;
using powerloss::Policy;

// A folder of its own for the armed files, inside a TempDir (the VFS keeps
// its links to files that may come back beside it).
class Folder {
 public:
  Folder() : path_(dir_.File("db")) {
    if (::mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path_);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file of the folder and its bytes.
  std::map<std::string, std::string> Save() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Entries()) files[name] = ReadFileBytes(File(name));
    return files;
  }
  void Restore(const std::map<std::string, std::string>& files) const {
    for (const std::string& name : Entries()) std::filesystem::remove(File(name));
    for (const auto& [name, bytes] : files) WriteFileBytes(File(name), bytes);
  }

 private:
  TempDir dir_;
  std::string path_;
};

// ============================================================ the model

// A file of the folder opened straight through the default VFS.
class RawFile {
 public:
  RawFile(const std::string& path, int flags) : vfs_(sqlite3_vfs_find(nullptr)) {
    storage_.resize(static_cast<std::size_t>(vfs_->szOsFile) / sizeof(std::max_align_t) + 1);
    file_ = reinterpret_cast<sqlite3_file*>(storage_.data());
    path_ = path;
    const int rc = vfs_->xOpen(vfs_, path_.c_str(), file_, flags | SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
  }
  ~RawFile() {
    if (file_->pMethods) file_->pMethods->xClose(file_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  int Write(const std::string& bytes, sqlite3_int64 offset) {
    return file_->pMethods->xWrite(file_, bytes.data(), static_cast<int>(bytes.size()), offset);
  }
  int Sync() { return file_->pMethods->xSync(file_, SQLITE_SYNC_NORMAL); }
  int Truncate(sqlite3_int64 size) { return file_->pMethods->xTruncate(file_, size); }
  sqlite3_int64 Size() {
    sqlite3_int64 size = -1;
    file_->pMethods->xFileSize(file_, &size);
    return size;
  }
  std::string Read(int amount, sqlite3_int64 offset) {
    std::string bytes(static_cast<std::size_t>(amount), '\0');
    file_->pMethods->xRead(file_, bytes.data(), amount, offset);
    return bytes;
  }

 private:
  sqlite3_vfs* vfs_;
  std::vector<std::max_align_t> storage_;
  sqlite3_file* file_;
  std::string path_;
};

int DeleteFile(const std::string& path, int syncDir) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs->xDelete(vfs, path.c_str(), syncDir);
}

class PowerLossModel : public ::testing::Test {
 protected:
  void SetUp() override { powerloss::Install(); }
  void TearDown() override {
    powerloss::Disarm();
    EXPECT_EQ(powerloss::Trouble(), "");
  }
  Folder folder_;
};

// What a loss leaves of one file, by what happened to it before.
TEST_F(PowerLossModel, AFileKeepsWhatWasSyncedAndLosesWhatWasNot) {
  struct Case {
    const char* name;
    Fate fate;
    bool syncFirst;        // the file is synced after the write
    bool truncateAfter;    // then truncated to 1,000 bytes, unsynced
    const char* expected;  // "old", "new", "new, cut" or "old, cut"
  };
  const Case cases[] = {
      {"unsynced write, nothing kept", Fate::kDropAll, false, false, "old"},
      {"unsynced write, everything kept", Fate::kKeepAll, false, false, "new"},
      {"synced write, nothing kept", Fate::kDropAll, true, false, "new"},
      {"synced write, unsynced truncate, nothing kept", Fate::kDropAll, true, true, "new"},
      {"synced write, unsynced truncate, everything kept", Fate::kKeepAll, true, true, "new, cut"},
      {"unsynced write and truncate, everything kept", Fate::kKeepAll, false, true, "new, cut"},
  };
  const std::string oldBytes(4096, 'a'), newBytes(4096, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File("f");
    WriteFileBytes(path, oldBytes);
    powerloss::Arm(folder_.Path(), 0, {c.fate, 1});
    {
      RawFile file(path, 0);
      ASSERT_EQ(file.Write(newBytes, 0), SQLITE_OK);
      EXPECT_EQ(file.Read(8, 100), std::string(8, 'b')) << "a read sees the unsynced write";
      EXPECT_TRUE(FileHolds(path, oldBytes)) << "the disk has only what was synced";
      if (c.syncFirst) {
        ASSERT_EQ(file.Sync(), SQLITE_OK);
      }
      if (c.truncateAfter) {
        ASSERT_EQ(file.Truncate(1000), SQLITE_OK);
        EXPECT_EQ(file.Size(), 1000);
      }
      powerloss::LoseNow();
      EXPECT_NE(file.Write("x", 0), SQLITE_OK) << "nothing works after the loss";
      EXPECT_NE(file.Sync(), SQLITE_OK);
    }
    powerloss::Disarm();
    const std::string expected = std::string(c.expected) == "old"   ? oldBytes
                                 : std::string(c.expected) == "new" ? newBytes
                                                                    : newBytes.substr(0, 1000);
    EXPECT_TRUE(FileHolds(path, expected)) << "expected " << c.expected;
  }
}

// A torn write reaches the disk in whole 512-byte sectors of the file.
TEST_F(PowerLossModel, ATornWriteKeepsWholeSectors) {
  const std::string path = folder_.File("f");
  int torn = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    WriteFileBytes(path, std::string(8192, 'a'));
    powerloss::Arm(folder_.Path(), 0, {Fate::kRandom, seed});
    {
      RawFile file(path, 0);
      ASSERT_EQ(file.Write(std::string(4096, 'b'), 1024), SQLITE_OK);
      powerloss::LoseNow();
    }
    powerloss::Disarm();
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 8192u);
    bool sawOld = false, sawNew = false;
    for (std::size_t sector = 0; sector < 16; ++sector) {
      const std::string part = bytes.substr(sector * 512, 512);
      const bool written = sector >= 2 && sector < 10;
      ASSERT_TRUE(part == std::string(512, 'a') || (written && part == std::string(512, 'b')))
          << "sector " << sector;
      if (written) (part[0] == 'b' ? sawNew : sawOld) = true;
    }
    if (sawOld && sawNew) ++torn;
  }
  EXPECT_GT(torn, 0) << "no write was torn in 40 losses";
}

// What a loss leaves of the folder's entries, by how they changed.
TEST_F(PowerLossModel, FolderEntriesAreDurableOnlyOnceTheFolderIsSynced) {
  struct Case {
    const char* name;
    Fate fate;
    std::function<void(const Folder&)> change;  // on a folder holding "old" (synced)
    std::vector<std::string> expected;          // entries after the loss, "name=content"
  };
  auto createNew = [](const Folder& f) {
    RawFile file(f.File("new"), SQLITE_OPEN_CREATE);
    ASSERT_EQ(file.Write("fresh", 0), SQLITE_OK);
    ASSERT_EQ(file.Sync(), SQLITE_OK);
  };
  auto syncFolder = [](const Folder& f) {
    const int fd = ::open(f.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  };
  const std::vector<Case> cases = {
      {"a file created and synced, the folder not, nothing kept", Fate::kDropAll, createNew, {"old=old"}},
      {"a file created and synced, the folder not, everything kept",
       Fate::kKeepAll,
       createNew,
       {"new=fresh", "old=old"}},
      {"a file created and synced, then the folder",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         syncFolder(f);
       },
       {"new=fresh", "old=old"}},
      {"a delete without syncing the folder, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 0), SQLITE_OK); },
       {"old=old"}},
      {"a delete without syncing the folder, everything kept",
       Fate::kKeepAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 0), SQLITE_OK); },
       {}},
      {"a delete that syncs the folder, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(DeleteFile(f.File("old"), 1), SQLITE_OK); },
       {}},
      {"a file renamed over another, the folder not synced, nothing kept",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         ASSERT_EQ(::rename(f.File("new").c_str(), f.File("old").c_str()), 0);
       },
       {"old=old"}},
      {"a file renamed over another, the folder synced, nothing kept",
       Fate::kDropAll,
       [&](const Folder& f) {
         createNew(f);
         ASSERT_EQ(::rename(f.File("new").c_str(), f.File("old").c_str()), 0);
         syncFolder(f);
       },
       {"old=fresh"}},
      {"a file unlinked, the folder not synced, nothing kept",
       Fate::kDropAll,
       [](const Folder& f) { ASSERT_EQ(::unlink(f.File("old").c_str()), 0); },
       {"old=old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Restore({{"old", "old"}});
    powerloss::Arm(folder_.Path(), 0, {c.fate, 1});
    c.change(folder_);
    powerloss::LoseNow();
    powerloss::Disarm();
    std::vector<std::string> found;
    for (const auto& [name, bytes] : folder_.Save()) found.push_back(name + "=" + bytes);
    EXPECT_EQ(found, c.expected);
  }
}

// The n-th sync loses power: it fails, and so does everything after it.
TEST_F(PowerLossModel, TheChosenSyncLosesPower) {
  const std::string path = folder_.File("f");
  WriteFileBytes(path, "");
  powerloss::Arm(folder_.Path(), 3, {Fate::kKeepAll, 0});
  RawFile file(path, 0);
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(file.Write(std::to_string(n), n), SQLITE_OK);
    ASSERT_EQ(file.Sync(), SQLITE_OK) << "sync " << n;
    EXPECT_FALSE(powerloss::Lost());
  }
  ASSERT_EQ(file.Write("3", 3), SQLITE_OK);
  EXPECT_NE(file.Sync(), SQLITE_OK);
  EXPECT_TRUE(powerloss::Lost());
  EXPECT_EQ(powerloss::Syncs(), 3);
  EXPECT_NE(file.Read(1, 1), "1") << "reads fail too";
  EXPECT_NE(::rename(path.c_str(), folder_.File("g").c_str()), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(powerloss::LastLoss().writesKept, 1);
}

// SQLite's rollback journal in its usual locking mode, with a commit and a
// loss right after it: with synchronous=FULL the journal's delete is not
// durable, so the journal can come back and roll the commit back; with
// EXTRA the folder is synced and the commit stays. The model must tell the
// two apart, or it could not see a commit that is not durable.
TEST_F(PowerLossModel, ACommitIsDurableOnlyWhenTheJournalsDeleteIs) {
  struct Case {
    const char* synchronous;
    bool commitSurvives;
  };
  for (const Case c : {Case{"FULL", false}, Case{"EXTRA", true}}) {
    SCOPED_TRACE(std::string("synchronous=") + c.synchronous);
    const std::string path = folder_.File("plain.db");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto exec = [&](const std::string& sql) {
      return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(x); INSERT INTO t VALUES(1)"), SQLITE_OK);
    ASSERT_EQ(exec(std::string("PRAGMA synchronous=") + c.synchronous), SQLITE_OK);
    powerloss::Arm(folder_.Path(), 0, {Fate::kDropAll, 0});
    ASSERT_EQ(exec("UPDATE t SET x = 2"), SQLITE_OK);
    powerloss::LoseNow();
    EXPECT_NE(exec("UPDATE t SET x = 3"), SQLITE_OK) << "nothing works after the loss";
    sqlite3_close(db);
    powerloss::Disarm();

    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), c.commitSurvives ? 2 : 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

}  // namespace
