// Shared helpers of the engine tests: temporary folders, definition blocks,
// raw value bytes, reading whole orders, an ordering rule for key values
// written independently of the engine, running a step in a forked child,
// and another program that runs steps on a table beside the test.
//
// Everything goes through the exported C operations of uVek.h.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "FieldKinds.h"
#include "TableDef.h"
#include "ValueBuffers.h"
#include "ValueCodec.h"
#include "uVek.h"

namespace vektest {

// ---------------------------------------------------------------- files

// A fresh folder under base (/tmp unless given), removed with everything in
// it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "/tmp") {
    std::string pattern = base + "/vektest-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + base);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Tests may leave parts read-only; make everything removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      ::chmod(it->path().c_str(), 0700);
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Whether the file at path holds exactly these bytes; on a difference, the
// sizes and the first differing offset (never the whole content).
inline ::testing::AssertionResult FileHolds(const std::string& path, const std::string& expected) {
  std::string actual;
  try {
    actual = ReadFileBytes(path);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << e.what();
  }
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << path << " changed: " << actual.size() << " bytes instead of " << expected.size()
         << ", first difference at offset " << (mismatch.first - actual.begin());
}

// ---------------------------------------------------------- definitions

struct FieldDef {
  std::string name;
  TFieldKind kind;

  bool operator==(const FieldDef&) const = default;
};

struct IndexDef {
  std::string name;
  std::vector<uint8_t> keys;  // 1-based field numbers, without the ending 0

  bool operator==(const IndexDef&) const = default;
};

struct TableDef {
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;

