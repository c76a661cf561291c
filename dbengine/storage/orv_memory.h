#pragma once
// The engine's one allocator. Each block carries a guard header and an end signature, so a
// foreign pointer and a write past the end of a block are caught when the block is freed,
// and a running total of the bytes handed out is kept against an optional limit.
//
// Block layout: a 16-byte header {Size: int32, GetMemType: uint8, 3 unused bytes, the length
// of a mapped block's mapping: uint32 (0 for other blocks), Signature 0xACCACCAC}, the caller's
// Size bytes (16-byte aligned), then the end signature 0xACCEACCE. Nothing stored on disk
// depends on this layout.
//
// Mapped blocks (gmtVirtualAlloc) come from and go back to the manager's mapping reserve
// (orv_mapping_reserve.h), which keeps the mappings of freed ones, up to a bound, for the next
// mapped block of about their size: a statement run again finds the pages its previous run
// touched instead of taking fresh ones from the system.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_mapping_reserve.h"

namespace orv {

enum TGetMemType : uint8_t { gmtGetMem = 0, gmtVirtualAlloc = 1, gmtGlobalAlloc = 2 };

// One row of the allocation method table: blocks of a total size up to Size come from
// GetMemType (the rows are scanned from the last towards the first).
struct TGetMemTypeRow {
  int32_t Size;
  TGetMemType GetMemType;
};

inline constexpr uint32_t ORVMemorySignature = 0xACCACCACu;
inline constexpr uint32_t ORVMemoryEndSignature = 0xACCEACCEu;
inline constexpr int64_t ORVMemoryHeaderSize = 16;
inline constexpr int64_t ORVMemoryOverhead = ORVMemoryHeaderSize + 4;

class TORVMemoryManager {
 public:
  // The most the mapping reserve keeps of freed mapped blocks. Enough for the temporary tables
  // and join arrays of a statement that reads some hundred thousand rows (a few megabytes), so
  // that such a statement run again takes no fresh pages; a larger statement takes fresh pages
  // for the rest, as it did before. What a dropped table or a finished statement leaves with the
  // process is at most this much.
  static constexpr int64_t DefaultMappingReserveBytes = int64_t{16} << 20;

  TORVMemoryManager();
  explicit TORVMemoryManager(int64_t MaxMemorySize);
  TORVMemoryManager(const TORVMemoryManager&) = delete;
  TORVMemoryManager& operator=(const TORVMemoryManager&) = delete;
  // Live blocks are not freed: they may still be referenced by objects that outlive us. The
  // mappings the reserve keeps go back to the system.
  ~TORVMemoryManager();

  // A block of BufferSize bytes (contents undefined). 0 bytes: 30286; over the limit: 30004;
  // anything else that goes wrong while obtaining the block: 30015.
  void* GetMem(int64_t BufferSize);
  // GetMem by the given method, whatever the method table says: gmtVirtualAlloc gives a block
  // that is a mapping of its own, which goes back to the system when it is freed, unless the
  // mapping reserve keeps it for the next mapped block (within its bound).
  void* GetMem(int64_t BufferSize, TGetMemType Method);
  // GetMem, then the data is zero-filled.
  void* AllocMem(int64_t BufferSize);
  // Frees a block and sets the variable to nil. nil is a no-op. A pointer that does not
  // start a live block: 30001, nothing freed, variable unchanged. A damaged end signature:
  // the block is freed, the variable set to nil, then 30137.
  void FreeAndNillMem(void*& Buffer);
  template <class T>
  void FreeAndNillMem(T*& Buffer) {
    void* p = const_cast<void*>(static_cast<const void*>(Buffer));
    try {
      FreeAndNillMem(p);
    } catch (...) {
      Buffer = static_cast<T*>(p);
      throw;
    }
    Buffer = nullptr;
  }
  // FreeAndNillMem of a copy: the caller's variable keeps its value.
  void FreeMem(const void* Buffer);
  // Moves the block to a new one of BufferSize bytes keeping min(old, new) bytes; with
  // ClearTail the bytes added beyond the old size are zero. nil behaves as GetMem. Every
  // error is reported as 30014 with the inner message.
  void ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail = false);
  template <class T>
  void ReallocMem(T*& Buffer, int64_t BufferSize, bool ClearTail = false) {
    void* p = static_cast<void*>(Buffer);
    ReallocMem(p, BufferSize, ClearTail);
    Buffer = static_cast<T*>(p);
  }
  template <class T>
  void ReallocMemAndClearTail(T*& Buffer, int64_t BufferSize) {
    ReallocMem(Buffer, BufferSize, true);
  }
  // The requested size of a block; 0 for nil; 30005 for a pointer that is not a block.
  int64_t GetMemoryBufferSize(const void* Buffer) const;
  // The available physical memory (remembered), or the limit when that is smaller. The bytes
  // already allocated are not subtracted. The system is asked at most every quarter second:
  // statements make page managers, which ask for it, many thousand times a second.
  int64_t GetFreeMemorySize();

  int64_t MaxMemorySize() const { return FMaxMemorySize; }
  int64_t TotalMemAllocated() const { return FTotalMemAllocated.load(std::memory_order_relaxed); }
  int64_t FreeSystemMemorySize() const { return FFreeSystemMemorySize.load(std::memory_order_relaxed); }

  // The allocation method table; the engine runs with one row {2147483647, gmtGetMem}.
  const std::vector<TGetMemTypeRow>& GetMemTypes() const { return FGetMemTypes; }
  void SetGetMemTypes(std::vector<TGetMemTypeRow> rows) { FGetMemTypes = std::move(rows); }

  // The mappings of freed mapped blocks kept for reuse (not counted in TotalMemAllocated).
  TORVMappingReserve& MappingReserve() { return FMappings; }
  const TORVMappingReserve& MappingReserve() const { return FMappings; }

 private:
  TGetMemType MethodFor(int64_t total) const;

  int64_t FMaxMemorySize = 0;
  std::atomic<int64_t> FTotalMemAllocated{0};
  std::atomic<int64_t> FFreeSystemMemorySize{0};
  // When the system was last asked (coarse monotonic milliseconds); -1: never.
  std::atomic<int64_t> FFreeSystemMemoryAskedMs{-1};
  std::vector<TGetMemTypeRow> FGetMemTypes;
  TORVMappingReserve FMappings{DefaultMappingReserveBytes};
};

// The process-wide manager. Created on first use and never destroyed, so that it outlives
// every engine object, whatever the order in which static objects are torn down.
TORVMemoryManager& MemoryManager();

// A buffer from MemoryManager() that goes back to it when the owner ends.
struct FreeBuffer {
  void operator()(void* p) const { MemoryManager().FreeMem(p); }
};
using OwnedBuffer = std::unique_ptr<void, FreeBuffer>;

// Copies Count bytes; overlapping ranges are handled (a shift by 1 to 3 bytes is done byte
// by byte in the safe direction, everything else by memmove).
void ORVMove(const void* Source, void* Dest, int32_t Count);

}  // namespace orv
