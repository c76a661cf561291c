#include "dbengine/storage/orv_ppm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/storage/orv_compression.h"
#include "dbengine/storage/orv_ppm_model.h"
#include "dbengine/storage/tests/heap_bytes.h"
#include "dbengine/storage/tests/ppm_model_test_access.h"

namespace orv {
namespace {

using Bytes = std::vector<uint8_t>;

// Vectors written by the published coder (folder MANIFEST.md): inputs and whole buffers.
Bytes ReadVector(const std::string& name) {
  std::ifstream f(std::string(QUIRVEL_TEST_DATA) + "/ppmd/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes Lcg(uint32_t x, size_t n) {
  Bytes b(n);
  for (auto& c : b) {
    x = (1103515245u * x + 12345u) & 0x7FFFFFFFu;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

Bytes VectorInput(const std::string& name) {
  if (name == "zeros100k") return Bytes(100000, 0);
  if (name == "gray1280x1024") {
    Bytes b(3932160);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i / 3840) % 256);
    return b;
  }
  if (name == "lcg300k") return Lcg(2, 300000);
  return ReadVector(name + ".in");
}

using testing::HeapBytes;

Bytes Compress(const Bytes& in, int mode) {
  HeapBytes out;
  PPMCompressBuf(in.data(), static_cast<int32_t>(in.size()), out.p, out.size, mode);
  return out.bytes();
}

// True with the decoded bytes in `out`, false when the call fails.
bool Decompress(const Bytes& packed, int32_t outSize, Bytes& out) {
  HeapBytes back;
  back.size = outSize;
  try {
    PPMDecompressBuf(packed.data(), static_cast<int32_t>(packed.size()), back.p, back.size);
  } catch (const EPPMError&) {
    return false;
  }
  out = back.bytes();
  return true;
}

struct Vector {
  const char* input;
  int mode;
};

// The published buffers kept as files (the manifest's whole table but the two named by hash).
const Vector kReproduced[] = {
    {"zero1", 1},         {"zero1", 2},         {"zero1", 5},         {"zero1", 9},         {"abracadabra", 1},
    {"abracadabra", 2},   {"abracadabra", 5},   {"abracadabra", 9},   {"zeros100k", 1},     {"zeros100k", 2},
    {"zeros100k", 5},     {"zeros100k", 9},     {"gray1280x1024", 1}, {"gray1280x1024", 2}, {"gray1280x1024", 5},
    {"gray1280x1024", 9}, {"random4k", 1},      {"random4k", 2},      {"random4k", 5},      {"random4k", 9},
    {"text64k", 1},       {"text64k", 2},       {"text64k", 5},       {"text64k", 9},       {"lcg300k", 1},
    {"lcg300k", 2},
};

// The large buffers the project does not keep, checked by the size and SHA-256 the manifest
// gives.
struct HashedVector {
  const char* input;
  int mode;
  size_t size;
  const char* sha256;
};
const HashedVector kReproducedHashed[] = {
    {"lcg300k", 5, 309121, "e88e28134d8b0286b7b37f05086d565213c0b4c0a4120ce5ae74ea273779f7a3"},
    {"lcg300k", 9, 309121, "ac310f22dd0fb1aab1029c0a17ebca49abbc39ecc1b50260528d6a88e15240ee"},
};

// SHA-256 (FIPS 180-4) as lower-case hex, for the buffers the manifest names by hash.
std::string Sha256Hex(const Bytes& data) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Bytes msg = data;
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t{msg[off + 4 * i]} << 24) | (uint32_t{msg[off + 4 * i + 1]} << 16) |
             (uint32_t{msg[off + 4 * i + 2]} << 8) | msg[off + 4 * i + 3];
    for (int i = 16; i < 64; ++i)
      w[i] = w[i - 16] + (rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3)) + w[i - 7] +
             (rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10));
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::string hex;
  for (uint32_t v : h)
    for (int i = 7; i >= 0; --i) hex += "0123456789abcdef"[(v >> (4 * i)) & 15];
  return hex;
}

TEST(PPMCompressBuf, Sha256OfTheManifestInputs) {
  // The hash itself is checked against inputs the manifest lists with their SHA-256.
  EXPECT_EQ(Sha256Hex(VectorInput("abracadabra")), "045babdcd2118960e8c8b8e0ecf65b734686e1b18f58710c9646779f49e942ae");
  EXPECT_EQ(Sha256Hex(VectorInput("lcg300k")), "a800959aaed26b4c9020fc7b15468327ac39fa50f25f462fd661ae2e9b1339de");
}