  bool operator==(const TableDef&) const = default;
};

// A table of all twelve field types (s, c, sh, l, i64, b, w, lw, u64, f, d
// and flag, in the order of their codes) with one index by_NAME on each.
inline TableDef EveryTypeEachIndexed() {
  TableDef def;
  def.fields = {{"s", fkString},   {"c", fkChar},   {"sh", fkShort}, {"l", fkLong},
                {"i64", fkInt64},  {"b", fkByte},   {"w", fkWord},   {"lw", fkLongWord},
                {"u64", fkUInt64}, {"f", fkSingle}, {"d", fkDouble}, {"flag", fkBoolean}};
  for (uint8_t k = 1; k <= 12; ++k) def.indexes.push_back({"by_" + def.fields[k - 1].name, {k}});
  return def;
}

// Full-size, zero-filled blocks as the program builds them. Names and key
// lists longer than their slot are cut to fit (tests that need a slot
// without its terminator write the bytes themselves).
inline std::unique_ptr<TFieldDefBlock> MakeFieldBlock(const std::vector<FieldDef>& fields) {
  auto block = std::make_unique<TFieldDefBlock>();
  block->Count = static_cast<uint8_t>(fields.size());
  for (std::size_t i = 0; i < fields.size() && i < VEK_SLOTS; ++i) {
    std::memcpy(block->Fields[i].Name, fields[i].name.data(),
                std::min<std::size_t>(fields[i].name.size(), VEK_NAME_SIZE - 1));
    block->Fields[i].Kind = fields[i].kind;
  }
  return block;
}

inline std::unique_ptr<TIndexDefBlock> MakeIndexBlock(const std::vector<IndexDef>& indexes) {
  auto block = std::make_unique<TIndexDefBlock>();
  block->Count = static_cast<uint8_t>(indexes.size());
  for (std::size_t i = 0; i < indexes.size() && i < VEK_SLOTS; ++i) {
    std::memcpy(block->Indexes[i].Name, indexes[i].name.data(),
                std::min<std::size_t>(indexes[i].name.size(), VEK_NAME_SIZE - 1));
    std::memcpy(block->Indexes[i].Keys, indexes[i].keys.data(),
                std::min<std::size_t>(indexes[i].keys.size(), VEK_KEYS_SIZE - 1));
  }
  return block;
}

inline bool CreateTable(const std::string& path, const TableDef& def) {
  auto fields = MakeFieldBlock(def.fields);
  auto indexes = MakeIndexBlock(def.indexes);
  return VEKCreate(path.c_str(), fields.get(), indexes.get()) != 0;
}

// The definitions an open table reports, read as the program reads them.
inline TableDef DefOfTable(const TTableRec* table) {
  TableDef def;
  for (int i = 0; i < table->FieldDefs->Count; ++i) {
    const TFieldDefRec& rec = table->FieldDefs->Fields[i];
    def.fields.push_back({std::string(rec.Name, strnlen(rec.Name, VEK_NAME_SIZE)), rec.Kind});
  }
  for (int i = 0; i < table->IndexDefs->Count; ++i) {
    const TIndexDefRec& rec = table->IndexDefs->Indexes[i];
    IndexDef index{std::string(rec.Name, strnlen(rec.Name, VEK_NAME_SIZE)), {}};
    for (int k = 0; k < VEK_KEYS_SIZE && rec.Keys[k] != 0; ++k) index.keys.push_back(rec.Keys[k]);
    def.indexes.push_back(index);
  }
  return def;
}

// Empty when the definitions of an open table are within the model's
// limits, else what is wrong with them.
inline std::string CheckDefinitions(const TTableRec* table) {
  if (table->FieldDefs == nullptr || table->IndexDefs == nullptr || table->ReadBuffers == nullptr)
    return "null pointer in the table record";
  const int fieldCount = table->FieldDefs->Count;
  if (fieldCount < 1) return "no fields";
  for (int i = 0; i < fieldCount; ++i) {
    const TFieldDefRec& rec = table->FieldDefs->Fields[i];
    if (!IsValidFieldKind(rec.Kind)) return "field kind out of range";
    const std::size_t length = strnlen(rec.Name, VEK_NAME_SIZE);
    if (length == 0 || length == VEK_NAME_SIZE) return "bad field name";
    if (table->ReadBuffers[i] == nullptr) return "null read buffer";
  }
  for (int i = 0; i < table->IndexDefs->Count; ++i) {
    const TIndexDefRec& rec = table->IndexDefs->Indexes[i];
    if (strnlen(rec.Name, VEK_NAME_SIZE) == VEK_NAME_SIZE) return "index name without terminator";
    if (rec.Keys[0] == 0) return "index without keys";
    int k = 0;
    for (; k < VEK_KEYS_SIZE && rec.Keys[k] != 0; ++k)
      if (rec.Keys[k] > fieldCount) return "key beyond the fields";
    if (k == VEK_KEYS_SIZE) return "key list without terminator";
  }
  if (table->RecordCount < 0) return "negative record count";
  return {};
}

// ---------------------------------------------------------------- values

// A value is the raw bytes of its buffer: for a string the length word and
// the text, for every other type exactly the bytes of the value.
using Value = std::string;
using Record = std::vector<Value>;

template <typename T>
Value Raw(T value) {
  Value bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

inline Value StringValue(std::string_view text) {
  return Raw(static_cast<int32_t>(text.size())) + std::string(text);
}

template <typename T>
T Load(const Value& value) {
  T out;
  std::memcpy(&out, value.data(), sizeof out);
  return out;
}

// Bytes of a value buffer of the type. A string buffer whose length word is
// negative gives only the length word.
inline Value ReadValue(TFieldKind kind, const void* buffer) {
  const auto* bytes = static_cast<const char*>(buffer);
  if (kind == fkString) {
    int32_t length;
    std::memcpy(&length, bytes, 4);
    return Value(bytes, 4 + static_cast<std::size_t>(std::max(length, 0)));
  }
  return Value(bytes, FieldValueSize(kind));
}

// Entry buffers holding a record: each buffer is allocated with exactly the
// size of its value, so that a read past its end shows under the sanitizer.
class EntryBuffers {
 public:
  explicit EntryBuffers(const Record& record) {
    for (const Value& value : record) storage_.emplace_back(value.begin(), value.end());
    for (auto& bytes : storage_) pointers_.push_back(bytes.data());
    pointers_.push_back(nullptr);  // never a zero-length array
  }
  void* const* Get() const { return pointers_.data(); }
  void** Mutable() { return pointers_.data(); }

 private:
  std::vector<std::vector<char>> storage_;
  std::vector<void*> pointers_;
};

inline std::vector<TFieldKind> KindsOf(const TTableRec* table) {
  std::vector<TFieldKind> kinds;
  for (int i = 0; i < table->FieldDefs->Count; ++i) kinds.push_back(table->FieldDefs->Fields[i].Kind);
  return kinds;
}

inline std::vector<TFieldKind> KindsOf(const TableDef& def) {
  std::vector<TFieldKind> kinds;
  for (const auto& field : def.fields) kinds.push_back(field.kind);
  return kinds;
}

// What the read buffers hold now.
inline Record ReadBuffersNow(const TTableRec* table) {
  Record record;
  for (int i = 0; i < table->FieldDefs->Count; ++i)
    record.push_back(ReadValue(table->FieldDefs->Fields[i].Kind, table->ReadBuffers[i]));
  return record;
}

inline bool AddRecord(TTableRec* table, const Record& record, int32_t index = 0) {
  EntryBuffers buffers(record);
  return VEKAdd(table, index, buffers.Get()) != 0;
}

// The record at a position of an order; false when VEKGet fails.
inline bool GetRecord(TTableRec* table, int32_t index, int32_t position, Record& record) {
  if (VEKGet(table, index, position, table->ReadBuffers, 0) == 0) return false;
  record = ReadBuffersNow(table);
  return true;
}

// Every record of one order, position 1 first. Throws when a read fails.
inline std::vector<Record> ReadOrder(TTableRec* table, int32_t index) {
  std::vector<Record> records;
  for (int32_t position = 1; position <= table->RecordCount; ++position) {
    Record record;
    if (!GetRecord(table, index, position, record))
      throw std::runtime_error("VEKGet failed at index " + std::to_string(index) + " position " +
                               std::to_string(position) + ": " + VEKLastError());
    records.push_back(std::move(record));
  }
  return records;
}

// Every order of the table: element 0 is the order of adding, element k the
// order of index k.
inline std::vector<std::vector<Record>> ReadAllOrders(TTableRec* table) {
  std::vector<std::vector<Record>> orders;
  for (int32_t index = 0; index <= table->IndexDefs->Count; ++index)
    orders.push_back(ReadOrder(table, index));
  return orders;
}

// Hex text of a record, for failure messages.
inline std::string Describe(const Record& record) {
  std::ostringstream out;
  out << "{";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i) out << " |";
    const std::size_t shown = std::min<std::size_t>(record[i].size(), 24);
    for (std::size_t b = 0; b < shown; ++b) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(record[i][b]));
      out << hex;
    }
    if (shown < record[i].size()) out << " ...(" << record[i].size() << " bytes)";
  }
  out << " }";
  return out.str();
}

