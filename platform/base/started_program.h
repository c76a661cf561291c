#pragma once
// Programs started without waiting for them: the desktop's opener for files and links, a
// sound player. Each started program is collected by a thread of its own the moment it ends,
// so that none stays behind as a zombie for the rest of the run. That thread waits for its
// own process id only, never for "any child": the program's other children, and whoever
// waits for them, are left alone.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class StartedProgram {
 public:
  // Starts argv (argv[0] is searched in PATH) with its standard input and output on
  // /dev/null; nothing when it cannot be started (an empty argv, a program not found).
  static std::optional<StartedProgram> Start(const std::vector<std::string>& argv);

  pid_t Pid() const;
  // Waits up to `timeout` for the program to end: its wait status (as waitpid reports it)
  // once it has ended, nothing while it still runs.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout) const;
  bool Ended() const;
  // Asks a program that still runs to end (SIGTERM; SIGKILL when it has not ended two seconds
  // later) and waits until it has. A program that has ended is never signalled: its process
  // id may belong to another process by then.
  void Terminate();

 private:
  struct State;
  // The collecting thread's work (see the source).
  static void Collect(const std::shared_ptr<State>& s);
  explicit StartedProgram(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform
