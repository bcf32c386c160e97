/*
 * Keeps one failure reason per thread, so threads never see each other's. A Call marks an
 * operation as under way, SetError parks the earlier reason while it does, and Result either
 * brings that back on success or lets the new one stand. SystemReason only builds text from an
 * errno value and stores nothing.
 */
#include "Errors.h"

#include <cerrno>
#include <cstring>

namespace vek {

namespace {

struct State {
  std::string text;    // the reason shown
  std::string before;  // the reason before the operation under way set one
  bool inCall = false;
  bool setInCall = false;
};

thread_local State g_state;

}  // namespace

const char* LastError() { return g_state.text.c_str(); }

namespace detail {

void SetError(std::string text) {
  State& s = g_state;
  // Only the first failure in a call parks the old reason. With X stored, steps failing with A and
  // then B leave X in before and B in text, so a success still restores X.
  if (s.inCall && !s.setInCall) {
    s.before = std::move(s.text);
    s.setInCall = true;
  }
  s.text = std::move(text);
}

Call::Call() {
  g_state.inCall = true;
  g_state.setInCall = false;
}

// Left by an exception: the call failed, and whoever catches it says why.
Call::~Call() {
  // Result sets done_, so the rest runs only when it was never reached. Clearing the flags lets
  // the catcher's SetError replace the text outright.
  if (done_) return;
  g_state.inCall = false;
  g_state.setInCall = false;
}

bool Call::Result(bool ok) {
  State& s = g_state;
  if (ok && s.setInCall) s.text = std::move(s.before);
  if (!ok && !s.setInCall) SetError(kUnexpected);
  s.before.clear();
  s.inCall = false;
  s.setInCall = false;
  done_ = true;
  return ok;
}

std::string SystemReason(int err, const std::string& path, Access access) {
  const bool folder = access == Access::kFolder;
  const std::string what = folder ? "the folder " + path : path;
  switch (err) {
    case ENOENT:
    case ENOTDIR: return what + " does not exist";
    case EACCES:
    case EPERM:
      if (access == Access::kRead) return "no permission to read " + path;
      return folder ? "no permission to write in the folder " + path : "no permission to write " + path;
    case EROFS: return "no permission to write " + path + " (the file system is read-only)";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk is full (the quota is used up)";
    case EFBIG: return "writing " + path + " reached the file size limit";
    case EIO:
      if (access == Access::kRead) return "an I/O error occurred while reading " + path;
      return "an I/O error occurred while writing " + what;
    case EISDIR: return path + " is a folder, not a table file";
    case ENAMETOOLONG: return "the path " + path + " is too long";
    case ELOOP: return path + " leads through too many symbolic links";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case ENOMEM: return kOutOfMemory;
    default: {
      char buffer[256];
      // The GNU variant may return a static string and leave buffer untouched, so only its return
      // value is used.
      std::string words = strerror_r(err, buffer, sizeof buffer);  // the GNU variant
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
      return "cannot use " + what + ": " + words;
    }
  }
}

}  // namespace detail
}  // namespace vek
