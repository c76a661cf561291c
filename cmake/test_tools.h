#pragma once
// Running an outside tool (Python, qpdf, poppler, ...) from a test: the shell command's exit
// status and what it printed. What the kernel's process table says of a process. And waits for
// another process or thread, bounded by a deadline on the steady clock.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace quirvel::testing {

// The time a test gives another process or thread for work that takes milliseconds or a few
// seconds on a quiet machine. A loaded machine with two cores, the sanitizers and a busy disk
// stretches that work many times over (a writer's twelve commits beside a reader took 100 s
// where each sync took a second), so that only a hang reaches this limit.
inline constexpr std::chrono::seconds kHangLimit{300};

// A point on the steady clock after which a wait for another process or thread gives up. A wait
// is bounded by time, never by a count of rounds or tries: how much another process gets done
// in one round of this one depends on how the machine shares its cores and its disk.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Looks at `done` every `every` until it holds; false when it still does not hold once `limit`
// has passed.
template <class F>
bool WaitUntil(F&& done, std::chrono::milliseconds limit = kHangLimit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const Deadline deadline(limit);
  while (!done()) {
    if (deadline.Passed()) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

struct ToolResult {
  int exit_code = -1;  // -1 when the tool could not be started or did not exit normally
  std::string output;  // stdout, with stderr unless it goes to the test's log
};

inline ToolResult RunTool(const std::string& command, bool merge_stderr = true) {
  ToolResult r;
  FILE* p = ::popen((merge_stderr ? command + " 2>&1" : command).c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The state letter of a process in /proc ('R', 'S', 'Z' for one that has ended and was not
// collected by its parent ...), or 0 when the process table holds no such process any more.
inline char ProcessState(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(f, text);
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

// Waits until the process has gone from the process table, as a zombie too; false when it is
// still there after `limit`.
inline bool ProcessGoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  return WaitUntil([pid] { return ProcessState(pid) == 0; }, limit);
}

}  // namespace quirvel::testing