std::string VectorFile(const Vector& v) { return std::string(v.input) + ".m" + std::to_string(v.mode) + ".ppm"; }

TEST(PPMCompressBuf, ReproducesThePublishedCoderAndDecodesItsBuffers) {
  for (const auto& v : kReproduced) {
    SCOPED_TRACE(VectorFile(v));
    const Bytes in = VectorInput(v.input);
    const Bytes expected = ReadVector(VectorFile(v));
    EXPECT_EQ(Compress(in, v.mode), expected);
    Bytes back;
    ASSERT_TRUE(Decompress(expected, static_cast<int32_t>(in.size()), back));
    EXPECT_EQ(back, in);
    // Mode 0 counts as 1 and mode 12 as 9.
    if (v.mode == 1) {
      EXPECT_EQ(Compress(in, 0), expected);
    }
    if (v.mode == 9) {
      EXPECT_EQ(Compress(in, 12), expected);
    }
  }
}

TEST(PPMCompressBuf, ReproducesTheLargeBuffersNamedByHash) {
  for (const auto& v : kReproducedHashed) {
    SCOPED_TRACE(VectorFile(Vector{v.input, v.mode}));
    const Bytes in = VectorInput(v.input);
    const Bytes ours = Compress(in, v.mode);
    EXPECT_EQ(ours.size(), v.size);
    EXPECT_EQ(Sha256Hex(ours), v.sha256);
    Bytes back;
    ASSERT_TRUE(Decompress(ours, static_cast<int32_t>(in.size()), back));
    EXPECT_EQ(back, in);
  }
}

// The lcg300k input fills the model memory at modes 1 and 2 several times: the model restarts
// in the update for the same symbols as the published coder's (whose buffers it writes byte for
// byte), and the decoder of the published buffers restarts at the same symbols and gives the
// whole input back.
TEST(PPMCompressBuf, LongIncompressibleDataRestartsWhereThePublishedCoderDoes) {
  struct Case {
    int mode;
    std::vector<long> restartsAt;
  };
  const Bytes in = VectorInput("lcg300k");
  for (const Case& c : {Case{1, {68835, 136507, 202298, 269887}}, Case{2, {84290, 168279, 249009}}}) {
    const Vector v{"lcg300k", c.mode};
    SCOPED_TRACE(VectorFile(v));
    const Bytes expected = ReadVector(VectorFile(v));
    const unsigned order = static_cast<unsigned>(PPM_MO[static_cast<size_t>(c.mode)]);
    const unsigned memory = static_cast<unsigned>(PPM_SA[static_cast<size_t>(c.mode)]);

    ppm::TPPMModel encoder;
    ASSERT_TRUE(encoder.Start(order, memory));
    ppm::RestartLog encoderRestarts(encoder);
    Bytes out(in.size() + in.size() / 20 + 50);
    ppm::TPPMRangeEncoder rc(out.data(), out.size());
    for (size_t k = 0; k < in.size(); ++k) {
      encoderRestarts.k = static_cast<long>(k);
      ppm::TPPMModelTestAccess::EncodeSymbol(encoder, rc, in[k]);
    }
    ASSERT_TRUE(ppm::TPPMModelTestAccess::EncodeEnd(encoder, rc));
    EXPECT_EQ(encoderRestarts.at, c.restartsAt);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(rc.Size())),
              Bytes(expected.begin() + 4, expected.end()));

    ppm::TPPMModel decoder;
    ASSERT_TRUE(decoder.Start(order, memory));
    ppm::RestartLog decoderRestarts(decoder);
    ppm::TPPMRangeDecoder rd(expected.data() + 4, expected.size() - 4);
    Bytes back;
    for (;;) {
      decoderRestarts.k = static_cast<long>(back.size());
      const int symbol = ppm::TPPMModelTestAccess::DecodeSymbol(decoder, rd);
      if (symbol < 0) break;
      back.push_back(static_cast<uint8_t>(symbol));
    }
    EXPECT_TRUE(rd.Ok());
    EXPECT_TRUE(rd.Consumed());
    EXPECT_FALSE(ppm::TPPMModelTestAccess::Broken(decoder));
    EXPECT_EQ(back, in);
    EXPECT_EQ(decoderRestarts.at, c.restartsAt);
  }
}

