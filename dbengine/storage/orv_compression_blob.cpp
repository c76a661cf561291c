/*
 * Presents a BLOB kept in an underlying TStream as a seekable byte stream. With an algorithm set,
 * the bytes are cut into BlockSize pieces, each stored as a fixed-size header (sizes, CRC and
 * offset to the next header) followed by its compressed data, chained from StartPosition. With
 * acaNone, the bytes lie plainly from StartPosition. FHeaders mirrors the chain in memory with
 * each header's stream position, and reads find a block by dividing the position by BlockSize.
 * Writes only append, or rewrite the partial last block. After every change the descriptor's size
 * and block count are brought back in line with what is stored.
 */
#include "dbengine/storage/orv_compression_blob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_stream_errors.h"

namespace orv {
namespace {

// Every block starts with a header of this size; OffsetToNextHeader is always this plus the
// block's CompressedSize.
constexpr int32_t kHeaderSize = TORVCompressedStreamBlockHeader::StoredSize;
const char* kCannotSetPosition = "Cannot set stream position to %d. Position = %d, Size = %d";
const char* kTooSmall = "Stream size = %d too small. Should be at least = %d";

// a + b without leaving 64 bits: stored starts and sizes are added before anything says they
// are sane, and a sum past 2^63 is undefined.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  // Example: SaturatedAdd(INT64_MAX, 1) gives INT64_MAX, and SaturatedAdd(INT64_MIN, -1) gives
  // INT64_MIN. Error reports and seeks therefore get a value at one end of the range instead of a
  // wrapped one.
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// A MemoryManager block released on every path.
class EngineBuffer {
 public:
  // The memory comes from the engine's MemoryManager, not the process heap, so it must go back
  // through FreeAndNillMem.
  explicit EngineBuffer(int64_t size) : p_(static_cast<uint8_t*>(MemoryManager().GetMem(size))) {}
  ~EngineBuffer() {
    try {
      MemoryManager().FreeAndNillMem(p_);
    } catch (...) {
      // Freed already; an overrun report cannot leave a destructor.
    }
  }
  EngineBuffer(const EngineBuffer&) = delete;
  EngineBuffer& operator=(const EngineBuffer&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_;
};

}  // namespace

// Compressor output is malloc'ed (see ORVInternalCompressBuffer), so HeapBuffer releases it with
// std::free.
void TORVCompressedBLOBStream::HeapFree::operator()(void* p) const noexcept { std::free(p); }

// Mode 0 gives the default size, 1 to 3 the fastest, 4 to 6 the normal and 7 or more the largest
// block size; mode 5, for example, uses BlockSizeForNormal.
int32_t TORVCompressedBLOBStream::InternalGetBlockSize(uint8_t CompressionMode) {
  if (CompressionMode == 0) return DefaultBLOBBlockSize;
  if (CompressionMode <= 3) return BlockSizeForFastest;
  if (CompressionMode <= 6) return BlockSizeForNormal;
  return BlockSizeForMax;
}

TORVCompressedBLOBStream::TORVCompressedBLOBStream(TStream* Stream, const TORVBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FRepair(ToRepair), FCompressedStream(Stream), FBLOBDescriptor(BLOBDescriptor) {
  // There is no stream to report a position or size from, so the error shows the start with 0 for
  // both.
  if (!Stream) throw EORVException(10103, kCannotSetPosition, {BLOBDescriptor.StartPosition, 0, 0});
  FCompressionAlgorithm = static_cast<TORVCompressionAlgorithm>(FBLOBDescriptor.CompressionAlgorithm);
  FCompressionMode = FBLOBDescriptor.CompressionMode;
  // The start comes from a stored descriptor: it must name a place in the stream (a new BLOB
  // may also start behind its end) before anything is computed from it.
  {
    const int64_t start = FBLOBDescriptor.StartPosition, size = Stream->GetSize();
    if (start < 0 || (!ToCreate && start > size))
      throw EORVException(10103, kCannotSetPosition, {start, Stream->GetPosition(), size});
  }
  // The stream must stand exactly at StartPosition here: LoadHeaders, and the plain check below,
  // refuse any other position.
  SetStreamPosition(*FCompressedStream, FBLOBDescriptor.StartPosition, 10103);
  FBlockSize = FBLOBDescriptor.BlockSize;
  FStartPosition = FBLOBDescriptor.StartPosition;
  if (FCompressionAlgorithm != acaNone) {
    InternalCreate(ToCreate);
  } else {
    // SetStreamPosition may not reach the start (for example, behind the end of a stream that
    // cannot grow), so the position is checked again.
    const int64_t position = FCompressedStream->GetPosition();
    if (position != FStartPosition)
      throw EORVException(10079, kCannotSetPosition, {FStartPosition, position, FCompressedStream->GetSize()});
    if (ToCreate) {
      FUncompressedSize = 0;
    } else {
      // A negative stored size is read as an empty BLOB.
      FUncompressedSize = std::max<int64_t>(FBLOBDescriptor.UncompressedSize, 0);
      const int64_t available = FCompressedStream->GetSize() - FStartPosition;
      // Worked example: start 100, stream size 150, stored size 80. Only 50 bytes are available,
      // so without repair error 10081 reports 180 as the needed size; with repair the BLOB shrinks
      // to 50 bytes.
      if (available < FUncompressedSize) {
        if (!FRepair)
          throw EORVException(10081, kTooSmall,
                              {FCompressedStream->GetSize(), SaturatedAdd(FStartPosition, FUncompressedSize)});
        // What is there is what can be read.
        FUncompressedSize = std::max<int64_t>(available, 0);
      }
    }
    FPosition = 0;
    // The descriptor receives the size that was actually accepted, which may be smaller after
    // repair.
    SyncDescriptor();
  }
  CalculateRate();
}

// A plain BLOB has no blocks, so only the size is written back for it.
void TORVCompressedBLOBStream::SyncDescriptor() {
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  if (FCompressionAlgorithm != acaNone) FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
}

void TORVCompressedBLOBStream::InternalCreate(bool ToCreate) {
  FHeaders.SetSize(0);
  // A new BLOB gets its block size from the mode unless one was stored, and a count of 0 so that
  // LoadHeaders reads nothing.
  if (ToCreate) {
    if (FBLOBDescriptor.BlockSize == 0) FBLOBDescriptor.BlockSize = InternalGetBlockSize(FCompressionMode);
    FBLOBDescriptor.NumBlocks = 0;
  }
  // Every position in the BLOB is found by dividing by the block size.
  if (FBLOBDescriptor.BlockSize <= 0)
    throw EORVException(10515, "Invalid BLOB block size = %d", {FBLOBDescriptor.BlockSize});
  // A negative count is an error; under repair it is taken as 0, which leaves an empty BLOB.
  if (FBLOBDescriptor.NumBlocks < 0) {
    if (!FRepair) throw EORVException(10517, "Invalid BLOB block count = %d", {FBLOBDescriptor.NumBlocks});
    FBLOBDescriptor.NumBlocks = 0;
  }
  FBlockSize = FBLOBDescriptor.BlockSize;
  FUncompressedSize = 0;
  FCompressedSize = 0;
  // The totals are zeroed above and rebuilt by LoadHeaders from the headers it accepts.
  LoadHeaders();
  FCurrentHeader = 0;
  FPosition = 0;
}

void TORVCompressedBLOBStream::LoadHeaders() {
  FUncompressedSize = 0;
  FCompressedSize = 0;
  TStream& s = *FCompressedStream;
  const int64_t start = s.GetPosition();
  if (start != FStartPosition) throw EORVException(10080, kCannotSetPosition, {FStartPosition, start, s.GetSize()});
  FHeaders.SetSize(0);
  const int64_t size = s.GetSize();
  // The descriptor's block size is the upper bound for every block, and the stream size bounds
  // every offset.
  const int32_t block_size = FBLOBDescriptor.BlockSize;
  // Every block takes at least a header and one byte: a count the stream cannot hold is
  // refused before the first header is read.
  if (!FRepair && FBLOBDescriptor.NumBlocks > (size - start) / (kHeaderSize + 1))
    throw EORVException(10082, kTooSmall,
                        {size, SaturatedAdd(start, FBLOBDescriptor.NumBlocks > INT64_MAX / (kHeaderSize + 1)
                                                       ? INT64_MAX
                                                       : FBLOBDescriptor.NumBlocks * (kHeaderSize + 1))});
  // Once a block shorter than BlockSize has been read, it must be the last one; any header after
  // it fails the check below.
  bool previous_short = false;
  for (int64_t i = 0; i < FBLOBDescriptor.NumBlocks; ++i) {
    const int64_t p = s.GetPosition();
    // The header must fit in the stream before it is read. Under repair, the chain simply ends
    // here.
    if (size - p < kHeaderSize) {
      if (FRepair) break;
      throw EORVException(10082, kTooSmall, {size, p + kHeaderSize});
    }
    uint8_t raw[kHeaderSize];
    LoadDataFromStream(raw, kHeaderSize, s, 10082);
    const auto h = TORVCompressedStreamBlockHeader::ReadFrom(raw);
    // A header is believed only when it describes a block that lies inside the stream and
    // fits the chain: only the last block may hold fewer than BlockSize bytes.
    const bool sane = !previous_short && h.CompressedSize > 0 && h.UncompressedSize > 0 &&
                      h.UncompressedSize <= block_size && h.OffsetToNextHeader == kHeaderSize + int64_t{h.CompressedSize} &&
                      h.OffsetToNextHeader <= size - p;
    // Without repair, a header that fails the check stops the load with error 10083. Under repair,
    // the blocks accepted so far form the BLOB.
    if (!sane) {
      if (FRepair) break;
      throw EORVException(10083, kCannotSetPosition, {SaturatedAdd(p, h.OffsetToNextHeader), p, size});
    }
    // The header is appended before the check that follows, because LoadBlock finds a block by its
    // index in FHeaders.
    FHeaders.AppendItem(h, p);
    if (FRepair) {
      // Keep only blocks whose data still decompresses to what the header promises.
      try {
        // Decompresses the block and checks its size and CRC. A failure removes this block and
        // ends the chain, so every later block is dropped as well.
        LoadBlock(static_cast<int32_t>(FHeaders.ItemCount() - 1));
      } catch (const EORVException&) {
        FHeaders.SetSize(FHeaders.ItemCount() - 1);
        break;
      }
    }
    FUncompressedSize += h.UncompressedSize;
    FCompressedSize += h.CompressedSize;
    previous_short = h.UncompressedSize < block_size;
    // Jumps to the next header. The sanity check has already kept this offset inside the stream.
    SetStreamPosition(s, p + h.OffsetToNextHeader, 10083);
  }
  // After repair, the descriptor describes only the blocks that survived.
  if (FRepair) {
    FBLOBDescriptor.NumBlocks = FHeaders.ItemCount();
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  }
}

// out_size is set to the header's size on entry because the dispatcher reads it as the expected
// size (PPM depends on it). The compressed copy is freed at the end of the inner scope, before the
// check.
TORVCompressedBLOBStream::HeapBuffer TORVCompressedBLOBStream::LoadBlock(int32_t CurHeader) {
  const TORVCompressedStreamBlockHeader h = FHeaders.Items[static_cast<size_t>(CurHeader)];
  void* out = nullptr;
  int32_t out_size = h.UncompressedSize;
  bool ok;
  {
    EngineBuffer compressed(h.CompressedSize);
    ReadCompressed(CurHeader, compressed.get());
    ok = ORVInternalDecompressBuffer(FCompressionAlgorithm, compressed.get(), h.CompressedSize, out, out_size);
  }
  // The output is wrapped before CheckBlock, so a size or CRC failure still frees it.
  HeapBuffer result(static_cast<uint8_t*>(out));
  CheckBlock(h, ok, result.get(), out_size);
  return result;
}

// Out must hold at least the header's UncompressedSize bytes; this is also the capacity passed to
// the decompressor.
void TORVCompressedBLOBStream::LoadBlockInto(int32_t CurHeader, uint8_t* Out) {
  const TORVCompressedStreamBlockHeader h = FHeaders.Items[static_cast<size_t>(CurHeader)];
  int32_t out_size = 0;
  bool ok;
  {
    EngineBuffer compressed(h.CompressedSize);
    ReadCompressed(CurHeader, compressed.get());
    ok = ORVInternalDecompressBufferInto(FCompressionAlgorithm, compressed.get(), h.CompressedSize, Out,
                                         h.UncompressedSize, out_size);
  }
  try {
    // If the data is damaged, the caller's buffer is zeroed before the error is rethrown.
    CheckBlock(h, ok, Out, out_size);
  } catch (...) {
    // Nothing of a damaged block reaches the caller.
    std::memset(Out, 0, static_cast<size_t>(h.UncompressedSize));
    throw;
  }
}

void TORVCompressedBLOBStream::ReadCompressed(int32_t CurHeader, uint8_t* Buffer) {
  const auto& h = FHeaders.Items[static_cast<size_t>(CurHeader)];
  // The compressed data follows directly after the block's header.
  SetStreamPosition(*FCompressedStream, FHeaders.Positions[static_cast<size_t>(CurHeader)] + kHeaderSize, 10086);
  LoadDataFromStream(Buffer, h.CompressedSize, *FCompressedStream, 10086);
}

// The checks run in order: the decompressor's result, then the exact size, then the CRC-32
// (started from 0) over the data against the stored value. Each failure has its own error code.
void TORVCompressedBLOBStream::CheckBlock(const TORVCompressedStreamBlockHeader& h, bool Decompressed,
                                          const uint8_t* Data, int32_t Size) {
  if (!Decompressed)
    throw EORVException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {static_cast<int>(FCompressionAlgorithm), h.CompressedSize, h.UncompressedSize});
  if (Size != h.UncompressedSize)
    throw EORVException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {Size, h.UncompressedSize});
  const uint32_t crc = CRC32(0, Data, static_cast<uint32_t>(Size));
  if (crc != h.Crc32)
    throw EORVException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", {crc, h.Crc32});
}

TORVCompressedBLOBStream::HeapBuffer TORVCompressedBLOBStream::PrepareBufferForWriting(
    const uint8_t* InBuf, int32_t InSize, TORVCompressedStreamBlockHeader& Header) {
  // This fills three fields: UncompressedSize, Crc32 and CompressedSize. OffsetToNextHeader is
  // left to the caller, which derives it from CompressedSize.
  Header.UncompressedSize = InSize;
  Header.Crc32 = CRC32(0, InBuf, static_cast<uint32_t>(InSize));
  void* out = nullptr;
  int32_t out_size = 0;
  if (!ORVInternalCompressBuffer(FCompressionAlgorithm, FCompressionMode, InBuf, InSize, out, out_size))
    throw EORVException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {static_cast<int>(FCompressionAlgorithm), FCompressionMode, InSize, out_size});
  Header.CompressedSize = out_size;
  return HeapBuffer(static_cast<uint8_t*>(out));
}

// Writes block Index at Position and records its header; Index may be the next new block.
void TORVCompressedBLOBStream::InternalWriteBlock(int32_t Index, int64_t Position, const uint8_t* InBuf,
                                                  int32_t InSize) {
  TORVCompressedStreamBlockHeader header;
  HeapBuffer data = PrepareBufferForWriting(InBuf, InSize, header);
  header.OffsetToNextHeader = kHeaderSize + int64_t{header.CompressedSize};
  SetStreamPosition(*FCompressedStream, Position, 10099);
  uint8_t raw[kHeaderSize];
  header.WriteTo(raw);
  SaveDataToStream(raw, kHeaderSize, *FCompressedStream, 10100);
  SaveDataToStream(data.get(), header.CompressedSize, *FCompressedStream, 10101);
  // An existing block is replaced at its own position. Write does this only for the last block, so
  // nothing after it in the chain is overwritten; the compressed total changes by the difference
  // in size.
  if (Index < FHeaders.ItemCount()) {
    FCompressedSize += header.CompressedSize - FHeaders.Items[static_cast<size_t>(Index)].CompressedSize;
    FHeaders.Items[static_cast<size_t>(Index)] = header;
    FHeaders.Positions[static_cast<size_t>(Index)] = Position;
  } else {
    FCompressedSize += header.CompressedSize;
    FHeaders.AppendItem(header, Position);
  }
}

