/*
 * Reads a process's resident memory in kB from the VmRSS line of its /proc status file, and gives
 * 0 when the file cannot be opened or has no such line.
 */
#include "platform/base/resident_memory.h"

#include <cstdio>
#include <string>

namespace platform {

long ResidentKb(int pid) {
  const std::string status = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
  std::FILE* f = std::fopen(status.c_str(), "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

}  // namespace platform
