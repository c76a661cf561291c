// The PPM coder at modes 1, 5 and 9 beside zlib at level 6 on the same data: English text
// (64 KB) and an 8-bit gray 1280x1024 camera image of a halftone screen with sensor noise, as
// the archive stores them. Each benchmark reports its throughput in bytes of uncompressed data
// per second and the ratio (uncompressed / compressed bytes); a table of MB/s and ratios
// follows the run, with the goal of at least 2 MB/s for mode 5 decompression of text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/storage/orv_ppm.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& Text() {
  static const Bytes text = [] {
    // The file must hold exactly 65536 bytes; a missing file reads as empty and throws too, and
    // since the static is then never set, every later call tries again and throws again.
    const std::string path = std::string(QUIRVEL_SOURCE_DIR) + "/dbengine/storage/tests/data/ppmd/text64k.in";
    std::ifstream f(path, std::ios::binary);
    Bytes b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (b.size() != 65536) throw std::runtime_error("cannot read " + path);
    return b;
  }();
  return text;
}

const Bytes& Image() {
  static const Bytes image = [] {
    // A 60 L/cm screen at 45 degrees seen at about 10 pixels per period: dots darken towards the
    // lower right, plus a little noise; one byte per pixel.
    Bytes b(1280 * 1024);
    // A fixed seed for a linear congruential generator, so every run builds the same image and the
    // figures stay comparable between runs.
    uint32_t x = 1;
    for (int r = 0; r < 1024; ++r)
      for (int c = 0; c < 1280; ++c) {
        const double u = (r + c) * 0.4443, v = (r - c) * 0.4443;
        const double screen = std::cos(u) * std::cos(v);
        // Rises from -1 at the top left (r = c = 0) to about 1 at the bottom right. A pixel is
        // dark where screen < tone, so at r = c = 0 no pixel can be dark (screen >= -1), while
        // near the bottom right nearly all are.
        const double tone = (r + c) / 2304.0 * 2 - 1;
        x = x * 1103515245u + 12345u;
        // Takes the generator's upper bits, giving noise from -3 to +3.
        const int noise = static_cast<int>((x >> 16) % 7) - 3;
        int value = (screen < tone ? 40 : 215) + noise;
        // Keeps the value within one byte.
        value = value < 0 ? 0 : (value > 255 ? 255 : value);
        b[static_cast<size_t>(r) * 1280 + static_cast<size_t>(c)] = static_cast<uint8_t>(value);
      }
    return b;
  }();
  return image;
}

// 0 selects the text; any other value selects the image.
const Bytes& Data(int which) { return which == 0 ? Text() : Image(); }

Bytes PPMPack(const Bytes& in, int mode) {
  void* out = nullptr;
  int32_t size = 0;
  // The coder allocates the packed buffer itself, and it is released with free.
  orv::PPMCompressBuf(in.data(), static_cast<int32_t>(in.size()), out, size, mode);
  Bytes packed(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  std::free(out);
  return packed;
}

Bytes ZlibPack(const Bytes& in) {
  // compressBound is the largest output zlib can produce, so compress2 cannot run out of room.
  // size goes in as the capacity and comes back as the packed length.
  Bytes packed(compressBound(in.size()));
  uLongf size = packed.size();
  if (compress2(packed.data(), &size, in.data(), in.size(), 6) != Z_OK) throw std::runtime_error("zlib failed");
  packed.resize(size);
  return packed;
}

void Finish(benchmark::State& state, size_t inSize, size_t packedSize) {
  // Both directions count the uncompressed length, so MB/s always measures original data. The
  // ratio is input over packed size, e.g. 65536 / 16384 = 4.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(inSize));
  state.counters["ratio"] = static_cast<double>(inSize) / static_cast<double>(packedSize);
}

void PPMCompress(benchmark::State& state) {
  const Bytes& in = Data(static_cast<int>(state.range(0)));
  const int mode = static_cast<int>(state.range(1));
  int32_t size = 0;
  for (auto _ : state) {
    void* out = nullptr;
    // size keeps the packed length from the last iteration, and Finish uses it for the ratio.
    orv::PPMCompressBuf(in.data(), static_cast<int32_t>(in.size()), out, size, mode);
    std::free(out);
  }
  // If the loop never runs, size is still 0 and the ratio divides by zero.
  Finish(state, in.size(), static_cast<size_t>(size));
}

void PPMDecompress(benchmark::State& state) {
  const Bytes& in = Data(static_cast<int>(state.range(0)));
  // The data is packed once, outside the timed loop, so only decoding is measured.
  const Bytes packed = PPMPack(in, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    void* out = nullptr;
    // Set to the expected length before the call; on return it is compared with the decoded
    // length.
    int32_t size = static_cast<int32_t>(in.size());
    orv::PPMDecompressBuf(packed.data(), static_cast<int32_t>(packed.size()), out, size);
    if (size != static_cast<int32_t>(in.size())) state.SkipWithError("decoded size differs");
    std::free(out);
  }
  Finish(state, in.size(), packed.size());
}

void ZlibCompress(benchmark::State& state) {
  const Bytes& in = Data(static_cast<int>(state.range(0)));
  Bytes out(compressBound(in.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 overwrites size with the output length, so it is reset to the capacity on each
    // pass.
    size = out.size();
    compress2(out.data(), &size, in.data(), in.size(), 6);
  }
  Finish(state, in.size(), size);
}

void ZlibDecompress(benchmark::State& state) {
  const Bytes& in = Data(static_cast<int>(state.range(0)));
  const Bytes packed = ZlibPack(in);
  Bytes out(in.size());
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, packed.data(), packed.size());
    // Keeps the decoded buffer observable so the compiler cannot drop the work.
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, in.size(), packed.size());
}