// Positions the underlying stream where new blocks start: right behind the last block, or
// at the start when there is none.
int64_t TORVCompressedBLOBStream::InternalWritePrepare() {
  // An empty BLOB starts writing at StartPosition; otherwise writing starts at the end of the last
  // block, as recorded in its header.
  int64_t position = FStartPosition;
  if (FHeaders.ItemCount() > 0) {
    const size_t last = static_cast<size_t>(FHeaders.ItemCount() - 1);
    position = FHeaders.Positions[last] + FHeaders.Items[last].OffsetToNextHeader;
  }
  SetStreamPosition(*FCompressedStream, position, 10102);
  return position;
}

// The gap between the end and FPosition is filled with zero bytes through InternalSetSize, and the
// stream is then moved back to the target. Example: size 10 and position 25 add 15 zero bytes and
// leave the position at 25. Both the new size and the new position are checked afterwards.
void TORVCompressedBLOBStream::InternalWriteBeyondEOF() {
  const int64_t target = FPosition;
  FPosition = 0;
  InternalSetSize(target);
  if (FUncompressedSize != target)
    throw EORVException(10092, "Invalid stream size = %d. Should be = %d", {FUncompressedSize, target});
  InternalSeek(target);
  if (FPosition != target) throw EORVException(10091, kCannotSetPosition, {target, FPosition, FUncompressedSize});
}

