#include "dbengine/storage/orv_memory.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orv {
namespace {

// The memory the system can give without swapping: free memory and the file cache it can drop
// ("MemAvailable"). Free memory alone is small on a machine whose file cache is large, though
// that cache gives way as soon as memory is asked for. 0 when the kernel does not say.
int64_t MemoryAvailableToProcesses() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[128];
  long long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  std::fclose(f);
  return kib > 0 ? static_cast<int64_t>(kib) * 1024 : 0;
}

constexpr size_t kSizeOffset = 0;
constexpr size_t kTypeOffset = 4;
constexpr size_t kMappedLengthOffset = 8;
constexpr size_t kSignatureOffset = 12;

uint8_t* HeaderOf(const void* data) {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) - ORVMemoryHeaderSize;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool HasSignature(const uint8_t* header) { return Load32(header + kSignatureOffset) == ORVMemorySignature; }

int32_t SizeOf(const uint8_t* header) { return static_cast<int32_t>(Load32(header + kSizeOffset)); }

void* Obtain(TGetMemType method, size_t total) {
  switch (method) {
    case gmtGetMem:
      return std::malloc(total);
    case gmtGlobalAlloc:
      return std::aligned_alloc(16, (total + 15) & ~size_t{15});
    case gmtVirtualAlloc:
      break;  // the manager's mapping reserve
  }
  throw EORVException(30340, "Unknown GetMem method type: %d", {static_cast<int>(method)});
}

}  // namespace

TORVMemoryManager::TORVMemoryManager() : FGetMemTypes{{2147483647, gmtGetMem}} {}

TORVMemoryManager::~TORVMemoryManager() = default;

TORVMemoryManager::TORVMemoryManager(int64_t MaxMemorySize) : TORVMemoryManager() {
  FMaxMemorySize = MaxMemorySize;
}

TGetMemType TORVMemoryManager::MethodFor(int64_t total) const {
  if (FGetMemTypes.empty()) return gmtGetMem;
  for (size_t i = FGetMemTypes.size(); i-- > 0;)
    if (FGetMemTypes[i].Size >= total) return FGetMemTypes[i].GetMemType;
  return FGetMemTypes.front().GetMemType;
}

void* TORVMemoryManager::GetMem(int64_t BufferSize) {
  const bool sized = BufferSize > 0 && BufferSize <= INT32_MAX - ORVMemoryOverhead;
  return GetMem(BufferSize, sized ? MethodFor(BufferSize + ORVMemoryOverhead) : gmtGetMem);
}

void* TORVMemoryManager::GetMem(int64_t BufferSize, TGetMemType Method) {
  if (BufferSize == 0) throw EORVException(30286, "Cannot allocate 0 bytes");
  if (FMaxMemorySize != 0 && BufferSize > FMaxMemorySize - TotalMemAllocated())
    throw EORVException(30004, "Memory limit exceeded (Limit = %d bytes)", {FMaxMemorySize});
  try {
    // The header holds a 32-bit size: a larger request could never be checked on free.
    if (BufferSize < 0 || BufferSize > INT32_MAX - ORVMemoryOverhead) throw std::bad_alloc();
    const int64_t total = BufferSize + ORVMemoryOverhead;
    size_t mapped = 0;
    auto* block = static_cast<uint8_t*>(Method == gmtVirtualAlloc ? FMappings.Take(static_cast<size_t>(total), mapped)
                                                                  : Obtain(Method, static_cast<size_t>(total)));
    if (!block) throw std::bad_alloc();
    std::memset(block, 0, ORVMemoryHeaderSize);
    Store32(block + kSizeOffset, static_cast<uint32_t>(BufferSize));
    block[kTypeOffset] = Method;
    // A mapping from the reserve may be longer than the block: its length goes back with it.
    Store32(block + kMappedLengthOffset, static_cast<uint32_t>(mapped));
    Store32(block + kSignatureOffset, ORVMemorySignature);
    Store32(block + ORVMemoryHeaderSize + BufferSize, ORVMemoryEndSignature);
    FTotalMemAllocated.fetch_add(BufferSize, std::memory_order_relaxed);
    return block + ORVMemoryHeaderSize;
  } catch (const std::bad_alloc&) {
    throw EORVException(30015, "GetMem error: %s", {"Out of memory"});
  } catch (const std::exception& e) {
    throw EORVException(30015, "GetMem error: %s", {e.what()});
  }
}

void* TORVMemoryManager::AllocMem(int64_t BufferSize) {
  void* p = GetMem(BufferSize);
  std::memset(p, 0, static_cast<size_t>(BufferSize));
  return p;
}

void TORVMemoryManager::FreeAndNillMem(void*& Buffer) {
  if (!Buffer) return;
  uint8_t* header = HeaderOf(Buffer);
  if (!HasSignature(header)) throw EORVException(30001, "Invalid pointer");
  const int32_t size = SizeOf(header);
  const auto method = static_cast<TGetMemType>(header[kTypeOffset]);
  const bool overrun = Load32(static_cast<uint8_t*>(Buffer) + size) != ORVMemoryEndSignature;
  FTotalMemAllocated.fetch_sub(size, std::memory_order_relaxed);
  // A second free of the same pointer then finds no signature instead of freeing twice.
  Store32(header + kSignatureOffset, 0);
  if (method == gmtVirtualAlloc) {
    // The length the mapping was made with: the block's pages, or up to twice as many when it
    // came from the reserve. A header whose length says otherwise lost it, and the block's own
    // pages are given back rather than a range that may reach into another mapping.
    const size_t total = static_cast<size_t>(size) + ORVMemoryOverhead;
    const size_t page = TORVMappingReserve::PageSize();
    const size_t pages = (total + page - 1) / page * page;
    size_t mapped = Load32(header + kMappedLengthOffset);
    if (mapped < pages || mapped / 2 > pages || mapped % page != 0) mapped = pages;
    FMappings.Give(header, mapped);
  } else {
    std::free(header);
  }
  Buffer = nullptr;
  if (overrun) throw EORVException(30137, "Memory overrun detected");
}

