// Durability under a crash: a child process changes a table and reports
// every change that the engine acknowledged; the test kills it with SIGKILL
// at random moments, reopens the file and checks that it opens, that every
// acknowledged change is there and that nothing else is, apart from the one
// change that may have been in flight (an add, a delete or a put). A batch
// is there whole or not at all, also the deletes of several rows of a page
// at once. Every other round a reader in a third process reads the table
// beside the writer and is killed with it.
// An upgrade of a file of the earlier format killed part way leaves a file
// that opens with all of its records; so does a change of its definitions.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OlderFormat.h"
#include "VekTestSupport.h"

namespace {

using namespace vektest;

// One message from the child; 16 bytes, so a write to the pipe is atomic
// and a killed child never leaves half a message.
struct Message {
  enum Kind : int32_t {
    kWillAdd = 1,
    kAdded = 2,
    kWillDelete = 3,
    kDeleted = 4,
    kCreated = 5,
    kError = 9,
    // A batch: begun, its adds and deletes (each sent after the engine
    // accepted it), then its end.
    kBatchBegun = 10,
    kBatchAdded = 11,
    kBatchDeleted = 12,
    kWillCommit = 13,
    kCommitted = 14,
    kRolledBack = 15,
    kOpened = 16,
    // A put of record id as its version `spare`.
    kWillPut = 17,
    kPutDone = 18,
    kBatchPut = 19,
  };
  int32_t kind;
  int32_t spare;
  int64_t id;
};
static_assert(sizeof(Message) == 16);

TableDef CrashTable() {
  return {{{"id", fkInt64}, {"name", fkString}, {"x", fkDouble}, {"pad", fkString}},
          {{"by_name", {2}}, {"by_x_id", {3, 1}}}};
}

// The record with this id, as put for the version-th time (0: as added):
// its fields follow from both, so a record that was torn or mixed up with
// another shows. Its keys change with the version.
Record RecordOf(int64_t id, int32_t version = 0) {
  const std::string name = "rec" + std::to_string((id * 7919 + version * 31) % 100003);
  const double x = (id % 3 == 0 ? -0.5 : 0.25) * static_cast<double>((id + version) % 17);
  const std::string pad(static_cast<std::size_t>((id * 37) % 3000), static_cast<char>('a' + id % 26));
  return {Raw(id), StringValue(name), Raw(x), StringValue(pad)};
}

// Creates a table of CrashTable() at path holding records 1..count, added
// through one batch; `records` gets them in the order of adding.
void MakeCrashTable(const std::string& path, int64_t count, std::vector<Record>& records) {
  ASSERT_TRUE(CreateTable(path, CrashTable()));
  TablePtr table = OpenTable(path);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(VEKBeginBatch(table.get()), 0);
  for (int64_t id = 1; id <= count; ++id) {
    records.push_back(RecordOf(id));
    ASSERT_TRUE(AddRecord(table.get(), records.back()));
  }
  ASSERT_NE(VEKEndBatch(table.get(), 1), 0) << VEKLastError();
}

// Writes `bytes` as the whole file at path, on disk before it returns (a
// killed child finds them there).
void WriteFileSynced(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ::fsync(fd);
  ::close(fd);
}

void SendMessage(int fd, Message::Kind kind, int64_t id, int32_t version = 0) {
  const Message message{kind, version, id};
  if (::write(fd, &message, sizeof message) != static_cast<ssize_t>(sizeof message)) ::_exit(3);
}

// The child's work: random adds and deletes on the table, each announced
// before the call and acknowledged after it returned success.
[[noreturn]] void ChildChangesTable(const std::string& path, int fd, int64_t firstId, uint64_t seed) {
  TTableRec* table = VEKOpen(path.c_str());
  if (table == nullptr) {
    SendMessage(fd, Message::kError, 1);
    ::_exit(1);
  }
  std::mt19937_64 rng(seed);
  int64_t nextId = firstId;
  for (;;) {
    if (table->RecordCount > 1 && rng() % 10 == 0) {
      // Several rows of a page of an order deleted together, as the window
      // deletes the rows selected: the positions from the last to the
      // first, so that no delete moves a record still to be deleted, in one
      // batch that is committed.
      const auto index = static_cast<int32_t>(rng() % 3);
      const auto count = static_cast<uint64_t>(table->RecordCount);
      const uint64_t first = 1 + rng() % count;
      const uint64_t last = std::min<uint64_t>(count, first + 99);
      std::vector<int32_t> positions;
      for (uint64_t rows = 2 + rng() % 7; rows > 0; --rows)
        positions.push_back(static_cast<int32_t>(first + rng() % (last - first + 1)));
      std::sort(positions.begin(), positions.end(), std::greater<>());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
      if (VEKBeginBatch(table) == 0) {
        SendMessage(fd, Message::kError, 14);
        ::_exit(1);
      }
      SendMessage(fd, Message::kBatchBegun, 0);
      for (const int32_t position : positions) {
        Record record;
        if (!GetRecord(table, index, position, record) || VEKDel(table, index, position) == 0) {
          SendMessage(fd, Message::kError, 15);
          ::_exit(1);
        }
        SendMessage(fd, Message::kBatchDeleted, Load<int64_t>(record[0]));
      }
      SendMessage(fd, Message::kWillCommit, 0);
      if (VEKEndBatch(table, 1) == 0) {
        SendMessage(fd, Message::kError, 16);
        ::_exit(1);
      }
      SendMessage(fd, Message::kCommitted, 0);
      continue;
    }
    if (rng() % 8 == 0) {
      // A batch of adds and deletes, committed or rolled back.
      if (VEKBeginBatch(table) == 0) {
        SendMessage(fd, Message::kError, 6);
        ::_exit(1);
      }
      SendMessage(fd, Message::kBatchBegun, 0);
      const auto changes = 1 + rng() % 60;
      for (uint64_t c = 0; c < changes; ++c) {
        if (table->RecordCount > 0 && rng() % 5 == 0) {
          const auto index = static_cast<int32_t>(rng() % 3);
          const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(table->RecordCount));
          Record record;
          const auto version = static_cast<int32_t>(1 + rng() % 1000);
          if (!GetRecord(table, index, position, record)) {
            SendMessage(fd, Message::kError, 12);
            ::_exit(1);
          }
          EntryBuffers buffers(RecordOf(Load<int64_t>(record[0]), version));
          if (VEKPut(table, index, position, buffers.Get()) == 0) {
            SendMessage(fd, Message::kError, 13);
            ::_exit(1);
          }
          SendMessage(fd, Message::kBatchPut, Load<int64_t>(record[0]), version);
        } else if (table->RecordCount == 0 || rng() % 3 != 0) {
          const int64_t id = nextId++;
          EntryBuffers buffers(RecordOf(id));
          if (VEKAdd(table, static_cast<int32_t>(rng() % 3), buffers.Get()) == 0) {
            SendMessage(fd, Message::kError, 7);
            ::_exit(1);
          }
          SendMessage(fd, Message::kBatchAdded, id);
        } else {
          const auto index = static_cast<int32_t>(rng() % 3);
          const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(table->RecordCount));
          Record record;
          if (!GetRecord(table, index, position, record) || VEKDel(table, index, position) == 0) {
            SendMessage(fd, Message::kError, 8);
            ::_exit(1);
          }
          SendMessage(fd, Message::kBatchDeleted, Load<int64_t>(record[0]));
        }
      }
      const bool commit = rng() % 4 != 0;
      if (commit) SendMessage(fd, Message::kWillCommit, 0);
      if (VEKEndBatch(table, commit ? 1 : 0) == 0) {
        SendMessage(fd, Message::kError, 9);
        ::_exit(1);
      }
      SendMessage(fd, commit ? Message::kCommitted : Message::kRolledBack, 0);
      continue;
    }
    if (table->RecordCount > 0 && rng() % 6 == 0) {
      const auto index = static_cast<int32_t>(rng() % 3);
      const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(table->RecordCount));
      Record record;
      if (!GetRecord(table, index, position, record)) {
        SendMessage(fd, Message::kError, 10);
        ::_exit(1);
      }
      const auto id = Load<int64_t>(record[0]);
      const auto version = static_cast<int32_t>(1 + rng() % 1000);
      SendMessage(fd, Message::kWillPut, id, version);
      EntryBuffers buffers(RecordOf(id, version));
      if (VEKPut(table, index, position, buffers.Get()) == 0) {
        SendMessage(fd, Message::kError, 11);
        ::_exit(1);
      }
      SendMessage(fd, Message::kPutDone, id, version);
      continue;
    }
    if (table->RecordCount == 0 || rng() % 4 != 0) {
      const int64_t id = nextId++;
      SendMessage(fd, Message::kWillAdd, id);
      EntryBuffers buffers(RecordOf(id));
      if (VEKAdd(table, static_cast<int32_t>(rng() % 3), buffers.Get()) == 0) {
        SendMessage(fd, Message::kError, 2);
        ::_exit(1);
      }
      SendMessage(fd, Message::kAdded, id);
    } else {
      const auto index = static_cast<int32_t>(rng() % 3);
      const auto position = static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(table->RecordCount));
      Record record;
      if (!GetRecord(table, index, position, record)) {
        SendMessage(fd, Message::kError, 3);
        ::_exit(1);
      }
      const auto id = Load<int64_t>(record[0]);
      SendMessage(fd, Message::kWillDelete, id);
      if (VEKDel(table, index, position) == 0) {
        SendMessage(fd, Message::kError, 4);
        ::_exit(1);
      }
      SendMessage(fd, Message::kDeleted, id);
    }
  }
}