// Example with a block size of 1000: position 2500 and Count 700 read 500 bytes from offset 500 of
// block 2 and then 200 from the start of block 3. Every block after the first chunk therefore
// starts at offset 0.
int32_t TORVCompressedBLOBStream::Read(void* Buffer, int32_t Count) {
  if (FCompressionAlgorithm == acaNone) return ReadPlain(Buffer, Count);
  if (Count <= 0 || !Buffer || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  const int32_t block_size = FBLOBDescriptor.BlockSize;
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t delivered = 0;
  FCurrentHeader = static_cast<int32_t>(FPosition / block_size);
  while (FPosition < FUncompressedSize && delivered < Count) {
    // There are fewer headers than the size implies, so the rest cannot be read.
    if (FCurrentHeader >= FHeaders.ItemCount()) throw EORVException(10090, "Cannot read from stream. ReadSize = %d", {0});
    const auto offset = static_cast<int32_t>(FPosition % block_size);
    int64_t n = block_size - offset;
    n = std::min<int64_t>(n, Count - delivered);
    n = std::min<int64_t>(n, FUncompressedSize - FPosition);
    const int32_t in_block = FHeaders.Items[static_cast<size_t>(FCurrentHeader)].UncompressedSize;
    // This refuses a chunk that runs past what the block's header says the block holds.
    if (n <= 0 || offset + n > in_block) throw EORVException(10090, "Cannot read from stream. ReadSize = %d", {n});
    if (offset == 0 && n == in_block) {
      // The whole block is wanted: it decompresses straight into the caller's buffer.
      LoadBlockInto(FCurrentHeader, out + delivered);
    } else {
      // When only part of a block is wanted, the whole block is decompressed into a temporary
      // buffer and the requested range is copied out.
      HeapBuffer block = LoadBlock(FCurrentHeader);
      std::memcpy(out + delivered, block.get() + offset, static_cast<size_t>(n));
    }
    delivered += static_cast<int32_t>(n);
    FPosition += n;
    ++FCurrentHeader;
  }
  return delivered;
}

// Compressed BLOBs only grow at the end. A write with FPosition inside the existing data stores
// nothing and returns 0.
int32_t TORVCompressedBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (FCompressionAlgorithm == acaNone) return WritePlain(Buffer, Count);
  int32_t written = 0;
  if (Count > 0 && Buffer && FPosition >= FUncompressedSize) {
    if (FPosition > FUncompressedSize) InternalWriteBeyondEOF();
    const auto* in = static_cast<const uint8_t*>(Buffer);
    const int32_t block_size = FBLOBDescriptor.BlockSize;
    FCurrentHeader = FHeaders.ItemCount() > 0 ? static_cast<int32_t>(FHeaders.ItemCount() - 1) : 0;
    // Here FPosition equals the size, so r > 0 means the last block is partial. Example with a
    // block size of 1000: size 2300 and Count 1500 give r = 300. Block 2 is filled with 700 bytes
    // and rewritten, and the remaining 800 bytes form new block 3.
    const auto r = static_cast<int32_t>(FPosition % block_size);
    if (r > 0) {
      // The last block is partial: fill it up and rewrite it in place. The buffer holds what
      // the block will hold, not a whole block: a stored block size may be huge.
      HeapBuffer old = LoadBlock(FCurrentHeader);
      const int32_t n = std::min(Count, block_size - r);
      EngineBuffer block(int64_t{r} + n);
      std::memcpy(block.get(), old.get(), static_cast<size_t>(r));
      std::memcpy(block.get() + r, in, static_cast<size_t>(n));
      InternalWriteBlock(FCurrentHeader, FHeaders.Positions[static_cast<size_t>(FCurrentHeader)], block.get(), r + n);
      written += n;
      FUncompressedSize += n;
      FPosition += n;
      SyncDescriptor();
    }
    if (written < Count) {
      // New blocks go directly after the last block. Each following position is found by adding
      // the offset of the block just written.
      int64_t position = InternalWritePrepare();
      while (written < Count) {
        const int32_t n = std::min(Count - written, block_size);
        FCurrentHeader = static_cast<int32_t>(FHeaders.ItemCount());
        InternalWriteBlock(FCurrentHeader, position, in + written, n);
        position += FHeaders.Items.back().OffsetToNextHeader;
        written += n;
        FUncompressedSize += n;
        FPosition += n;
        // After every block the descriptor describes what is stored, so a failure later
        // leaves a consistent BLOB behind.
        SyncDescriptor();
      }
    }
  }
  // Even a write that stored nothing brings the descriptor and the rate up to date.
  SyncDescriptor();
  CalculateRate();
  return written;
}

