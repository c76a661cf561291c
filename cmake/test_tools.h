#pragma once
// Running an outside tool (Python, qpdf, poppler, ...) from a test: the shell command's exit
// status and what it printed. And what the kernel's process table says of a process.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace quirvel::testing {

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
  const auto end = std::chrono::steady_clock::now() + limit;
  while (ProcessState(pid) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quirvel::testing
