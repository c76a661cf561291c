// The result server of the settings window under abuse, over loopback: 50 rounds, each of
// 200 connections that come and go (every tenth registers a name first), four clients sending
// a 1 MB line without a line end, four sending 256 KB of random bytes, and twenty that close
// their sending side (ten in the middle of a line, ten after a whole "GetData"). The clients run
// in a process of their own, forked before anything else, so that their memory is not counted;
// this thread is the GUI thread and serves the handlers' window work meanwhile, as the program's
// event loop does. After each round, once every connection has ended and left the table, the
// server process's resident memory is read, and the heap it has in use.
//
// Goal: the memory after round 50 is what it was after round 1 (a server that keeps something
// of every connection, line or log entry grows round by round).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/settings.h"
#include "bench/bench_window.h"
#include "platform/base/resident_memory.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tests/loopback_client.h"

namespace {

struct Window : bench::ResultServerWindow {
  Window() : ResultServerWindow("result_server_abuse") {}
};

std::unique_ptr<Window> g_window;

// A client: every call may fail (the server closes early), which is part of the game.
using Socket = platform::net::test_support::LoopbackClient;

void AbuseRound(uint16_t port, std::mt19937& rng) {
  for (int i = 0; i < 200; ++i) {
    Socket s(port);
    if (i % 10 == 0) s.Send("Networkname:abuser " + std::to_string(i) + "\n");
  }
  const auto in_parallel = [](int count, auto&& client) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        try {
          client(i);
        } catch (...) {
          failed = true;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    if (failed) throw std::runtime_error("a client could not connect");
  };
  const std::string long_line(1 << 20, 'L');
  in_parallel(4, [&](int) {
    Socket s(port);
    s.Send(long_line);
    s.WaitClosed();
  });
  std::vector<std::string> garbage(4);
  for (std::string& g : garbage) {
    g.resize(256 << 10);
    for (char& c : g) c = static_cast<char>(rng());
  }
  in_parallel(4, [&](int i) {
    Socket s(port);
    s.Send(garbage[static_cast<size_t>(i)]);
    s.ShutdownWrite();
    s.WaitClosed();
  });
  in_parallel(20, [&](int i) {
    Socket s(port);
    s.Send(i % 2 == 0 ? "GetDa" : "GetData\n");
    s.ShutdownWrite();
    s.WaitClosed();
  });
}

// The clients' process: for every port number that arrives on `commands` one round against
// it, then one byte back on `replies` ('+' done, '-' failed); ends when `commands` closes.
[[noreturn]] void ClientProcess(int commands, int replies) {
  std::mt19937 rng(2024);
  uint16_t port = 0;
  while (::read(commands, &port, sizeof port) == static_cast<ssize_t>(sizeof port)) {
    char result = '+';
    try {
      AbuseRound(port, rng);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "abuse round: %s\n", e.what());
      result = '-';
    }
    if (::write(replies, &result, 1) != 1) break;
  }
  _exit(0);
}

struct Clients {
  pid_t pid = -1;
  int commands = -1;  // the port of the next round, to the clients' process
  int replies = -1;   // its answer when the round is over
};
Clients g_clients;

Clients StartClients() {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  Clients c;
  c.pid = ::fork();
  if (c.pid < 0) throw std::runtime_error("fork failed");
  if (c.pid == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    ClientProcess(to_child[0], from_child[1]);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  c.commands = to_child[1];
  c.replies = from_child[0];
  return c;
}

void StopClients() {
  if (g_clients.pid <= 0) return;
  ::close(g_clients.commands);
  ::close(g_clients.replies);
  ::waitpid(g_clients.pid, nullptr, 0);
  g_clients.pid = -1;
}

// One round: serves the GUI thread's share of the work until the clients are done and no
// connection is left.
void Round(Window& w) {
  const uint16_t port = w.settings.Server().Port();
  if (::write(g_clients.commands, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
    throw std::runtime_error("the clients' process is gone");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool done = false;
  while (!done || w.settings.Server().ConnectionCount() > 0 || w.settings.Clients().ContextIndex > 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the server did not settle");
    bench::Ui().ProcessPending();
    QCoreApplication::processEvents();
    if (!done) {
      pollfd p{g_clients.replies, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        char result = 0;
        if (::read(g_clients.replies, &result, 1) != 1 || result != '+')
          throw std::runtime_error("an abuse round failed in the clients' process");
        done = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bench::Ui().ProcessPending();
}


// The bytes the program holds on the heap (allocated and not freed), in kB: flat while the
// resident memory grows means the allocator keeps freed memory, growing means something is kept.
long HeapInUseKb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

constexpr int kRounds = 50;
std::vector<long> g_rss;   // after each round, kB
std::vector<long> g_heap;  // after each round, kB

void BM_AbuseRounds(benchmark::State& state) {
  Window& w = *g_window;
  for (auto _ : state) {
    g_rss.clear();
    g_heap.clear();
    for (int round = 0; round < kRounds; ++round) {
      Round(w);
      // What the scripted dialogs wrote down ("Maximum Clients connected!") is the test
      // double's, not the server's.
      bench::Ui().ClearRecords();
      g_rss.push_back(platform::ResidentKb());
      g_heap.push_back(HeapInUseKb());
    }
  }
  state.counters["rss_round_1_MB"] = static_cast<double>(g_rss.front()) / 1024;
  state.counters["rss_last_round_MB"] = static_cast<double>(g_rss.back()) / 1024;
  state.counters["growth_MB"] = static_cast<double>(g_rss.back() - g_rss.front()) / 1024;
  state.counters["heap_growth_MB"] = static_cast<double>(g_heap.back() - g_heap.front()) / 1024;
  state.counters["log_lines"] = w.settings.TCPIPMemo->blockCount();
}
BENCHMARK(BM_AbuseRounds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Before the toolkit and any thread: the clients' process is a plain copy of this one.
  g_clients = StartClients();
  return bench::RunWindowBenchmarks(
      argc, argv, [] { g_window = std::make_unique<Window>(); },
      [](const bench::SummaryReporter&) {
        if (!g_rss.empty()) {
          std::printf("after round (resident / heap in use):");
          for (size_t i = 0; i < g_rss.size(); ++i) {
            if (i == 0 || (i + 1) % 5 == 0)
              std::printf(" %zu: %.1f / %.1f MB", i + 1, static_cast<double>(g_rss[i]) / 1024,
                          static_cast<double>(g_heap[i]) / 1024);
          }
          std::printf("\nafter round 1: %.1f MB, after round %zu: %.1f MB, difference %+.1f MB (goal: 0)\n",
                      static_cast<double>(g_rss.front()) / 1024, g_rss.size(),
                      static_cast<double>(g_rss.back()) / 1024,
                      static_cast<double>(g_rss.back() - g_rss.front()) / 1024);
        }
        StopClients();
        g_window.reset();
      });
}