// A restart leaves nothing of the old model behind: restarted once more by hand just before
// each symbol that follows a restart of its own, the model still writes the published buffers
// byte for byte.
TEST(PPMModel, RestartedWhereThePublishedCoderRestartsItWritesItsBuffers) {
  struct Case {
    int mode;
    std::vector<size_t> restartBefore;
  };
  const Bytes in = VectorInput("lcg300k");
  for (const Case& c : {Case{1, {68836, 136508, 202299, 269888}}, Case{2, {84291, 168280, 249010}}}) {
    const Vector v{"lcg300k", c.mode};
    SCOPED_TRACE(VectorFile(v));
    const Bytes expected = ReadVector(VectorFile(v));
    ppm::TPPMModel model;
    ASSERT_TRUE(model.Start(static_cast<unsigned>(PPM_MO[static_cast<size_t>(c.mode)]),
                            static_cast<unsigned>(PPM_SA[static_cast<size_t>(c.mode)])));
    Bytes out(in.size() + in.size() / 20 + 50);
    const uint32_t header = PPMHeaderWord(c.mode);
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (8 * i));
    ppm::TPPMRangeEncoder rc(out.data() + 4, out.size() - 4);
    ASSERT_TRUE(ppm::TPPMModelTestAccess::Encode(model, rc, in, c.restartBefore));
    out.resize(4 + rc.Size());
    EXPECT_EQ(out, expected);
  }
}

TEST(PPMCompressBuf, EveryVectorInputRoundTripsInsideItsBlock) {
  for (const char* name : {"abracadabra", "random4k", "text64k", "gray1280x1024"}) {
    const Bytes in = VectorInput(name);
    for (int mode : {1, 5, 9}) {
      if (std::string(name) == "gray1280x1024" && mode != 5) continue;  // 4 MB: one mode is enough
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      const Bytes packed = Compress(in, mode);
      EXPECT_LE(packed.size(), in.size() + in.size() / 20 + 50);
      EXPECT_EQ(packed[0] | (packed[1] << 8) | (packed[2] << 16) | (packed[3] << 24),
                static_cast<int>(PPMHeaderWord(mode)));
      Bytes back;
      ASSERT_TRUE(Decompress(packed, static_cast<int32_t>(in.size()), back));
      EXPECT_EQ(back, in);
    }
  }
  // The lcg300k input runs the model out of memory at mode 1 several times; the model
  // restarts and the decoder follows.
  const Bytes lcg = VectorInput("lcg300k");
  Bytes back;
  ASSERT_TRUE(Decompress(Compress(lcg, 1), 300000, back));
  EXPECT_EQ(back, lcg);
}

TEST(PPMHeaderWord, NamesOrderMemoryAndVariant) {
  EXPECT_EQ(PPMHeaderWord(1), 0x6011u);   // order 2, 2 MB
  EXPECT_EQ(PPMHeaderWord(2), 0x6022u);   // order 3, 3 MB
  EXPECT_EQ(PPMHeaderWord(5), 0x6156u);   // order 7, 22 MB
  EXPECT_EQ(PPMHeaderWord(9), 0x663Fu);   // order 16, 100 MB
  EXPECT_EQ(PPMHeaderWord(12), 0x663Fu);  // above 9 counts as 9
  EXPECT_EQ(PPMHeaderWord(0), 0x6011u);   // below 1 counts as 1
}

TEST(PPMDecompressBuf, RefusesWhatItCannotDecode) {
  const Bytes text = ReadVector("abracadabra.m5.ppm");
  Bytes back;
  // The size must be given.
  HeapBytes none;
  none.size = 0;
  try {
    PPMDecompressBuf(text.data(), static_cast<int32_t>(text.size()), none.p, none.size);
    ADD_FAILURE() << "OutSize 0 accepted";
  } catch (const EPPMError& e) {
    EXPECT_STREQ(e.what(), "PPM DecpmpressBuf: OutSize must be set");
  }
  void* out = nullptr;
  int32_t size = 0;
  EXPECT_FALSE(ORVInternalDecompressBuffer(acaPPM, text.data(), static_cast<int32_t>(text.size()), out, size));
  EXPECT_EQ(out, nullptr);

  // Another variant letter (H), a header with high bits, an order of 1, and a bare header.
  for (auto patch : {std::pair<size_t, uint8_t>{1, 0x71}, {2, 0x01}, {0, 0x50}}) {
    Bytes bad = text;
    bad[patch.first] = patch.second;
    EXPECT_FALSE(Decompress(bad, 11, back));
  }
  EXPECT_FALSE(Decompress(Bytes(text.begin(), text.begin() + 4), 11, back));

  // More bytes than the caller's size: a failure, never a write past the block.
  EXPECT_FALSE(Decompress(ReadVector("zeros100k.m5.ppm"), 99999, back));
  // Fewer bytes than the caller's size is the real size.
  ASSERT_TRUE(Decompress(text, 50, back));
  EXPECT_EQ(back.size(), 11u);
}