void TORVMemoryManager::FreeMem(const void* Buffer) {
  void* copy = const_cast<void*>(Buffer);
  FreeAndNillMem(copy);
}

void TORVMemoryManager::ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail) {
  try {
    if (!Buffer) {
      Buffer = ClearTail ? AllocMem(BufferSize) : GetMem(BufferSize);
      return;
    }
    uint8_t* header = HeaderOf(Buffer);
    if (!HasSignature(header)) throw EORVException(30002, "Invalid pointer");
    const int64_t old_size = SizeOf(header);
    // A block of the C heap staying on the C heap is resized in place: a large block is then
    // moved by remapping its pages rather than copied into fresh ones (a temporary table's rows
    // grow this way). Anything else (another method, a damaged end, a size GetMem refuses)
    // takes the copy below, with its checks and errors.
    const bool intact = Load32(static_cast<uint8_t*>(Buffer) + old_size) == ORVMemoryEndSignature;
    if (intact && BufferSize > 0 && BufferSize <= INT32_MAX - ORVMemoryOverhead &&
        static_cast<TGetMemType>(header[kTypeOffset]) == gmtGetMem &&
        MethodFor(BufferSize + ORVMemoryOverhead) == gmtGetMem &&
        (FMaxMemorySize == 0 || BufferSize - old_size <= FMaxMemorySize - TotalMemAllocated())) {
      auto* moved = static_cast<uint8_t*>(std::realloc(header, static_cast<size_t>(BufferSize + ORVMemoryOverhead)));
      if (!moved) throw EORVException(30015, "GetMem error: %s", {"Out of memory"});
      uint8_t* data = moved + ORVMemoryHeaderSize;
      Store32(moved + kSizeOffset, static_cast<uint32_t>(BufferSize));
      if (ClearTail && old_size < BufferSize)
        std::memset(data + old_size, 0, static_cast<size_t>(BufferSize - old_size));
      Store32(data + BufferSize, ORVMemoryEndSignature);
      if (BufferSize >= old_size)
        FTotalMemAllocated.fetch_add(BufferSize - old_size, std::memory_order_relaxed);
      else
        FTotalMemAllocated.fetch_sub(old_size - BufferSize, std::memory_order_relaxed);
      Buffer = data;
      return;
    }
    auto* fresh = static_cast<uint8_t*>(GetMem(BufferSize));
    std::memcpy(fresh, Buffer, static_cast<size_t>(std::min(old_size, BufferSize)));
    if (ClearTail && old_size < BufferSize)
      std::memset(fresh + old_size, 0, static_cast<size_t>(BufferSize - old_size));
    void* old = Buffer;
    Buffer = fresh;
    FreeAndNillMem(old);
  } catch (const std::exception& e) {
    throw EORVException(30014, "ReallocMem error: %s", {e.what()});
  }
}

int64_t TORVMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
  if (!Buffer) return 0;
  const uint8_t* header = HeaderOf(Buffer);
  if (!HasSignature(header)) throw EORVException(30005, "Invalid pointer");
  return SizeOf(header);
}

int64_t TORVMemoryManager::GetFreeMemorySize() {
  // The coarse clock is read without a system call.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  const int64_t asked = FFreeSystemMemoryAskedMs.load(std::memory_order_relaxed);
  int64_t free_bytes = FFreeSystemMemorySize.load(std::memory_order_relaxed);
  if (asked < 0 || now_ms - asked >= 250) {
    free_bytes = MemoryAvailableToProcesses();
    if (free_bytes == 0) {
      const long pages = sysconf(_SC_AVPHYS_PAGES);
      const long page_size = sysconf(_SC_PAGESIZE);
      free_bytes = (pages > 0 && page_size > 0) ? static_cast<int64_t>(pages) * page_size : 0;
    }
    FFreeSystemMemorySize.store(free_bytes, std::memory_order_relaxed);
    FFreeSystemMemoryAskedMs.store(now_ms, std::memory_order_relaxed);
  }
  if (FMaxMemorySize == 0) return free_bytes;
  return std::min(FMaxMemorySize, free_bytes);
}

TORVMemoryManager& MemoryManager() {
  static TORVMemoryManager* manager = new TORVMemoryManager();
  return *manager;
}

void ORVMove(const void* Source, void* Dest, int32_t Count) {
  if (Count <= 0 || Source == Dest) return;
  const auto* s = static_cast<const uint8_t*>(Source);
  auto* d = static_cast<uint8_t*>(Dest);
  const auto offset = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(d) -
                                                reinterpret_cast<std::uintptr_t>(s));
  if (offset > 0 && offset < 4) {
    for (int32_t i = Count; i-- > 0;) d[i] = s[i];
  } else if (offset < 0 && offset > -4) {
    for (int32_t i = 0; i < Count; ++i) d[i] = s[i];
  } else {
    std::memmove(d, s, static_cast<size_t>(Count));
  }
}

}  // namespace orv