// ------------------------------------------------------------- ordering

template <typename T>
int Compare3(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Numbers in numeric order, -0.0 equal to +0.0, every NaN after every number
// and all NaNs equal to one another.
template <typename F>
int CompareFloat(F a, F b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
  return Compare3(a, b);
}

// The order of two key values of a type, as the indexes sort them.
inline int CompareValue(TFieldKind kind, const Value& a, const Value& b) {
  switch (kind) {
    case fkString: {
      // Bytewise as unsigned bytes; on a common prefix the shorter first.
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 4; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
      }
      return Compare3(a.size(), b.size());
    }
    case fkChar:
    case fkByte: return Compare3(Load<uint8_t>(a), Load<uint8_t>(b));
    case fkBoolean: return Compare3(Load<uint8_t>(a) != 0, Load<uint8_t>(b) != 0);
    case fkShort: return Compare3(Load<int16_t>(a), Load<int16_t>(b));
    case fkLong: return Compare3(Load<int32_t>(a), Load<int32_t>(b));
    case fkInt64: return Compare3(Load<int64_t>(a), Load<int64_t>(b));
    case fkWord: return Compare3(Load<uint16_t>(a), Load<uint16_t>(b));
    case fkLongWord: return Compare3(Load<uint32_t>(a), Load<uint32_t>(b));
    case fkUInt64: return Compare3(Load<uint64_t>(a), Load<uint64_t>(b));
    case fkSingle: return CompareFloat(Load<float>(a), Load<float>(b));
    case fkDouble: return CompareFloat(Load<double>(a), Load<double>(b));
    default: throw std::logic_error("no such field kind");
  }
}

