#include "dbengine/storage/orv_mapping_reserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_MAPPING_RESERVE_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_MAPPING_RESERVE_POISONS 1
#endif
#endif
#ifdef ORV_MAPPING_RESERVE_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace orv {
namespace {

// Under the address sanitizer a kept mapping is poisoned, so that a block used after it was
// freed is still reported while its mapping waits in the reserve (unmapped, it would fault).
void PoisonKeptMapping(void* Mapping, size_t Length) {
#ifdef ORV_MAPPING_RESERVE_POISONS
  ASAN_POISON_MEMORY_REGION(Mapping, Length);
#else
  (void)Mapping;
  (void)Length;
#endif
}

// Before a kept mapping is handed out or unmapped (the system may map the range again).
void UnpoisonKeptMapping(void* Mapping, size_t Length) {
#ifdef ORV_MAPPING_RESERVE_POISONS
  ASAN_UNPOISON_MEMORY_REGION(Mapping, Length);
#else
  (void)Mapping;
  (void)Length;
#endif
}

}  // namespace

size_t TORVMappingReserve::PageSize() {
  static const size_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

TORVMappingReserve::~TORVMappingReserve() { Clear(); }

void* TORVMappingReserve::Take(size_t Length, size_t& MappedLength) {
  MappedLength = 0;
  if (Length == 0) return nullptr;
  const size_t page = PageSize();
  if (Length > SIZE_MAX - page) return nullptr;
  const size_t length = (Length + page - 1) / page * page;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // The smallest kept mapping that holds the block and is no more than twice its size.
    size_t best = FKept.size();
    for (size_t i = 0; i < FKept.size(); ++i) {
      const size_t l = FKept[i].Length;
      if (l >= length && l / 2 <= length && (best == FKept.size() || l < FKept[best].Length)) best = i;
    }
    if (best < FKept.size()) {
      const Kept found = FKept[best];
      FKept.erase(FKept.begin() + static_cast<std::ptrdiff_t>(best));
      FKeptBytes -= static_cast<int64_t>(found.Length);
      MappedLength = found.Length;
      UnpoisonKeptMapping(found.Mapping, found.Length);
      return found.Mapping;
    }
  }
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  MappedLength = length;
  return p;
}

void TORVMappingReserve::Give(void* Mapping, size_t MappedLength) noexcept {
  if (!Mapping) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    const auto length = static_cast<int64_t>(MappedLength);
    if (length > 0 && length <= FLimit) {
      try {
        TrimTo(FLimit - length);
        FKept.push_back({Mapping, MappedLength});
        FKeptBytes += length;
        PoisonKeptMapping(Mapping, MappedLength);
        return;
      } catch (...) {
        // No room to note it: the mapping goes back to the system below.
      }
    }
  }
  munmap(Mapping, MappedLength);
}

void TORVMappingReserve::TrimTo(int64_t Bound) noexcept {
  size_t drop = 0;
  while (drop < FKept.size() && FKeptBytes > Bound) {
    UnpoisonKeptMapping(FKept[drop].Mapping, FKept[drop].Length);
    munmap(FKept[drop].Mapping, FKept[drop].Length);
    FKeptBytes -= static_cast<int64_t>(FKept[drop].Length);
    ++drop;
  }
  FKept.erase(FKept.begin(), FKept.begin() + static_cast<std::ptrdiff_t>(drop));
}

void TORVMappingReserve::Clear() noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  TrimTo(0);
}

void TORVMappingReserve::SetLimit(int64_t Limit) noexcept {
  std::lock_guard<std::mutex> lock(FLock);
  FLimit = std::max<int64_t>(Limit, 0);
  TrimTo(FLimit);
}

int64_t TORVMappingReserve::Limit() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLimit;
}

int64_t TORVMappingReserve::KeptBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FKeptBytes;
}

size_t TORVMappingReserve::KeptCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FKept.size();
}

}  // namespace orv