// Arguments: data (0 text, 1 image), mode (zlib: 6).
BENCHMARK(PPMCompress)->ArgsProduct({{0, 1}, {1, 5, 9}})->Unit(benchmark::kMillisecond);
// Each ArgsProduct gives runs named like PPMDecompress/0/5, the same keys that main looks up in
// the reporter's figures.
BENCHMARK(PPMDecompress)->ArgsProduct({{0, 1}, {1, 5, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompress)->ArgsProduct({{0, 1}, {6}})->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibDecompress)->ArgsProduct({{0, 1}, {6}})->Unit(benchmark::kMillisecond);

// Keeps each run's throughput and ratio for the table after the run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double mbps = 0;
    double ratio = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Among aggregates only the median is kept. An entry with the same name replaces the earlier
      // one.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const auto bps = r.counters.find("bytes_per_second");
      const auto ratio = r.counters.find("ratio");
      // Runs that lack either counter, such as one stopped with SkipWithError, are left out of the
      // table.
      if (bps == r.counters.end() || ratio == r.counters.end()) continue;
      // The rate is divided by 1e6 to give MB as the table defines it.
      figures[r.run_name.function_name + "/" + r.run_name.args] = {bps->second.value / 1e6, ratio->second.value};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Figures> figures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n(MB = 10^6 bytes of uncompressed data)\n%-6s %-10s %14s %14s %8s\n", "data", "coder",
              "compress MB/s", "decompr. MB/s", "ratio");
  for (int data : {0, 1}) {
    const char* name = data == 0 ? "text" : "image";
    // A row is printed only when both its compress and decompress runs were found, so runs
    // filtered out on the command line drop their rows without an error.
    auto row = [&](const std::string& coder, const std::string& compress, const std::string& decompress) {
      const auto c = reporter.figures.find(compress), d = reporter.figures.find(decompress);
      if (c == reporter.figures.end() || d == reporter.figures.end()) return;
      std::printf("%-6s %-10s %14.2f %14.2f %8.2f\n", name, coder.c_str(), c->second.mbps, d->second.mbps,
                  d->second.ratio);
    };
    const std::string args = std::to_string(data) + "/";
    for (int mode : {1, 5, 9})
      row("PPM " + std::to_string(mode), "PPMCompress/" + args + std::to_string(mode),
          "PPMDecompress/" + args + std::to_string(mode));
    row("zlib 6", "ZlibCompress/" + args + "6", "ZlibDecompress/" + args + "6");
  }
  // The key is text data (0) at PPM mode 5; if that run was not in this invocation, no goal line
  // is printed.
  const auto goal = reporter.figures.find("PPMDecompress/0/5");
  if (goal != reporter.figures.end())
    std::printf("goal: PPM mode 5 decompression of text %.2f MB/s (at least 2 MB/s: %s)\n", goal->second.mbps,
                goal->second.mbps >= 2 ? "met" : "NOT met");
  return 0;
}