inline int CompareByKeys(const std::vector<TFieldKind>& kinds, const std::vector<uint8_t>& keys,
                         const Record& a, const Record& b) {
  for (uint8_t key : keys) {
    const int c = CompareValue(kinds[key - 1], a[key - 1], b[key - 1]);
    if (c != 0) return c;
  }
  return 0;
}

// Where each record of an index's order stands in the order of adding:
// sorted by the index's keys, equal keys in the order of adding. Element
// p - 1 is the adding-order slot of the record at position p.
inline std::vector<std::size_t> SortedSlots(const std::vector<TFieldKind>& kinds,
                                            const std::vector<uint8_t>& keys,
                                            const std::vector<Record>& addingOrder) {
  std::vector<std::size_t> slots(addingOrder.size());
  std::iota(slots.begin(), slots.end(), std::size_t{0});
  std::stable_sort(slots.begin(), slots.end(), [&](std::size_t a, std::size_t b) {
    return CompareByKeys(kinds, keys, addingOrder[a], addingOrder[b]) < 0;
  });
  return slots;
}

// Adding-order slots of the records of order index (0 = the order of
// adding itself), position 1 first.
inline std::vector<std::size_t> OrderSlots(const TableDef& def, int32_t index,
                                           const std::vector<Record>& addingOrder) {
  if (index == 0) {
    std::vector<std::size_t> slots(addingOrder.size());
    std::iota(slots.begin(), slots.end(), std::size_t{0});
    return slots;
  }
  return SortedSlots(KindsOf(def), def.indexes.at(static_cast<std::size_t>(index - 1)).keys, addingOrder);
}

inline std::vector<Record> SortedByKeys(const std::vector<TFieldKind>& kinds,
                                        const std::vector<uint8_t>& keys,
                                        const std::vector<Record>& addingOrder) {
  std::vector<Record> sorted;
  for (std::size_t slot : SortedSlots(kinds, keys, addingOrder)) sorted.push_back(addingOrder[slot]);
  return sorted;
}

// Every order the table should show for records in the order of adding.
inline std::vector<std::vector<Record>> ExpectedOrders(const TableDef& def,
                                                       const std::vector<Record>& addingOrder) {
  std::vector<std::vector<Record>> orders{addingOrder};
  const auto kinds = KindsOf(def);
  for (const auto& index : def.indexes) orders.push_back(SortedByKeys(kinds, index.keys, addingOrder));
  return orders;
}

// -------------------------------------------------------------- tables

struct TableCloser {
  void operator()(TTableRec* table) const { VEKClose(table); }
};
using TablePtr = std::unique_ptr<TTableRec, TableCloser>;

inline TablePtr OpenTable(const std::string& path) { return TablePtr(VEKOpen(path.c_str())); }

// ---------------------------------------------------------------- reasons

// Whether the reason of this thread's last failed call is one sentence of
// plain text (not empty, no line break, no final period or blank) holding
// `words`; on a difference, the whole reason.
inline ::testing::AssertionResult ReasonHas(const std::string& words) {
  const std::string reason = VEKLastError();
  if (reason.empty() || reason.find('\n') != std::string::npos || reason.back() == '.' ||
      reason.back() == ' ')
    return ::testing::AssertionFailure() << "the reason \"" << reason << "\" is not one plain sentence";
  if (reason.find(words) == std::string::npos)
    return ::testing::AssertionFailure()
           << "the reason \"" << reason << "\" does not say \"" << words << "\"";
  return ::testing::AssertionSuccess();
}

