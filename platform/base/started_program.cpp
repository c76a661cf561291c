#include "platform/base/started_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

struct StartedProgram::State {
  pid_t pid = 0;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  int status = -1;
};

// Runs on a thread of its own for each started program until it ends. The program is first
// waited for without being collected, then collected under the state's lock: so long as the
// lock shows it running, its process id is still its own (a process that has ended but is not
// collected keeps its id), and Terminate may signal it safely.
void StartedProgram::Collect(const std::shared_ptr<State>& s) {
  siginfo_t info{};
  int rc = 0;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(s->pid), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  std::lock_guard lock(s->mutex);
  int status = -1;
  pid_t r = 0;
  do {
    r = ::waitpid(s->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Another part of the program collected it first (ECHILD): it has ended all the same.
  s->status = r == s->pid ? status : -1;
  s->ended = true;
  s->ended_cv.notify_all();
}

std::optional<StartedProgram> StartedProgram::Start(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  auto state = std::make_shared<State>();
  state->pid = pid;
  std::thread([state] { Collect(state); }).detach();
  return StartedProgram(std::move(state));
}

pid_t StartedProgram::Pid() const { return state_->pid; }

std::optional<int> StartedProgram::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  if (!state_->ended_cv.wait_for(lock, timeout, [this] { return state_->ended; })) return std::nullopt;
  return state_->status;
}

bool StartedProgram::Ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

void StartedProgram::Terminate() {
  std::unique_lock lock(state_->mutex);
  const auto ended = [this] { return state_->ended; };
  if (!state_->ended) ::kill(state_->pid, SIGTERM);
  // A program that does not end when asked is stopped.
  if (!state_->ended_cv.wait_for(lock, std::chrono::seconds(2), ended)) ::kill(state_->pid, SIGKILL);
  state_->ended_cv.wait(lock, ended);
}

}  // namespace platform