TEST(PPMCompressBuf, NeverWritesPastTheBlockItIsGiven) {
  const Bytes in = VectorInput("random4k");
  const Bytes whole = Compress(in, 5);
  // Every block one byte too small for the coded data fails; the heap block has exactly that
  // size, so a write past it would be caught.
  for (int32_t cap : {0, 3, 4, 5, 100, static_cast<int32_t>(whole.size()) - 1}) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(cap) + 1]);
    int32_t produced = -1;
    EXPECT_FALSE(PPMCompressInto(in.data(), static_cast<int32_t>(in.size()), block.get(), cap, produced, 5)) << cap;
    EXPECT_EQ(produced, 0);
  }
  Bytes exact(whole.size());
  int32_t produced = 0;
  ASSERT_TRUE(PPMCompressInto(in.data(), static_cast<int32_t>(in.size()), exact.data(),
                              static_cast<int32_t>(exact.size()), produced, 5));
  EXPECT_EQ(exact, whole);

  // The dispatch turns a failure into false; incompressible data still fits its block.
  void* out = nullptr;
  int32_t size = 0;
  ASSERT_TRUE(ORVInternalCompressBuffer(acaPPM, 9, in.data(), static_cast<int32_t>(in.size()), out, size));
  EXPECT_LE(size, 4096 + 4096 / 20 + 50);
  std::free(out);
}

// Truncated and damaged buffers decode to false or to bytes within the caller's size; the
// sanitizers watch every read and write. The seeds name a 1 MB model (the data is small enough
// never to fill it), which keeps each of the few thousand calls cheap.
TEST(PPMDecompressBuf, DamagedBuffersFailCleanly) {
  const Bytes text = ReadVector("text64k.in");
  const Bytes text4k(text.begin(), text.begin() + 4096);
  std::vector<std::pair<Bytes, int32_t>> seeds = {{ReadVector("abracadabra.m2.ppm"), 11},
                                                  {Compress(text4k, 1), 4096},
                                                  {Compress(text4k, 2), 4096},
                                                  {Compress(VectorInput("random4k"), 1), 4096}};
  for (auto& [packed, outSize] : seeds) {
    packed[0] &= 0x0F;  // memory field 0: 1 MB
    packed[1] &= 0xF0;
    Bytes back;
    ASSERT_TRUE(Decompress(packed, outSize, back));
    ASSERT_EQ(back.size(), static_cast<size_t>(outSize));
  }
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  int failures = 0, cases = 0;
  auto run = [&](const Bytes& bad, int32_t outSize) {
    Bytes back;
    const bool ok = Decompress(bad, outSize, back);
    ++cases;
    failures += !ok;
    if (ok) {
      EXPECT_LE(back.size(), static_cast<size_t>(outSize));
    }
  };
  for (const auto& [packed, outSize] : seeds) {
    for (size_t cut = 0; cut < packed.size(); cut += 1 + packed.size() / 100) run(Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), outSize);
    for (int k = 0; k < 450; ++k) {
      Bytes bad = packed;
      const int flips = 1 + static_cast<int>(next() % 3);
      for (int f = 0; f < flips; ++f) {
        // The header stays intact so that the model itself meets the damage.
        const size_t at = 4 + next() % (bad.size() - 4);
        bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << (next() % 8)));
      }
      run(bad, outSize);
    }
  }
  EXPECT_GE(cases, 2000);
  EXPECT_GT(failures, cases / 4);
}

