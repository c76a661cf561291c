// The resident memory the kernel reports, for this process and for another.
#include "platform/base/resident_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

TEST(ResidentMemory, GrowsWithTouchedPagesAndIsZeroForNoProcess) {
  const long before = ResidentKb();
  EXPECT_GT(before, 0);
  // 64 MB of pages of our own, written to: all of them resident.
  constexpr size_t kBytes = 64u << 20;
  void* block = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, kBytes);
  EXPECT_GE(ResidentKb() - before, 60L * 1024);
  EXPECT_GE(ResidentKb(::getpid()) - before, 60L * 1024);
  ::munmap(block, kBytes);

  // A process that has ended and been collected has no memory to report.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(ResidentKb(child), 0);
}

}  // namespace
}  // namespace platform
