// File > Close: the time from the menu command until the process has ended, for the program run
// the way main() runs it (the database engine around the program block) in a copy of the built
// home folder, offscreen. Each start runs in a process of its own; once its window shows and
// its first activation has run, the menu command is triggered after a pause (3 s: the work
// images of the frequency searches are prepared by then, as in an operator's session; 0 s:
// closed while the preparation still runs). The parent takes the time from the moment the
// child triggers the command to the moment it has reaped the child.
//
// Target: well under a second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/program.h"
#include "bench/bench_report.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"

namespace {

namespace fs = std::filesystem;

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The child's side: set before the toolkit starts, read by the hook it runs.
int g_report_fd = -1;
int g_pause_ms = 0;

// Runs when the toolkit's application object is made: waits for the window and its first
// activation, pauses, reports the moment and chooses File > Close.
void CloseWhenShown() {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, qApp, [poll] {
    app::THRMainFrm* frm = app::HRMainFrm;
    if (!frm || !frm->isVisible() || frm->st.FirstActivate) return;
    poll->stop();
    QTimer::singleShot(g_pause_ms, qApp, [] {
      const std::string line = std::to_string(NowNs()) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(g_report_fd, line.data(), line.size());
      app::HRMainFrm->Close1->trigger();
    });
  });
  poll->start();
}

// The program as main() runs it, in `home`; never returns.
[[noreturn]] void RunChild(const std::string& home, int fd, int pause_ms) {
  if (::chdir(home.c_str()) != 0) _exit(126);
  // Offscreen unless a platform is asked for (xvfb-run with QT_QPA_PLATFORM=xcb).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  g_report_fd = fd;
  g_pause_ms = pause_ms;
  qAddPreRoutine(CloseWhenShown);
  int code = 0;
  {
    app::ScopedProgramFolder folder(home);
    orv::TORVEngine engine;
    engine.Startup();
    orv::TORVScopedExpressionEngine expressions;
    char name[] = "quirvel";
    char* argv[] = {name, nullptr};
    code = app::RunProgram(1, argv);
    engine.Shutdown();
  }
  std::exit(code);
}

// Milliseconds from File > Close to the reaped process; negative when the run failed.
double CloseOnce(const std::string& home, int pause_ms) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(home, fds[1], pause_ms);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  const std::string report = bench::ReadReportLine(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const int64_t exited = NowNs();
  long long closing = 0;
  if (std::sscanf(report.c_str(), "%lld", &closing) != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(exited - closing) / 1e6;
}

std::string g_home;

void BM_FileCloseToExit(benchmark::State& state) {
  const int pause_ms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double ms = CloseOnce(g_home, pause_ms);
    if (ms < 0) {
      state.SkipWithError("the program did not start, close or end cleanly");
      break;
    }
    state.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_FileCloseToExit)->Arg(3000)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_home = (fs::temp_directory_path() / ("quirvel_bench_close_" + std::to_string(::getpid()))).string();
  fs::remove_all(g_home);
  fs::copy(QUIRVEL_BENCH_HOME, g_home, fs::copy_options::recursive);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_home);
  return 0;
}