// A damaged copy of a real buffer either fails or gives back bytes that the coder writes as
// exactly the damaged buffer (so never the input itself). A decoder that follows a code outside
// the model's interval, stops at an end-of-data escape before the buffer's end or takes any code
// inside the final interval for the flush returns bytes no coder wrote so.
TEST(PPMDecompressBuf, DamagedCopiesOfRealBuffersGiveFalse) {
  struct Seed {
    const char* input;
    int mode;
    int flips;
    // The flips land in this share of the buffer (for lcg300k around its first restart).
    double from = 0, to = 1;
  };
  uint32_t x = 777;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (const Seed& seed : {Seed{"text64k", 5, 25}, Seed{"text64k", 1, 25}, Seed{"random4k", 2, 40},
                           Seed{"abracadabra", 2, 40}, Seed{"lcg300k", 1, 4, 0.2, 0.3}}) {
    const Vector v{seed.input, seed.mode};
    SCOPED_TRACE(VectorFile(v));
    const Bytes in = VectorInput(seed.input);
    const Bytes packed = ReadVector(VectorFile(v));
    struct Damaged {
      std::string what;
      Bytes bytes;
      bool mustFail;
    };
    std::vector<Damaged> damaged;
    for (int k = 0; k < seed.flips; ++k) {
      Bytes bad = packed;
      const size_t lo = 4 + static_cast<size_t>(seed.from * static_cast<double>(bad.size() - 4));
      const size_t hi = 4 + static_cast<size_t>(seed.to * static_cast<double>(bad.size() - 4));
      const size_t at = lo + next() % (hi - lo);
      bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << (next() % 8)));
      damaged.push_back({"bit flipped at " + std::to_string(at), bad, false});
    }
    // A buffer cut short, or with more after the end of its data, is never whole (the long
    // buffer takes the flips only: each of these decodes it nearly whole).
    if (seed.flips > 4) {
      for (size_t cut : {size_t{5}, packed.size() / 2, packed.size() - 1})
        damaged.push_back(
            {"cut to " + std::to_string(cut), Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), true});
      Bytes longer = packed;
      longer.push_back(0);
      damaged.push_back({"a byte appended", longer, true});
    }
    Bytes zeroed = packed;
    std::fill(zeroed.begin() + 4, zeroed.begin() + 7, 0);
    damaged.push_back({"first three bytes zeroed", zeroed, false});

    int failed = 0;
    for (const Damaged& d : damaged) {
      Bytes back;
      if (!Decompress(d.bytes, static_cast<int32_t>(in.size()), back)) {
        ++failed;
        continue;
      }
      EXPECT_FALSE(d.mustFail) << d.what;
      EXPECT_EQ(Compress(back, seed.mode), d.bytes) << d.what << ": " << back.size() << " bytes no coder writes so";
    }
    if (packed.size() > 1000) {
      EXPECT_GE(failed, static_cast<int>(damaged.size()) * 9 / 10);
    }
  }
}

// The last bytes of a buffer are the coder's final flush of its low value. Any code inside the
// final interval decodes to the same symbols, so only a comparison with the flush tells the
// coder's buffer from one whose end was changed.
TEST(PPMDecompressBuf, TheLastBytesMustBeTheFlushTheCoderWrites) {
  Bytes back;
  // The coder writes "a" at mode 1 as ... 6d 00 00; the same buffer ending 00 80 is refused.
  const Bytes a = Compress(Bytes{'a'}, 1);
  ASSERT_EQ(a, (Bytes{0x11, 0x60, 0x00, 0x00, 0x7a, 0x1a, 0x21, 0x6d, 0x00, 0x00}));
  ASSERT_TRUE(Decompress(a, 1, back));
  EXPECT_EQ(back, Bytes{'a'});
  EXPECT_FALSE(Decompress(Bytes{0x11, 0x60, 0x00, 0x00, 0x7a, 0x1a, 0x21, 0x6d, 0x00, 0x80}, 1, back));

  // The flush rounded up to a boundary of 2^16, 2^24 or 2^32 (as a tail 65 95 ff f7 3c 00
  // becomes 65 96 00 00 00 00) lies inside the final interval just above low, and more bytes
  // than the flush change with it.
  struct Seed {
    const char* input;
    int mode;
  };
  for (const Seed& seed : {Seed{"abracadabra", 1}, Seed{"abracadabra", 9}, Seed{"zero1", 1}, Seed{"random4k", 2},
                           Seed{"text64k", 5}, Seed{"zeros100k", 1}, Seed{"gray1280x1024", 9}}) {
    const Vector v{seed.input, seed.mode};
    SCOPED_TRACE(VectorFile(v));
    const Bytes in = VectorInput(seed.input);
    const Bytes packed = ReadVector(VectorFile(v));
    ASSERT_GE(packed.size(), 9u);
    ASSERT_TRUE(Decompress(packed, static_cast<int32_t>(in.size()), back));
    ASSERT_EQ(back, in);
    // The code bytes of the tail (at most 6, after the header) as one number.
    const size_t n = std::min<size_t>(6, packed.size() - 4);
    uint64_t tail = 0;
    for (size_t i = packed.size() - n; i < packed.size(); ++i) tail = tail << 8 | packed[i];
    for (const int bits : {16, 24, 32}) {
      const uint64_t step = uint64_t{1} << bits;
      const uint64_t up = (tail + step - 1) / step * step;
      if (up == tail || up >> (8 * n) != 0) continue;
      Bytes rounded = packed;
      for (size_t i = 0; i < n; ++i) rounded[packed.size() - 1 - i] = static_cast<uint8_t>(up >> (8 * i));
      EXPECT_FALSE(Decompress(rounded, static_cast<int32_t>(in.size()), back)) << "rounded up to 2^" << bits;
    }
  }
}

