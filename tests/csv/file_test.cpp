// A CSV file opened once: what is not a regular file is refused without
// waiting on it, the file reads alike as often as it is read, and every way
// it may change afterwards is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "CsvFile.h"
#include "UniqueFd.h"
#include "VekTestSupport.h"

namespace {

std::string ReadAllOf(vekcsv::ReadFn source) {
  std::string bytes;
  char buffer[3];
  for (std::ptrdiff_t n; (n = source(buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

class InputFileTest : public ::testing::Test {
 protected:
  vektest::TempDir dir_;
};

// Nothing here may wait: a pipe without a writer would hold an open() that
// waits for one for ever, so the refusal runs apart and must come back at
// once.
TEST_F(InputFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const std::string fifo = dir_.File("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir_.File("socket.csv");
  const vekposix::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* label;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"a named pipe", fifo, "it is a named pipe, not a regular file"},
      {"a folder", dir_.Path(), "it is a folder, not a regular file"},
      {"a character device", "/dev/null", "it is a character device, not a regular file"},
      {"a socket", socketPath, "it is a socket, not a regular file"},
      {"a missing file", dir_.File("missing.csv"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = std::async(std::launch::async, [&] {
      vekcsv::InputFile file;
      std::string why;
      const bool ok = file.Open(c.path, why);
      return std::make_pair(ok, why);
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the waiting open() go, so that the test can end.
      const vekposix::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "opening waited";
      opened.wait();
      continue;
    }
    const auto [ok, why] = opened.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(InputFileTest, ReadsTheSameBytesAsOftenAsAsked) {
  const std::string path = dir_.File("a.csv");
  vektest::WriteFileBytes(path, "Name,Qty\nBolt,1\n");
  vekcsv::InputFile file;
  std::string why;
  ASSERT_TRUE(file.Open(path, why)) << why;
  EXPECT_EQ(file.Size(), 16u);
  vekcsv::ReadFn first = file.Source();
  char head[4];
  ASSERT_EQ(first(head, sizeof head), 4);
  // A second source starts from the first byte, whatever the first has read.
  EXPECT_EQ(ReadAllOf(file.Source()), "Name,Qty\nBolt,1\n");
  EXPECT_EQ(ReadAllOf(first), ",Qty\nBolt,1\n");
  EXPECT_EQ(file.Changed(), "");
}

TEST_F(InputFileTest, SaysHowTheFileChangedSinceItWasOpened) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> change;
    std::string changed;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, ""},
      {"a record added",
       [](const std::string& path) { vektest::WriteFileBytes(path, "Name,Qty\nBolt,1\nNut,2\n"); },
       "its size changed"},
      {"rewritten with as many bytes",
       [](const std::string& path) {
         vektest::WriteFileBytes(path, "Name,Qty\nBolt,9\n");
         // A later time than the file had, whatever the clock's grain.
         const timespec later[2] = {{0, UTIME_OMIT}, {4102444800, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), later, 0);
       },
       "it was changed"},
      {"replaced by another file",
       [](const std::string& path) {
         vektest::WriteFileBytes(path + ".new", "Name,Qty\nBolt,1\n");
         ::rename((path + ".new").c_str(), path.c_str());
       },
       "it was replaced by another file"},
      {"removed", [](const std::string& path) { ::unlink(path.c_str()); }, "it was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.File("changing.csv");
    vektest::WriteFileBytes(path, "Name,Qty\nBolt,1\n");
    vekcsv::InputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, why)) << why;
    c.change(path);
    EXPECT_EQ(file.Changed(), c.changed);
  }
}

}  // namespace