// Whether the reason of this thread's last failed call is exactly `text`.
inline ::testing::AssertionResult ReasonIs(const std::string& text) {
  const std::string reason = VEKLastError();
  if (reason == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the reason is \"" << reason << "\", not \"" << text << "\"";
}

// ------------------------------------------------------------- children

struct ChildResult {
  bool exitedNormally = false;
  int exitCode = -1;
  int signal = 0;
  std::string message;  // what the child reported; empty means success

  bool Ok() const { return exitedNormally && exitCode == 0 && message.empty(); }
  std::string Text() const {
    if (!exitedNormally) return "child ended by signal " + std::to_string(signal) + "; said: " + message;
    if (exitCode != 0) return "child exit code " + std::to_string(exitCode) + "; said: " + message;
    return message;
  }
};

// Another program: a process forked before this one opens the table (a
// fork copies the tables open here), which runs the steps it is sent one at
// a time and answers each with "" for success or what went wrong.
class Peer {
 public:
  explicit Peer(std::function<std::string(int step)> body) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      char step = 0;
      while (::read(to[0], &step, 1) == 1 && step != 0) {
        std::string said = body(step);
        said.resize(std::min<std::size_t>(said.size(), 255));
        const auto size = static_cast<char>(said.size());
        if (::write(from[1], &size, 1) != 1 || ::write(from[1], said.data(), said.size()) < 0) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    const char stop = 0;
    if (::write(to_, &stop, 1) != 1) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(to_);
    ::close(from_);
  }

  std::string Do(int step) {
    const char c = static_cast<char>(step);
    unsigned char size = 0;
    if (::write(to_, &c, 1) != 1 || ::read(from_, &size, 1) != 1) return "the other program is gone";
    std::string said(size, '\0');
    std::size_t got = 0;
    while (got < said.size()) {
      const ssize_t n = ::read(from_, said.data() + got, said.size() - got);
      if (n <= 0) return "the other program is gone";
      got += static_cast<std::size_t>(n);
    }
    return said;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Runs body in a forked child. The child reports the text body returns
// (empty for success) and ends with _exit, so that nothing of the test
// process runs twice. Limits and identities the child sets die with it.
inline ChildResult RunInChild(const std::function<std::string()>& body) {
  std::fflush(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    std::string message;
    try {
      message = body();
    } catch (const std::exception& e) {
      message = std::string("exception: ") + e.what();
    } catch (...) {
      message = "unknown exception";
    }
    std::size_t done = 0;
    while (done < message.size()) {
      const ssize_t n = ::write(fds[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult result;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n > 0) {
      result.message.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitedNormally = WIFEXITED(status);
  result.exitCode = result.exitedNormally ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// For a forked child (RunInChild) alone: makes `folder` a read-only file
// system, as read-only media are, by binding it onto itself read-only in a
// mount namespace of the child's own (inside a user namespace of its own
// when the child may not make one otherwise). "" when done, else "skip: "
// and why it cannot be done here.
inline std::string MountReadOnly(const std::string& folder) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("skip: no mount namespace can be made here: ") + std::strerror(errno);
    auto put = [](const std::string& file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      out.close();
      return !out.fail();
    };
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "skip: the user namespace's identities cannot be set";
  }
  // A bind mount keeps the flags the folder's file system was mounted with.
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::string("skip: statvfs: ") + std::strerror(errno);
  unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
  if (fs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (fs.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (fs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (fs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (fs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (fs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0)
    return "skip: " + folder + " cannot be mounted read-only here: " + std::strerror(errno);
  return "";
}

// Runs the sqlite3 shell on the file at path with `sql` as its command, as
// someone at a terminal would, its output thrown away: its exit status, 127
// when there is no sqlite3 on PATH.
inline int RunSqliteShell(const std::string& path, const std::string& sql) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execlp("sqlite3", "sqlite3", "-bail", path.c_str(), sql.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body as RunInChild does, as an ordinary user (the superuser writes
// through any mode), with the file at `path` given `fileMode` and its
// folder `folderMode`; both get their modes back afterwards. The child says
// "skip: ..." when it cannot drop its privileges.
inline ChildResult RunAsUserWithModes(const std::string& path, mode_t fileMode, mode_t folderMode,
                                      const std::function<std::string()>& body) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat fileBefore {
  }, folderBefore{};
  if (::stat(path.c_str(), &fileBefore) != 0 || ::stat(folder.c_str(), &folderBefore) != 0 ||
      ::chmod(path.c_str(), fileMode) != 0 || ::chmod(folder.c_str(), folderMode) != 0)
    throw std::runtime_error("cannot change the modes of " + path);
  const ChildResult child = RunInChild([&]() -> std::string {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return "skip: cannot drop privileges";
    return body();
  });
  ::chmod(folder.c_str(), folderBefore.st_mode & 07777);
  ::chmod(path.c_str(), fileBefore.st_mode & 07777);
  return child;
}

}  // namespace vektest