struct Killed {
  std::vector<Message> messages;  // everything the child said
  bool ended = false;             // the child ended by itself (it never should)
};

// Starts child(fd) in a forked process, reads its messages, kills it with
// SIGKILL after killAfter messages plus delayMicros, and collects the
// messages written before it died.
Killed RunAndKill(const std::function<void(int)>& child, std::size_t killAfter, long delayMicros) {
  std::fflush(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  Killed result;
  bool killed = false;
  auto kill = [&] {
    if (delayMicros > 0) {
      const timespec pause{0, delayMicros * 1000};
      ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    killed = true;
  };
  if (killAfter == 0) kill();
  Message message;
  for (;;) {
    const ssize_t n = ::read(fds[0], &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    result.messages.push_back(message);
    if (!killed && (result.messages.size() >= killAfter || message.kind == Message::kError)) kill();
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ended = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return result;
}

std::vector<int64_t> IdsOf(const std::vector<Record>& records) {
  std::vector<int64_t> ids;
  for (const auto& record : records) ids.push_back(Load<int64_t>(record[0]));
  return ids;
}

// A reader beside the writer: another process that reads every order of
// the table again and again (each read one committed state: the orders
// hold the same records, RecordCount of them) until it is killed with the
// writer. It exits with 3 when a read mixed states, 2 when the table does
// not open.
pid_t StartReader(const std::string& path) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  TTableRec* table = VEKOpen(path.c_str());
  if (!table) ::_exit(2);
  const TableDef def = CrashTable();
  for (;;) {
    if (VEKRefresh(table) < 0) ::_exit(2);
    std::vector<std::vector<Record>> orders;
    try {
      orders = ReadAllOrders(table);
    } catch (...) {
      ::_exit(3);
    }
    if (orders[0].size() != static_cast<std::size_t>(table->RecordCount) ||
        orders != ExpectedOrders(def, orders[0]))
      ::_exit(3);
  }
}

TEST(CrashTest, AcknowledgedChangesSurviveSigkill) {
  TempDir dir;
  const std::string path = dir.File("crash.vek");
  const TableDef def = CrashTable();
  const auto kinds = KindsOf(def);
  ASSERT_TRUE(CreateTable(path, def));

  std::mt19937_64 rng(77);
  int killedInBatch = 0;
  std::vector<int64_t> ids;             // the table's records, in the order of adding
  std::map<int64_t, int32_t> versions;  // the version each record was last put as
  int64_t nextId = 1;
  for (int round = 1; round <= 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t killAfter = rng() % 160;
    const long delay = (rng() % 2 == 0) ? 0 : static_cast<long>(rng() % 3000);
    const uint64_t childSeed = rng();
    // Every other round a reader works beside the writer, killed with it.
    const pid_t reader = round % 2 == 0 ? StartReader(path) : -1;
    const Killed run =
        RunAndKill([&](int fd) { ChildChangesTable(path, fd, nextId, childSeed); }, killAfter, delay);
    if (reader > 0) {
      ::kill(reader, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(reader, &status, 0), reader);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the reader stopped with " << WEXITSTATUS(status)
                                       << " (2: the table did not open; 3: a read mixed two states)";
    }

    // Replay what the child acknowledged; remember the change in flight:
    // a single change, or a batch being committed.
    std::vector<int64_t> acked = ids;
    std::map<int64_t, int32_t> ackedVersions = versions;
    const Message* inFlight = nullptr;
    std::vector<Message> batch;  // the changes of the batch under way
    bool inBatch = false, committing = false;
    auto apply = [](std::vector<int64_t>& list, std::map<int64_t, int32_t>& puts, const Message& change) {
      if (change.kind == Message::kAdded || change.kind == Message::kBatchAdded)
        list.push_back(change.id);
      else if (change.kind == Message::kPutDone || change.kind == Message::kBatchPut)
        puts[change.id] = change.spare;
      else
        list.erase(std::find(list.begin(), list.end(), change.id));
    };
    for (const Message& message : run.messages) {
      ASSERT_NE(message.kind, Message::kError) << "the child failed with code " << message.id;
      switch (message.kind) {
        case Message::kWillAdd:
        case Message::kWillDelete:
        case Message::kWillPut: inFlight = &message; break;
        case Message::kAdded:
        case Message::kDeleted:
        case Message::kPutDone:
          apply(acked, ackedVersions, message);
          inFlight = nullptr;
          break;
        case Message::kBatchBegun:
          batch.clear();
          inBatch = true;
          committing = false;
          break;
        case Message::kBatchAdded:
        case Message::kBatchDeleted:
        case Message::kBatchPut: batch.push_back(message); break;
        case Message::kWillCommit: committing = true; break;
        case Message::kCommitted:
          for (const Message& change : batch) apply(acked, ackedVersions, change);
          inBatch = false;
          break;
        case Message::kRolledBack: inBatch = false; break;
        default: FAIL() << "unknown message " << message.kind;
      }
      if (message.kind == Message::kWillAdd || message.kind == Message::kBatchAdded)
        nextId = std::max(nextId, message.id + 1);
    }
    ASSERT_FALSE(run.ended) << "the child ended before it was killed";
    std::vector<int64_t> withInFlight = acked;
    std::map<int64_t, int32_t> versionsWithInFlight = ackedVersions;
    if (inBatch) ++killedInBatch;
    if (inBatch && committing) {
      for (const Message& change : batch) apply(withInFlight, versionsWithInFlight, change);
    } else if (inFlight != nullptr && inFlight->kind == Message::kWillAdd) {
      withInFlight.push_back(inFlight->id);
    } else if (inFlight != nullptr && inFlight->kind == Message::kWillPut) {
      versionsWithInFlight[inFlight->id] = inFlight->spare;
    } else if (inFlight != nullptr && !inBatch) {
      withInFlight.erase(std::find(withInFlight.begin(), withInFlight.end(), inFlight->id));
    }

    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << "the table does not open after the crash: " << VEKLastError();
    ASSERT_EQ(DefOfTable(table.get()), def);
    ASSERT_NE(VEKCheck(table.get()), 0) << VEKLastError();
    std::vector<std::vector<Record>> orders;
    ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
    const std::vector<int64_t> found = IdsOf(orders[0]);
    ASSERT_TRUE(found == acked || found == withInFlight)
        << "after " << run.messages.size() << " messages: " << found.size() << " records found, "
        << acked.size() << " acknowledged";
    // Every record as last put: all as acknowledged, or all with the change
    // in flight.
    auto versionOf = [](const std::map<int64_t, int32_t>& puts, int64_t id) {
      const auto it = puts.find(id);
      return it == puts.end() ? 0 : it->second;
    };
    bool asAcked = true, asInFlight = true;
    for (const Record& record : orders[0]) {
      const auto id = Load<int64_t>(record[0]);
      asAcked = asAcked && record == RecordOf(id, versionOf(ackedVersions, id));
      asInFlight = asInFlight && record == RecordOf(id, versionOf(versionsWithInFlight, id));
    }
    ASSERT_TRUE(asAcked || asInFlight) << "a record holds what was never put";
    versions = asAcked ? ackedVersions : versionsWithInFlight;
    // The indexes hold exactly the same records, in their order.
    for (std::size_t k = 1; k < orders.size(); ++k)
      ASSERT_EQ(orders[k], SortedByKeys(kinds, def.indexes[k - 1].keys, orders[0])) << "index " << k;
    ids = found;
  }
  EXPECT_GT(nextId, 100) << "the children made too few changes for the test to mean much";
  RecordProperty("killed_in_a_batch", killedInBatch);
}

// A create that replaces an existing table and is killed part way leaves
// either the old table, whole, or the new one.
TEST(CrashTest, KilledCreateLeavesOldOrNewTable) {
  TempDir dir;
  const std::string path = dir.File("replace.vek");
  const TableDef oldDef = CrashTable();
  const TableDef newDef{{{"other", fkLong}}, {{"by_other", {1}}}};
  ASSERT_TRUE(CreateTable(path, oldDef));
  {
    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr);
    for (int64_t id = 1; id <= 50; ++id) ASSERT_TRUE(AddRecord(table.get(), RecordOf(id)));
  }
  const std::string oldBytes = ReadFileBytes(path);

  std::mt19937_64 rng(99);
  int sawOld = 0, sawNew = 0;
  for (int round = 1; round <= 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFileBytes(path, oldBytes);
    const long delay = static_cast<long>(rng() % 4000);
    const Killed run = RunAndKill(
        [&](int fd) {
          for (;;) {
            auto fields = MakeFieldBlock(newDef.fields);
            auto indexes = MakeIndexBlock(newDef.indexes);
            if (VEKCreate(path.c_str(), fields.get(), indexes.get()) == 0)
              SendMessage(fd, Message::kError, 5);
            SendMessage(fd, Message::kCreated, 0);
          }
        },
        round % 3 == 0 ? 1 : 0, delay);
    bool acked = false;
    for (const Message& message : run.messages) {
      ASSERT_NE(message.kind, Message::kError) << "VEKCreate failed in the child";
      acked = acked || message.kind == Message::kCreated;
    }
    ASSERT_FALSE(run.ended);

    TablePtr table = OpenTable(path);
    ASSERT_NE(table, nullptr) << "the file does not open after the killed create: " << VEKLastError();
    const TableDef found = DefOfTable(table.get());
    if (found == oldDef) {
      ASSERT_FALSE(acked) << "an acknowledged create was lost";
      std::vector<Record> records;
      ASSERT_NO_THROW(records = ReadOrder(table.get(), 0));
      ASSERT_EQ(records.size(), 50u);
      for (int64_t id = 1; id <= 50; ++id) ASSERT_EQ(records[static_cast<std::size_t>(id - 1)], RecordOf(id));
      ++sawOld;
    } else {
      ASSERT_EQ(found, newDef);
      ASSERT_EQ(table->RecordCount, 0);
      ++sawNew;
    }
  }
  RecordProperty("old_tables_seen", sawOld);
  RecordProperty("new_tables_seen", sawNew);
}

// An upgrade of a file of an earlier format (version 1: no ranges; version
// 3: ranges without groups), killed at random moments: the file still opens
// (as it was, or brought up to date) with every record in every order.
TEST(CrashTest, KilledUpgradeLeavesAFileThatOpens) {
  for (const int older : {1, 3}) {
    SCOPED_TRACE("version " + std::to_string(older));
    TempDir dir;
    const std::string path = dir.File("old.vek");
    const TableDef def = CrashTable();
    const auto kinds = KindsOf(def);
    std::vector<Record> records;
    ASSERT_NO_FATAL_FAILURE(MakeCrashTable(path, 3000, records));
    if (older == 1)
      MakeVersion1(path);
    else
      MakeVersion3(path);
    const std::string oldBytes = ReadFileBytes(path);
    // Writes the file of the earlier format afresh, on disk.
    auto writeOld = [&] { WriteFileSynced(path, oldBytes); };
    // How long an upgrade takes here, to kill inside it. A child takes several
    // times as long (it starts afresh), so the kills spread over ten times it.
    writeOld();
    const auto start = std::chrono::steady_clock::now();
    { TablePtr table = OpenTable(path); }
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();

    std::mt19937_64 rng(5);
    int sawOld = 0, sawNew = 0;
    for (int round = 1; round <= 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      writeOld();
      const long delay = static_cast<long>(rng() % static_cast<uint64_t>(10 * took + 1));
      const Killed run = RunAndKill(
          [&](int fd) {
            TTableRec* table = VEKOpen(path.c_str());
            SendMessage(fd, table ? Message::kOpened : Message::kError, 0);
            for (;;) ::pause();
          },
          0, delay);
      bool opened = false;
      for (const Message& message : run.messages) {
        ASSERT_NE(message.kind, Message::kError) << "the upgrade failed in the child";
        opened = opened || message.kind == Message::kOpened;
      }
      const int version = FormatVersionOf(path);
      ASSERT_TRUE(version == older || version == kThisVersion) << version;
      if (opened) {
        ASSERT_EQ(version, kThisVersion) << "an upgrade that opened the table was lost";
        EXPECT_EQ(JournalModeOf(path), "wal");
      }
      (version == older ? sawOld : sawNew)++;
      TablePtr table = OpenTable(path);
      ASSERT_NE(table, nullptr) << "the file does not open after the killed upgrade: " << VEKLastError();
      ASSERT_NE(VEKCheck(table.get()), 0) << VEKLastError();
      std::vector<std::vector<Record>> orders;
      ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
      ASSERT_EQ(orders[0], records);
      for (std::size_t k = 1; k < orders.size(); ++k)
        ASSERT_EQ(orders[k], SortedByKeys(kinds, def.indexes[k - 1].keys, records)) << "index " << k;
    }
    RecordProperty("version_" + std::to_string(older) + "_seen", sawOld);
    RecordProperty("version_" + std::to_string(older) + "_upgraded", sawNew);
  }
}

// A change of the table's definitions killed at random moments, in place
// (an index added) and by a rebuild (a field retyped, one removed): the
// file opens and checks whole as the old table or the new one, and an
// acknowledged change is never lost.
TEST(CrashTest, KilledAlterLeavesOldOrNewTable) {
  TempDir dir;
  const std::string path = dir.File("alter.vek");
  const TableDef oldDef = CrashTable();
  std::vector<Record> oldRecords;
  ASSERT_NO_FATAL_FAILURE(MakeCrashTable(path, 3000, oldRecords));
  const std::string oldBytes = ReadFileBytes(path);
  auto writeOld = [&] { WriteFileSynced(path, oldBytes); };

  TableDef inPlace = oldDef;
  inPlace.indexes.push_back({"by_pad", {4}});
  const TableDef rebuilt{{{"id", fkDouble}, {"name", fkString}, {"x", fkDouble}},
                         {{"by_id", {1}}, {"by_x_id", {3, 1}}}};
  std::vector<Record> rebuiltRecords;
  for (const Record& r : oldRecords)
    rebuiltRecords.push_back({Raw(static_cast<double>(Load<int64_t>(r[0]))), r[1], r[2]});
  const struct {
    const char* what;
    TableDef def;
    std::vector<int32_t> sources;
    const std::vector<Record>* records;
  } changes[] = {{"in_place", inPlace, {1, 2, 3, 4}, &oldRecords},
                 {"rebuild", rebuilt, {1, 2, 3}, &rebuiltRecords}};

  std::mt19937_64 rng(27);
  for (const auto& change : changes) {
    auto alter = [&] {
      auto fields = MakeFieldBlock(change.def.fields);
      auto indexes = MakeIndexBlock(change.def.indexes);
      return VEKAlter(path.c_str(), fields.get(), indexes.get(), change.sources.data(), nullptr, nullptr) !=
             0;
    };
    // How long the change takes here, to kill inside it.
    writeOld();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(alter()) << change.what << ": " << VEKLastError();
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    int sawOld = 0, sawNew = 0;
    for (int round = 1; round <= 10; ++round) {
      SCOPED_TRACE(std::string(change.what) + ", round " + std::to_string(round));
      writeOld();
      const long delay = static_cast<long>(rng() % static_cast<uint64_t>(2 * took + 1));
      const Killed run = RunAndKill(
          [&](int fd) {
            SendMessage(fd, alter() ? Message::kCreated : Message::kError, 0);
            for (;;) ::pause();
          },
          0, delay);
      bool acked = false;
      for (const Message& message : run.messages) {
        ASSERT_NE(message.kind, Message::kError) << "the change failed in the child";
        acked = acked || message.kind == Message::kCreated;
      }
      TablePtr table = OpenTable(path);
      ASSERT_NE(table, nullptr) << "the file does not open after the killed change: " << VEKLastError();
      ASSERT_NE(VEKCheck(table.get()), 0) << VEKLastError();
      const TableDef found = DefOfTable(table.get());
      const bool isNew = found == change.def;
      if (!isNew) {
        ASSERT_EQ(found, oldDef);
        ASSERT_FALSE(acked) << "an acknowledged change was lost";
      }
      std::vector<std::vector<Record>> orders;
      ASSERT_NO_THROW(orders = ReadAllOrders(table.get()));
      ASSERT_TRUE(orders == ExpectedOrders(found, isNew ? *change.records : oldRecords));
      (isNew ? sawNew : sawOld)++;
    }
    RecordProperty(std::string(change.what) + "_old_seen", sawOld);
    RecordProperty(std::string(change.what) + "_new_seen", sawNew);
  }
}

}  // namespace