// Every single bit flip in the last 6 bytes of real buffers is refused. None can decode: a buffer
// decodes only when it is what the coder writes for the bytes decoded, the coder writes the
// original buffer for the original data, and another input whose coding differs from it in one
// bit of its last bytes does not exist for these buffers. (A flip in the header's memory field
// could decode to the original data when the model never fills its memory; in buffers of at
// least 10 bytes the last 6 are all code bytes.)
TEST(PPMDecompressBuf, EveryBitFlipInTheLastSixBytesIsRefused) {
  const Bytes text = ReadVector("text64k.in");
  struct Real {
    std::string what;
    Bytes in;
    Bytes packed;
  };
  std::vector<Real> reals = {{"a, mode 1", Bytes{'a'}, Compress(Bytes{'a'}, 1)}};
  for (const Vector& v : {Vector{"abracadabra", 2}, Vector{"random4k", 1}, Vector{"text64k", 9},
                          Vector{"zeros100k", 5}})
    reals.push_back({VectorFile(v), VectorInput(v.input), ReadVector(VectorFile(v))});
  reals.push_back({"text 4k, mode 3", Bytes(text.begin(), text.begin() + 4096), {}});
  reals.back().packed = Compress(reals.back().in, 3);
  for (const Real& r : reals) {
    SCOPED_TRACE(r.what);
    ASSERT_GE(r.packed.size(), 10u);
    Bytes back;
    ASSERT_TRUE(Decompress(r.packed, static_cast<int32_t>(r.in.size()), back));
    ASSERT_EQ(back, r.in);
    for (size_t at = r.packed.size() - 6; at < r.packed.size(); ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes bad = r.packed;
        bad[at] = static_cast<uint8_t>(bad[at] ^ (1u << bit));
        const bool decoded = Decompress(bad, static_cast<int32_t>(r.in.size()), back);
        EXPECT_FALSE(decoded) << "byte " << at << " bit " << bit << " decodes to " << back.size() << " bytes"
                              << (decoded && back == r.in ? ", the original" : "");
      }
    }
  }
}

TEST(PPMCompressBuf, TwoThreadsAtOnceBothSucceed) {
  const Bytes text = ReadVector("text64k.in");
  const Bytes expected = ReadVector("zeros100k.m5.ppm");
  const Bytes zeros(100000, 0);
  int ok[2] = {0, 0};
  std::thread a([&] {
    for (int i = 0; i < 3; ++i) {
      Bytes back;
      if (!Decompress(Compress(text, 5), 65536, back) || back != text) return;
    }
    ok[0] = 1;
  });
  std::thread b([&] {
    for (int i = 0; i < 3; ++i) {
      Bytes back;
      if (!Decompress(expected, 100000, back) || back != zeros) return;
    }
    ok[1] = 1;
  });
  a.join();
  b.join();
  EXPECT_EQ(ok[0], 1);
  EXPECT_EQ(ok[1], 1);
}

}  // namespace
}  // namespace orv
