// Programs started without waiting for them, run for real: what the kernel's process table
// (/proc) shows of them once they end, their exit status, the ending of one that runs on, and
// the children of the program that others wait for.
#include "platform/base/started_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "cmake/test_tools.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

using quirvel::testing::ProcessGoneWithin;
using quirvel::testing::ProcessState;

TEST(StartedProgram, AProgramThatEndsOnItsOwnIsCollectedAtOnce) {
  // Nobody asks for its end: it is collected all the same and leaves no zombie.
  std::optional<StartedProgram> p = StartedProgram::Start({"sh", "-c", "sleep 1; exit 0"});
  ASSERT_TRUE(p);
  const pid_t pid = p->Pid();
  EXPECT_NE(ProcessState(pid), 0);  // still running
  EXPECT_TRUE(ProcessGoneWithin(pid, 5s)) << "state " << ProcessState(pid);
  EXPECT_TRUE(p->Ended());
  const std::optional<int> status = p->WaitFor(0ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(StartedProgram, ExitStatusAndProgramsThatCannotStart) {
  std::optional<StartedProgram> p = StartedProgram::Start({"sh", "-c", "exit 3"});
  ASSERT_TRUE(p);
  const std::optional<int> status = p->WaitFor(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  EXPECT_TRUE(ProcessGoneWithin(p->Pid(), 1s));

  std::optional<StartedProgram> slow = StartedProgram::Start({"sleep", "5"});
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->WaitFor(50ms));
  slow->Terminate();

  EXPECT_FALSE(StartedProgram::Start({}));
  EXPECT_FALSE(StartedProgram::Start({"/nonexistent/quirvel-no-such-program"}));
  EXPECT_FALSE(StartedProgram::Start({"quirvel-no-such-program-in-path"}));
}

TEST(StartedProgram, OtherChildrenStayWithWhoeverWaitsForThem) {
  // A child of the program's own, which ends while a started program is collected.
  const pid_t own = ::fork();
  ASSERT_GE(own, 0);
  if (own == 0) {
    ::usleep(100000);
    ::_exit(7);
  }
  std::optional<StartedProgram> p = StartedProgram::Start({"sh", "-c", "sleep 0.3"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitFor(5s));
  int status = 0;
  ASSERT_EQ(::waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(StartedProgram, TerminateEndsARunningProgramOnlyOnce) {
  std::optional<StartedProgram> p = StartedProgram::Start({"sleep", "30"});
  ASSERT_TRUE(p);
  const auto start = std::chrono::steady_clock::now();
  p->Terminate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  const std::optional<int> status = p->WaitFor(0ms);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_TRUE(ProcessGoneWithin(p->Pid(), 1s));
  p->Terminate();  // ended: nothing is sent, nothing waited for

  // One that does not end when asked is stopped.
  const std::string trapped =
      (std::filesystem::temp_directory_path() / ("quirvel-trap-set-" + std::to_string(::getpid()))).string();
  std::filesystem::remove(trapped);
  std::optional<StartedProgram> stubborn = StartedProgram::Start(
      {"sh", "-c", "trap '' TERM; : > \"$0\"; while true; do sleep 0.1; done", trapped});
  ASSERT_TRUE(stubborn);
  // It says when its trap is set.
  ASSERT_TRUE(quirvel::testing::WaitUntil([&] { return std::filesystem::exists(trapped); }));
  std::filesystem::remove(trapped);
  stubborn->Terminate();
  const std::optional<int> killed = stubborn->WaitFor(0ms);
  ASSERT_TRUE(killed);
  EXPECT_TRUE(WIFSIGNALED(*killed) && WTERMSIG(*killed) == SIGKILL);
}

}  // namespace
}  // namespace platform