int32_t TORVCompressedBLOBStream::ReadPlain(void* Buffer, int32_t Count) {
  if (Count <= 0 || !Buffer || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  // Never past the BLOB's own end, whatever follows it in the underlying stream.
  const auto n = static_cast<int32_t>(std::min<int64_t>(Count, FUncompressedSize - FPosition));
  FCompressedStream->Seek(SaturatedAdd(FStartPosition, FPosition), soBeginning);
  const int32_t got = FCompressedStream->Read(Buffer, n);
  // The position is taken from the underlying stream, so a short read leaves FPosition just after
  // the bytes actually read.
  FPosition = FCompressedStream->GetPosition() - FStartPosition;
  return got;
}

int32_t TORVCompressedBLOBStream::WritePlain(const void* Buffer, int32_t Count) {
  int32_t written = 0;
  if (Count > 0 && Buffer && FPosition >= 0) {
    FCompressedStream->Seek(SaturatedAdd(FStartPosition, FPosition), soBeginning);
    written = FCompressedStream->Write(Buffer, Count);
    // A plain BLOB is taken to run from StartPosition to the end of the underlying stream.
    FUncompressedSize = FCompressedStream->GetSize() - FStartPosition;
    FPosition = FCompressedStream->GetPosition() - FStartPosition;
  }
  SyncDescriptor();
  CalculateRate();
  return written;
}

// For an unknown origin, the target stays at the current position. A target beyond the end is
// allowed for compressed BLOBs; a later Write fills the gap with zeros.
int64_t TORVCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = FPosition;
  switch (Origin) {
    case soBeginning:
      target = Offset;
      break;
    case soCurrent:
      target = SaturatedAdd(FPosition, Offset);
      break;
    case soEnd:
      target = SaturatedAdd(FUncompressedSize, Offset);
      break;
  }
  InternalSeek(target);
  return FPosition;
}

