// The program's start: the time from exec of the built program (offscreen, on a copy of the
// built home folder) until its window shows with its first activation done, the memory the
// process holds at that moment (the program's start-up report), and the memory once the
// frequency searches' work images have been prepared beside it. Then, in this process, how
// long that preparation takes and the first plate measurement after it (with
// --first_during_preparation: started at once, waiting for the rest of the preparation),
// against the next ones.
//
// Targets: the window within 1.5 s, under 150 MB resident when it shows, and the first plate
// measurement about as fast as the next (bench_app_measure: under 500 ms).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analyze_drivers_freq.h"
#include "analysis/my_fft.h"
#include "bench/bench_window.h"
#include "platform/base/resident_memory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct StartFigures {
  double window_ms = 0;
  long shown_kb = 0;     // reported by the program when its window showed
  long prepared_kb = 0;  // 3 s later, the preparation done
  bool ok = false;
};

// One start of the program in `home`; it is ended again with SIGTERM.
StartFigures StartOnce(const std::string& home) {
  StartFigures f;
  int fds[2];
  if (::pipe(fds) != 0) return f;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::chdir(home.c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QUIRVEL_START_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
    const std::string program = home + "/quirvel";
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return f;
  }
  const std::string report = bench::ReadReportLine(fds[0]);
  f.window_ms = MsSince(start);
  f.ok = std::sscanf(report.c_str(), "shown %ld", &f.shown_kb) == 1;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  f.prepared_kb = platform::ResidentKb(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// In this process: the preparation as the program starts it once its window is up, and the
// first plate measurement. By default the measurement starts when the preparation is done (an
// operator's first measurement comes later than that: an image has to be captured or loaded
// first); with --first_during_preparation it starts at once and waits for the rest of it.
double g_prepare_ms = 0;
double g_first_ms = 0;
bool g_during = false;

struct Window : bench::HomeWindow {
  Window() : HomeWindow("startup", false) {}
};

Window& TheWindow() {
  static Window w;
  return w;
}

void BM_PlateCommandAfterThePreparation(benchmark::State& state) {
  Window& w = TheWindow();
  for (auto _ : state) w.frm->AnalyzePlateBtn->click();
}
BENCHMARK(BM_PlateCommandAfterThePreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const auto before = [] {
    Window& w = TheWindow();
    bench::Ui().QueueOpenFile(w.Sample("sample_plate.qvr"));
    w.frm->Loadbtn->click();
    const auto prepare = Clock::now();
    analysis::PrepareFFTStateInBackground(analysis::MaxFreqSize);
    if (!g_during) {
      analysis::WaitForFFTPreparation();
      g_prepare_ms = MsSince(prepare);
    }
    const auto start = Clock::now();
    w.frm->AnalyzePlateBtn->click();
    g_first_ms = MsSince(start);
  };
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--first_during_preparation") {
      g_during = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  return bench::RunWindowBenchmarks(argc, argv, before, [](const bench::SummaryReporter& rep) {
    const std::string home =
        (fs::temp_directory_path() / ("quirvel_bench_start_" + std::to_string(::getpid()))).string();
    fs::remove_all(home);
    fs::copy(QUIRVEL_BENCH_HOME, home, fs::copy_options::recursive);
    std::vector<double> window, shown, prepared;
    for (int i = 0; i < 5; ++i) {
      const StartFigures f = StartOnce(home);
      if (!f.ok) {
        std::printf("start %d: no start-up report from %s/quirvel\n", i + 1, home.c_str());
        continue;
      }
      window.push_back(f.window_ms);
      shown.push_back(f.shown_kb / 1024.0);
      prepared.push_back(f.prepared_kb / 1024.0);
      std::printf("start %d: window after %.0f ms, %.1f MB resident then, %.1f MB 3 s later\n", i + 1, f.window_ms,
                  f.shown_kb / 1024.0, f.prepared_kb / 1024.0);
    }
    fs::remove_all(home);
    if (!window.empty()) {
      std::printf("median of %zu starts: window after %.0f ms (target 1500 ms), %.1f MB resident when it shows "
                  "(target 150 MB), %.1f MB with the work images prepared\n",
                  window.size(), Median(window), Median(shown), Median(prepared));
    }
    if (const auto next = rep.ms.find("BM_PlateCommandAfterThePreparation"); next != rep.ms.end()) {
      if (g_during) {
        std::printf("first plate command, started with the preparation: %.1f ms, the next ones: %.1f ms (%.2f x)\n",
                    g_first_ms, next->second, g_first_ms / next->second);
      } else {
        std::printf("preparation of the work images: %.0f ms after the window; first plate command after it: "
                    "%.1f ms, the next ones: %.1f ms (%.2f x)\n",
                    g_prepare_ms, g_first_ms, next->second, g_first_ms / next->second);
      }
    }
    std::printf("load average: ");
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, f)) std::printf("%s", text);
      std::fclose(f);
    }
  });
}
