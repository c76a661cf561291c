/*
 * Tests the local BLOB stream. Bytes written through a zlib-compressed stream of 4096-byte blocks
 * are read back through a second stream. That stream is built from the stored block count and
 * uncompressed size, and its last factory argument writes the compressed bytes into it. A stream
 * opened for reading refuses writes and resizing and stays unmodified, while a read-write stream
 * takes a new size. The local stream owns both the compressed stream and the stream under it, and
 * the compressed one must go first.
 */
#include "dbengine/storage/orv_local_engine_blob_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbengine/storage/tests/expect_code.h"

namespace orv {
namespace {

TORVBLOBDescriptor Zlib() {
  TORVBLOBDescriptor d;
  d.BlockSize = 4096;
  d.CompressionAlgorithm = acaZLIB;
  d.CompressionMode = 6;
  return d;
}

std::vector<uint8_t> PatternBytes(size_t n) {
  std::vector<uint8_t> v(n);
  // Values cycle through 0 to 6 (i = 1 gives 31 % 7 = 3), so the data compresses.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 % 7);
  return v;
}

TEST(TORVLocalBLOBStream, AStreamOpenedForReadingRefusesChanges) {
  const std::vector<uint8_t> data = PatternBytes(10000);
  auto written = CreateLocalBLOBStream(nullptr, bomWrite, 3, Zlib(), true, nullptr);
  EXPECT_FALSE(written->Modified());
  written->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(written->Modified());
  EXPECT_EQ(written->FieldNo(), 3);
  const TORVBLOBDescriptor stored = written->TemporaryStream().BLOBDescriptor();
  const std::vector<uint8_t> blocks = [&] {
    TStream& under = *written->TemporaryStream().CompressedStream();
    under.Seek(0, soBeginning);
    return under.ReadToEnd();
  }();
  // 10000 bytes in blocks of 4096 are 4096 + 4096 + 1808, so three blocks.
  EXPECT_EQ(stored.NumBlocks, 3);

  TORVBLOBDescriptor descriptor = Zlib();
  descriptor.NumBlocks = stored.NumBlocks;
  descriptor.UncompressedSize = stored.UncompressedSize;
  auto read = CreateLocalBLOBStream(nullptr, bomRead, 3, descriptor, true, [&](TORVStream& s) {
    s.WriteBuffer(blocks.data(), static_cast<int64_t>(blocks.size()));
  });
  EXPECT_EQ(read->GetSize(), 10000);
  EXPECT_EQ(read->Seek(5000, soBeginning), 5000);
  std::vector<uint8_t> tail(5000);
  read->ReadBuffer(tail.data(), 5000);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 5000));
  const uint8_t b = 1;
  ExpectCode(10115, [&] { read->Write(&b, 1); }, "Cannot write to read only stream - Native error: 10115");
  ExpectCode(10116, [&] { read->SetSize(0); });
  EXPECT_FALSE(read->Modified());
  EXPECT_EQ(read->GetSize(), 10000);

  auto resized = CreateLocalBLOBStream(nullptr, bomReadWrite, 0, Zlib(), true, nullptr);
  resized->SetSize(100);
  EXPECT_TRUE(resized->Modified());
  EXPECT_EQ(resized->GetSize(), 100);
}

// A compressed stream that still reads the stream under it while it goes: freeing the stream
// under it first would be a use after free.
class LookingBack : public TORVCompressedBLOBStream {
 public:
  using TORVCompressedBLOBStream::TORVCompressedBLOBStream;
  // Reads the stream under it while being destroyed; that read fails if the stream under it has
  // already gone.
  ~LookingBack() override { seen = CompressedStream()->GetSize(); }
  // Stays -1 until the destructor above runs.
  static inline int64_t seen = -1;
};

TEST(TORVLocalBLOBStream, TheCompressedStreamGoesBeforeTheStreamUnderIt) {
  auto under = std::make_unique<TORVMemoryStream>();
  auto blob = std::make_unique<LookingBack>(under.get(), Zlib(), true, false);
  blob->WriteBuffer("abc", 3);
  {
    TORVLocalBLOBStream local(std::move(blob), std::move(under), nullptr, bomReadWrite, 0);
  }
  // A size above 0 shows that the stream under it still held the three written bytes when the
  // compressed stream went.
  EXPECT_GT(LookingBack::seen, 0);
}

}  // namespace
}  // namespace orv