void TORVCompressedBLOBStream::InternalSeek(int64_t NewPosition) {
  // A negative target is clamped to the start.
  if (NewPosition <= 0) {
    FPosition = 0;
    FCurrentHeader = 0;
  } else {
    FPosition = NewPosition;
    // Plain BLOBs may carry a block size of 0, so the divisor is at least 1. A very large target
    // keeps the block index within int32.
    FCurrentHeader = static_cast<int32_t>(std::min<int64_t>(NewPosition / std::max(FBLOBDescriptor.BlockSize, 1), INT32_MAX));
  }
  if (FCompressionAlgorithm == acaNone) {
    // For a plain BLOB, the underlying stream decides the position it could actually reach.
    FCompressedStream->Seek(SaturatedAdd(FStartPosition, FPosition), soBeginning);
    FPosition = FCompressedStream->GetPosition() - FStartPosition;
  }
}

void TORVCompressedBLOBStream::SetSize(int64_t NewSize) { InternalSetSize(NewSize); }

void TORVCompressedBLOBStream::InternalSetSize(int64_t NewSize) {
  // The upper bound keeps StartPosition + NewSize inside 64 bits.
  if (NewSize < 0 || NewSize > INT64_MAX - FStartPosition) throw EORVException(10516, "Invalid BLOB size = %d", {NewSize});
  if (FCompressionAlgorithm == acaNone) {
    FCompressedStream->SetSize(FStartPosition + NewSize);
  } else if (NewSize > FUncompressedSize) {
    InternalIncreaseSize(NewSize);
  } else if (NewSize < FUncompressedSize) {
    InternalDecreaseSize(NewSize);
  }
  // The size is set in every branch; for a compressed BLOB that grew, Write has already reached
  // this value.
  FUncompressedSize = NewSize;
  SyncDescriptor();
  CalculateRate();
  // A position past the new end is moved back to the end.
  if (FPosition > NewSize) FPosition = NewSize;
}

