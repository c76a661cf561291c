// PPM buffers of BLOB blocks. A PPM buffer does not hold its own length: the input starts with
// the expected size (16 bits, as the caller stores it beside the block), then the buffer. The
// rest of the input is also compressed (at the small models, 2 to 16 MB) and must read back
// unchanged.
//
// A buffer that decodes is exactly what the coder writes for the bytes decoded: where its header
// is one the coder writes (a mode's order and memory), coding those bytes at that mode gives
// the buffer back, its final flush included.
#include <cstring>
#include <memory>

#include "dbengine/storage/orv_ppm.h"
#include "fuzz/compression_fuzz.h"

namespace {

int ModeOfHeader(std::span<const uint8_t> buffer) {
  if (buffer.size() < 4) return 0;
  const uint32_t header = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                          static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
  for (int mode = 1; mode <= 9; ++mode)
    if (orv::PPMHeaderWord(mode) == header) return mode;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int32_t expected = input.U16();
  const std::span<const uint8_t> buffer = input.Rest();
  if (expected > 0 && !buffer.empty()) {
    std::vector<uint8_t> out;
    if (fuzz::Decompress(orv::acaPPM, buffer, expected, out)) {
      FUZZ_CHECK(out.size() <= static_cast<size_t>(expected));
      if (const int mode = ModeOfHeader(buffer)) {
        const auto again = std::make_unique<uint8_t[]>(buffer.size());
        int32_t produced = 0;
        FUZZ_CHECK(orv::PPMCompressInto(out.data(), static_cast<int32_t>(out.size()), again.get(),
                                        static_cast<int32_t>(buffer.size()), produced, mode));
        FUZZ_CHECK(static_cast<size_t>(produced) == buffer.size() &&
                   std::memcmp(again.get(), buffer.data(), buffer.size()) == 0);
      }
    }
  }
  if (!buffer.empty() && buffer.size() <= 16384)
    fuzz::CheckRoundTrip(orv::acaPPM, static_cast<uint8_t>(1 + size % 4), buffer);
  return 0;
}