// Growth is done by appending zero bytes through Write, at most one block at a time, so the zero
// buffer is never larger than a block. Example: growing by 2500 with a block size of 1000 writes
// chunks of 1000, 1000 and 500.
void TORVCompressedBLOBStream::InternalIncreaseSize(int64_t NewSize) {
  FPosition = FUncompressedSize;
  const int64_t extension = NewSize - FUncompressedSize;
  if (extension <= 0)
    throw EORVException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                        {NewSize, FUncompressedSize, extension});
  const int32_t block_size = FBLOBDescriptor.BlockSize;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(extension, block_size)), 0);
  int64_t left = extension;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, block_size));
    const int64_t position = FPosition;
    // FPosition equals the size here, so Write appends. It first fills a partial last block and
    // then starts new ones.
    const int32_t put = Write(zeros.data(), n);
    if (put != n) throw EORVException(10097, kCannotWrite, {position, FUncompressedSize, n, put});
    left -= n;
  }
}

// Example with a block size of 1000: NewSize 2300 gives k = 2 and r = 300. Blocks 0 and 1 are
// kept, and block 2 is rewritten from its first 300 bytes. NewSize 2000 gives r = 0, so only the
// headers and the count are cut and the stream keeps its length.
void TORVCompressedBLOBStream::InternalDecreaseSize(int64_t NewSize) {
  const int32_t block_size = FBLOBDescriptor.BlockSize;
  const int64_t k = NewSize / block_size;
  const auto r = static_cast<int32_t>(NewSize % block_size);
  int64_t count = k;
  TORVCompressedStreamBlockHeader header;
  HeapBuffer data;
  if (r > 0) {
    // Recompress the first r bytes of block k before anything is cut.
    HeapBuffer block = LoadBlock(static_cast<int32_t>(k));
    data = PrepareBufferForWriting(block.get(), r, header);
    count = k + 1;
  }
  FHeaders.SetSize(count);
  FBLOBDescriptor.NumBlocks = count;
  if (r > 0) {
    TStream& s = *FCompressedStream;
    const int64_t position = FHeaders.Positions[static_cast<size_t>(k)];
    // The stream is cut at block k's header, so block k and everything after it disappear before
    // the shorter block is written there.
    s.SetSize(position);
    if (s.GetSize() != position)
      throw EORVException(10093, "Invalid stream size = %d. Should be = %d", {s.GetSize(), position});
    SetStreamPosition(s, position, 10094);
    header.OffsetToNextHeader = kHeaderSize + int64_t{header.CompressedSize};
    uint8_t raw[kHeaderSize];
    header.WriteTo(raw);
    if (s.Write(raw, kHeaderSize) != kHeaderSize) throw EORVException(10095, "Error writing to stream");
    if (s.Write(data.get(), header.CompressedSize) != header.CompressedSize)
      throw EORVException(10096, "Error writing to stream");
    FHeaders.Items[static_cast<size_t>(k)] = header;
  }
  // The compressed total is rebuilt from the headers that remain.
  FCompressedSize = 0;
  for (const auto& h : FHeaders.Items) FCompressedSize += h.CompressedSize;
}

void TORVCompressedBLOBStream::CalculateRate() {
  if (FCompressionAlgorithm != acaNone && FUncompressedSize > 0) {
    FCompressedSize = 0;
    for (const auto& h : FHeaders.Items) FCompressedSize += h.CompressedSize;
    // The rate is the percentage saved. Example: 1000 compressed bytes for 4000 uncompressed give
    // 75. An empty or plain BLOB reports 0.
    FCompressionRate = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0;
  } else {
    FCompressedSize = FUncompressedSize;
    FCompressionRate = 0;
  }
}

// This is the size of the whole underlying stream, not FCompressedSize, so it also counts anything
// stored there outside this BLOB.
int64_t TORVCompressedBLOBStream::GetCompressedSize() { return FCompressedStream->GetSize(); }

// The rate is recalculated first, so it reflects the current headers.
double TORVCompressedBLOBStream::GetCompressionRate() {
  CalculateRate();
  return FCompressionRate;
}

}  // namespace orv
